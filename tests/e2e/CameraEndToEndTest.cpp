// The application as a user runs it: the real snapora binary, headless with a script or in a
// window under Xvfb, in a folder of its own; the checks are the album's files, the
// preferences file and what the screen showed.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/media/PhotoAlbum.h"
#include "tests/host/Xvfb.h"
#include "tests/support/TextFile.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ViewDump.h"
#include "tests/support/Processes.h"

namespace fs = std::filesystem;

namespace {

using test_support::readText;
using test_support::writeText;

using test_support::kSnapora;

// Runs the built program as a child process and judges it from outside, by its exit status, its
// stderr and the files it leaves in the test's folder. A test writes its script, adds its own
// options in front of the common arguments, and hands the pid from start to wait. Results are read
// once the child has ended, except where the window test polls the album while the program runs.
// The first four tests run headless; the last two need Xvfb and skip without it.
struct Folder : test_support::TemporaryFolder {
    Folder() : TemporaryFolder("snapora-e2e") {}
};

// Starts snapora with these arguments and environment changes; no shell in between.
pid_t start(const std::vector<std::string>& arguments,
            const std::vector<std::pair<std::string, std::string>>& environment,
            const std::string& errorsPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        // An empty value means the variable is removed, not set to nothing: {"WAYLAND_DISPLAY",
        // ""} leaves the child without any WAYLAND_DISPLAY.
        for (auto& [name, value] : environment) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        // Opening with "w" empties the file, so a second start on the same path keeps only its own
        // messages. The camera loop below relies on that when it counts lines.
        if (std::FILE* errors = std::fopen(errorsPath.c_str(), "w")) dup2(fileno(errors), 2);
        // The pointers borrow from kSnapora and the arguments, which live until execv replaces the
        // process. The list must end in a null pointer.
        std::vector<char*> argv{const_cast<char*>(kSnapora.c_str())};
        for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kSnapora.c_str(), argv.data());
        // Reached only when execv fails. _exit ends the child without running the test program's
        // exit handlers or flushing its copied buffers, and wait then returns 127.
        _exit(127);
    }
    return pid;
}

// Blocks with no time limit until the child ends, and folds the outcome into one number: the exit
// code as it is, or 128 plus the signal, so a child ended by SIGKILL (9) gives 137.
int wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A multiset makes the album's order irrelevant but still counts two photos of equal size twice. A
// file that cannot be read goes in as {0, 0}, so it spoils the comparison instead of dropping out
// of it.
std::multiset<std::pair<int, int>> photoSizes(const std::string& album) {
    std::multiset<std::pair<int, int>> sizes;
    for (auto& path : platform::PhotoAlbum(album).photos()) {
        auto image = UIImage::imageWithContentsOfFile(path);
        if (!image) {
            sizes.insert({0, 0});
            continue;
        }
        sizes.insert(
            {static_cast<int>(image->size().width), static_cast<int>(image->size().height)});
    }
    return sizes;
}

using test_support::findView;

class CameraEndToEnd : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing binary is reported by
    // its path and not as a puzzling exit status.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kSnapora)) << kSnapora;
        ASSERT_FALSE(folder.path().empty());
    }
    // Tests rely on this order: the album's path is at index 1 and the camera source is last. They
    // replace those entries before inserting anything in front, because an insert shifts the
    // indexes.
    std::vector<std::string> commonArguments() const {
        return {"--album",  folder / "album",  "--preferences", folder / "preferences.json",
                "--outbox", folder / "outbox", "--camera",      "synthetic:3mp"};
    }
    Folder folder;
};

