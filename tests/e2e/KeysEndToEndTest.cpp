// The window's keys as a script presses them, headless: the shutter, the viewer's zoom and the
// screens' own ways back; and the demo a run without a display falls back to.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/media/PhotoAlbum.h"

namespace fs = std::filesystem;

namespace {

std::string runCommand(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    const int raw = pclose(p);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

nlohmann::json readJSON(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

const nlohmann::json* findShown(const nlohmann::json& view, const std::string& name) {
    if (view.value("name", "") == name && !view.value("hidden", false)) return &view;
    for (const auto& sub : view["subviews"])
        if (auto* found = findShown(sub, name)) return found;
    return nullptr;
}

bool hasClass(const nlohmann::json& view, const std::string& className) {
    if (view.value("class", "") == className && !view.value("hidden", false)) return true;
    for (const auto& sub : view["subviews"])
        if (hasClass(sub, className)) return true;
    return false;
}

class KeysEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("snapora-keys-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "home");
    }
    void TearDown() override { fs::remove_all(folder); }
    // The binary with nothing of this session's desktop: no display, a home of its own.
    std::string snapora() const {
        const std::string home = (folder / "home").string();
        return "cd '" + folder.string() + "' && env -i PATH=/usr/bin:/bin HOME='" + home +
               "' XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" + home +
               "/data' XDG_CACHE_HOME='" + home + "/cache' TMPDIR='" + folder.string() + "' '" +
               SNAPORA_BINARY_DIR + "/snapora'";
    }
    nlohmann::json dumped(const std::string& name) const {
        return readJSON(folder / (name + ".json"))["views"][0];
    }
    fs::path folder;
};

TEST_F(KeysEndToEnd, WorkTheShutterTheZoomAndEveryScreensWayBack) {
    std::ofstream(folder / "keys.txt") << R"(wait 0.5
key Space
wait 2
tap @rollButton
wait 1
tap @photo:1
wait 1
key Plus
key Plus
wait 0.5
dump zoomed.json
key 0
wait 0.5
dump reset.json
tap @action
wait 1
dump sheet.json
key Escape
wait 1
dump nosheet.json
tap @action
wait 1
tap @"Email Photo"
wait 1
dump mail.json
key Escape
wait 1
dump nomail.json
key Escape
wait 1
dump roll.json
key Escape
wait 1
dump camera.json
key Return
wait 2
key Ctrl+Q
tap @nothingByThatName
)";
    int status = -1;
    const std::string out = runCommand(snapora() + " --headless --camera synthetic --album album "
                                                   "--script keys.txt",
                                       status);
    // Ctrl+Q ends the run as closing does: the line after it never runs.
    ASSERT_EQ(status, 0) << out;
    // Space and Return each took a photo.
    EXPECT_EQ(platform::PhotoAlbum((folder / "album").string()).photos().size(), 2u) << out;

    auto width = [&](const std::string& dump) {
        const nlohmann::json tree = dumped(dump);
        auto* view = findShown(tree, "imageView");
        return view ? (*view)["frame"][2].get<double>() : -1.0;
    };
    // Plus twice zooms the photo in; 0 gives the whole photo back.
    EXPECT_GT(width("zoomed"), 320 * 1.3);
    EXPECT_DOUBLE_EQ(width("reset"), 320);
    // Escape: the action sheet's Cancel, the composer's Cancel, the viewer's back button (to
    // the album list), the roll's camera button (to the camera).
    EXPECT_TRUE(hasClass(dumped("sheet"), "UIActionSheet"));
    EXPECT_FALSE(hasClass(dumped("nosheet"), "UIActionSheet"));
    EXPECT_TRUE(findShown(dumped("nosheet"), "imageView"));
    EXPECT_TRUE(findShown(dumped("mail"), "mailComposer"));
    EXPECT_FALSE(findShown(dumped("nomail"), "mailComposer"));
    EXPECT_TRUE(findShown(dumped("nomail"), "imageView"));
    EXPECT_FALSE(findShown(dumped("roll"), "imageView"));
    EXPECT_TRUE(findShown(dumped("roll"), "photoGrid"));
    EXPECT_FALSE(findShown(dumped("camera"), "photoGrid"));
}

TEST_F(KeysEndToEnd, TheViewerStepsThroughTheAlbumTrashesAndPutsBack) {
    // Three photos of known bytes; O records which one each step shows.
    fs::create_directories(folder / "album");
    const char* sources[] = {"orientation-1.jpg", "orientation-3.jpg", "orientation-6.jpg"};
    for (int n = 0; n < 3; ++n)
        fs::copy_file(fs::path(SNAPORA_FIXTURES_DIR) / sources[n],
                      folder / "album" / platform::PhotoAlbum::photoName(n + 1));
    std::ofstream(folder / "album.txt") << R"(wait 0.5
key P
wait 1
tap @photo:1
wait 1
key O
key Right
wait 0.5
key O
key PageDown
wait 0.5
key O
key Right
key PageDown
wait 0.5
key O
key PageUp
key Left
wait 0.5
key O
key Right
wait 0.5
key Delete
wait 0.5
dump trashed.json
key O
key Ctrl+Z
wait 0.5
dump undone.json
key O
key F
key Right
wait 0.5
key Delete
wait 1
dump lastgone.json
key Escape
wait 1
key Space
wait 2
key S
wait 1
dump settings.json
quit
)";
    int status = -1;
    const std::string out = runCommand(
        snapora() + " --headless --camera synthetic --album album --script album.txt", status);
    ASSERT_EQ(status, 0) << out;
    auto uri = [&](int n) {
        return "file://" + (folder / "album" / platform::PhotoAlbum::photoName(n)).string();
    };
    // Each step in the roll's order, none past either end; after the move to the trash the
    // next photo; after Undo the photo put back.
    const nlohmann::json settings = readJSON(folder / "settings.json");
    EXPECT_EQ(settings["openedFiles"],
              nlohmann::json({uri(1), uri(2), uri(3), uri(3), uri(1), uri(3), uri(2)}))
        << settings["openedFiles"].dump();
    EXPECT_EQ(settings["shownInFolder"], nlohmann::json({uri(2)}));

