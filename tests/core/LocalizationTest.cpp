#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Localization.h"
#include "platform/core/Resources.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kCatalogues = SNAPORA_BINARY_DIR "/locale";
// de_DE.UTF-8, made by the build with localedef (a fresh machine has it not generated).
const std::string kLocales = SNAPORA_BINARY_DIR "/locales";

// Sets the locale variables for one test and puts the process back to the C locale, English,
// after it, so the other tests of the binary see what they always see.
class Localization : public ::testing::Test {
protected:
    void environment(std::vector<std::pair<const char*, std::optional<std::string>>> variables) {
        for (const auto& [name, value] : variables) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name :
             {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANG", "LOCPATH"})
            ::unsetenv(name);
        platform::setUpLocalization(kCatalogues);
    }
};

TEST_F(Localization, TextsComeFromTheCatalogueOfThePersonsLanguage) {
    environment({{"LANGUAGE", "de"}, {"LC_ALL", "C.UTF-8"}});
    platform::setUpLocalization(kCatalogues);
    EXPECT_STREQ(_("Cancel"), "Abbrechen");
    EXPECT_EQ(platform::translate(std::string("Camera Roll")), "Aufnahmen");
    // One English word, two meanings: the key and the button.
    EXPECT_STREQ(C_("key", "Delete"), "Entf");
    EXPECT_STREQ(_("Delete"), "Löschen");
    EXPECT_STREQ(P_("%lu byte", "%lu bytes", 1), "%lu Byte");
    EXPECT_STREQ(P_("%lu byte", "%lu bytes", 2), "%lu Bytes");
    // A text the catalogue does not have, and the empty text (whose entry is the header).
    EXPECT_STREQ(platform::translate("not in any catalogue"), "not in any catalogue");
    EXPECT_STREQ(platform::translate(""), "");
    EXPECT_STREQ(C_("key", "not in any catalogue"), "not in any catalogue");
    // The language the texts come in, as the catalogue names itself (de_AT reads German).
    EXPECT_EQ(platform::translationLanguage(), "de");
    environment({{"LANGUAGE", "de_AT:fr"}});
    platform::setUpLocalization(kCatalogues);
    EXPECT_EQ(platform::translationLanguage(), "de");
}

// No catalogue for the language, no such locale, no catalogues at all: English, and the
// program goes on.
TEST_F(Localization, AMissingCatalogueOrLocaleLeavesEnglish) {
    test_support::TemporaryFolder empty;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::optional<std::string>>> variables;
        std::string catalogues;
    };
    const Case cases[] = {
        {"a language without a catalogue",
         {{"LANGUAGE", "fr"}, {"LC_ALL", "C.UTF-8"}},
         kCatalogues},
        {"a locale that is not installed",
         {{"LANG", "de_DE.UTF-8"}, {"LOCPATH", std::string(empty / "")}},
         kCatalogues},
        {"a locale name that is nonsense", {{"LC_ALL", "xx_YY.NOPE"}}, kCatalogues},
        {"no catalogues where they should be",
         {{"LANGUAGE", "de"}, {"LC_ALL", "C.UTF-8"}},
         empty / "locale"},
    };
    for (const Case& c : cases) {
        TearDown();
        environment(c.variables);
        platform::setUpLocalization(c.catalogues);
        EXPECT_STREQ(_("Cancel"), "Cancel") << c.what;
        EXPECT_STREQ(P_("%lu byte", "%lu bytes", 2), "%lu bytes") << c.what;
        EXPECT_EQ(platform::formatText("%.1f", 12.5), "12.5") << c.what;
        EXPECT_EQ(platform::translationLanguage(), "") << c.what;
    }
}

// formatText writes numbers as the person's locale does; everything else keeps the C
// locale's, which scripts, JSON and the command line are read and written in.
TEST_F(Localization, NumbersFollowTheLocaleOnlyWhereFormattedForAPerson) {
    if (!fs::exists(kLocales + "/de_DE.UTF-8/LC_NUMERIC"))
        GTEST_SKIP() << "no de_DE.UTF-8 made in " << kLocales
                     << " (localedef and Debian's locales package make it)";
    environment({{"LOCPATH", kLocales}, {"LANG", "de_DE.UTF-8"}});
    platform::setUpLocalization(kCatalogues);
    EXPECT_EQ(platform::formatText(_("%.1f%%"), 12.5), "12,5\u00a0%");
    EXPECT_EQ(platform::formatText("%.2f and %s", 0.25, "1.5"), "0,25 and 1.5");
    char plain[16];
    std::snprintf(plain, sizeof plain, "%.1f", 12.5);
    EXPECT_STREQ(plain, "12.5");
    EXPECT_DOUBLE_EQ(std::strtod("1.5", nullptr), 1.5);
    EXPECT_STREQ(_("Cancel"), "Abbrechen");

    // The same language without its locale: the texts are German, the numbers C's.
    TearDown();
    environment({{"LANGUAGE", "de"}, {"LC_ALL", "C.UTF-8"}});
    platform::setUpLocalization(kCatalogues);
    EXPECT_EQ(platform::formatText(_("%.1f%%"), 12.5), "12.5\u00a0%");
}

TEST_F(Localization, FormatTextTakesTextsLongerThanItsFirstBuffer) {
    const std::string long_(1000, 'x');
    EXPECT_EQ(platform::formatText("%s|%d", long_.c_str(), 7), long_ + "|7");
}

// The catalogues lie beside the resources: a build's binary uses the build's, an installed
// one its own prefix's share/locale.
TEST_F(Localization, CataloguesAreFoundBesideTheBinary) {
    const std::string build = "/work/build";
    EXPECT_EQ(platform::localeDirectoryFor(build + "/snapora", build, build + "/locale"),
              build + "/locale");
    EXPECT_EQ(platform::localeDirectoryFor("/opt/snapora/bin/snapora", build, build + "/locale"),
              "/opt/snapora/share/locale");
    EXPECT_EQ(platform::localeDirectoryFor("/usr/bin/snapora", build, build + "/locale"),
              "/usr/share/locale");
}

}  // namespace
