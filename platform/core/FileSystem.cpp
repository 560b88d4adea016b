#include "platform/core/FileSystem.h"

#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/core/Localization.h"

namespace platform {

namespace {

// Stands for the home where there is none; /proc refuses every folder made in it.
constexpr const char* kNoHome = "/proc/self/no-home";

std::string parentOf(const std::string& path) {
    auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

std::string temporaryName(const std::string& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    auto p = std::filesystem::path(path);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx",
                  static_cast<unsigned long long>(random()));
    return (p.parent_path() / ("." + p.filename().string() + "." + suffix + ".tmp")).string();
}

bool syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::string temporaryPathFor(const std::string& path) { return temporaryName(path); }

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return _("is a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return _("is a device");
    if (S_ISFIFO(mode)) return _("is a FIFO");
    if (S_ISSOCK(mode)) return _("is a socket");
    return _("is not a regular file");
}

// Where a write to path lands: the end of its chain of links. existingMode is the mode of the
// file there, if there is one.
struct WriteTarget {
    std::string path;
    std::optional<mode_t> existingMode;
};

ErrorOr<WriteTarget> resolveWriteTarget(const std::string& path) {
    const std::string current = TRY(linkTarget(path));
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
        if (errno == ENOENT) return WriteTarget{current, std::nullopt};
        return Error::fromErrno(errno, path);
    }
    if (S_ISREG(st.st_mode)) return WriteTarget{current, st.st_mode};
    const std::string subject = current == path ? path : path + " (a link to " + current + ")";
    return Error(ErrorCode::NotRegularFile, formatText(_("%s; refused"), kindOf(st.st_mode)),
                 subject);
}

}  // namespace

ErrorOr<std::string> linkTarget(const std::string& path) {
    // The kernel's own bound on links followed in one lookup.
    constexpr int kMaxLinks = 40;
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::error_code ec;
        const auto to = std::filesystem::read_symlink(current, ec);
        if (ec) return Error::fromErrno(ec.value(), path);
        current =
            to.is_absolute()
                ? to.string()
                : (std::filesystem::path(current).parent_path() / to).lexically_normal().string();
    }
    return Error::fromErrno(ELOOP, path);
}

ErrorOr<void> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                  ReplaceExisting replace, FileAccess access,
                                  Durability durability) {
    // A new name never goes through a link: link() below refuses any name that is taken.
    WriteTarget target{path, std::nullopt};
    if (replace == ReplaceExisting::Yes) target = TRY(resolveWriteTarget(path));
    const std::string temp = temporaryName(target.path);
    const mode_t mode = access == FileAccess::Private ? 0600 : 0644;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Error::fromErrno(errno, path);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Error::fromErrno(error, path);
    };
    // Held until the file has its name, so recoverTemporaries() leaves a live write alone; the
    // kernel drops it when the process dies.
    ::flock(fd, LOCK_EX);
    // A file replaced keeps what its owner allowed (a private one stays private).
    if (target.existingMode && access == FileAccess::Shared &&
        ::fchmod(fd, *target.existingMode & 07777) != 0)
        return fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (durability == Durability::Synced && ::fsync(fd) != 0) return fail(errno);
    if (replace == ReplaceExisting::No) {
        // link() fails when the name is taken, so an existing file is never replaced.
        if (::link(temp.c_str(), target.path.c_str()) != 0) return fail(errno);
        ::unlink(temp.c_str());
    } else if (::rename(temp.c_str(), target.path.c_str()) != 0) {
        return fail(errno);
    }
    // The bytes reached the disk at fsync: a failing close loses nothing.
    ::close(fd);
    if (durability == Durability::Synced) syncDirectory(parentOf(target.path));
    return {};
}

ErrorOr<void> writeFileAtomically(const std::string& path, std::string_view text,
                                  ReplaceExisting replace, FileAccess access,
                                  Durability durability) {
    return writeFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), replace,
        access, durability);
}