TEST_F(CameraEndToEnd, SettingsThenPhotosByShutterAndByViewfinder) {
    // The raw string is closed and reopened around the two output paths, which are known only at
    // run time. The steps run in order, and the waits between them give each screen and each save
    // time to finish.
    writeText(folder / "script.txt", R"(# choose the 7th ratio and screen-is-button mode
wait 0.5
tap @settingsButton
wait 1
slide @aspectRatioSlider 7
tap @screenIsButton
wait 0.2
tap @save
wait 1
# a landscape photo with the shutter
rotate 3
tap @exposeButton
wait 1
# a portrait photo by tapping the viewfinder
rotate 1
tap 160 200
wait 1
screenshot )" + (folder / "camera.png") + R"(
dump )" + (folder / "camera.json") + R"(
quit
)");
    auto arguments = commonArguments();
    arguments.insert(arguments.begin(), {"--headless", "--script", folder / "script.txt"});
    const int status = wait(start(arguments, {}, folder / "errors.txt"));
    ASSERT_EQ(status, 0) << readText(folder / "errors.txt");

    // Each photo is the camera's 2048 x 1536 times √2 per side, upright as it was held.
    EXPECT_EQ(photoSizes(folder / "album"),
              (std::multiset<std::pair<int, int>>{{2896, 2172}, {2172, 2896}}));

    // The last argument turns exceptions off: broken or missing JSON yields a value that is not an
    // object, and the assertion then prints the file's text.
    auto preferences = nlohmann::json::parse(readText(folder / "preferences.json"), nullptr, false);
    ASSERT_TRUE(preferences.is_object()) << readText(folder / "preferences.json");
    // The fallbacks 0 and false differ from the expected values, so a missing key fails as surely
    // as a wrong one.
    EXPECT_EQ(preferences.value("DEFAULT_ASPECT_RATIO", 0), 7);
    EXPECT_EQ(preferences.value("SCREEN_IS_BUTTON", false), true);

    // What the screen showed: the camera back, with the mask of the chosen ratio and the
    // shutter ready.
    auto dump = nlohmann::json::parse(readText(folder / "camera.json"), nullptr, false);
    ASSERT_TRUE(dump.is_object());
    const nlohmann::json* mask = nullptr;
    // Indexing a dump that has no "views" adds a null there, which loops zero times, so the
    // assertion after the loop reports it.
    for (auto& root : dump["views"])
        if (!mask) mask = findView(root, "mask");
    ASSERT_TRUE(mask) << "no mask on screen";
    EXPECT_EQ(mask->value("image", ""), "ratio_mask_07.png");
    const nlohmann::json* shutter = nullptr;
    for (auto& root : dump["views"])
        if (!shutter) shutter = findView(root, "exposeButton");
    ASSERT_TRUE(shutter);
    EXPECT_EQ(shutter->value("enabled", false), true);
    auto screenshot = UIImage::imageWithContentsOfFile(folder / "camera.png");
    ASSERT_TRUE(screenshot);
    // Two pixels for each point of the 320 x 480 screen.
    EXPECT_EQ(screenshot->size().width, 640);
    EXPECT_EQ(screenshot->size().height, 960);
}

TEST_F(CameraEndToEnd, AnAlbumThatCannotBeWrittenIsReportedToTheUser) {
    // A file stands where the album folder should be made.
    writeText(folder / "blocked", "");
    writeText(folder / "script.txt", R"(wait 0.5
tap @exposeButton
wait 1
dump )" + (folder / "failed.json") + R"(
tap @OK
wait 0.5
dump )" + (folder / "after.json") + R"(
quit
)");
    auto arguments = commonArguments();
    // Must come before the insert, which puts three entries in front and moves the album's path
    // from index 1 to 4.
    arguments[1] = folder / "blocked/album";
    arguments.insert(arguments.begin(), {"--headless", "--script", folder / "script.txt"});
    // A failed save is shown to the user but does not make the run itself fail, so the status is
    // still 0.
    ASSERT_EQ(wait(start(arguments, {}, folder / "errors.txt")), 0)
        << readText(folder / "errors.txt");
    auto failed = nlohmann::json::parse(readText(folder / "failed.json"), nullptr, false);
    const nlohmann::json* alert = nullptr;
    for (auto& root : failed["views"])
        if (!alert) alert = findView(root, "saveFailedAlert");
    ASSERT_TRUE(alert) << "no alert after the failed save";
    // Searched inside the alert, so a button elsewhere on the screen cannot satisfy the check.
    EXPECT_TRUE(findView(*alert, "Try Again"));
    EXPECT_TRUE(findView(*alert, "OK"));
    auto message = findView(*alert, "saveFailedMessage");
    ASSERT_TRUE(message);
    EXPECT_NE(message->value("text", "").find("blocked"), std::string::npos);

    auto after = nlohmann::json::parse(readText(folder / "after.json"), nullptr, false);
    for (auto& root : after["views"]) EXPECT_FALSE(findView(root, "saveFailedAlert"));
}

