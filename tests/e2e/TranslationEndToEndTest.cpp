// The screens in German, headless, as a person on a German desktop sees them: every text the
// screens show is one of the catalogue's translations (so none was left unmarked or shown
// untranslated), none is cut off by its label, numbers have the locale's decimal comma, and
// scripts still name the controls in English. Without the person's catalogue or locale,
// Snapora speaks English and says nothing of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ViewDump.h"

namespace fs = std::filesystem;

namespace {

const std::string kCatalogue = SNAPORA_BINARY_DIR "/locale/de/LC_MESSAGES/snapora.mo";
const std::string kLocales = SNAPORA_BINARY_DIR "/locales";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every translation of a compiled catalogue (each plural form on its own), from the .mo
// format's table of translated strings.
std::vector<std::string> translations(const std::string& moFile) {
    const std::string mo = readText(moFile);
    auto word = [&](std::size_t at) {
        std::uint32_t w = 0;
        if (at + 4 <= mo.size()) std::memcpy(&w, mo.data() + at, 4);
        return w;
    };
    std::vector<std::string> out;
    if (word(0) != 0x950412de) return out;
    const std::uint32_t count = word(8), table = word(16);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t length = word(table + 8 * i), offset = word(table + 8 * i + 4);
        if (offset + length > mo.size()) break;
        const std::string forms = mo.substr(offset, length);
        std::size_t start = 0;
        for (std::size_t end; (end = forms.find('\0', start)) != std::string::npos; start = end + 1)
            out.push_back(forms.substr(start, end - start));
        out.push_back(forms.substr(start));
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

const std::regex& printfDirective() {
    static const std::regex directive(
        R"(%(\d+\$)?[-+ #0']*\d*(\.\d+)?(hh|h|ll|l|z|j|t|L)?[diouxXeEfgGsc])");
    return directive;
}

// A line of a translation without its printf directives: a line of "%s" alone is no text.
std::string withoutDirectives(const std::string& line) {
    return std::regex_replace(line, printfDirective(), "");
}

// A line of a translation as a pattern: its printf directives match any text.
std::regex linePattern(const std::string& line) {
    const std::regex& directive = printfDirective();
    std::string pattern;
    std::size_t at = 0;
    for (std::sregex_iterator it(line.begin(), line.end(), directive), end; it != end; ++it) {
        for (char c : line.substr(at, std::size_t(it->position()) - at)) {
            if (std::strchr(R"(\^$.|?*+()[]{})", c)) pattern += '\\';
            pattern += c;
        }
        pattern += "(.+)";
        at = std::size_t(it->position() + it->length());
    }
    for (char c : line.substr(at)) {
        if (std::strchr(R"(\^$.|?*+()[]{})", c)) pattern += '\\';
        pattern += c;
    }
    return std::regex(std::regex_replace(pattern, std::regex("%%"), "%"));
}

bool hasLetter(const std::string& text) {
    for (unsigned char c : text)
        if (std::isalpha(c) || c >= 0x80) return true;
    return false;
}

// What a screen shows that is the person's own data, not a text of ours: paths and file names.
bool isData(const std::string& line) {
    static const std::regex data(R"((~?/\S*)|([\w.-]+\.(jpg|JPG|jpeg|png)))");
    return std::regex_match(line, data);
}

struct LinePattern {
    std::regex regex;
    bool hasText;  // "%s (%s)" has none: it only joins texts
};

// Whether a line a screen shows is a translation of the catalogue, or data, or a catalogue's
// joining of such ("%s (%s)" of a file name and "%.1f KB").
bool isCatalogueText(const std::string& line, const std::vector<LinePattern>& patterns,
                     int depth = 2) {
    if (!hasLetter(line) || isData(line)) return true;
    for (const auto& p : patterns)
        if (p.hasText && std::regex_match(line, p.regex)) return true;
    if (depth == 0) return false;
    for (const auto& p : patterns) {
        std::smatch parts;
        if (p.hasText || !std::regex_match(line, parts, p.regex)) continue;
        bool all = true;
        for (std::size_t i = 1; i < parts.size() && all; ++i)
            all = isCatalogueText(parts[i].str(), patterns, depth - 1);
        if (all) return true;
    }
    return false;
}

struct ShownText {
    std::string dump, name, text;
    bool truncated;
};

// The texts of the labels a person can see (not hidden, not faded out, inside a shown view).
// Buttons' titles are their title labels'; text fields and text views hold what the person
// typed, which is no text of ours.
void shownTexts(const nlohmann::json& view, const std::string& dump, std::vector<ShownText>& out) {
    if (view.value("hidden", false) || view.value("alpha", 1.0) <= 0) return;
    if (view.value("class", "") == "UILabel" && !view.value("text", "").empty())
        out.push_back(
            {dump, view.value("name", ""), view.value("text", ""), view.value("truncated", false)});
    for (const auto& sub : view["subviews"]) shownTexts(sub, dump, out);
}

class TranslationEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("snapora-i18n-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "home");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The binary with nothing of this session's desktop, in the locale given.
    int run(const std::string& locale, const std::string& arguments, std::string* out = nullptr,
            std::string* err = nullptr) const {
        const std::string home = (folder / "home").string();
        const std::string command = "cd '" + folder.string() +
                                    "' && env -i PATH=/usr/bin:/bin HOME='" + home +
                                    "' XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" +
                                    home + "/data' XDG_CACHE_HOME='" + home + "/cache' TMPDIR='" +
                                    folder.string() + "' " + locale + " '" + SNAPORA_BINARY_DIR +
                                    "/snapora' " + arguments + " >stdout.txt 2>stderr.txt";
        const int raw = std::system(command.c_str());
        if (out) *out = readText(folder / "stdout.txt");
        if (err) *err = readText(folder / "stderr.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::vector<ShownText> textsOf(const std::vector<std::string>& dumps) const {
        std::vector<ShownText> texts;
        for (const auto& name : dumps) {
            std::ifstream in(folder / (name + ".json"));
            const auto dump = nlohmann::json::parse(in, nullptr, false);
            EXPECT_FALSE(dump.is_discarded()) << name;
            if (dump.is_discarded()) continue;
            for (const auto& view : dump["views"]) shownTexts(view, name, texts);
        }
        return texts;
    }
    fs::path folder;
};

// Every screen of the app in German (the real de_DE.UTF-8 locale, which the build makes):
// the camera, the settings, the saving screen, the roll, the viewer, its action sheet, the
// mail composer and its notice, the trash's notice with Undo, and, with an album that cannot
// be written, the landscape saving screen and the alert of a photo not saved.
TEST_F(TranslationEndToEnd, EveryScreenShowsTheCataloguesGermanAndEveryTextFitsItsLabel) {
    if (!fs::exists(kLocales + "/de_DE.UTF-8/LC_NUMERIC"))
        GTEST_SKIP() << "no de_DE.UTF-8 made in " << kLocales
                     << " (localedef and Debian's locales package make it)";
    const std::string german = "LOCPATH='" + kLocales + "' LANG=de_DE.UTF-8";
    std::ofstream(folder / "screens.txt") << R"(wait 0.5
dump camera.json
key F1
dump keys.json
key Escape
tap @page:camera
dump panelCamera.json
tap @page:picture
dump panelPicture.json
tap @page:video
dump panelVideo.json
tap @page:shots
tap @settingsButton
wait 1
slide @slimmerSlider -12.5
wait 0.3
dump settings.json
tap @save
wait 1
tap @exposeButton
wait 0.1
dump saving.json
wait 2
tap @rollButton
wait 1
dump roll.json
tap @photo:1
wait 1
dump viewer.json
tap @action
wait 1
dump sheet.json
tap @"Email Photo"
wait 1
type someone@example.org
dump composer.json
tap @Send
wait 1
dump sent.json
key Delete
wait 0.5
dump trashed.json
quit
)";
    std::ofstream(folder / "failing.txt") << R"(wait 0.5
rotate 3
wait 0.5
tap @exposeButton
wait 0.1
dump landscape.json
wait 2
dump failed.json
quit
)";
    std::string err;
    ASSERT_EQ(run(german, "--headless --camera synthetic --album album --script screens.txt",
                  nullptr, &err),
              0)
        << err;
    ASSERT_EQ(
        run(german, "--headless --camera synthetic --album /dev/null/album --script failing.txt",
            nullptr, &err),
        0)
        << err;

    std::vector<LinePattern> patterns;
    for (const auto& translation : translations(kCatalogue))
        for (const auto& line : lines(translation)) {
            const bool hasText = hasLetter(withoutDirectives(line));
            if (hasText || line.find('%') != std::string::npos)
                patterns.push_back({linePattern(line), hasText});
        }
    ASSERT_GT(patterns.size(), 100u) << kCatalogue;

    const auto texts =
        textsOf({"camera", "panelCamera", "panelPicture", "panelVideo", "settings", "saving",
                 "roll", "viewer", "sheet", "composer", "sent", "trashed", "landscape", "failed"});
    std::vector<std::string> seen;
    for (const ShownText& shown : texts) {
        EXPECT_FALSE(shown.truncated)
            << shown.dump << ": \"" << shown.text << "\" (" << shown.name << ") is cut off";
        for (const auto& line : lines(shown.text))
            EXPECT_TRUE(isCatalogueText(line, patterns))
                << shown.dump << ": \"" << line << "\" (" << shown.name
                << ") is no text of the German catalogue";
        seen.push_back(shown.text);
    }
    // The screens were there to look at, and in German.
    for (const char* expected :
         {"Einstellungen", "Gewichtsabnahme", "Abbrechen", "Foto per E-Mail senden", "Neue E-Mail",
          "Rückgängig", "Wird gespeichert\u2026", "Foto nicht gespeichert", "Wiederholen"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected;
    // The list of keys (F1) in German and whole: its key names are the keyboard's own, joined.
    std::vector<std::string> keyTexts;
    for (const ShownText& shown : textsOf({"keys"})) {
        EXPECT_FALSE(shown.truncated) << "keys: \"" << shown.text << "\" is cut off";
        keyTexts.push_back(shown.text);
    }
    for (const char* expected : {"Tasten", "Schließen", "Strg+Links, Strg+Rechts"})
        EXPECT_NE(std::find(keyTexts.begin(), keyTexts.end(), expected), keyTexts.end())
            << expected;
    // The slimmer's percentage with the locale's decimal comma.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "12,5\u00a0%"), seen.end());
}

// A language with no catalogue, or a locale that is not installed: the English texts, and
// not a word about it on standard error.
TEST_F(TranslationEndToEnd, WithoutTheCatalogueOrTheLocaleSnaporaSpeaksEnglishQuietly) {
    std::string english, err;
    ASSERT_EQ(run("LC_ALL=C.UTF-8", "--help", &english, &err), 0);
    ASSERT_NE(english.find("Options"), std::string::npos);
    for (const char* locale :
         {"LANGUAGE=fr LC_ALL=C.UTF-8", "LANG=de_XX.UTF-8", "LC_ALL=xx_YY.NOPE LANGUAGE=de"}) {
        std::string out;
        EXPECT_EQ(run(locale, "--help", &out, &err), 0) << locale;
        EXPECT_EQ(out, english) << locale;
        EXPECT_EQ(err, "") << locale;
    }
    // And the catalogue is there: the same help is German where the language is.
    std::string german;
    ASSERT_EQ(run("LANGUAGE=de LC_ALL=C.UTF-8", "--help", &german, &err), 0);
    EXPECT_NE(german.find("Optionen"), std::string::npos);
}

}  // namespace
