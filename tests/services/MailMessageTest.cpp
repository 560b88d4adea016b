/*
 * Checks the mail writer from two sides. Tables pin the exact output of the two encoders and the
 * verdicts of the address check, while whole messages are written to a file and read back through
 * Python, so that the writer is not judged by its own code. A fixed envelope keeps the time and
 * Message-ID the same on every run. The tests that read a message back are skipped when Python is
 * not found.
 */
#include <gtest/gtest.h>

#include "ServicesTestSupport.h"
#include "platform/services/MailMessage.h"

using namespace services_test;

namespace {

// Repeatable bytes that vary with their position, so a lost, moved or altered one shows. The first
// three are 0, 131 and 6 (2 * 131 = 262, cut to 8 bits).
std::vector<std::uint8_t> sampleBytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 3));
    return bytes;
}

platform::MailEnvelope fixedEnvelope() {
    // The time is the one that the Date check below spells out as 22 Dec 2025 01:05:33 UTC. The id
    // has no angle brackets; the writer adds them.
    return {1766365533, "fixed.1@example.org", "=_snapora_test"};
}

TEST(MailWriter, QuotedPrintableTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // An encoded line holds at most 76 characters, the "=" of a soft break included: 80 letters
    // become 75 plus "=", then 5. In the last row 74 letters and "=3D" would make 77, so the break
    // comes before the escape. A space or tab at the end of a line is escaped, since mail systems
    // may strip it.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"a=b", "a=3Db"},
        {"trailing space \nnext", "trailing space=20\r\nnext"},
        {"tab\t", "tab=09"},
        {"caf\xc3\xa9", "caf=C3=A9"},
        {"one\r\ntwo\rthree\n", "one\r\ntwo\r\nthree\r\n"},
        {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
        // An escape is never split by a soft break.
        {std::string(74, 'x') + "=", std::string(74, 'x') + "=\r\n=3D"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::encodeQuotedPrintable(c.in), c.out) << c.in;
}

TEST(MailWriter, Base64Table) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The inputs leave one, two or no bytes over from groups of three, which gives "==", "=" or no
    // padding. The last needs its explicit length because it contains a zero byte.
    const std::vector<Case> cases = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(c.in.begin(), c.in.end());
        EXPECT_EQ(platform::encodeBase64(bytes), c.out);
    }
    const auto wrapped = platform::encodeBase64(sampleBytes(100), 76);
    // 100 bytes make 34 groups of four, 136 characters, so the first break falls after 76 and
    // leaves 60 for the next line.
    EXPECT_EQ(wrapped.find("\r\n"), 76u);
}

