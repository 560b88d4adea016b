// Who a message is from: the user's account, or the mail settings, never a made-up sender.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "platform/services/MailMessage.h"
#include "platform/services/MailService.h"
#include "platform/services/MailSettings.h"

namespace {

using platform::MailService;
using platform::MailSettings;

TEST(MailSender, IsTheLoginNameAtTheHostNameWithTheAccountsName) {
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string sender = MailService::defaultSender();
    EXPECT_EQ(platform::mailAddressPart(sender), std::string(pw->pw_name) + "@" + host);
    EXPECT_TRUE(platform::isValidMailAddress(sender)) << sender;
    const std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
    const std::string fullName = gecos.substr(0, gecos.find(','));
    if (!fullName.empty()) {
        EXPECT_EQ(sender.rfind(fullName + " <", 0), 0u) << sender;
    }
}

TEST(MailSender, ComesFromTheSettingsWhenTheyNameIt) {
    const std::string own = platform::mailAddressPart(MailService::defaultSender());
    struct Case {
        MailSettings settings;
        std::string expected;
    };
    auto settings = [](std::string from, std::string name) {
        MailSettings s;
        s.from = std::move(from);
        s.name = std::move(name);
        return s;
    };
    const Case cases[] = {
        {settings("me@example.org", ""), "me@example.org"},
        {settings("me@example.org", "Ada Lovelace"), "Ada Lovelace <me@example.org>"},
        // An address with its own name keeps it.
        {settings("Ada <me@example.org>", "Someone Else"), "Ada <me@example.org>"},
        // A name alone names the account's own address.
        {settings("", "Ada Lovelace"), "Ada Lovelace <" + own + ">"},
        // Brackets and quotes in a name cannot break the address out of it.
        {settings("me@example.org", "A <b> \"c\""), "A b c <me@example.org>"},
        {settings("", ""), MailService::defaultSender()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailService::senderFor(c.settings), c.expected)
            << c.settings.from << " / " << c.settings.name;
}

}  // namespace
