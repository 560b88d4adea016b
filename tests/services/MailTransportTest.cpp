/*
 * Exercises outgoing mail from message to delivery, either as .eml files in an outbox folder or
 * through SMTP to a small Python server the tests start themselves. MailServiceTest points the
 * shared service at a scratch folder and sends through sendAndWait, which finishes the worker and
 * then runs the loop so that the callback has fired before anything is checked. What was delivered
 * is read back from disk: the outbox, the unsent folder, or the JSON files that SMTPServer's
 * process saves. The settings file decides the route, so a test that wants SMTP writes it before
 * sending. Tests that need Python, aiosmtpd or a second network address skip themselves when it is
 * absent.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include "ServicesTestSupport.h"
#include "platform/core/RunLoop.h"
#include "platform/services/MailService.h"
#include "platform/services/MailSettings.h"
#include "platform/services/SMTPTransport.h"

using namespace services_test;

namespace {

// The low byte of i * 37 repeats every 256 bytes, so i >> 8 is added to shift each following block
// by one: index 0 gives 0, while index 256 gives 9472 + 1, whose low byte is 1. A block that is
// lost, doubled or swapped with its neighbour in encoding therefore changes the result, which a
// plainly repeating pattern could hide.
std::vector<std::uint8_t> photoBytes() {
    std::vector<std::uint8_t> bytes(20000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
    return bytes;
}

// Sets neither a sender nor a subject; the outbox test relies on that when it expects the default
// sender and no Subject header. The body starts with two line breaks, which have to come through
// as part of the text and not be taken for header spacing.
platform::MailMessage photoMail() {
    platform::MailMessage m;
    m.to = {"friend@example.org"};
    m.body = "\n\nSent from my iPhone using Snapora";
    m.attachments.push_back({photoBytes(), "image/jpeg", "photo.jpg"});
    return m;
}

// The extension includes its dot, as in ".eml". A folder that does not exist gives an empty list
// instead of an exception, so callers can ask about an outbox that was never made. Directory order
// is unspecified, hence the sort.
std::vector<fs::path> filesIn(const fs::path& dir, const std::string& extension) {
    std::vector<fs::path> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == extension) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Ends the file with a line break, as an editor would, so readers have to strip it to get the
// secret back. The mode is set with chmod after writing because the mode of a newly created file
// depends on the umask.
void writeSecret(const fs::path& p, const std::string& secret, mode_t mode) {
    spit(p, secret + "\n");
    ::chmod(p.c_str(), mode);
}

class MailServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchFolder();
        outbox = dir / "outbox";
        settings = dir / "mail.json";
        // The service is shared by the whole process, so what an earlier test set is reset before
        // this test's folders go in. No mail.json is written here: a test that does not add one
        // runs without a server and delivers to the outbox.
        auto& service = platform::MailService::shared();
        service.reset();
        service.setOutboxFolder(outbox.string());
        service.setUnsentFolder((dir / "unsent").string());
        service.setSettingsPath(settings.string());
        RunLoop::main().reset();
    }
    void TearDown() override {
        // The service and the loop are reset before the folder they were using is removed.
        platform::MailService::shared().reset();
        RunLoop::main().reset();
        fs::remove_all(dir);
    }

    // Sends through the service as the composer does: on a worker, the result on the loop.
    platform::MailResult sendAndWait(platform::MailMessage m) {
        // The callback writes to this local by reference, so it must have run before the function
        // returns.
        std::optional<platform::MailResult> result;
        platform::MailService::shared().send(std::move(m),
                                             [&](const platform::MailResult& r) { result = r; });
        // The order matters: draining lets the worker finish and hand its result to the loop, and
        // runDue then calls the callback. Run the other way round, the loop could find nothing to
        // do and the result would still be empty.
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().runDue();
        EXPECT_TRUE(result.has_value());
        // A callback that never came has already been recorded as a failure above; the default
        // result lets the calling test go on without reading an empty optional.
        return result.value_or(platform::MailResult{});
    }

    fs::path dir, outbox, settings;
};

TEST_F(MailServiceTest, OutboxMessageParsesBackWithItsAttachment) {
    auto result = sendAndWait(photoMail());
    ASSERT_TRUE(result.sent) << result.error;
    EXPECT_EQ(result.delivery, platform::MailDelivery::Outbox);
    auto files = filesIn(outbox, ".eml");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(result.destination, files[0].string());
    // The checks above need no Python, so they count even where the rest is skipped.
    if (!python()) GTEST_SKIP() << "no python3 to parse the message";
    auto p = parseMail(files[0]);
    // parseMail returns a JSON null when the script fails, so this has to stop the test before the
    // fields are looked up.
    ASSERT_TRUE(p.is_object());
    EXPECT_TRUE(p["defects"].empty());
    EXPECT_EQ(p["headers"]["To"], "friend@example.org");
    EXPECT_EQ(p["headers"]["From"], platform::MailService::defaultSender());
    EXPECT_FALSE(p["headers"].contains("Subject"));
    EXPECT_TRUE(p["headers"].contains("Date"));
    EXPECT_TRUE(p["headers"].contains("Message-ID"));
    EXPECT_EQ(p["body"], "\n\nSent from my iPhone using Snapora");
    ASSERT_EQ(p["attachments"].size(), 1u);
    EXPECT_EQ(p["attachments"][0]["fileName"], "photo.jpg");
    EXPECT_EQ(p["attachments"][0]["type"], "image/jpeg");
    // Compared as hex text because JSON strings cannot carry arbitrary bytes.
    EXPECT_EQ(p["attachments"][0]["hex"], hex(photoBytes()));
}

TEST_F(MailServiceTest, EachMessageGetsANewFileAndNothingIsReplaced) {
    fs::create_directories(outbox);
    // A file already in the outbox, not made by the service, which must survive the three sends: 1
    // + 3 gives the 4 files expected below.
    spit(outbox / "earlier.eml", "kept");
    std::vector<std::string> destinations;
    for (int i = 0; i < 3; ++i) {
        auto r = sendAndWait(photoMail());
        ASSERT_TRUE(r.sent) << r.error;
        destinations.push_back(r.destination);
    }
    std::sort(destinations.begin(), destinations.end());
    // std::unique compares neighbours only, which is why the list is sorted first; it returns the
    // end when no two are equal.
    EXPECT_EQ(std::unique(destinations.begin(), destinations.end()), destinations.end());
    EXPECT_EQ(filesIn(outbox, ".eml").size(), 4u);
    EXPECT_EQ(slurp(outbox / "earlier.eml"), "kept");
    // No temporary files are left behind.
    std::size_t all = 0;
    // Counts entries of any extension, unlike filesIn, so a leftover under another name would
    // raise the total above 4.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(outbox)) ++all;
    EXPECT_EQ(all, 4u);
}

TEST_F(MailServiceTest, UnwritableOutboxIsAFailureWithTheReason) {
    // A regular file stands where a parent folder is needed, so creating the outbox fails even for
    // root, whom permission bits would not stop.
    spit(dir / "blocked", "a file where the outbox folder should be");
    platform::MailService::shared().setOutboxFolder((dir / "blocked" / "outbox").string());
    auto r = sendAndWait(photoMail());
    EXPECT_FALSE(r.sent);
    EXPECT_NE(r.error.find("outbox"), std::string::npos) << r.error;
}

TEST_F(MailServiceTest, BrokenSettingsFailClearlyAndKeepTheMessage) {
    // In turn: JSON cut short, an array where an object is needed, a number as the server, a
    // scheme that is not SMTP, and a host name with a space in it. They must fail as settings
    // errors and not fall back to a quiet outbox delivery.
    const std::vector<std::string> broken = {
        "{\"server\": ",
        "[\"smtp://127.0.0.1\"]",
        "{\"server\": 25}",
        "{\"server\": \"http://mail.example.org\"}",
        "{\"server\": \"smtp://host name\"}",
    };
    for (const auto& text : broken) {
        spit(settings, text);
        auto r = sendAndWait(photoMail());
        EXPECT_FALSE(r.sent) << text;
        EXPECT_NE(r.error.find("mail settings"), std::string::npos) << r.error;
        // keptAt is checked for being filled before its path is looked up on disk.
        ASSERT_FALSE(r.keptAt.empty()) << text;
        EXPECT_TRUE(fs::exists(r.keptAt));
    }
}

TEST(MailSettings, PasswordFileMustBeReadableByItsOwnerOnly) {
    const fs::path dir = scratchFolder();
    struct Case {
        mode_t mode;
        bool accepted;
    };
    // What decides is whether group or others have any permission, that is, mode & 077. 0700 gives
    // 0 and is accepted, the owner's execute bit notwithstanding; 0640 gives 040 and 0604 gives
    // 04, and both are refused.
    const Case cases[] = {
        {0600, true},  {0400, true},  {0700, true},  {0640, false},
        {0644, false}, {0604, false}, {0660, false}, {0666, false},
    };
    const std::string secret = "s3cret-Pa55";
    for (const auto& c : cases) {
        const fs::path file = dir / "password";
        // The previous file may be read-only, as after the 0400 case, and could then not be opened
        // for writing by an ordinary user.
        fs::remove(file);
        writeSecret(file, secret, c.mode);
        auto read = platform::readSecretFile(file.string());
        EXPECT_EQ(!read.isError(), c.accepted) << std::oct << c.mode;
        if (read.isError()) {
            // The message has to tell the user the command that cures it, and must not quote the
            // secret it refused to use.
            EXPECT_NE(read.error().message().find("chmod 600"), std::string::npos);
            EXPECT_EQ(read.error().message().find(secret), std::string::npos);
        } else {
            // Equal to the secret without the line break that writeSecret added.
            EXPECT_EQ(read.value(), secret);
        }
    }
    // Not a plain file of ours: refused.
    writeSecret(dir / "real", secret, 0600);
    // The target is an owner-only file that would be accepted by itself, so the refusal comes from
    // the link.
    fs::create_symlink(dir / "real", dir / "link");
    EXPECT_TRUE(platform::readSecretFile((dir / "link").string()).isError());
    fs::create_directories(dir / "folder");
    ::chmod((dir / "folder").c_str(), 0700);
    // The folder's mode is 0700, which passes for a file, so here it is the file type that is
    // refused.
    EXPECT_TRUE(platform::readSecretFile((dir / "folder").string()).isError());
    EXPECT_TRUE(platform::readSecretFile((dir / "missing").string()).isError());
    fs::remove_all(dir);
}

TEST(MailSettings, FileIsReadWithItsRules) {
    const fs::path dir = scratchFolder();
    // Having no settings file is the normal state and not an error: it means no server.
    auto none = platform::loadMailSettings((dir / "missing.json").string());
    ASSERT_FALSE(none.isError());
    EXPECT_FALSE(none.value().usesSMTP());

    spit(dir / "mail.json",
         R"({"server": "smtps://mail.example.org:465", "from": "Me <me@example.org>",
                               "username": "me", "passwordFile": "secret"})");
    auto s = platform::loadMailSettings((dir / "mail.json").string());
    ASSERT_FALSE(s.isError()) << s.error().message();
    EXPECT_TRUE(s.value().usesSMTP());
    EXPECT_EQ(s.value().from, "Me <me@example.org>");
    EXPECT_EQ(s.value().username, "me");
    EXPECT_EQ(s.value().passwordFile, (dir / "secret").string());  // next to the settings

    // A sender without a server is valid too, and mail still goes to the outbox.
    spit(dir / "mail.json", R"({"from": "me@example.org"})");
    auto outboxOnly = platform::loadMailSettings((dir / "mail.json").string());
    ASSERT_FALSE(outboxOnly.isError());
    EXPECT_FALSE(outboxOnly.value().usesSMTP());
    fs::remove_all(dir);
}

TEST(SMTPTransport, LoopbackAndRedaction) {
    struct Case {
        const char* url;
        bool loopback;
    };
    const Case cases[] = {
        {"smtp://127.0.0.1:2525", true},
        {"smtp://localhost", true},
        {"smtp://[::1]:25", true},
        {"smtp://127.8.9.10/", true},
        {"smtp://user:pw@127.0.0.1", true},
        {"smtp://mail.example.org:587", false},
        {"smtp://127.0.0.1.evil.example", false},
        {"smtp://localhost.example.org", false},
        {"smtp://10.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SMTPTransport::isLoopbackServer(c.url), c.loopback) << c.url;
    // User and password go, while port and path stay, so the result can be shown in messages and
    // still identify the server.
    EXPECT_EQ(platform::SMTPTransport::redactedServer("smtp://me:pw@mail.example.org:587/x"),
              "smtp://mail.example.org:587/x");
    EXPECT_EQ(platform::SMTPTransport::redactedServer("smtp://mail.example.org"),
              "smtp://mail.example.org");
}

// aiosmtpd on a local address, saving what it receives (smtp_sink.py).
class SMTPServer {
public:
    // On any failure the constructor returns early with the port still 0, and ok() then tells the
    // test to skip. A passwordFile makes the script ask for that password; without one it takes
    // mail without a login.
    SMTPServer(const std::string& host, const fs::path& folder,
               std::optional<fs::path> passwordFile = std::nullopt)
        : m_folder(folder) {
        fs::create_directories(folder);
        auto py = python();
        if (!py) return;
        // Looks for the module before starting the script. waitForFile does not notice a child
        // that has ended, so a missing module would otherwise cost its full 20 seconds.
        auto probe = platform::runProcess({*py, "-c", "import aiosmtpd"});
        if (probe.isError() || probe.value().exitStatus != 0) return;
        std::vector<std::string> argv = {*py, (kHelpers / "smtp_sink.py").string(), host,
                                         (folder / "port").string(), folder.string()};
        if (passwordFile) argv.push_back(passwordFile->string());
        m_process = std::make_unique<ChildProcess>(argv);
        // The script writes the port it listens on to this file, so the file's appearance also
        // signals that the server is up.
        if (!m_process->started() || !waitForFile(folder / "port")) return;
        m_port = std::stoi(slurp(folder / "port"));
    }
    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    // Read from disk at each call, ordered by file name. Parsing does not throw: a damaged file
    // gives a discarded value that still counts as a message.
    std::vector<nlohmann::json> received() const {
        std::vector<nlohmann::json> out;
        for (const auto& f : filesIn(m_folder, ".json"))
            out.push_back(nlohmann::json::parse(slurp(f), nullptr, false));
        return out;
    }

private:
    fs::path m_folder;
    // Its destructor ends the process and waits for it. As the server is a local of the test body,
    // that happens before TearDown removes the folder it writes to.
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

// Returns the first IPv4 address outside 127.x.x.x, or nothing when there is none or the
// interfaces cannot be listed.
std::optional<std::string> nonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before the family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        // Assigning to the string copies the text, so the result outlives both this buffer and the
        // list freed below.
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

TEST_F(MailServiceTest, SMTPDeliversToALocalServerWithTheOwnersPassword) {
    const std::string secret = "correct horse";
    writeSecret(dir / "password", secret, 0600);
    SMTPServer server("127.0.0.1", dir / "server", dir / "password");
    if (!server.ok()) GTEST_SKIP() << "aiosmtpd could not start";
    // The settings can be written only now, because the port is known once the server has started.
    spit(settings, nlohmann::json{{"server", "smtp://127.0.0.1:" + std::to_string(server.port())},
                                  {"from", "Snapora User <user@example.org>"},
                                  {"username", "snapora"},
                                  {"passwordFile", (dir / "password").string()}}
                       .dump());
    auto m = photoMail();
    // A recipient with a display name: the envelope must carry the bare address, as rcptTos shows
    // below.
    m.to.push_back("Second <second@example.org>");
    m.subject = "Snapora";
    auto r = sendAndWait(m);
    ASSERT_TRUE(r.sent) << r.error;
    EXPECT_EQ(r.delivery, platform::MailDelivery::Server);
    EXPECT_EQ(r.destination.find(secret), std::string::npos);
    // A message the server accepted leaves no copy in the outbox.
    EXPECT_TRUE(filesIn(outbox, ".eml").empty());

    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["mailFrom"], "user@example.org");
    // The parentheses keep the preprocessor from splitting the argument at the comma. Two plain
    // strings in braces make a JSON array, so the order of recipients is compared as well.
    EXPECT_EQ(got[0]["rcptTos"], (nlohmann::json{"friend@example.org", "second@example.org"}));
    EXPECT_TRUE(got[0]["authenticated"].get<bool>());
    spit(dir / "received.eml", got[0]["data"].get<std::string>());
    auto p = parseMail(dir / "received.eml");
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["headers"]["Subject"], "Snapora");
    EXPECT_EQ(p["headers"]["From"], "Snapora User <user@example.org>");
    ASSERT_EQ(p["attachments"].size(), 1u);
    EXPECT_EQ(p["attachments"][0]["hex"], hex(photoBytes()));
}

TEST_F(MailServiceTest, SMTPRefusesAPasswordFileOthersCanRead) {
    const std::string secret = "correct horse";
    writeSecret(dir / "password", secret, 0600);
    SMTPServer server("127.0.0.1", dir / "server", dir / "password");
    if (!server.ok()) GTEST_SKIP() << "aiosmtpd could not start";
    // The same correct password in a second file, so the file's mode is the sole reason for the
    // refusal. The server keeps reading its own 0600 copy.
    writeSecret(dir / "shared-password", secret, 0644);
    spit(settings, nlohmann::json{{"server", "smtp://127.0.0.1:" + std::to_string(server.port())},
                                  {"from", "user@example.org"},
                                  {"username", "snapora"},
                                  {"passwordFile", (dir / "shared-password").string()}}
                       .dump());
    auto r = sendAndWait(photoMail());
    EXPECT_FALSE(r.sent);
    EXPECT_NE(r.error.find("chmod 600"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find(secret), std::string::npos);
    EXPECT_TRUE(server.received().empty());
    ASSERT_FALSE(r.keptAt.empty());
    // The kept message is searched as well, since it stays on disk after the failure.
    EXPECT_EQ(slurp(r.keptAt).find(secret), std::string::npos);
}

TEST_F(MailServiceTest, SMTPWithAWrongPasswordFailsAndKeepsTheMessage) {
    writeSecret(dir / "password", "right", 0600);
    writeSecret(dir / "wrong", "wrong", 0600);
    SMTPServer server("127.0.0.1", dir / "server", dir / "password");
    if (!server.ok()) GTEST_SKIP() << "aiosmtpd could not start";
    spit(settings, nlohmann::json{{"server", "smtp://127.0.0.1:" + std::to_string(server.port())},
                                  {"from", "user@example.org"},
                                  {"username", "snapora"},
                                  {"passwordFile", (dir / "wrong").string()}}
                       .dump());
    auto r = sendAndWait(photoMail());
    EXPECT_FALSE(r.sent);
    EXPECT_NE(r.error.find("SMTP"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find("wrong\n"), std::string::npos);
    EXPECT_TRUE(server.received().empty());
    // With a usable outbox, a message the server did not take is kept there.
    EXPECT_EQ(filesIn(outbox, ".eml").size(), 1u);
}

TEST_F(MailServiceTest, SMTPToAnotherMachineRequiresEncryption) {
    auto address = nonLoopbackAddress();
    if (!address) GTEST_SKIP() << "no address other than loopback";
    // The server runs on this machine, but its address is not loopback, so the client has to treat
    // it as a remote one.
    SMTPServer server(*address, dir / "server");  // offers no STARTTLS
    if (!server.ok()) GTEST_SKIP() << "aiosmtpd could not start on " << *address;
    spit(settings,
         nlohmann::json{{"server", "smtp://" + *address + ":" + std::to_string(server.port())},
                        {"from", "user@example.org"}}
             .dump());
    auto r = sendAndWait(photoMail());
    EXPECT_FALSE(r.sent);
    EXPECT_NE(r.error.find("encrypt"), std::string::npos) << r.error;
    // Nothing may have been sent in the clear before the refusal.
    EXPECT_TRUE(server.received().empty());
    EXPECT_EQ(filesIn(outbox, ".eml").size(), 1u);
}

TEST_F(MailServiceTest, SMTPServerThatIsNotThereFailsAndKeepsTheMessage) {
    // Nothing listens on port 1 of this machine.
    spit(settings, R"({"server": "smtp://127.0.0.1:1", "from": "user@example.org"})");
    auto r = sendAndWait(photoMail());
    EXPECT_FALSE(r.sent);
    EXPECT_NE(r.error.find("smtp://127.0.0.1:1"), std::string::npos) << r.error;
    ASSERT_FALSE(r.keptAt.empty());
    EXPECT_TRUE(fs::exists(r.keptAt));
}

// Returns the permission bits with setuid, setgid and sticky, or 0 when the file cannot be read by
// stat; 0 equals none of the modes expected here, so a missing file fails the check.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(MailServiceTest, TheOutboxIsTheOwnersAloneAndAnOpenOneIsTightened) {
    // The folder exists beforehand with wider rights, so the service has to narrow it and cannot
    // rely on the mode it uses when creating one.
    fs::create_directories(outbox);
    ::chmod(outbox.c_str(), 0755);
    auto r = sendAndWait(photoMail());
    ASSERT_TRUE(r.sent) << r.error;
    EXPECT_EQ(modeOf(outbox), 0700u);
    EXPECT_EQ(modeOf(r.destination), 0600u);
}

// The outbox cannot take the message: it is kept in the unsent folder, and the reason says
// what failed and where the message is.
TEST_F(MailServiceTest, AMessageTheOutboxCannotTakeIsKeptElsewhereAndSaysWhere) {
    spit(dir / "blocked", "a file where the outbox folder should be");
    platform::MailService::shared().setOutboxFolder((dir / "blocked" / "outbox").string());
    // Two ways to reach the same end. With no settings the outbox is the destination itself and
    // fails; with a server nobody answers at, the outbox is the fallback and fails second.
    for (const char* settingsText : {"", R"({"server": "smtp://127.0.0.1:1"})"}) {
        SCOPED_TRACE(settingsText);
        fs::remove(settings);
        if (*settingsText) spit(settings, settingsText);
        auto r = sendAndWait(photoMail());
        EXPECT_FALSE(r.sent);
        ASSERT_FALSE(r.keptAt.empty()) << r.error;
        EXPECT_EQ(fs::path(r.keptAt).parent_path(), dir / "unsent");
        EXPECT_EQ(modeOf(r.keptAt), 0600u);
        EXPECT_EQ(modeOf(dir / "unsent"), 0700u);
        EXPECT_NE(r.error.find("outbox"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(r.keptAt), std::string::npos) << r.error;
    }
    // One message from each of the two passes, neither replacing the other.
    EXPECT_EQ(filesIn(dir / "unsent", ".eml").size(), 2u);
}

// Settings another user could have written must not send the mail, or the password, anywhere.
TEST_F(MailServiceTest, SettingsOthersOwnOrMayWriteAreRefusedAndTheMessageKept) {
    writeSecret(dir / "password", "correct horse", 0600);
    SMTPServer server("127.0.0.1", dir / "server", dir / "password");
    if (!server.ok()) GTEST_SKIP() << "aiosmtpd could not start";
    const std::string text =
        nlohmann::json{{"server", "smtp://127.0.0.1:" + std::to_string(server.port())},
                       {"from", "user@example.org"},
                       {"username", "snapora"},
                       {"passwordFile", (dir / "password").string()}}
            .dump();
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
    };
    // The second case has a mode that would be fine for a file of one's own, so the owner alone
    // must cause the refusal.
    const Case cases[] = {{"writable by everyone", 0666, ::geteuid()},
                          {"another user's", 0644, 65534}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit(settings, text);
        ::chmod(settings.c_str(), c.mode);
        // Giving a file away normally needs root; without it the second case is passed over.
        if (c.owner != ::geteuid() && ::chown(settings.c_str(), c.owner, c.owner) != 0) continue;
        auto r = sendAndWait(photoMail());
        EXPECT_FALSE(r.sent);
        EXPECT_NE(r.error.find("refused"), std::string::npos) << r.error;
        ASSERT_FALSE(r.keptAt.empty());
        // Refused settings do not affect the outbox, so the message is kept there and not in the
        // unsent folder.
        EXPECT_EQ(fs::path(r.keptAt).parent_path(), outbox);
        fs::remove(settings);
    }
    // Server and password were both valid, so an empty list shows that the refusal came before any
    // delivery.
    EXPECT_TRUE(server.received().empty());
}

}  // namespace