TEST(MailWriter, AddressesAreCheckedAndLineBreaksNeverReachAHeader) {
    struct Case {
        const char* address;
        bool valid;
    };
    const Case cases[] = {
        {"me@example.org", true},
        {"Me Myself <me@example.org>", true},
        {"\"Doe, Jane\" <jane@example.org>", true},
        {"first.last+tag@sub.example.org", true},
        {"", false},
        {"no-at-sign", false},
        {"@example.org", false},
        {"me@", false},
        {"me @example.org", false},
        {"me@example.org\r\nBcc: victim@example.org", false},
        {"Name <me@example.org", false},
        {"Name <me@example.org> trailing", false},
        {"me@exa mple.org", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::isValidMailAddress(c.address), c.valid) << c.address;

    platform::MailMessage m;
    m.from = "me@example.org";
    // A line break in a recipient refuses the whole message. In the subject below it does not, but
    // the text after it must not begin a line, where it would be read as a header of its own.
    m.to = {"you@example.org\nBcc: victim@example.org"};
    EXPECT_TRUE(platform::writeRFC5322(m, fixedEnvelope()).isError());

    m.to = {"you@example.org"};
    m.subject = "Hello\r\nBcc: victim@example.org";
    auto text = platform::writeRFC5322(m, fixedEnvelope());
    ASSERT_FALSE(text.isError());
    EXPECT_EQ(text.value().find("\r\nBcc:"), std::string::npos);
}

struct WrittenMail {
    fs::path file;
    nlohmann::json parsed;
};

WrittenMail writeAndParse(const platform::MailMessage& m, const fs::path& dir) {
    auto text = platform::writeRFC5322(m, fixedEnvelope());
    // EXPECT, not ASSERT, because ASSERT works only in functions that return nothing. On an error
    // the file is written empty, as there is no text to put in it.
    EXPECT_FALSE(text.isError());
    WrittenMail out{dir / "message.eml", nullptr};
    spit(out.file, text.isError() ? "" : text.value());
    out.parsed = parseMail(out.file);
    return out;
}

TEST(MailWriter, MessageWithAttachmentParsesBackExactly) {
    if (!python()) GTEST_SKIP() << "no python3 to parse the message";
    const fs::path dir = scratchFolder();
    platform::MailMessage m;
    m.from = "Snapora User <user@example.org>";
    m.to = {"friend@example.org", "\"Doe, Jane\" <jane@example.org>"};
    m.subject = "Snapora";
    m.body = "\n\nSent from my iPhone using Snapora";
    const auto jpeg = sampleBytes(5000);
    m.attachments.push_back({jpeg, "image/jpeg", "photo.jpg"});

    auto mail = writeAndParse(m, dir);
    ASSERT_TRUE(mail.parsed.is_object());
    const auto& p = mail.parsed;
    EXPECT_TRUE(p["defects"].empty()) << p["defects"].dump();
    EXPECT_EQ(p["bareLineFeeds"], 0);
    EXPECT_EQ(p["bareCarriageReturns"], 0);
    EXPECT_LE(p["longestLine"].get<int>(), 78);
    EXPECT_EQ(p["contentType"], "multipart/mixed");
    EXPECT_EQ(p["headers"]["From"], "Snapora User <user@example.org>");
    // The quotes must survive, or the comma in the name would read as one between recipients.
    EXPECT_EQ(p["headers"]["To"], "friend@example.org, \"Doe, Jane\" <jane@example.org>");
    EXPECT_EQ(p["headers"]["Subject"], "Snapora");
    EXPECT_EQ(p["headers"]["Date"], "Mon, 22 Dec 2025 01:05:33 +0000");
    EXPECT_EQ(p["headers"]["Message-ID"], "<fixed.1@example.org>");
    EXPECT_EQ(p["headers"]["MIME-Version"], "1.0");
    EXPECT_EQ(p["bodyType"], "text/plain");
    EXPECT_EQ(p["body"], "\n\nSent from my iPhone using Snapora");
    ASSERT_EQ(p["attachments"].size(), 1u);
    EXPECT_EQ(p["attachments"][0]["type"], "image/jpeg");
    EXPECT_EQ(p["attachments"][0]["fileName"], "photo.jpg");
    EXPECT_EQ(p["attachments"][0]["hex"], hex(jpeg));
    fs::remove_all(dir);
}

TEST(MailWriter, TextThatIsNotASCIIIsEncodedAndDecodesBack) {
    if (!python()) GTEST_SKIP() << "no python3 to parse the message";
    const fs::path dir = scratchFolder();
    platform::MailMessage m;
    m.from = "Zo\xc3\xab Dupr\xc3\xa9 <zoe@example.org>";
    m.to = {"friend@example.org"};
    // Long enough to need several encoded words.
    m.subject =
        "Caf\xc3\xa9 \xe2\x98\x95 et cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
        "e \xe2\x80\x94 "
        "une photo prise avec Snapora, \xc3\xa0 regarder tout de suite \xf0\x9f\x93\xb7";
    m.body = "Ligne tr\xc3\xa8s longue " + std::string(200, 'a') + " fin\nA = B \nsecond\n";
    m.attachments.push_back({sampleBytes(10), "Image/PNG", "../../photo d'\xc3\xa9t\xc3\xa9.png"});
    // Neither a usable type nor a name: the writer falls back to application/octet-stream and
    // "attachment".
    m.attachments.push_back({sampleBytes(3), "not a type", ""});

    auto mail = writeAndParse(m, dir);
    ASSERT_TRUE(mail.parsed.is_object());
    const auto& p = mail.parsed;
    EXPECT_TRUE(p["defects"].empty()) << p["defects"].dump();
    EXPECT_LE(p["longestLine"].get<int>(), 78);
    EXPECT_EQ(p["headers"]["Subject"], m.subject);
    EXPECT_EQ(p["headers"]["From"], "Zo\xc3\xab Dupr\xc3\xa9 <zoe@example.org>");
    EXPECT_EQ(p["body"], m.body);
    EXPECT_EQ(p["bodyTransferEncoding"], "quoted-printable");
    ASSERT_EQ(p["attachments"].size(), 2u);
    EXPECT_EQ(p["attachments"][0]["type"], "image/png");
    // The folders are dropped: a file name never points elsewhere.
    EXPECT_EQ(p["attachments"][0]["fileName"], "photo d'\xc3\xa9t\xc3\xa9.png");
    EXPECT_EQ(p["attachments"][0]["hex"], hex(sampleBytes(10)));
    EXPECT_EQ(p["attachments"][1]["type"], "application/octet-stream");
    EXPECT_EQ(p["attachments"][1]["fileName"], "attachment");
    fs::remove_all(dir);
}

TEST(MailWriter, PlainMessageWithoutAttachmentsOrSubject) {
    if (!python()) GTEST_SKIP() << "no python3 to parse the message";
    const fs::path dir = scratchFolder();
    platform::MailMessage m;
    m.from = "me@example.org";
    m.body = "<p>Hi</p>";
    m.bodyIsHTML = true;
    // With no attachments the message is the body itself, not a multipart, and empty fields leave
    // out their headers. A missing recipient is no error to the writer.
    auto mail = writeAndParse(m, dir);
    ASSERT_TRUE(mail.parsed.is_object());
    EXPECT_EQ(mail.parsed["contentType"], "text/html");
    EXPECT_EQ(mail.parsed["body"], "<p>Hi</p>");
    EXPECT_FALSE(mail.parsed["headers"].contains("Subject"));
    EXPECT_FALSE(mail.parsed["headers"].contains("To"));
    EXPECT_TRUE(mail.parsed["attachments"].empty());
    fs::remove_all(dir);
}

}  // namespace
