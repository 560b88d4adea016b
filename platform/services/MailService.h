#pragma once

// Sends composed messages: through SMTP when the mail settings name a server, else into the
// outbox folder. Delivery runs on a worker thread as RunLoop background work; the result comes
// back on the main loop. A message that cannot be sent is kept in the outbox, and one the
// outbox cannot take (a full disk, a folder that cannot be made) in the unsent folder, so
// nothing the user wrote is lost without a word.

#include <functional>
#include <mutex>
#include <string>

#include "platform/services/MailMessage.h"

namespace platform {

struct MailSettings;

enum class MailDelivery { Outbox, Server };

struct MailResult {
    bool sent = false;
    MailDelivery delivery = MailDelivery::Outbox;  // where a sent message went
    std::string destination;  // the .eml file, or the SMTP server
    std::string error;        // one sentence, when not sent: why, and where the message is
    std::string keptAt;       // where an unsent message was kept, if anywhere
};

class MailService {
public:
    static MailService& shared();

    // --no-mail: canSendMail answers no.
    void setMailDisabled(bool disabled);
    bool isMailDisabled() const;
    void setOutboxFolder(std::string folder);  // empty: the default folder
    std::string outboxFolder() const;
    // Where a message goes that neither the server nor the outbox took; empty: the default,
    // $XDG_DATA_HOME/snapora/unsent.
    void setUnsentFolder(std::string folder);
    std::string unsentFolder() const;
    void setSettingsPath(std::string path);  // empty: the default path
    std::string settingsPath() const;

    // The sender when the settings name none: the account's full name and its login name at
    // the host name ("Ada Lovelace <ada@workstation>").
    static std::string defaultSender();
    // The sender for the settings: their "from" (with their "name", when the address has no
    // name of its own), else the default sender (named by "name" when it is set).
    static std::string senderFor(const MailSettings& settings);

    // The From is filled in here. completion runs on the main loop.
    void send(MailMessage message, std::function<void(const MailResult&)> completion);
    // The same, blocking; any thread.
    MailResult deliver(MailMessage message) const;

    // Tests and hosts: the defaults again.
    void reset();

private:
    mutable std::mutex m_mutex;
    bool m_disabled = false;
    std::string m_outbox;
    std::string m_unsent;
    std::string m_settingsPath;
};

}  // namespace platform
