#include "platform/services/MailService.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <thread>

#include "platform/core/RunLoop.h"
#include "platform/services/MailSettings.h"
#include "platform/services/OutboxTransport.h"
#include "platform/services/SMTPTransport.h"

namespace platform {

MailService& MailService::shared() {
    static MailService service;
    return service;
}

void MailService::setMailDisabled(bool disabled) {
    std::lock_guard lock(m_mutex);
    m_disabled = disabled;
}

bool MailService::isMailDisabled() const {
    std::lock_guard lock(m_mutex);
    return m_disabled;
}

void MailService::setOutboxFolder(std::string folder) {
    std::lock_guard lock(m_mutex);
    m_outbox = std::move(folder);
}

std::string MailService::outboxFolder() const {
    std::lock_guard lock(m_mutex);
    return m_outbox.empty() ? OutboxTransport::defaultFolder() : m_outbox;
}

void MailService::setSettingsPath(std::string path) {
    std::lock_guard lock(m_mutex);
    m_settingsPath = std::move(path);
}

std::string MailService::settingsPath() const {
    std::lock_guard lock(m_mutex);
    return m_settingsPath.empty() ? defaultMailSettingsPath() : m_settingsPath;
}

void MailService::reset() {
    std::lock_guard lock(m_mutex);
    m_disabled = false;
    m_outbox.clear();
    m_settingsPath.clear();
}

std::string MailService::defaultSender() {
    std::string user;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) user = pw->pw_name;
    std::string clean;
    for (char c : user)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')
            clean += c;
    if (clean.empty()) clean = "snapora";
    return clean + "@localhost";
}

MailResult MailService::deliver(MailMessage message) const {
    MailResult result;
    OutboxTransport outbox(outboxFolder());

    auto settings = loadMailSettings(settingsPath());
    std::string settingsError;
    if (settings.isError()) settingsError = settings.error().message();
    const MailSettings config = settings.isError() ? MailSettings{} : settings.value();
    message.from = config.from.empty() ? defaultSender() : config.from;

    auto text = writeRFC5322(message, newMailEnvelope(message.from));
    if (text.isError() && !config.from.empty()) {
        // A broken sender in the settings must not cost the message: keep it with ours.
        settingsError = "mail settings: " + text.error().message();
        message.from = defaultSender();
        text = writeRFC5322(message, newMailEnvelope(message.from));
    }
    if (text.isError()) {
        result.error = text.error().message();
        return result;
    }

    auto keep = [&](std::string reason) {
        auto kept = outbox.deliver(message, text.value());
        if (kept.isError()) {
            result.error =
                reason + "; the message could not be kept either (" + kept.error().message() + ")";
        } else {
            result.keptAt = kept.value();
            result.error = reason + "; the message was kept in " + kept.value();
        }
    };

    if (!settingsError.empty()) {
        keep(settingsError);
        return result;
    }
    if (config.usesSMTP()) {
        SMTPTransport smtp(config);
        auto sent = smtp.deliver(message, text.value());
        if (sent.isError()) {
            keep(sent.error().message());
            return result;
        }
        result.sent = true;
        result.destination = sent.value();
        return result;
    }
    auto written = outbox.deliver(message, text.value());
    if (written.isError()) {
        result.error = written.error().message();
        return result;
    }
    result.sent = true;
    result.destination = written.value();
    return result;
}

void MailService::send(MailMessage message, std::function<void(const MailResult&)> completion) {
    std::thread([this, work = RunLoop::main().startBackgroundWork(), message = std::move(message),
                 completion = std::move(completion)]() mutable {
        MailResult result = deliver(std::move(message));
        work.report([completion = std::move(completion), result = std::move(result)] {
            if (completion) completion(result);
        });
    }).detach();
}

}  // namespace platform
