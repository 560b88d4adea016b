/*
 * Checks how script text and command-line arguments are parsed, and that the help, the README and
 * the man page keep up with the options and keys. No script is run and no window is opened: the
 * tests hand text to parseScript or parseHostOptions and inspect the value or the error that comes
 * back. The documentation tests take platform::keyBindings() as the list of keys and search the
 * texts for each one. The README and man page are read from the source tree, which must be present
 * when the tests run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/HostOptions.h"
#include "platform/host/KeyCommands.h"
#include "platform/host/Script.h"

using platform::parseScript;
using platform::ScriptCommandKind;

namespace {

TEST(Script, ParsesEveryCommand) {
    auto script = parseScript(
        "# a comment line\n"
        "tap 10 20\n"
        "tap 10.5 -3 2   # double tap\n"
        "tap @shutter\n"
        "tap @\"Email Photo\" 3\n"
        "drag 1 2 3 4\n"
        "drag 1 2 3 4 0.5\n"
        "slide @slimmer 7.5\n"
        "pinch 160 240 2.5\n"
        "type hello  world \n"
        "type \"a # b\"\n"
        "rotate 3\n"
        "wait 0.25\n"
        "screenshot out/shot.png\n"
        "dump \"my dump.json\"\n"
        "\n"
        "   quit\n");
    // This and the size check are assertions because the code below reads value() and indexes up
    // to 14, which needs a parsed script of full length.
    ASSERT_FALSE(script.isError()) << script.error().message();
    const auto& c = script.value().commands;
    ASSERT_EQ(c.size(), 15u);

    EXPECT_EQ(c[0].kind, ScriptCommandKind::Tap);
    EXPECT_EQ(c[0].line, 2);
    // A tap has either a point or a name; given coordinates, the name stays unset.
    EXPECT_FALSE(c[0].name);
    EXPECT_EQ(c[0].point, CGPointMake(10, 20));
    // A tap without a count is a single tap.
    EXPECT_EQ(c[0].count, 1);

    // The values are exact in binary floating point, so comparing with == works. The comment after
    // the command is dropped and does not count as an argument.
    EXPECT_EQ(c[1].point, CGPointMake(10.5f, -3));
    EXPECT_EQ(c[1].count, 2);

    // The name is stored without its @ and, in the next command, without its quotes. Quotes are
    // what let a name contain a space.
    EXPECT_EQ(c[2].name, "shutter");
    EXPECT_EQ(c[2].count, 1);
    EXPECT_EQ(c[3].name, "Email Photo");
    EXPECT_EQ(c[3].count, 3);

    EXPECT_EQ(c[4].kind, ScriptCommandKind::Drag);
    EXPECT_EQ(c[4].point, CGPointMake(1, 2));
    EXPECT_EQ(c[4].endPoint, CGPointMake(3, 4));
    // A drag with four numbers gets the default duration; a fifth number replaces it.
    EXPECT_DOUBLE_EQ(c[4].seconds, platform::kDefaultDragSeconds);
    EXPECT_DOUBLE_EQ(c[5].seconds, 0.5);

    EXPECT_EQ(c[6].kind, ScriptCommandKind::Slide);
    EXPECT_EQ(c[6].name, "slimmer");
    // The same field holds a slider's value here and a pinch's scale below. In the same way,
    // seconds serves drag and wait, and text serves type, screenshot and dump.
    EXPECT_DOUBLE_EQ(c[6].number, 7.5);

    EXPECT_EQ(c[7].kind, ScriptCommandKind::Pinch);
    EXPECT_EQ(c[7].point, CGPointMake(160, 240));
    EXPECT_DOUBLE_EQ(c[7].number, 2.5);

    EXPECT_EQ(c[8].kind, ScriptCommandKind::Type);
    // Unquoted text runs to the end of the line: the two spaces inside are kept, the one at the
    // end is dropped.
    EXPECT_EQ(c[8].text, "hello  world");
    // Inside quotes the # is ordinary text and starts no comment.
    EXPECT_EQ(c[9].text, "a # b");

    EXPECT_EQ(c[10].kind, ScriptCommandKind::Rotate);
    EXPECT_EQ(c[10].orientation, 3);
    EXPECT_EQ(c[11].kind, ScriptCommandKind::Wait);
    EXPECT_DOUBLE_EQ(c[11].seconds, 0.25);
    EXPECT_EQ(c[12].kind, ScriptCommandKind::Screenshot);
    EXPECT_EQ(c[12].text, "out/shot.png");
    EXPECT_EQ(c[13].kind, ScriptCommandKind::Dump);
    EXPECT_EQ(c[13].text, "my dump.json");
    EXPECT_EQ(c[14].kind, ScriptCommandKind::Quit);
    // The blank line before it counts too, and the spaces in front of quit are skipped.
    EXPECT_EQ(c[14].line, 17);
}

TEST(Script, QuotesHoldEscapesAndHashes) {
    auto script = parseScript(R"(tap @"say \"hi\" \\ #1")");
    ASSERT_FALSE(script.isError()) << script.error().message();
    ASSERT_EQ(script.value().commands.size(), 1u);
    EXPECT_EQ(script.value().commands[0].name, R"(say "hi" \ #1)");
}

// A script with nothing to do is valid, not an error. The last text has only a Windows line end,
// so a lone carriage return has to count as blank.
TEST(Script, EmptyAndCommentOnlyScriptsHaveNoCommands) {
    for (const char* text : {"", "\n\n", "# only\n  # comments\n", "\r\n"}) {
        auto script = parseScript(text);
        ASSERT_FALSE(script.isError()) << text;
        EXPECT_TRUE(script.value().commands.empty()) << text;
    }
}

// The carriage return must not become part of the last argument, here the 1 of wait.
TEST(Script, WindowsLineEndsAreAccepted) {
    auto script = parseScript("tap 1 2\r\nwait 1\r\n");
    ASSERT_FALSE(script.isError()) << script.error().message();
    ASSERT_EQ(script.value().commands.size(), 2u);
    EXPECT_DOUBLE_EQ(script.value().commands[1].seconds, 1);
}

// One script that must be refused, the line to blame counted from 1, and a piece of text that the
// error's detail must contain.
struct BadLine {
    const char* script;
    int line;
    const char* messagePart;
};

// Holds no state; it only lets each row of the table run as a test of its own.
class ScriptErrors : public testing::TestWithParam<BadLine> {};

TEST_P(ScriptErrors, NameTheFirstBadLine) {
    const BadLine& bad = GetParam();
    auto script = parseScript(bad.script);
    ASSERT_TRUE(script.isError()) << bad.script;
    const platform::Error& error = script.error();
    // Callers tell a bad script by its cause and its line, not by the words.
    EXPECT_EQ(error.code(), platform::ErrorCode::Invalid) << bad.script;
    EXPECT_EQ(error.subject(), "line " + std::to_string(bad.line)) << bad.script;
    // Only a part is looked for, so the wording around it can change without touching the table.
    EXPECT_NE(error.detail().find(bad.messagePart), std::string::npos) << error.message();
    EXPECT_EQ(error.message(), error.subject() + ": " + error.detail());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptErrors,
    testing::Values(
        BadLine{"tap 1 2\nfly 3 4\nquit", 2, "unknown command \"fly\""},
        BadLine{"TAP 1 2", 1, "unknown command"}, BadLine{"tap", 1, "tap needs"},
        BadLine{"tap 1", 1, "tap needs"}, BadLine{"tap x 2", 1, "not a coordinate"},
        BadLine{"tap 1 2 0", 1, "tap count"}, BadLine{"tap 1 2 1.5", 1, "tap count"},
        BadLine{"tap 1 2 999", 1, "tap count"}, BadLine{"tap @a 2 3", 1, "too many"},
        BadLine{"tap 1 nan", 1, "not a coordinate"}, BadLine{"tap 1 1e40", 1, "out of range"},
        BadLine{"tap @", 1, "empty name"}, BadLine{"tap @\"\"", 1, "empty name"},
        BadLine{"\n\ntap @\"open", 3, "unterminated quote"},
        BadLine{"tap @\"a\"b", 1, "after a closing quote"},
        BadLine{"tap ab\"c\"", 1, "quote inside"}, BadLine{"drag 1 2 3", 1, "drag needs"},
        BadLine{"drag 1 2 3 4 0", 1, "drag duration"},
        BadLine{"drag 1 2 3 4 -1", 1, "drag duration"},
        BadLine{"slide slimmer 3", 1, "slide needs"}, BadLine{"slide @s", 1, "slide needs"},
        BadLine{"slide @s big", 1, "slide value"}, BadLine{"pinch 1 2", 1, "pinch needs"},
        BadLine{"pinch 1 2 0", 1, "pinch scale"}, BadLine{"pinch 1 2 -2", 1, "pinch scale"},
        BadLine{"type", 1, "type needs"}, BadLine{"type # nothing", 1, "type needs"},
        BadLine{"rotate 7", 1, "orientation"}, BadLine{"rotate -1", 1, "orientation"},
        BadLine{"rotate", 1, "rotate needs"}, BadLine{"wait", 1, "wait needs"},
        BadLine{"wait -0.5", 1, "wait needs"}, BadLine{"wait 1e9", 1, "wait needs"},
        BadLine{"wait soon", 1, "wait needs"}, BadLine{"screenshot", 1, "screenshot needs"},
        BadLine{"dump a.json b.json", 1, "dump needs"}, BadLine{"quit now", 1, "quit takes"},
        BadLine{"@x tap", 1, "command must come first"}));

TEST(HostOptions, DefaultsAndEveryOption) {
    auto none = platform::parseHostOptions(std::vector<std::string>{});
    ASSERT_FALSE(none.isError());
    EXPECT_FALSE(none.value().headless);
    EXPECT_EQ(none.value().scale, 0);  // not given: the display decides
    EXPECT_FALSE(none.value().script);
    EXPECT_FALSE(none.value().version);

    // A value may be the next argument or follow an equals sign, as --album shows. Flags such as
    // --headless and --no-mail take none.
    auto all = platform::parseHostOptions(std::vector<std::string>{
        "--headless", "--script", "s.txt", "--camera", "folder:/tmp/pics", "--album=/tmp/a",
        "--preferences", "/tmp/p.json", "--outbox", "/tmp/o", "--no-mail", "--scale", "3"});
    ASSERT_FALSE(all.isError()) << all.error().message();
    const auto& o = all.value();
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.noMail);
    EXPECT_EQ(o.script, "s.txt");
    EXPECT_EQ(o.camera, "folder:/tmp/pics");
    EXPECT_EQ(o.album, "/tmp/a");
    EXPECT_EQ(o.preferences, "/tmp/p.json");
    EXPECT_EQ(o.outbox, "/tmp/o");
    EXPECT_EQ(o.scale, 3);
    // Fractional scales too.
    for (const auto& [text, scale] : std::vector<std::pair<std::string, double>>{
             {"1.5", 1.5}, {"1", 1}, {"8", 8}, {"2.25", 2.25}}) {
        // 1 and 8 are the ends of the range and both are accepted; BadUsageIsOneLine covers 0.75
        // and 8.25, just outside it.
        auto fractional = platform::parseHostOptions(std::vector<std::string>{"--scale", text});
        ASSERT_FALSE(fractional.isError()) << text << ": " << fractional.error().message();
        EXPECT_DOUBLE_EQ(fractional.value().scale, scale) << text;
    }
}

TEST(HostOptions, CameraSourcesAndTheCameraList) {
    for (const char* good : {"pipewire:Integrated Camera", "pipewire:v4l2_input.usb-1",
                             "v4l2:/dev/video2", "synthetic"}) {
        auto parsed = platform::parseHostOptions(std::vector<std::string>{"--camera", good});
        ASSERT_FALSE(parsed.isError()) << good << ": " << parsed.error().message();
        // The source is kept as it was typed, prefix included, also when the name has a space in
        // it.
        EXPECT_EQ(parsed.value().camera, good);
    }
    // These sources need something after the colon, whereas synthetic can stand alone. The message
    // has to show the form that would be accepted.
    for (const char* bad : {"pipewire:", "pipewire", "v4l2:"}) {
        auto parsed = platform::parseHostOptions(std::vector<std::string>{"--camera", bad});
        ASSERT_TRUE(parsed.isError()) << bad;
        EXPECT_NE(parsed.error().message().find("pipewire:NAME"), std::string::npos)
            << parsed.error().message();
    }
    auto list = platform::parseHostOptions(std::vector<std::string>{"--list-cameras"});
    ASSERT_FALSE(list.isError());
    EXPECT_TRUE(list.value().listCameras);
    // A flag given a value is an error, not a flag that is switched on.
    EXPECT_TRUE(
        platform::parseHostOptions(std::vector<std::string>{"--list-cameras=yes"}).isError());
}

TEST(HostOptions, VersionAndAHelpThatNamesEveryOptionAndKey) {
    auto version = platform::parseHostOptions(std::vector<std::string>{"--version"});
    ASSERT_FALSE(version.isError());
    EXPECT_TRUE(version.value().version);
    EXPECT_EQ(platform::hostVersion(), std::string("snapora ") + SNAPORA_VERSION);

    const std::string help = platform::hostHelp();
    // Every option of the usage line is explained.
    const std::string usage = platform::hostUsage();
    // Takes each word that starts with two dashes, up to the next space or closing bracket, so
    // "[--no-mail]" would give "--no-mail". At the end of the text find_first_of returns npos and
    // substr takes what is left. Adding 2 moves past the dashes just found.
    for (std::size_t at = usage.find("--"); at != std::string::npos;
         at = usage.find("--", at + 2)) {
        const std::string option = usage.substr(at, usage.find_first_of(" ]", at) - at);
        // The line break and two spaces mean that the option must open a line of the help; a
        // mention inside a sentence is not enough.
        EXPECT_NE(help.find("\n  " + option), std::string::npos) << option;
    }
    // The C key is searched for with its line start and a space after it, since a bare C would
    // match almost anywhere.
    for (const char* item :
         {"synthetic:2mp", "folder:DIR", "v4l2:DEVICE", "pipewire:NAME", "--list-cameras", "Space",
          "Escape", "Ctrl+Q", "F11", "Ctrl+Left", "key KEY", "\n  C "})
        EXPECT_NE(help.find(item), std::string::npos) << item;
    // The camera sources are a section of their own, starting a line like the others.
    EXPECT_NE(help.find("\n\ncamera sources (--camera SOURCE):\n"), std::string::npos);
    // Every key of the window is named where scripts learn the key names.
    const std::string keyLine = help.substr(help.find("KEY is a key"));
    for (const auto& binding : platform::keyBindings()) {
        // A name counts only between a space or line break and a comma or full stop. Otherwise
        // "Left" would be found inside "Ctrl+Left" and a missing key could go unnoticed.
        bool named = false;
        for (const char* before : {" ", "\n"})
            for (const char* after : {",", "."})
                named = named || keyLine.find(before + std::string(binding.name) + after) !=
                                     std::string::npos;
        EXPECT_TRUE(named) << binding.name;
    }
}

TEST(KeyDocumentation, EveryKeyIsInTheReadmeAndTheManPage) {
    // The source root is two levels above the fixtures directory.
    const std::filesystem::path source = std::filesystem::path(SNAPORA_FIXTURES_DIR) / ".." / "..";
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        // A file that cannot be opened gives an empty string, which the assertions below turn into
        // a failure.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string readme = read(source / "README.md");
    const std::string man = read(source / "packaging" / "snapora.1.in");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(man.empty());
    // The names scripts press, in the lists of names; each key, in the sections of keys.
    auto between = [](const std::string& text, const std::string& from, const std::string& to) {
        // Returns the text from the first marker up to the second. Without the first marker the
        // result is empty, so every key is reported as missing; without the second it runs to the
        // end of the text. Rewording a marker in the documents means changing it here too.
        const auto start = text.find(from);
        if (start == std::string::npos) return std::string();
        return text.substr(start, text.find(to, start) - start);
    };
    const std::string readmeNames = between(readme, "`key` presses", "A bad line");
    const std::string manNames = between(man, "is a key of the window by name", "Names are");
    const std::string readmeKeys = between(readme, "### Keys", "### The photo viewer");
    const std::string manKeys = between(man, ".SH KEYS", ".SH SCRIPTS");
    for (const auto& binding : platform::keyBindings()) {
        SCOPED_TRACE(binding.name);
        const std::string name = binding.name;
        // The README puts names in backquotes, which mark both ends, so a longer name cannot match
        // by accident. The man page has no such marks and needs the separators tried below.
        EXPECT_NE(readmeNames.find("`" + name + "`"), std::string::npos);
        bool listed = false;
        for (const char* before : {" ", "\n"})
            for (const char* after : {",", "."})
                listed = listed || manNames.find(before + name + after) != std::string::npos;
        EXPECT_TRUE(listed);
        // The sections of keys show the label where a binding has one, and the name where the
        // label is null.
        const std::string label = binding.label ? binding.label : name;
        EXPECT_NE(readmeKeys.find(label), std::string::npos);
        // The man page is roff source, where a minus sign is written with a backslash before it,
        // so the label "-" is looked up in that form.
        EXPECT_NE(manKeys.find(label == "-" ? "\\-" : label), std::string::npos);
    }
}

TEST(HostOptions, BadUsageIsOneLine) {
    // Covers a missing value, an empty one, an unknown option, a stray word and a flag with a
    // value. A scale must be written as a plain decimal: "2e0" is refused although it equals 2, as
    // are nan and inf.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--script"},
        {"--scale", "0"},
        {"--scale", "2x"},
        {"--scale=99"},
        {"--scale", "0.75"},
        {"--scale", "8.25"},
        {"--scale", "nan"},
        {"--scale", "inf"},
        {"--scale", "2e0"},
        {"--scale", "-2"},
        {"--scale", ""},
        {"--camera", "webcam"},
        {"--camera", "folder:"},
        {"extra"},
        {"--headless=yes"},
        {"--album="},
    };
    for (const auto& args : cases) {
        auto r = platform::parseHostOptions(args);
        // The checks below call error(), so the test must stop here if the arguments were
        // accepted.
        ASSERT_TRUE(r.isError()) << args[0];
        EXPECT_FALSE(r.error().message().empty());
        EXPECT_EQ(r.error().message().find('\n'), std::string::npos);
    }
}

}  // namespace
