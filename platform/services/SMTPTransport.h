#pragma once

// SMTP through libcurl. The connection must be encrypted (smtps://, or STARTTLS on smtp://)
// unless the server is on this machine (localhost, 127.0.0.0/8, ::1).

#include "platform/services/MailSettings.h"
#include "platform/services/MailTransport.h"

namespace platform {

class SMTPTransport final : public MailTransport {
public:
    explicit SMTPTransport(MailSettings settings) : m_settings(std::move(settings)) {}
    // Returns the server's URL.
    ErrorOr<std::string> deliver(const MailMessage& message, const std::string& text) override;

    static bool isLoopbackServer(const std::string& url);
    // The URL without any user name or password written into it.
    static std::string redactedServer(const std::string& url);

private:
    MailSettings m_settings;
};

}  // namespace platform
