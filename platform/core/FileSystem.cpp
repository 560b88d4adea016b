#include "platform/core/FileSystem.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

ErrorOr<void> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                  ReplaceExisting replace) {
    const std::string temp = temporaryName(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Error::fromErrno(errno, path);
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
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return Error::fromErrno(e, path);
    }
    if (replace == ReplaceExisting::No) {
        // link() fails when the name is taken, so an existing file is never replaced.
        if (::link(temp.c_str(), path.c_str()) != 0) {
            int e = errno;
            ::unlink(temp.c_str());
            return Error::fromErrno(e, path);
        }
        ::unlink(temp.c_str());
    } else if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return Error::fromErrno(e, path);
    }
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

ErrorOr<void> createDirectories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        // A link whose target is gone reads as "File exists" to mkdir; say what is there.
        if (ec.value() == EEXIST) {
            std::error_code linkError;
            for (auto p = std::filesystem::path(path); !p.empty() && p != p.root_path();
                 p = p.parent_path()) {
                if (!std::filesystem::is_symlink(p, linkError) ||
                    std::filesystem::exists(p, linkError))
                    continue;
                return Error(ErrorCode::NotRegularFile,
                             "a link to " + std::filesystem::read_symlink(p, linkError).string() +
                                 ", which does not exist",
                             p.string());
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
