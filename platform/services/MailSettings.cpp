/*
 * Reads the JSON mail settings and the separate password file, and turns problems into errors that
 * can be shown to the user. loadMailSettings() goes from file to parsed object to checked strings,
 * and yields the password file's path without opening it. readSecretFile() opens that kind of
 * file, checks the open descriptor and then reads from the same descriptor. The order matters
 * there: no byte is read before type, owner and mode have passed.
 */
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
#include "platform/core/Localization.h"

namespace platform {

std::string defaultMailSettingsPath() { return configHome() + "/snapora/mail.json"; }

ErrorOr<MailSettings> loadMailSettings(const std::string& path) {
    struct stat st {};
    // Only a missing file means "no settings". Another stat failure goes on to the read below, so
    // it is not mistaken for an empty configuration.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return MailSettings{};
    // Settings another user could have written would send the mail, and the password, to
    // their server.
    auto bytes = readSettingsFile(path, 1 << 20);
    if (bytes.isError())
        return Error(formatText(_("mail settings: %s"), bytes.error().message().c_str()));
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value
    // and is tested below.
    auto json = nlohmann::json::parse(bytes.value().begin(), bytes.value().end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return Error(formatText(_("mail settings: %s is not a JSON object"), path.c_str()));

    MailSettings settings;
    struct Field {
        const char* key;
        std::string* target;
    };
    // A new string setting needs a member and a row here. Unknown keys are ignored, and null
    // counts as absent.
    const Field fields[] = {{"server", &settings.server},
                            {"from", &settings.from},
                            {"name", &settings.name},
                            {"username", &settings.username},
                            {"passwordFile", &settings.passwordFile}};
    for (const auto& f : fields) {
        auto it = json.find(f.key);
        if (it == json.end() || it->is_null()) continue;
        if (!it->is_string())
            return Error(
                formatText(_("mail settings: %s: \"%s\" must be a string"), path.c_str(), f.key));
        *f.target = it->get<std::string>();
    }
    if (!settings.server.empty() && settings.server.rfind("smtp://", 0) != 0 &&
        settings.server.rfind("smtps://", 0) != 0)
        return Error(formatText(
            _("mail settings: %s: \"server\" must start with smtp:// or smtps://"), path.c_str()));
    for (char c : settings.server)
        if (static_cast<unsigned char>(c) <= 0x20)
            return Error(formatText(_("mail settings: %s: \"server\" holds spaces or controls"),
                                    path.c_str()));
    if (!settings.passwordFile.empty() && settings.passwordFile.front() != '/') {
        // Relative to the settings file's folder.
        auto folder = std::filesystem::path(path).parent_path();
        // In /etc/app/mail.json, "secret" becomes /etc/app/secret. A leading "~" is not expanded
        // and counts as relative.
        settings.passwordFile = (folder / settings.passwordFile).string();
    }
    return settings;
}

ErrorOr<std::string> readSecretFile(const std::string& path) {
    // O_NOFOLLOW makes a link in the last path component fail with ELOOP. O_NONBLOCK keeps the
    // open from waiting on a FIFO without a writer, which the regular-file check then rejects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP)
            return Error(formatText(_("password file %s is a symbolic link; name the file itself"),
                                    path.c_str()));
        return Error(formatText(_("password file %s: %s"), path.c_str(), std::strerror(e)));
    }
    struct stat st {};
    // Checked on the opened file, so it cannot be swapped between the check and the read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error(formatText(_("password file %s is not a regular file"), path.c_str()));
    }
    // Compared with the effective user, so even a process running as root refuses a file that
    // belongs to someone else.
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return Error(
            formatText(_("password file %s belongs to another user; refused"), path.c_str()));
    }
    // Any group or other bit refuses the file: 0640 & 077 is 040, while 0600 & 077 is 0.
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        // Masked to 07777 the mode prints as four octal digits, so five bytes with the terminator.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Error(formatText(_("password file %s can be read by others (mode %s); refused: make "
                                  "it private with chmod 600"),
                                path.c_str(), mode));
    }
    std::string secret;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may change errno.
            const int e = errno;
            ::close(fd);
            return Error(formatText(_("password file %s: %s"), path.c_str(), std::strerror(e)));
        }
        if (n == 0) break;
        secret.append(buffer, static_cast<std::size_t>(n));
        // Checked after each append, so a file of exactly 65536 bytes passes and the string
        // exceeds the limit by at most one buffer.
        if (secret.size() > 65536) {
            ::close(fd);
            return Error(formatText(_("password file %s is too large"), path.c_str()));
        }
    }
    ::close(fd);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    // Spaces at the end are kept as part of the secret, and an empty file gives an empty string,
    // not an error.
    return secret;
}

}  // namespace platform