    const nlohmann::json trashed = dumped("trashed");
    auto* notice = findShown(trashed, "noticeText");
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["text"], "Moved to Trash");
    EXPECT_TRUE(findShown(trashed, "Undo"));
    EXPECT_FALSE(findShown(dumped("undone"), "notice"));

    // The photo put back is the same file under the same name; the last one is in the trash,
    // and the shot after it did not take its number.
    const auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(folder / "album" / "IMG_0002.JPG"),
              bytes(fs::path(SNAPORA_FIXTURES_DIR) / sources[1]));
    EXPECT_FALSE(fs::exists(folder / "album" / "IMG_0003.JPG"));
    const fs::path trash = folder / "home" / "data" / "Trash";
    EXPECT_EQ(bytes(trash / "files" / "IMG_0003.JPG"),
              bytes(fs::path(SNAPORA_FIXTURES_DIR) / sources[2]));
    EXPECT_TRUE(fs::exists(trash / "info" / "IMG_0003.JPG.trashinfo"));
    EXPECT_FALSE(fs::exists(trash / "files" / "IMG_0002.JPG"));
    EXPECT_TRUE(fs::exists(folder / "album" / "IMG_0004.JPG")) << out;

    // After the last photo, the roll again; S opened the settings from the camera.
    const nlohmann::json lastGone = dumped("lastgone");
    EXPECT_FALSE(findShown(lastGone, "imageView"));
    EXPECT_TRUE(findShown(lastGone, "photoGrid"));
    EXPECT_TRUE(findShown(dumped("settings"), "settingsView") ||
                settings["controllers"].dump().find("SettingsViewController") != std::string::npos)
        << settings["controllers"].dump();
}

// The name of the view that has the keyboard's focus in a dump, empty for none.
std::string focusedName(const nlohmann::json& view) {
    if (view.value("focused", false)) {
        const std::string name = view.value("name", "");
        return name.empty() ? view.value("text", "") : name;
    }
    for (const auto& sub : view["subviews"])
        if (auto found = focusedName(sub); !found.empty()) return found;
    return "";
}

