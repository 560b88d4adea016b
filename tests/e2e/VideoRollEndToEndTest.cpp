// A video in the roll and the viewer, as a person meets it in a headless run: its cell shows
// its first frame and its length, opening it shows the first frame at once with the player's
// controls, Space plays and pauses it, Right and Left move it 5 s, Escape goes back.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/EncoderProbe.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/Recorder.h"
#include "tests/support/SolidImage.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestFrames.h"
#include "tests/support/TextFile.h"
#include "tests/support/ViewDump.h"
#include "tests/support/Processes.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

using test_support::kSnapora;

// Parses with exceptions off: a missing or malformed file gives a discarded value instead of a
// throw. That value is not an object, so viewIn returns null for it and textOf an empty string.
nlohmann::json readDump(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

// Searches each root of the dump's "views" in turn and returns the first match. The result points
// into the dump, so a caller that keeps it must keep the dump in a named variable too.
const nlohmann::json* viewIn(const nlohmann::json& dump, const std::string& name) {
    if (!dump.is_object() || !dump.contains("views")) return nullptr;
    for (const auto& root : dump["views"])
        if (auto found = test_support::findView(root, name)) return found;
    return nullptr;
}

// Returns a copy, so it may be called on a temporary dump. A missing view and a view without text
// both give an empty string; a "text" that is not a string throws.
std::string textOf(const nlohmann::json& dump, const std::string& name) {
    const auto* view = viewIn(dump, name);
    return view && view->contains("text") ? (*view)["text"].get<std::string>() : std::string();
}

}  // namespace

// The album is filled in this process first, then the program runs its whole script and exits; the
// checks read only the files it left behind.
TEST(VideoRoll, AVideoShowsInTheRollAndPlaysInTheViewerByItsKeys) {
    ASSERT_TRUE(fs::exists(kSnapora));
    test_support::TemporaryFolder folder;
    const std::string album = folder / "album";
    fs::create_directories(album);
    // A photo, then a two-second video: a second of red, a second of blue.
    ASSERT_FALSE(PhotoAlbum(album).store(*test_support::solidImage(64, 48, 0, 200, 0)).isError());
    RecorderSettings settings;
    settings.encoders = encodersFor(VideoContainer::WebM).value();
    auto recorder = Recorder::start(
        settings, RecordingFile::create(PhotoAlbum(album), VideoContainer::WebM).releaseValue());
    ASSERT_FALSE(recorder.isError());
    for (int i = 0; i < 60; ++i) {
        // The timestamps set the length, not the sleep: frame 29 at 0.967 s is the last red one,
        // frame 30 at 1.0 s the first blue, and frame 59 comes at 1.967 s.
        recorder.value()->frameArrived(test_support::makeFrame(
            CameraPixelFormat::YUY2, 320, 240, i < 30 ? test_support::kRed : test_support::kBlue,
            i / 30.0, std::uint64_t(i)));
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    ASSERT_FALSE(recorder.value()->finish().isError());
    // The photo took number 1, so the video is the second item, which the script opens as
    // @photo:2.
    ASSERT_TRUE(fs::exists(album + "/IMG_0002.webm"));

    // The dump follows the first Space without a wait, while the two-second video is still
    // playing. The second Space pauses it before Right is tried.
    const std::string script = "tap @rollButton\nwait 1\ndump " + folder / "roll.json" +
                               "\ntap @photo:2\nwait 1\ndump " + folder / "viewer.json" +
                               "\nscreenshot " + folder / "viewer.png" + "\nkey Space\ndump " +
                               folder / "playing.json" + "\nkey Space\nkey Right\nwait 0.5\ndump " +
                               folder / "moved.json" + "\nkey Escape\nwait 1\ndump " +
                               folder / "back.json" + "\nquit\n";
    test_support::writeText(folder / "script.txt", script);
    const std::string command = "'" + kSnapora + "' --headless --camera synthetic --microphone none"
                                " --script '" + folder / "script.txt" + "' --album '" + album +
                                "' --preferences '" + folder / "preferences.json" + "' --outbox '" +
                                folder / "outbox" + "' 2>'" + folder / "errors.txt" + "'";
    // std::system gives a wait status, which is 0 only if the program exited normally with status
    // 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << test_support::readText(folder / "errors.txt");

    const auto roll = readDump(folder / "roll.json");
    EXPECT_EQ(textOf(roll, "videoLength"), "0:02") << "the video's cell says its length";
    const auto viewer = readDump(folder / "viewer.json");
    ASSERT_TRUE(viewIn(viewer, "videoPlayer")) << "the player's controls show";
    EXPECT_EQ(textOf(viewer, "videoTime"), "0:00 / 0:02");
    // The first frame, at once: red in the middle of the screen.
    auto shot = decodeImageFile(folder / "viewer.png");
    ASSERT_FALSE(shot.isError());
    const auto& image = shot.value().image;
    // Four bytes a pixel, blue first: middle[0] is blue and middle[2] is red. The green photo or
    // the video's blue second would fail the red check.
    const std::uint8_t* middle = image->row(image->height() / 2) + 4 * (image->width() / 2);
    EXPECT_GT(middle[2], 180);
    EXPECT_LT(middle[0], 80);

    const auto playing = readDump(folder / "playing.json");
    const auto* button = viewIn(playing, "playPause");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->value("text", std::string()), "II") << "Space plays: the button pauses next";
    // From near the start, 5 s would pass the end, so the time stops at 0:02.
    EXPECT_EQ(textOf(readDump(folder / "moved.json"), "videoTime"), "0:02 / 0:02")
        << "Right moves 5 s on, to the end";
    EXPECT_FALSE(viewIn(readDump(folder / "back.json"), "videoPlayer")) << "Escape goes back";
}
