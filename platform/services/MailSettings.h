#pragma once

// The mail settings file (JSON, platform::configHome() + "/snapora/mail.json"):
//   {"server": "smtp://host:587" or "smtps://host:465", "from": "me@example.org",
//    "name": "My Name", "username": "me", "passwordFile": "/home/me/.config/snapora/mail-password"}
// Every key is optional. "from" may carry its own name ("My Name <me@example.org>"); "name"
// alone names the default sender. With no file, or no server in it, mail goes to the outbox
// folder. The password lives in a
// file of its own that only its owner may read; it is never logged or shown.

#include <optional>
#include <string>

#include "platform/core/Error.h"

namespace platform {

struct MailSettings {
    std::string server;
    std::string from;
    std::string name;  // the sender's display name
    std::string username;
    std::string passwordFile;

    bool usesSMTP() const { return !server.empty(); }
};

std::string defaultMailSettingsPath();

// No file gives empty settings; a file that cannot be read or parsed, that another user owns or
// others may write, or that has values of the wrong type or a server that is not smtp:// or
// smtps://, is an error naming the file (and the mail goes to the outbox).
ErrorOr<MailSettings> loadMailSettings(const std::string& path);

// The secret in a file that is a regular file of ours, readable and writable by its owner
// alone (mode 0600 or 0400); trailing line breaks are dropped. Refused otherwise, with the
// reason and the way to fix it.
ErrorOr<std::string> readSecretFile(const std::string& path);

}  // namespace platform