TEST_F(KeysEndToEnd, TabReachesEveryControlOfTheScreenShownAndSpacePressesIt) {
    std::ofstream(folder / "tab.txt") << R"(wait 0.5
dump none.json
key Tab
dump camera1.json
key Tab
dump camera2.json
key Tab
dump camera3.json
key Tab
dump camera4.json
key Shift+Tab
key Shift+Tab
dump back.json
key Escape
dump dropped.json
key Space
wait 2
key Tab
key Tab
key Tab
key Return
wait 1
dump settings.json
key Tab
key Tab
key Up
key Up
key Right
key Down
dump slider.json
key Tab
key Space
dump switch.json
key Shift+Tab
key Shift+Tab
key Return
wait 1
key P
wait 1
tap @photo:1
wait 1
tap @action
wait 1
key Tab
key Tab
key Tab
key Tab
key Tab
dump sheet.json
key Space
wait 1
dump mail.json
key Tab
type Hello
key Tab
type Bye
dump typed.json
quit
)";
    int status = -1;
    const std::string out = runCommand(snapora() + " --headless --camera synthetic --album album "
                                                   "--script tab.txt",
                                       status);
    ASSERT_EQ(status, 0) << out;
    // Nothing has the focus before Tab; then the camera's buttons in reading order, then the
    // panel's beside the screen, its first page's tab first.
    EXPECT_EQ(focusedName(dumped("none")), "");
    EXPECT_EQ(focusedName(dumped("camera1")), "rollButton");
    EXPECT_EQ(focusedName(dumped("camera2")), "exposeButton");
    EXPECT_EQ(focusedName(dumped("camera3")), "settingsButton");
    EXPECT_EQ(focusedName(dumped("camera4")), "page:shots");
    EXPECT_EQ(focusedName(dumped("back")), "exposeButton");
    // Escape drops the ring; Space then is the shutter again, and took one photo.
    EXPECT_EQ(focusedName(dumped("dropped")), "");
    EXPECT_EQ(platform::PhotoAlbum((folder / "album").string()).photos().size(), 1u) << out;

    // Return pressed the settings button; on the settings screen Tab goes to Save, then the
    // ratio slider, which the arrows step: 4 + 1 + 1 + 1 - 1.
    const nlohmann::json settings = dumped("settings");
    ASSERT_TRUE(findShown(settings, "settingsView")) << out;
    const nlohmann::json stepped = dumped("slider");
    auto* slider = findShown(stepped, "aspectRatioSlider");
    ASSERT_TRUE(slider);
    EXPECT_DOUBLE_EQ((*slider)["value"].get<double>(), 6);
    EXPECT_EQ(focusedName(stepped), "aspectRatioSlider");
    const nlohmann::json switched = dumped("switch");
    auto* toggle = findShown(switched, "screenIsButton");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE((*toggle)["on"].get<bool>());
    EXPECT_EQ(focusedName(switched), "screenIsButton");

    // Save (Return) and the roll by P; in the action sheet only its buttons take the focus,
    // and the panel's button (the sheet offers the panel nothing): three and one, round.
    const nlohmann::json sheet = dumped("sheet");
    EXPECT_EQ(focusedName(sheet), "Email Photo");
    const nlohmann::json mail = dumped("mail");
    EXPECT_TRUE(findShown(mail, "mailComposer")) << out;
    // In the composer: To, then Subject, then the body.
    const nlohmann::json typed = dumped("typed");
    auto* subject = findShown(typed, "subject");
    auto* body = findShown(typed, "body");
    ASSERT_TRUE(subject && body);
    EXPECT_EQ((*subject)["text"], "Hello");
    EXPECT_NE((*body)["text"].get<std::string>().find("Bye"), std::string::npos);
    EXPECT_EQ(focusedName(typed), "body");
}

TEST_F(KeysEndToEnd, AnUnknownKeyIsABadLine) {
    std::ofstream(folder / "bad.txt") << "wait 0.1\nkey Hyper+Z\n";
    int status = -1;
    const std::string out = runCommand(snapora() + " --headless --script bad.txt", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("line 2: unknown key \"Hyper+Z\""), std::string::npos) << out;
}

TEST_F(KeysEndToEnd, TheDemoWithoutADisplaySavesIntoATemporaryAlbumAndSaysWhere) {
    int status = -1;
    const std::string out = runCommand(snapora() + " --camera synthetic", status);
    ASSERT_EQ(status, 0) << out;
    const std::string said = "the demo's photos are in ";
    const auto at = out.find(said);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string album = out.substr(at + said.size(), out.find('\n', at) - at - said.size());
    EXPECT_EQ(album.rfind(folder.string() + "/snapora-demo-", 0), 0u) << album;
    EXPECT_EQ(platform::PhotoAlbum(album).photos().size(), 2u) << out;
    // Nothing went into the user's pictures or preferences.
    EXPECT_FALSE(fs::exists(folder / "home" / "Pictures"));
    EXPECT_FALSE(fs::exists(folder / "home" / "config" / "snapora" / "preferences.json"));
}

}  // namespace