// Quitting with "Photo Not Saved" up keeps the photo; the next start with a writable album
// brings it in and says so. A scripted run says each photo not saved.
TEST_F(CameraEndToEnd, APhotoNotSavedAtQuitIsKeptAndComesInAtTheNextStart) {
    writeText(folder / "blocked", "");
    // Both starts get this same data folder; the second finds the kept photo only because of that.
    const std::string data = folder / "data";
    const std::string unsaved = data + "/snapora/unsaved";
    writeText(folder / "fail.txt", "wait 0.5\ntap @exposeButton\nwait 1\nquit\n");
    auto arguments = commonArguments();
    arguments[1] = folder / "blocked/album";
    arguments.insert(arguments.begin(), {"--headless", "--script", folder / "fail.txt"});
    ASSERT_EQ(wait(start(arguments, {{"XDG_DATA_HOME", data}}, folder / "errors.txt")), 0)
        << readText(folder / "errors.txt");
    const std::string failed = readText(folder / "errors.txt");
    EXPECT_NE(failed.find("snapora: album: not saved: "), std::string::npos) << failed;
    std::vector<fs::path> kept;
    // directory_iterator throws on a folder that does not exist. With this check, kept stays empty
    // and the size assertion reports it along with the program's messages.
    if (fs::exists(unsaved))
        for (const auto& entry : fs::directory_iterator(unsaved)) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << failed;
    EXPECT_NE(failed.find(kept[0].string()), std::string::npos) << failed;
    // Read before the second start, which takes the file out of the unsaved folder.
    const std::string bytes = readText(kept[0]);

    writeText(folder / "start.txt", "wait 0.5\ndump " + (folder / "start.json") + "\nquit\n");
    arguments = commonArguments();
    arguments.insert(arguments.begin(), {"--headless", "--script", folder / "start.txt"});
    ASSERT_EQ(wait(start(arguments, {{"XDG_DATA_HOME", data}}, folder / "errors2.txt")), 0)
        << readText(folder / "errors2.txt");
    const auto photos = platform::PhotoAlbum(folder / "album").photos();
    ASSERT_EQ(photos.size(), 1u) << readText(folder / "errors2.txt");
    EXPECT_EQ(fs::path(photos[0]).filename(), "IMG_0001.JPG");
    EXPECT_EQ(readText(photos[0]), bytes) << "the photo came in changed";
    EXPECT_FALSE(fs::exists(kept[0]));
    EXPECT_NE(readText(folder / "errors2.txt").find(photos[0]), std::string::npos);
    auto dump = nlohmann::json::parse(readText(folder / "start.json"), nullptr, false);
    const nlohmann::json* notice = nullptr;
    for (auto& root : dump["views"])
        if (!notice) notice = findView(root, "cameraNotice");
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->value("text", "").find("not saved last time"), std::string::npos)
        << notice->dump();
}