ErrorOr<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it can be refused.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Error::fromErrno(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return Error::fromErrno(e, path);
    }
    // Devices, FIFOs and sockets never end or block; only regular files (symlinks followed).
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error(ErrorCode::NotRegularFile,
                     S_ISDIR(st.st_mode) ? _("is a folder") : _("not a regular file"), path);
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return Error(ErrorCode::TooLarge, _("file is too large"), path);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return Error::fromErrno(e, path);
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return Error(ErrorCode::TooLarge, _("file is too large"), path);
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

namespace {

// The user's own group, as most distributions make one for each account: writable by it is
// writable by the user alone.
bool isPrivateGroupOfUser(gid_t group, uid_t user) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd account{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &account, buffer.data(), buffer.size(), &found) != 0 || !found ||
        found->pw_gid != group || !found->pw_name)
        return false;
    const std::string name = found->pw_name;
    size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> groupBuffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct group entry {};
    struct group* got = nullptr;
    if (::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &got) != 0 || !got ||
        !got->gr_name || name != got->gr_name)
        return false;
    for (char** member = got->gr_mem; member && *member; ++member)
        if (name != *member) return false;
    return true;
}

}  // namespace

ErrorOr<std::vector<std::uint8_t>> readSettingsFile(const std::string& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Error::fromErrno(errno, path);
    struct stat st {};
    // Judged on the file opened, so it cannot be swapped between the look and the read.
    const int looked = ::fstat(fd, &st);
    ::close(fd);
    if (looked != 0) return Error::fromErrno(errno, path);
    const uid_t user = ::geteuid();
    if (S_ISREG(st.st_mode) && st.st_uid != user)
        return Error(
            ErrorCode::NotOurs,
            formatText(
                _("belongs to another user (uid %s); refused: only your own settings are used"),
                std::to_string(st.st_uid).c_str()),
            path);
    const bool groupWrites = (st.st_mode & S_IWGRP) != 0 && !isPrivateGroupOfUser(st.st_gid, user);
    if (S_ISREG(st.st_mode) && ((st.st_mode & S_IWOTH) != 0 || groupWrites)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Error(
            ErrorCode::NotOurs,
            formatText(
                _("others may change it (mode %s); refused: make it yours alone with chmod go-w"),
                mode),
            path);
    }
    return readFile(path, maxBytes);
}

std::optional<std::string> temporaryTarget(std::string_view name) {
    // "." + target + "." + 16 hex digits + ".tmp"
    constexpr std::size_t kTail = 1 + 16 + 4;
    if (name.size() < 1 + 1 + kTail || name[0] != '.' || !name.ends_with(".tmp")) return {};
    const std::string_view hex = name.substr(name.size() - 4 - 16, 16);
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (name[name.size() - kTail] != '.' || !std::all_of(hex.begin(), hex.end(), isHex)) return {};
    return std::string(name.substr(1, name.size() - 1 - kTail));
}

void recoverTemporaries(const std::string& folder,
                        const std::function<bool(const TemporaryFile&)>& handle) {
    constexpr auto kQuietTime = std::chrono::seconds(2);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        auto target = temporaryTarget(it->path().filename().string());
        if (!target) continue;
        const std::string path = it->path().string();
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st {};
        struct stat now {};
        // A writer holds its lock from creation to naming, and writes as it goes: a file just
        // created (not locked yet) or written on a file system without locks is new. Another
        // recovery may have dealt with it before this one got the lock.
        const bool leftover =
            ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            std::chrono::system_clock::now() -
                    (std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(
                         std::chrono::nanoseconds(st.st_mtim.tv_nsec))) >=
                kQuietTime &&
            ::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev;
        if (leftover) {
            // Killed between link() and unlink(), the file is in place already.
            const bool named = st.st_nlink > 1;
            if (named || handle(TemporaryFile{path, *target, fd, st.st_size}))
                ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

namespace {

// Why a part of a path that lies in a folder anyone may write is not ours, if it is not.
std::optional<std::string> notOurs(const std::filesystem::path& part) {
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) return std::nullopt;  // not there: ours to make
    if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid())
        return formatText(_("a link another user (uid %u) made"), static_cast<unsigned>(st.st_uid));
    if (S_ISLNK(st.st_mode)) return std::nullopt;
    if (!S_ISDIR(st.st_mode)) return std::nullopt;  // mkdir says what it is
    if (st.st_uid != ::geteuid())
        return formatText(_("a folder of another user (uid %u)"), static_cast<unsigned>(st.st_uid));
    return std::nullopt;
}

bool isWorldWritable(const std::filesystem::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH);
}

}  // namespace

