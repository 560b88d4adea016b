/*
 * Checks how StoreSettings turns JSON, given as text or as a file, into the links to a product
 * page and a publisher search. The first tests call parse(), which reports an error for a value it
 * refuses, and look at the links and their escaping. The fixture's tests go through load(), which
 * gives usable settings in every case tried here, falling back to the defaults when the file is
 * absent, broken or writable by others. Each of those tests has its own temporary folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/StoreSettings.h"

namespace {

// What stands between host and value in each link. The product link goes on with "&mt=8" after the
// id, so the tests add that themselves, while the search term comes last.
constexpr const char* kProductPath = "/WebObjects/MZStore.woa/wa/viewSoftware?id=";
constexpr const char* kSearchPath =
    "/WebObjects/MZSearch.woa/wa/search?submit=seeAllLockups&media=software&entity=software&term=";

TEST(StoreSettings, DefaultsGiveTheStoreLinks) {
    const StoreSettings store;
    EXPECT_EQ(store.productPageURL(store.upgradeId()),
              "https://itunes.apple.com/WebObjects/MZStore.woa/wa/viewSoftware?id=1234&mt=8");
    EXPECT_EQ(store.publisherSearchURL(),
              "https://itunes.apple.com/WebObjects/MZSearch.woa/wa/"
              "search?submit=seeAllLockups&media=software&entity=software&term=Vexilo");
}

TEST(StoreSettings, FileValuesReplaceTheDefaultsTheyName) {
    // A key left out keeps its default. The host loses its trailing slash, since the path brings
    // its own, and its scheme is accepted in capitals and kept as written. A number is taken as an
    // id and becomes text.
    const struct {
        const char* json;
        const char* host;
        const char* upgradeId;
        const char* publisher;
    } cases[] = {
        {R"({})", "https://itunes.apple.com", "1234", "Vexilo"},
        {R"({"host": "https://store.example.org/"})", "https://store.example.org", "1234",
         "Vexilo"},
        {R"({"upgradeId": 99887766})", "https://itunes.apple.com", "99887766", "Vexilo"},
        {R"({"host": "HTTP://shop.test:8080", "upgradeId": "x-1", "publisher": "Vexilo Apps"})",
         "HTTP://shop.test:8080", "x-1", "Vexilo Apps"},
    };
    for (auto c : cases) {
        auto parsed = StoreSettings::parse(c.json);
        ASSERT_FALSE(parsed.isError()) << c.json << ": " << parsed.error().message();
        EXPECT_EQ(parsed.value().host(), c.host) << c.json;
        EXPECT_EQ(parsed.value().upgradeId(), c.upgradeId) << c.json;
        EXPECT_EQ(parsed.value().publisher(), c.publisher) << c.json;
    }
}

TEST(StoreSettings, BrokenOrUnsafeValuesAreRefused) {
    // A host with a query or fragment is refused because the path is appended to it: after "#x"
    // the whole path would belong to the fragment. A misspelt key such as "hots" is an error
    // rather than ignored, and null does not count as left out. The j in one raw string is needed
    // because its text contains the quote and bracket that would end a plain one.
    const char* cases[] = {
        "",
        "{",
        "[1, 2]",
        R"({"host": 7})",
        R"j({"host": "javascript:alert(1)"})j",
        R"({"host": "file:///etc"})",
        R"({"host": "https://"})",
        R"({"host": "https://a b.example"})",
        R"({"host": "https://example.org/?q=1"})",
        R"({"host": "https://example.org#x"})",
        R"({"upgradeId": ""})",
        R"({"upgradeId": -4})",
        R"({"upgradeId": [1]})",
        R"({"publisher": null})",
        R"({"hots": "https://example.org"})",
    };
    for (const char* json : cases) {
        auto parsed = StoreSettings::parse(json);
        EXPECT_TRUE(parsed.isError()) << json;
    }
}

TEST(StoreSettings, ValuesCannotChangeTheLinksQuery) {
    // Unescaped, this id would add a second mt, and its # would cut the real "&mt=8" off into the
    // fragment. Escaped, it remains one value. The ö becomes two escapes, %C3%B6, because the
    // escaping works on UTF-8 bytes.
    auto parsed = StoreSettings::parse(
        R"({"host": "https://store.example.org", "upgradeId": "1&mt=9#top",
            "publisher": "Vexilo & Söhne 100%"})");
    ASSERT_FALSE(parsed.isError()) << parsed.error().message();
    const StoreSettings& store = parsed.value();
    EXPECT_EQ(store.productPageURL(store.upgradeId()),
              std::string("https://store.example.org") + kProductPath + "1%26mt%3D9%23top&mt=8");
    EXPECT_EQ(store.publisherSearchURL(), std::string("https://store.example.org") + kSearchPath +
                                              "Vexilo%20%26%20S%C3%B6hne%20100%25");
}

TEST(StoreSettings, EscapingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(escapeQueryValue("Vexilo Apps"), "Vexilo%20Apps");
    // Letters and these four marks pass through unchanged. A space becomes %20 and a plus %2B,
    // since many readers of a query take a bare plus for a space.
    EXPECT_EQ(escapeQueryValue("a-b.c_d~e"), "a-b.c_d~e");
    EXPECT_EQ(escapeQueryValue("/?&=#%+"), "%2F%3F%26%3D%23%25%2B");
    // The length is given because a string built from the bare literal would end at the zero byte.
    EXPECT_EQ(escapeQueryValue(std::string("\0\n", 2)), "%00%0A");
    EXPECT_EQ(escapeQueryValue(""), "");
}

class StoreSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "snapora-store-XXXXXX");
        // mkdtemp writes the final name over the X's, so it needs the string's own buffer, and
        // m_dir is set only once the folder exists.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_dir = pattern;
    }
    void TearDown() override {
        // With an error code the removal does not throw when it fails, so a leftover folder does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // Always the same path, so a second write in a test replaces the first. The unnamed stream
    // closes at the end of its statement, which puts the text in the file before load() opens it.
    std::string write(const std::string& text) {
        const std::string path = m_dir + "/store.json";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string m_dir;
};

TEST_F(StoreSettingsFile, AMissingFileGivesTheDefaults) {
    const StoreSettings store = StoreSettings::load(m_dir + "/absent.json");
    EXPECT_EQ(store.host(), StoreSettings::kDefaultHost);
    EXPECT_EQ(store.upgradeId(), StoreSettings::kDefaultUpgradeId);
    EXPECT_EQ(store.publisher(), StoreSettings::kDefaultPublisher);
}

TEST_F(StoreSettingsFile, ABrokenFileGivesTheDefaultsWhole) {
    // The good value beside the bad one is not taken either: the file is refused as a whole.
    const StoreSettings store =
        StoreSettings::load(write(R"({"publisher": "Other", "host": "ftp://x"})"));
    EXPECT_EQ(store.host(), StoreSettings::kDefaultHost);
    EXPECT_EQ(store.publisher(), StoreSettings::kDefaultPublisher);
    // Four bytes, with the length given because of the zero among them; FF can never occur in
    // UTF-8, so this is not JSON text.
    const StoreSettings binary = StoreSettings::load(write(std::string("\xff\xfe\0{", 4)));
    EXPECT_EQ(binary.host(), StoreSettings::kDefaultHost);
}

TEST_F(StoreSettingsFile, AGoodFileIsRead) {
    const StoreSettings store = StoreSettings::load(
        write(R"({"host": "https://apps.example.com", "upgradeId": "42", "publisher": "Me"})"));
    EXPECT_EQ(store.productPageURL(store.upgradeId()),
              std::string("https://apps.example.com") + kProductPath + "42&mt=8");
    EXPECT_EQ(store.publisherSearchURL(),
              std::string("https://apps.example.com") + kSearchPath + "Me");
}

// Links another user could have written would send the user to their pages.
TEST_F(StoreSettingsFile, AFileOthersMayWriteGivesTheDefaults) {
    // The same content as the good file above, so only the mode can explain the defaults. It is
    // set with chmod because the umask usually takes the write bits away when a file is created.
    const std::string path =
        write(R"({"host": "https://apps.example.com", "upgradeId": "42", "publisher": "Me"})");
    ::chmod(path.c_str(), 0666);
    ::testing::internal::CaptureStderr();
    // The capture has to surround the load, because the refusal is reported on stderr and not
    // through the returned settings.
    const StoreSettings store = StoreSettings::load(path);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store.host(), StoreSettings::kDefaultHost);
    EXPECT_EQ(store.publisher(), StoreSettings::kDefaultPublisher);
    EXPECT_NE(said.find("refused"), std::string::npos) << said;
}

}  // namespace
