#include "platform/core/FileSystem.h"

#include <fcntl.h>
#include <glib.h>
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

namespace platform {

namespace {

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

ErrorOr<void> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                  ReplaceExisting replace) {
    const std::string temp = temporaryName(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Error::fromErrno(errno, path);
    // Held until the file has its name, so recoverTemporaries() leaves a live write alone; the
    // kernel drops it when the process dies.
    ::flock(fd, LOCK_EX);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return Error::fromErrno(e, path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Error::fromErrno(e, path);
    }
    if (replace == ReplaceExisting::No) {
        // link() fails when the name is taken, so an existing file is never replaced.
        if (::link(temp.c_str(), path.c_str()) != 0) {
            int e = errno;
            ::unlink(temp.c_str());
            ::close(fd);
            return Error::fromErrno(e, path);
        }
        ::unlink(temp.c_str());
    } else if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        ::close(fd);
        return Error::fromErrno(e, path);
    }
    // The bytes reached the disk at fsync: a failing close loses nothing.
    ::close(fd);
    syncDirectory(parentOf(path));
    return {};
}

ErrorOr<void> writeFileAtomically(const std::string& path, std::string_view text,
                                  ReplaceExisting replace) {
    return writeFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), replace);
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
        return Error(ErrorCode::NotRegularFile, S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file", path);
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return Error(ErrorCode::TooLarge, "file is too large", path);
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
            return Error(ErrorCode::TooLarge, "file is too large", path);
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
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
                    std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) >=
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

ErrorOr<void> createDirectories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        // mkdir says "File exists" of a link to nothing standing where a folder should be:
        // name the link and what it is.
        if (ec.value() == EEXIST) {
            std::error_code e;
            for (auto p = std::filesystem::path(path); !p.empty() && p != p.root_path();
                 p = p.parent_path()) {
                if (std::filesystem::is_symlink(p, e) && !std::filesystem::exists(p, e))
                    return Error(ErrorCode::NotRegularFile,
                                 "a link to " + std::filesystem::read_symlink(p, e).string() +
                                     ", which does not exist",
                                 p.string());
                if (std::filesystem::exists(p, e)) break;
            }
        }
        return Error::fromErrno(ec.value(), path);
    }
    if (!std::filesystem::is_directory(path, ec))
        return Error(ErrorCode::NotRegularFile, "not a folder", path);
    return {};
}

namespace {
std::string home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/tmp";
}
std::string fromEnvironment(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // Relative values are invalid by the XDG rules and ignored.
    return v && v[0] == '/' ? v : fallback;
}
}  // namespace

std::string configHome() { return fromEnvironment("XDG_CONFIG_HOME", home() + "/.config"); }
std::string dataHome() { return fromEnvironment("XDG_DATA_HOME", home() + "/.local/share"); }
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
