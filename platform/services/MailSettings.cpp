#include "platform/services/MailSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/core/FileSystem.h"

namespace platform {

std::string defaultMailSettingsPath() { return configHome() + "/snapora/mail.json"; }

ErrorOr<MailSettings> loadMailSettings(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return MailSettings{};
    // Settings another user could have written would send the mail, and the password, to
    // their server.
    auto bytes = readSettingsFile(path, 1 << 20);
    if (bytes.isError()) return Error("mail settings: " + bytes.error().message());
    auto json = nlohmann::json::parse(bytes.value().begin(), bytes.value().end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return Error("mail settings: " + path + " is not a JSON object");

    MailSettings settings;
    struct Field {
        const char* key;
        std::string* target;
    };
    const Field fields[] = {{"server", &settings.server},
                            {"from", &settings.from},
                            {"name", &settings.name},
                            {"username", &settings.username},
                            {"passwordFile", &settings.passwordFile}};
    for (const auto& f : fields) {
        auto it = json.find(f.key);
        if (it == json.end() || it->is_null()) continue;
        if (!it->is_string())
            return Error("mail settings: " + path + ": \"" + f.key + "\" must be a string");
        *f.target = it->get<std::string>();
    }
    if (!settings.server.empty() && settings.server.rfind("smtp://", 0) != 0 &&
        settings.server.rfind("smtps://", 0) != 0)
        return Error("mail settings: " + path + ": \"server\" must start with smtp:// or smtps://");
    for (char c : settings.server)
        if (static_cast<unsigned char>(c) <= 0x20)
            return Error("mail settings: " + path + ": \"server\" holds spaces or controls");
    if (!settings.passwordFile.empty() && settings.passwordFile.front() != '/') {
        // Relative to the settings file's folder.
        auto folder = std::filesystem::path(path).parent_path();
        settings.passwordFile = (folder / settings.passwordFile).string();
    }
    return settings;
}

ErrorOr<std::string> readSecretFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP)
            return Error("password file " + path + " is a symbolic link; name the file itself");
        return Error("password file " + path + ": " + std::strerror(e));
    }
    struct stat st {};
    // Checked on the opened file, so it cannot be swapped between the check and the read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error("password file " + path + " is not a regular file");
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return Error("password file " + path + " belongs to another user; refused");
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Error("password file " + path + " can be read by others (mode " + mode +
                     "); refused: make it private with chmod 600");
    }
    std::string secret;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return Error("password file " + path + ": " + std::strerror(e));
        }
        if (n == 0) break;
        secret.append(buffer, static_cast<std::size_t>(n));
        if (secret.size() > 65536) {
            ::close(fd);
            return Error("password file " + path + " is too large");
        }
    }
    ::close(fd);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    return secret;
}

}  // namespace platform
