/*
 * Turns a composed message into RFC 5322 text and takes it to a mail server or a folder. deliver()
 * reads the settings afresh for each message, picks the sender, builds the text, then uses SMTP or
 * the outbox, with the unsent folder as the last resort; send() runs the same path on a detached
 * thread and reports through RunLoop. The overrides for folders and settings path share one mutex
 * with the disabled flag, and it is not held while a message is written or sent. An empty override
 * stands for the default.
 */
#include "platform/services/MailService.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <thread>

#include "platform/core/FileSystem.h"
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

// Only reports the flag: send() and deliver() do not consult it, so a caller has to ask first.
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

void MailService::setUnsentFolder(std::string folder) {
    std::lock_guard lock(m_mutex);
    m_unsent = std::move(folder);
}

std::string MailService::unsentFolder() const {
    std::lock_guard lock(m_mutex);
    return m_unsent.empty() ? dataHome() + "/snapora/unsent" : m_unsent;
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
    m_unsent.clear();
    m_settingsPath.clear();
}

namespace {

// A display name safe to put before an address: no angle brackets, quotes or controls.
std::string cleanName(std::string_view name) {
    std::string clean;
    // The unsigned cast keeps bytes from 0x80 up, so UTF-8 names survive where char is signed. "
    // Ada <x> " becomes "Ada x".
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != '<' && c != '>' && c != '"' && c != 0x7f)
            clean += c;
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    while (!clean.empty() && clean.front() == ' ') clean.erase(clean.begin());
    return clean;
}

// A name with nothing left after cleaning gives the bare address, not angle brackets behind an
// empty name.
std::string withName(const std::string& name, const std::string& address) {
    const std::string clean = cleanName(name);
    return clean.empty() ? address : clean + " <" + address + ">";
}

}  // namespace

std::string MailService::defaultSender() {
    std::string user, fullName;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) {
        // Copied at once, because getpwuid returns storage that a later call may overwrite.
        user = pw->pw_name;
        // The account's full name is the first field of its GECOS entry.
        if (pw->pw_gecos) fullName = std::string(pw->pw_gecos).substr(0, std::string(pw->pw_gecos).find(','));
    }
    std::string login;
    // Dropping other characters keeps spaces and angle brackets out of the address: "ada b"
    // becomes "adab".
    for (char c : user)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')
            login += c;
    if (login.empty()) login = "snapora";
    // Zero-filled and offered one byte short, so the loop below finds a terminator even when a
    // long host name is cut off.
    char buffer[256] = {};
    std::string host;
    if (::gethostname(buffer, sizeof buffer - 1) == 0)
        for (const char* p = buffer; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-') host += *p;
    while (!host.empty() && (host.front() == '.' || host.front() == '-')) host.erase(host.begin());
    while (!host.empty() && (host.back() == '.' || host.back() == '-')) host.pop_back();
    // Reached when the call failed or filtering left nothing. A name such as "-my_host." does not
    // get here: it loses the underscore, then its ends, and becomes "myhost".
    if (host.empty()) host = "localhost";
    return withName(fullName, login + "@" + host);
}

std::string MailService::senderFor(const MailSettings& settings) {
    // With a name but no address, the configured name replaces the account's full name, so
    // mailAddressPart() first strips the default sender to its bare address.
    if (settings.from.empty()) {
        if (settings.name.empty()) return defaultSender();
        return withName(settings.name, mailAddressPart(defaultSender()));
    }
    // An address that already has angle brackets keeps its own name; wrapping it again would nest
    // the brackets.
    if (settings.name.empty() || settings.from.find('<') != std::string::npos) return settings.from;
    return withName(settings.name, settings.from);
}

MailResult MailService::deliver(MailMessage message) const {
    MailResult result;
    OutboxTransport outbox(outboxFolder());

    auto settings = loadMailSettings(settingsPath());
    std::string settingsError;
    if (settings.isError()) settingsError = settings.error().message();
    // After a load error this is an empty MailSettings, so senderFor() falls back to the default
    // sender and the text can still be built for keeping.
    const MailSettings config = settings.isError() ? MailSettings{} : settings.value();
    message.from = senderFor(config);

    auto text = writeRFC5322(message, newMailEnvelope(message.from));
    // Retried only when the settings shaped the sender; otherwise the default sender was already
    // used and a second try would fail the same way.
    if (text.isError() && (!config.from.empty() || !config.name.empty())) {
        // A broken sender in the settings must not cost the message: keep it with ours.
        settingsError = "mail settings: " + text.error().message();
        message.from = defaultSender();
        text = writeRFC5322(message, newMailEnvelope(message.from));
    }
    // A bad recipient fails both attempts and ends here. There is no text to store, so keptAt
    // stays empty.
    if (text.isError()) {
        result.error = text.error().message();
        return result;
    }

    // The last place a message can go: the unsent folder, apart from the outbox.
    auto keepUnsent = [&](const std::string& reason) {
        OutboxTransport unsent(unsentFolder());
        // text.value() is valid in both helpers because the error return above comes before either
        // can run.
        auto kept = unsent.deliver(message, text.value());
        if (kept.isError()) {
            result.error =
                reason + "; the message could not be kept either (" + kept.error().message() + ")";
        } else {
            result.keptAt = kept.value();
            result.error = reason + "; the message was kept in " + kept.value();
        }
    };
    // Errors build up from left to right: the first reason, then why the outbox refused, then
    // where the unsent folder put the message or why it could not.
    auto keep = [&](const std::string& reason) {
        auto kept = outbox.deliver(message, text.value());
        if (kept.isError()) {
            keepUnsent(reason + "; the outbox cannot take it (" + kept.error().message() + ")");
        } else {
            result.keptAt = kept.value();
            result.error = reason + "; the message was kept in " + kept.value();
        }
    };

    // Must come before the SMTP branch: after a sender retry config may still name a server, but
    // the message is kept and not sent under another address.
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
        result.delivery = MailDelivery::Server;
        result.destination = sent.value();
        return result;
    }
    auto written = outbox.deliver(message, text.value());
    if (written.isError()) {
        keepUnsent("the outbox cannot take the message (" + written.error().message() + ")");
        return result;
    }
    // Writing to the outbox counts as sent when no server is configured; delivery keeps its
    // initial value, Outbox.
    result.sent = true;
    result.destination = written.value();
    return result;
}

void MailService::send(MailMessage message, std::function<void(const MailResult&)> completion) {
    // startBackgroundWork() is evaluated on the calling thread, before the worker exists. The
    // worker holds a plain this pointer, so the service must outlive it.
    std::thread([this, work = RunLoop::main().startBackgroundWork(), message = std::move(message),
                 completion = std::move(completion)]() mutable {
        MailResult result = deliver(std::move(message));
        work.report([completion = std::move(completion), result = std::move(result)] {
            if (completion) completion(result);
        });
    }).detach();
}

}  // namespace platform