ErrorOr<void> createDirectories(const std::string& path, FileAccess access) {
    namespace fs = std::filesystem;
    fs::path whole = fs::path(path).lexically_normal();
    if (!whole.has_filename() && whole.has_relative_path()) whole = whole.parent_path();
    fs::path built;
    for (auto it = whole.begin(); it != whole.end(); ++it) {
        if (*it == whole.root_path()) {
            built = *it;
            continue;
        }
        const fs::path parent = built.empty() ? fs::path(".") : built;
        built /= *it;
        const bool shared = isWorldWritable(parent);
        // In a folder anyone may write, another user can be there first.
        if (shared) {
            if (auto why = notOurs(built))
                return Error(
                    ErrorCode::NotOurs,
                    formatText(
                        _("%s in %s, which anyone may write; refused: set HOME or the XDG folders"),
                        why->c_str(), parent.string().c_str()),
                    built.string());
        }
        const mode_t mode = shared || access == FileAccess::Private ? 0700 : 0755;
        if (::mkdir(built.c_str(), mode) == 0) continue;
        const int error = errno;
        if (error != EEXIST) return Error::fromErrno(error, path);
        // Someone may have made it between the look and mkdir: look again.
        if (shared)
            if (auto why = notOurs(built))
                return Error(ErrorCode::NotOurs,
                             formatText(_("%s in %s"), why->c_str(), parent.string().c_str()),
                             built.string());
        std::error_code e;
        if (!fs::is_directory(built, e)) {
            // mkdir says "File exists" of a link to nothing standing where a folder should be:
            // name the link and what it is.
            if (fs::is_symlink(built, e))
                return Error(ErrorCode::NotRegularFile,
                             formatText(_("a link to %s, which does not exist"),
                                        (fs::read_symlink(built, e).string()).c_str()),
                             built.string());
            return Error::fromErrno(ENOTDIR, path);
        }
    }
    if (access == FileAccess::Private) {
        // A folder of ours left open by an older version, or by hand, is made private.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            if (::chmod(path.c_str(), st.st_mode & 07700) != 0)
                return Error::fromErrno(errno, path, _("cannot make the folder private"));
    }
    return {};
}

std::string homeDirectory() {
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
    // As GLib's g_get_home_dir(): the account's own folder when HOME is unset.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd account{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &account, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

namespace {
// Without any home the folders name one that cannot be made, so nothing lands in a shared
// place; the host refuses to start before it gets that far.
std::string home() {
    std::string h = homeDirectory();
    return h.empty() ? std::string(kNoHome) : h;
}
std::string fromEnvironment(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // Relative values are invalid by the XDG rules and ignored.
    return v && v[0] == '/' ? v : fallback;
}
}  // namespace

std::string configHome() { return fromEnvironment("XDG_CONFIG_HOME", home() + "/.config"); }
std::string dataHome() { return fromEnvironment("XDG_DATA_HOME", home() + "/.local/share"); }
std::string cacheHome() { return fromEnvironment("XDG_CACHE_HOME", home() + "/.cache"); }
std::string picturesDirectory() {
    if (const char* v = std::getenv("XDG_PICTURES_DIR"); v && v[0] == '/') return v;
    // The folder the desktop names in user-dirs.dirs (GLib reads it once and keeps it). A
    // pictures folder set to the home folder itself means "none" there.
    auto trimmed = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    if (const char* named = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
        named && named[0] == '/' && trimmed(named) != trimmed(home()))
        return named;
    return home() + "/Pictures";
}

}  // namespace platform