TEST_F(CameraEndToEnd, ACameraThatCannotOpenIsNamedOnceInOneLine) {
    const std::string missing = folder / "no-such-folder";
    for (const std::string& source : {"folder:" + missing, std::string("v4l2:/dev/null")}) {
        SCOPED_TRACE(source);
        auto arguments = commonArguments();
        arguments.back() = source;
        arguments.insert(arguments.begin(), "--headless");
        ASSERT_EQ(wait(start(arguments, {}, folder / "errors.txt")), 1);
        const std::string errors = readText(folder / "errors.txt");
        // Cuts at the first colon: "v4l2:/dev/null" gives "/dev/null".
        const std::string path = source.substr(source.find(':') + 1);
        // The first line break must be the last character, which means exactly one line. With no
        // output both sides equal npos and this passes, but the path search after it then fails.
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
        ASSERT_NE(errors.find(path), std::string::npos) << errors;
        // Searches again from one character past the first hit; finding nothing means the path is
        // named once.
        EXPECT_EQ(errors.find(path, errors.find(path) + 1), std::string::npos) << errors;
    }
}

std::string run(const std::string& command) { return testing_host::commandOutput(command); }

TEST_F(CameraEndToEnd, TheWindowTakesAPhotoWithAClick) {
    testing_host::Xvfb xvfb;
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    if (run("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";

    auto arguments = commonArguments();
    // At scale 1 a window pixel is a screen point, so the click below can use the screen's own
    // coordinates.
    arguments.insert(arguments.begin(), {"--scale", "1"});
    const pid_t pid = start(arguments, {{"DISPLAY", xvfb.display()}, {"WAYLAND_DISPLAY", ""}},
                            folder / "errors.txt");
    const std::string x = "DISPLAY=" + xvfb.display() + " ";
    // --sync waits for the window to appear, and timeout limits that to 10 seconds; an empty id
    // means it never came.
    const std::string id =
        run(x + "timeout 10 xdotool search --sync --name '^Snapora$' 2>/dev/null");
    if (id.empty()) {
        // FAIL leaves the test at once and the fixture does not stop children, so the program is
        // killed and reaped first.
        kill(pid, SIGKILL);
        wait(pid);
        FAIL() << "no Snapora window; " << readText(folder / "errors.txt");
    }
    // Let the camera come up, then click the shutter, in the middle of the bottom bar.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run(x + "xdotool mousemove --window " + id + " 160 453 click 1");
    bool saved = false;
    // Polls for at least 10 seconds, 100 rounds of 100 ms, and stops at the first photo.
    for (int i = 0; i < 100 && !saved; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        saved = !platform::PhotoAlbum(folder / "album").photos().empty();
    }
    // Closing the window ends the application normally.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
    // Status 0 shows that the program handled SIGTERM and left by itself; dying from the signal
    // (15) would give 143.
    const int status = wait(pid);
    EXPECT_TRUE(saved) << readText(folder / "errors.txt");
    EXPECT_EQ(status, 0) << readText(folder / "errors.txt");
    // Held upright, the short side comes first: 1536 x √2 is about 2172.2 and 2048 x √2 about
    // 2896.3.
    EXPECT_EQ(photoSizes(folder / "album"), (std::multiset<std::pair<int, int>>{{2172, 2896}}));
}

TEST_F(CameraEndToEnd, QuittingTheWindowRightAfterTheShutterStillSavesThePhoto) {
    testing_host::Xvfb xvfb;
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    // No wait stands between the tap and quit, so the program is told to leave while the photo may
    // still be on its way to the album.
    writeText(folder / "script.txt", "wait 0.5\ntap @exposeButton\nquit\n");
    auto arguments = commonArguments();
    arguments.insert(arguments.begin(), {"--scale", "1", "--script", folder / "script.txt"});
    const int status = wait(start(arguments, {{"DISPLAY", xvfb.display()}, {"WAYLAND_DISPLAY", ""}},
                                  folder / "errors.txt"));
    EXPECT_EQ(status, 0) << readText(folder / "errors.txt");
    EXPECT_EQ(photoSizes(folder / "album"), (std::multiset<std::pair<int, int>>{{2172, 2896}}))
        << readText(folder / "errors.txt");
}

}  // namespace
