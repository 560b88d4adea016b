// Real cameras end to end: the snapora binary against a PipeWire of the test's own, with
// camera nodes made by GStreamer (SMPTE bars), read through PipeWire and through V4L2 under
// pw-v4l2. The checks are the album's photos (size and where the bars are), what
// --list-cameras prints, what the viewfinder says and what stderr says.

#include <cairo.h>
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/MirroredImage.h"
#include "platform/media/PhotoAlbum.h"
#include "tests/host/Xvfb.h"
#include "tests/support/ControlledCameraNode.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/Processes.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestCameraNode.h"
#include "tests/support/TextFile.h"
#include "tests/support/ViewDump.h"

namespace fs = std::filesystem;
using test_support::PipeWireSession;
using Picture = PipeWireSession::Picture;

namespace {

using test_support::readText;
using test_support::writeText;

using test_support::kSnapora;

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts snapora (or `program` with snapora's arguments after it) in a process group of its
// own, with the environment changes, its output to files; no shell in between.
pid_t start(const std::vector<std::string>& arguments, const Environment& environment,
            const std::string& outputPath, const std::string& errorsPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (auto& [name, value] : environment) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (std::FILE* out = std::fopen(outputPath.c_str(), "w")) dup2(fileno(out), 1);
        if (std::FILE* errors = std::fopen(errorsPath.c_str(), "w")) dup2(fileno(errors), 2);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

using test_support::finish;

struct Rgb {
    int r, g, b;
};

// The SMPTE bars' top row, left to right, as videotestsrc makes them.
const Rgb kTopBars[7] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                         {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};

// Where a top bar of the picture is off its colour; empty when every bar is within the
// tolerance (wide enough for JPEG twice and the colour conversions).
std::string barsOffColour(const CGImage& photo) {
    std::string off;
    const int y = photo.height() / 3;
    for (int i = 0; i < 7; ++i) {
        const int x = static_cast<int>((i + 0.5) * photo.width() / 7);
        const std::uint8_t* p = photo.row(y) + x * 4;
        const Rgb got{p[2], p[1], p[0]};
        const Rgb& want = kTopBars[i];
        if (std::abs(got.r - want.r) > 45 || std::abs(got.g - want.g) > 45 ||
            std::abs(got.b - want.b) > 45)
            off += "bar " + std::to_string(i + 1) + " is " + std::to_string(got.r) + "," +
                   std::to_string(got.g) + "," + std::to_string(got.b) + "; ";
    }
    return off;
}

std::string exifText(ExifData* data, ExifIfd ifd, ExifTag tag) {
    ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
    if (!entry) return {};
    char value[256] = {};
    exif_entry_get_value(entry, value, sizeof value);
    return value;
}

using test_support::findView;

const nlohmann::json* findViewInDump(const nlohmann::json& dump, const std::string& name) {
    if (!dump.is_object() || !dump.contains("views")) return nullptr;
    for (auto& root : dump["views"])
        if (auto found = findView(root, name)) return found;
    return nullptr;
}

using test_support::freshName;

class PipeWireCamera : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kSnapora)) << kSnapora;
        if (!session.available())
            GTEST_SKIP() << "PipeWire cannot start here: " << session.whyNot();
    }

    Environment environment(Environment more = {}) const {
        Environment all = session.environment();
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    std::vector<std::string> appArguments(const std::string& script) const {
        return {kSnapora,   "--headless",     "--script",      script,
                "--album",  folder / "album", "--preferences", folder / "preferences.json",
                "--outbox", folder / "outbox"};
    }

    std::vector<std::string> photoSizes() const {
        std::vector<std::string> sizes;
        for (auto& path : platform::PhotoAlbum((folder / "album")).photos()) {
            auto decoded = platform::decodeImageFile(path);
            sizes.push_back(decoded.isError()
                                ? "unreadable"
                                : std::to_string(decoded.value().image->width()) + "x" +
                                      std::to_string(decoded.value().image->height()));
        }
        return sizes;
    }

    PipeWireSession session;
    test_support::TemporaryFolder folder{"snapora-pw"};
};

TEST_F(PipeWireCamera, ListCamerasShowsEachNodeWithItsLargestSize) {
    const std::string wide = freshName("wide"), full = freshName("full");
    ASSERT_TRUE(session.addCamera(wide, "Wide Test Camera", Picture::YUY2_1280x720))
        << session.whyNot();
    ASSERT_TRUE(session.addCamera(full, "Full HD Test Camera", Picture::MJPEG_1920x1080))
        << session.whyNot();
    ASSERT_TRUE(session.addCamera(freshName("grey"), "Grey Camera", Picture::GRAY8_640x480))
        << session.whyNot();
    const pid_t pid = start({kSnapora, "--list-cameras"}, environment(), folder / "out.txt",
                            folder / "errors.txt");
    ASSERT_EQ(finish(pid), 0) << readText(folder / "errors.txt");
    const std::string out = readText(folder / "out.txt");
    EXPECT_NE(out.find("pipewire:" + wide + "\tWide Test Camera\t1280x720\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("pipewire:" + full + "\tFull HD Test Camera\t1920x1080\n"),
              std::string::npos)
        << out;
    // Grey only: an infrared camera, listed after the others, with why it cannot be used.
    EXPECT_NE(out.find("Grey Camera\tunusable: offers no picture format Snapora can read (it "
                       "offers GRAY8)\tinfrared\n"),
              std::string::npos)
        << out;
    EXPECT_LT(out.find(full), out.find("Grey Camera")) << out;
    EXPECT_NE(out.find("synthetic\t"), std::string::npos) << out;
}

// Each way of reaching a node: PipeWire by node name, by description, and V4L2 under pw-v4l2.
TEST_F(PipeWireCamera, APhotoFromEachNodeIsThePictureTimesTheSquareRootOfTwo) {
    if (system("command -v pw-v4l2 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pw-v4l2";
    struct Case {
        Picture picture;
        bool throughV4L2;
        bool byDescription;
        const char* photo;
        // The node's device.vendor.name and device.product.name: EXIF Make and Model. A node
        // without them has no Make and its description as the Model; pw-v4l2 passes neither.
        const char* vendor;
        const char* product;
    };
    const Case cases[] = {
        {Picture::YUY2_1280x720, false, false, "1810x1018", "Acme Optics", "Wide 720"},
        {Picture::MJPEG_1920x1080, false, true, "2715x1527", nullptr, nullptr},
        {Picture::NV12_640x480, false, false, "905x679", "Acme Optics", nullptr},
        {Picture::BGRx_640x480, false, false, "905x679", nullptr, nullptr},
        {Picture::YUY2_1280x720, true, false, "1810x1018", "Acme Optics", "Wide 720"},
        {Picture::MJPEG_1920x1080, true, false, "2715x1527", nullptr, nullptr},
    };
    for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
        // pw-v4l2 preloads a library that wraps mmap and ioctl, which AddressSanitizer's
        // runtime does not stand for: the process hangs. The V4L2 road is checked in plain builds.
        if (c.throughV4L2) continue;
#endif
        SCOPED_TRACE(std::string(c.photo) +
                     (c.throughV4L2 ? " through pw-v4l2" : " through PipeWire"));
        fs::remove_all(folder / "album");
        const std::string name = freshName("cam");
        const std::string description = c.picture == Picture::YUY2_1280x720 ? "Wide Test Camera"
                                        : c.picture == Picture::MJPEG_1920x1080
                                            ? "Full HD Test Camera"
                                            : "Small Test Camera";
        ASSERT_TRUE(session.addCamera(name, description, c.picture, c.vendor ? c.vendor : "",
                                      c.product ? c.product : ""))
            << session.whyNot();
        writeText(folder / "script.txt", "wait 0.2\ntap @exposeButton\nwait 1\nquit\n");
        auto arguments = appArguments(folder / "script.txt");
        Environment extra;
        if (c.throughV4L2) {
            arguments.insert(arguments.begin(), "pw-v4l2");
            arguments.insert(arguments.end(), {"--camera", "v4l2:/dev/video0"});
            extra.push_back({"PIPEWIRE_V4L2_TARGET", name});
        } else {
            arguments.insert(arguments.end(),
                             {"--camera", "pipewire:" + (c.byDescription ? description : name)});
        }
        const pid_t pid =
            start(arguments, environment(extra), folder / "out.txt", folder / "errors.txt");
        ASSERT_EQ(finish(pid), 0) << readText(folder / "errors.txt");
        ASSERT_EQ(photoSizes(), std::vector<std::string>{c.photo})
            << readText(folder / "errors.txt");
        const std::string path = platform::PhotoAlbum((folder / "album")).photos().front();
        auto decoded = platform::decodeImageFile(path);
        ASSERT_FALSE(decoded.isError());
        EXPECT_EQ(barsOffColour(*decoded.value().image), "");

        // What the photo says of its taking.
        ExifData* exif = exif_data_new_from_file(path.c_str());
        ASSERT_TRUE(exif);
        const auto [w, h] =
            std::pair(decoded.value().image->width(), decoded.value().image->height());
        EXPECT_EQ(exifText(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), std::to_string(w));
        EXPECT_EQ(exifText(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), std::to_string(h));
        EXPECT_EQ(exifText(exif, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL).size(), 19u);
        EXPECT_EQ(exifText(exif, EXIF_IFD_0, EXIF_TAG_SOFTWARE), "Snapora");
        EXPECT_FALSE(exifText(exif, EXIF_IFD_0, EXIF_TAG_DATE_TIME).empty());
        EXPECT_FALSE(exifText(exif, EXIF_IFD_0, EXIF_TAG_MODEL).empty());
        if (c.throughV4L2) {
            EXPECT_EQ(exifText(exif, EXIF_IFD_0, EXIF_TAG_MAKE), "");
        } else {
            EXPECT_EQ(exifText(exif, EXIF_IFD_0, EXIF_TAG_MAKE), c.vendor ? c.vendor : "");
            EXPECT_EQ(exifText(exif, EXIF_IFD_0, EXIF_TAG_MODEL),
                      c.product ? c.product : description);
        }
        exif_data_unref(exif);
        session.removeCamera(name);
    }
}

// A PipeWire camera faces the person: its live picture shows mirrored on the screen's pixels,
// the photo as the camera sees it (its bars in their order), unless MIRROR_SAVED_PHOTOS is
// on, which flips the photo's pixels too.
TEST_F(PipeWireCamera, ItsLivePictureShowsMirroredAndItsPhotoAsTheCameraSeesUnlessAsked) {
    for (const bool mirrorSaved : {false, true}) {
        SCOPED_TRACE(mirrorSaved ? "mirror saved photos too" : "saved as the camera sees");
        fs::remove_all(folder / "album");
        const std::string name = freshName("mirror");
        ASSERT_TRUE(session.addCamera(name, "Mirror Test Camera", Picture::BGRx_640x480))
            << session.whyNot();
        writeText(folder / "preferences.json",
                  mirrorSaved ? R"({"MIRROR_SAVED_PHOTOS": true})" : "{}");
        const std::string screen = folder / "screen.png";
        writeText(folder / "script.txt",
                  "wait 0.5\nscreenshot " + screen + "\ntap @exposeButton\nwait 1\nquit\n");
        auto arguments = appArguments(folder / "script.txt");
        arguments.insert(arguments.end(), {"--camera", "pipewire:" + name});
        const pid_t pid =
            start(arguments, environment(), folder / "out.txt", folder / "errors.txt");
        ASSERT_EQ(finish(pid), 0) << readText(folder / "errors.txt");

        // The bars' left half (white, yellow, cyan, green) is green, their right half
        // (magenta, red, blue) is not: mirrored, the screen's right is the greener.
        cairo_surface_t* shot = cairo_image_surface_create_from_png(screen.c_str());
        ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
        // Pixels a point: the screenshot is at the session's scale.
        const int scale = cairo_image_surface_get_width(shot) / 320;
        const std::uint8_t* row =
            cairo_image_surface_get_data(shot) + cairo_image_surface_get_stride(shot) * 170 * scale;
        const int greenLeft = row[4 * 80 * scale + 1], greenRight = row[4 * 240 * scale + 1];
        cairo_surface_destroy(shot);
        EXPECT_GT(greenRight, greenLeft + 100) << greenLeft << " | " << greenRight;

        const auto photos = platform::PhotoAlbum((folder / "album")).photos();
        ASSERT_EQ(photos.size(), 1u) << readText(folder / "errors.txt");
        auto decoded = platform::decodeImageFile(photos.front());
        ASSERT_FALSE(decoded.isError());
        const CGImageRef asSeen =
            mirrorSaved ? platform::mirroredAsShown(decoded.value().image, UIImageOrientationUp)
                        : decoded.value().image;
        ASSERT_TRUE(asSeen);
        EXPECT_EQ(barsOffColour(*asSeen), "");
        session.removeCamera(name);
    }
}

// The size and a control remembered for a camera, as a panel leaves them: the camera opens at
// that size with that control, and the photo saved is that size times the square root of two.
TEST_F(PipeWireCamera, ACamerasRememberedSizeAndControlsAreTakenAndThePhotoIsThatSizeEnlarged) {
    const std::string name = freshName("desk");
    test_support::ControlledCameraNode node(session.runtime(), name, "Desk Camera");
    ASSERT_TRUE(PipeWireSession::waitFor([&] { return session.hasNode(name); }, 10));
    writeText(folder / "preferences.json",
              nlohmann::json{
                  {"CAMERAS",
                   {{"pipewire:" + name,
                     {{"offer", {{"width", 640}, {"height", 480}, {"fps", 30}, {"format", "BGRx"}}},
                      {"controls", {{"brightness", 200}}}}}}}}
                  .dump());
    writeText(folder / "script.txt", "wait 0.5\ntap @exposeButton\nwait 1\nquit\n");
    auto arguments = appArguments(folder / "script.txt");
    arguments.insert(arguments.end(), {"--camera", "pipewire:" + name});
    ASSERT_EQ(finish(start(arguments, environment(), folder / "out.txt", folder / "errors.txt")), 0)
        << readText(folder / "errors.txt");
    EXPECT_EQ(node.formatAsked(), (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
    EXPECT_EQ(node.value(SPA_PROP_brightness), 200);
    ASSERT_EQ(photoSizes(), std::vector<std::string>{"905x679"}) << readText(folder / "errors.txt");
    // The node's picture is as bright as its brightness: the photo shows the value set.
    auto decoded =
        platform::decodeImageFile(platform::PhotoAlbum((folder / "album")).photos().front());
    ASSERT_FALSE(decoded.isError());
    const CGImage& photo = *decoded.value().image;
    const std::uint8_t* middle = photo.row(photo.height() / 2) + photo.width() / 2 * 4;
    EXPECT_NEAR(middle[1], 200, 6);
}

TEST_F(PipeWireCamera, WithoutACameraNamedTheFirstPipeWireCameraIsTaken) {
    const std::string name = freshName("first");
    ASSERT_TRUE(session.addCamera(name, "First Camera", Picture::YUY2_1280x720))
        << session.whyNot();
    writeText(folder / "script.txt",
              "wait 0.2\ntap @exposeButton\nwait 1\ndump " + (folder / "shown.json") + "\nquit\n");
    const pid_t pid = start(appArguments(folder / "script.txt"), environment(), folder / "out.txt",
                            folder / "errors.txt");
    ASSERT_EQ(finish(pid), 0) << readText(folder / "errors.txt");
    EXPECT_EQ(photoSizes(), std::vector<std::string>{"1810x1018"})
        << readText(folder / "errors.txt");
    // The viewfinder has nothing to say about a camera that works.
    auto shown = nlohmann::json::parse(readText(folder / "shown.json"), nullptr, false);
    auto notice = findViewInDump(shown, "cameraNotice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->value("hidden", false));
    // The webcam's 16:9 picture shows whole above the controls: 320 x 426 points.
    auto preview = findViewInDump(shown, "cameraPreview");
    ASSERT_TRUE(preview);
    EXPECT_EQ((*preview)["frame"], nlohmann::json::parse("[0, 0, 320, 426]"));
}

TEST_F(PipeWireCamera, TheCameraChosenLastTimeComesFirstWhenItIsThere) {
    const std::string first = freshName("first"), chosen = freshName("chosen");
    ASSERT_TRUE(session.addCamera(first, "First Camera", Picture::YUY2_1280x720))
        << session.whyNot();
    ASSERT_TRUE(session.addCamera(chosen, "Chosen Camera", Picture::MJPEG_1920x1080))
        << session.whyNot();
    writeText(folder / "script.txt", "wait 0.2\ntap @exposeButton\nwait 1\nquit\n");
    // Chosen by name once: remembered in the preferences.
    auto arguments = appArguments(folder / "script.txt");
    arguments.insert(arguments.end(), {"--camera", "pipewire:" + chosen});
    ASSERT_EQ(finish(start(arguments, environment(), folder / "out.txt", folder / "errors.txt")), 0)
        << readText(folder / "errors.txt");
    auto preferences = nlohmann::json::parse(readText(folder / "preferences.json"), nullptr, false);
    ASSERT_TRUE(preferences.is_object());
    EXPECT_EQ(preferences.value("CAMERA", ""), "pipewire:" + chosen);
    // Then without --camera it is taken again, though another camera comes first.
    fs::remove_all(folder / "album");
    ASSERT_EQ(finish(start(appArguments(folder / "script.txt"), environment(), folder / "out.txt",
                           folder / "errors.txt")),
              0)
        << readText(folder / "errors.txt");
    EXPECT_EQ(photoSizes(), std::vector<std::string>{"2715x1527"})
        << readText(folder / "errors.txt");
}

TEST_F(PipeWireCamera, TheCKeyGoesThroughTheCamerasAndTheTestSceneAndRemembersTheChoice) {
    const std::string first = freshName("first"), second = freshName("second");
    ASSERT_TRUE(session.addCamera(first, "First Camera", Picture::YUY2_1280x720))
        << session.whyNot();
    ASSERT_TRUE(session.addCamera(second, "Second Camera", Picture::MJPEG_1920x1080))
        << session.whyNot();
    // The round starts at the test scene: a gst-launch node linked a second time often sends
    // nothing, which now counts as a lost camera.
    std::string script = "wait 0.2\n";
    for (const char* shown : {"first", "second", "scene"})
        script += "key C\nwait 0.2\ndump " + (folder / (std::string(shown) + ".json")) +
                  (std::string(shown) == "second" ? "\ntap @exposeButton\nwait 1\n" : "\n");
    writeText(folder / "script.txt", script + "quit\n");
    auto arguments = appArguments(folder / "script.txt");
    arguments.insert(arguments.end(), {"--camera", "synthetic"});
    ASSERT_EQ(finish(start(arguments, environment(), folder / "out.txt", folder / "errors.txt")), 0)
        << readText(folder / "errors.txt");
    const std::pair<const char*, const char*> expected[] = {{"first", "Now: First Camera"},
                                                            {"second", "Now: Second Camera"},
                                                            {"scene", "Now: test scene"}};
    for (auto [file, text] : expected) {
        auto dump =
            nlohmann::json::parse(readText(folder / (std::string(file) + ".json")), nullptr, false);
        auto notice = findViewInDump(dump, "cameraNotice");
        ASSERT_TRUE(notice) << file;
        EXPECT_EQ(notice->value("text", ""), text) << readText(folder / "errors.txt");
    }
    // The shot on the second camera is its 1920 x 1080 picture.
    EXPECT_EQ(photoSizes(), std::vector<std::string>{"2715x1527"})
        << readText(folder / "errors.txt");
    // The last camera chosen is remembered; the test scene passed after it is not.
    auto preferences = nlohmann::json::parse(readText(folder / "preferences.json"), nullptr, false);
    ASSERT_TRUE(preferences.is_object());
    EXPECT_EQ(preferences.value("CAMERA", ""), "pipewire:" + second);
}

TEST_F(PipeWireCamera, NoUsableCameraFallsBackToTheTestSceneAndSaysWhy) {
    // The only camera offers a format nothing converts.
    ASSERT_TRUE(session.addCamera(freshName("grey"), "Grey Camera", Picture::GRAY8_640x480))
        << session.whyNot();
    writeText(folder / "script.txt", "wait 0.2\ndump " + (folder / "shown.json") + "\nquit\n");
    const pid_t pid = start(appArguments(folder / "script.txt"), environment(), folder / "out.txt",
                            folder / "errors.txt");
    ASSERT_EQ(finish(pid), 0) << readText(folder / "errors.txt");
    auto shown = nlohmann::json::parse(readText(folder / "shown.json"), nullptr, false);
    auto notice = findViewInDump(shown, "cameraNotice");
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->value("hidden", true));
    EXPECT_EQ(notice->value("text", ""), "No camera found: test scene");
    const std::string errors = readText(folder / "errors.txt");
    EXPECT_NE(errors.find("no camera found"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Grey Camera: offers no picture format Snapora can read"),
              std::string::npos)
        << errors;

    // Asked for by name, the same camera is refused with the reason, in one line.
    const pid_t named = start({kSnapora, "--headless", "--camera", "pipewire:Grey Camera"},
                              environment(), folder / "out.txt", folder / "named.txt");
    EXPECT_EQ(finish(named), 1);
    const std::string refused = readText(folder / "named.txt");
    EXPECT_NE(refused.find("offers no picture format Snapora can read"), std::string::npos)
        << refused;
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
}

TEST_F(PipeWireCamera, ACameraSendingTruncatedMJPEGIsGivenUpWithOneLineAndNothingHalfIsSaved) {
    // A whole 640 x 480 JPEG of the bars, cut before its end: every frame is short.
    auto bars = CGImage::allocate(640, 480, CGPixelFormat::BGRX);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            std::uint8_t* p = bars.pixels + bars.image->bytesPerRow() * y + x * 4;
            const Rgb& c = kTopBars[x * 7 / 640];
            p[0] = static_cast<std::uint8_t>(c.b);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.r);
            p[3] = 255;
        }
    auto jpeg = platform::encodeJPEG(bars.image, platform::JPEGOptions{});
    ASSERT_FALSE(jpeg.isError());
    std::vector<std::uint8_t> cut(jpeg.value().begin(),
                                  jpeg.value().begin() + jpeg.value().size() / 2);
    const std::string name = freshName("flaky");
    test_support::TestCameraNode node(session.runtime(), name, "Flaky Camera", cut, 640, 480);
    ASSERT_TRUE(PipeWireSession::waitFor([&] { return session.hasNode(name); }, 10));

    writeText(folder / "script.txt",
              "wait 0.2\ndump " + (folder / "shown.json") + "\ntap @exposeButton\nwait 1\nquit\n");
    auto arguments = appArguments(folder / "script.txt");
    arguments.insert(arguments.end(), {"--camera", "pipewire:" + name});
    ASSERT_EQ(finish(start(arguments, environment(), folder / "out.txt", folder / "errors.txt")), 0)
        << readText(folder / "errors.txt");
    EXPECT_GT(node.framesSent(), 10u);
    const std::string errors = readText(folder / "errors.txt");
    // One line names the camera and the reason, and what comes instead.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < errors.size();) {
        const std::size_t end = errors.find('\n', at);
        std::string line = errors.substr(at, end - at);
        // A headless run also reports each photo that reached the album.
        if (!line.starts_with("snapora: album: saved ")) lines.push_back(std::move(line));
        at = end == std::string::npos ? errors.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 1u) << errors;
    EXPECT_NE(
        lines[0].find("pipewire: Flaky Camera: sends only broken frames (a broken MJPEG frame"),
        std::string::npos)
        << errors;
    EXPECT_NE(lines[0].find("going on with the test scene"), std::string::npos) << errors;
    auto shown = nlohmann::json::parse(readText(folder / "shown.json"), nullptr, false);
    auto notice = findViewInDump(shown, "cameraNotice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->value("text", ""), "Camera lost: Flaky Camera\nNow: test scene");
    // The shot is the test scene's, whole: no half picture from the broken camera.
    EXPECT_EQ(photoSizes(), std::vector<std::string>{"2172x2896"});
}

// A camera that goes away mid-run, in the window with the real clock: the node removed (its
// gst-launch ended) or frozen (it stops sending). The viewfinder says so, the test scene takes
// over, the shutter works, and the app quits normally.
TEST_F(PipeWireCamera, LosingTheCameraMidRunSaysSoAndFallsBack) {
    testing_host::Xvfb xvfb;
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    enum class Loss { NodeRemoved, CameraFrozen, PipeWireStopped };
    struct Case {
        const char* what;
        Loss loss;
        double noticeWithin;  // seconds from the loss to the dump that must show it
    };
    // PipeWire stopped comes last: the session has no daemon after it.
    const Case cases[] = {{"node removed", Loss::NodeRemoved, 1.0},
                          {"camera stops sending", Loss::CameraFrozen, 4.5},
                          {"PipeWire stopped", Loss::PipeWireStopped, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder / "album");
        fs::remove(folder / "before.json");
        fs::remove(folder / "after.json");
        const std::string name = freshName("lost");
        ASSERT_TRUE(session.addCamera(name, "Vanishing Camera", Picture::YUY2_1280x720))
            << session.whyNot();
        // After the loss the camera comes back, and C chooses it again.
        writeText(folder / "script.txt",
                  "wait 0.5\ndump " + (folder / "before.json") + "\nwait " +
                      std::to_string(c.noticeWithin) + "\ndump " + (folder / "after.json") +
                      "\ntap @exposeButton\nwait 2.5\nkey C\nwait 0.5\ndump " +
                      (folder / "back.json") + "\nquit\n");
        auto arguments = appArguments(folder / "script.txt");
        arguments.erase(arguments.begin() + 1);  // in the window
        arguments.insert(arguments.end(), {"--scale", "1", "--camera", "pipewire:" + name});
        const pid_t pid =
            start(arguments, environment({{"DISPLAY", xvfb.display()}, {"WAYLAND_DISPLAY", ""}}),
                  folder / "out.txt", folder / "errors.txt");
        const bool shown =
            PipeWireSession::waitFor([&] { return fs::exists(folder / "before.json"); }, 15);
        if (c.loss == Loss::CameraFrozen)
            session.freezeCamera(name);
        else if (c.loss == Loss::NodeRemoved)
            session.removeCamera(name);
        else
            session.stopPipeWire();
        PipeWireSession::waitFor([&] { return fs::exists(folder / "after.json"); }, 10);
        session.removeCamera(name);
        const bool returned = c.loss != Loss::PipeWireStopped &&
                              session.addCamera(name, "Vanishing Camera", Picture::YUY2_1280x720);
        const int status = finish(pid);
        session.removeCamera(name);
        ASSERT_TRUE(shown) << readText(folder / "errors.txt");
        EXPECT_EQ(status, 0) << readText(folder / "errors.txt");

        auto before = nlohmann::json::parse(readText(folder / "before.json"), nullptr, false);
        auto notice = findViewInDump(before, "cameraNotice");
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->value("hidden", false));
        auto after = nlohmann::json::parse(readText(folder / "after.json"), nullptr, false);
        notice = findViewInDump(after, "cameraNotice");
        ASSERT_TRUE(notice) << readText(folder / "errors.txt");
        EXPECT_FALSE(notice->value("hidden", true)) << readText(folder / "errors.txt");
        EXPECT_NE(notice->value("text", "").find("Camera lost: Vanishing Camera"),
                  std::string::npos)
            << notice->value("text", "");
        EXPECT_NE(notice->value("text", "").find("test scene"), std::string::npos);
        // The shutter came back and took a photo of the test scene (2048 x 1536, held upright).
        EXPECT_EQ(photoSizes(), std::vector<std::string>{"2172x2896"})
            << readText(folder / "errors.txt");
        const std::string errors = readText(folder / "errors.txt");
        EXPECT_NE(errors.find("pipewire: Vanishing Camera: "), std::string::npos) << errors;

        auto back = nlohmann::json::parse(readText(folder / "back.json"), nullptr, false);
        notice = findViewInDump(back, "cameraNotice");
        ASSERT_TRUE(notice) << errors;
        if (c.loss == Loss::PipeWireStopped) {
            EXPECT_NE(errors.find("Vanishing Camera: PipeWire stopped"), std::string::npos)
                << errors;
            EXPECT_EQ(notice->value("text", ""), "Now: test scene") << errors;
            continue;
        }
        ASSERT_TRUE(returned) << session.whyNot();
        EXPECT_EQ(notice->value("text", ""), "Now: Vanishing Camera") << errors;
    }
}

}  // namespace

namespace {

// A node that links but never sends a frame.
struct SilentNode {
    SilentNode(PipeWireSession& session, const std::string& name)
        : node(session.runtime(), name, "Silent Camera", std::vector<std::vector<std::uint8_t>>{},
               640, 480) {}
    test_support::TestCameraNode node;
};

double secondsBetween(const fs::path& earlier, const fs::path& later) {
    return std::chrono::duration<double>(fs::last_write_time(later) - fs::last_write_time(earlier))
        .count();
}

}  // namespace

// Switching to a camera that never sends a picture does not hold the window up: the script's
// next timer fires on time, the viewfinder says which camera comes, and after the seconds a
// camera has to start without a frame the camera is given up like a lost one.
TEST_F(PipeWireCamera, SwitchingToACameraThatSendsNothingKeepsTheWindowTurning) {
    testing_host::Xvfb xvfb;
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    const std::string name = freshName("silent");
    SilentNode silent(session, name);
    ASSERT_TRUE(PipeWireSession::waitFor([&] { return session.hasNode(name); }, 10));

    writeText(folder / "script.txt", "wait 0.3\ndump " + (folder / "start.json") +
                                         "\nkey C\nwait 0.2\ndump " + (folder / "switched.json") +
                                         "\nwait 6\ndump " + (folder / "lost.json") + "\nquit\n");
    auto arguments = appArguments(folder / "script.txt");
    arguments.erase(arguments.begin() + 1);  // in the window
    arguments.insert(arguments.end(), {"--scale", "1", "--camera", "synthetic"});
    const int status =
        finish(start(arguments, environment({{"DISPLAY", xvfb.display()}, {"WAYLAND_DISPLAY", ""}}),
                     folder / "out.txt", folder / "errors.txt"));
    const std::string errors = readText(folder / "errors.txt");
    ASSERT_EQ(status, 0) << errors;
    ASSERT_TRUE(fs::exists(folder / "switched.json")) << errors;
    // 0.2 s of script time; a switch that waited for the first frame took 3 s.
    EXPECT_LT(secondsBetween(folder / "start.json", folder / "switched.json"), 1.5) << errors;

    auto switched = nlohmann::json::parse(readText(folder / "switched.json"), nullptr, false);
    auto notice = findViewInDump(switched, "cameraNotice");
    ASSERT_TRUE(notice) << errors;
    EXPECT_EQ(notice->value("text", ""), "Now: Silent Camera") << errors;
    auto lost = nlohmann::json::parse(readText(folder / "lost.json"), nullptr, false);
    notice = findViewInDump(lost, "cameraNotice");
    ASSERT_TRUE(notice) << errors;
    EXPECT_EQ(notice->value("text", ""), "Camera lost: Silent Camera\nNow: test scene") << errors;
    EXPECT_NE(errors.find("pipewire: Silent Camera: sends no frames; going on with the test scene"),
              std::string::npos)
        << errors;
}

// Headless, the start of a camera is waited for before time moves on, so a script sees the
// same thing every run: here, at launch, the silent camera already given up.
TEST_F(PipeWireCamera, HeadlessRunsWaitForACameraStartBeforeMovingTimeOn) {
    const std::string name = freshName("silent");
    SilentNode silent(session, name);
    ASSERT_TRUE(PipeWireSession::waitFor([&] { return session.hasNode(name); }, 10));
    writeText(folder / "script.txt", "wait 0.1\ndump " + (folder / "launch.json") + "\nquit\n");
    auto arguments = appArguments(folder / "script.txt");
    arguments.insert(arguments.end(), {"--camera", "pipewire:" + name});
    ASSERT_EQ(finish(start(arguments, environment(), folder / "out.txt", folder / "errors.txt")), 0)
        << readText(folder / "errors.txt");
    auto launch = nlohmann::json::parse(readText(folder / "launch.json"), nullptr, false);
    auto notice = findViewInDump(launch, "cameraNotice");
    ASSERT_TRUE(notice) << readText(folder / "errors.txt");
    EXPECT_EQ(notice->value("text", ""), "Camera lost: Silent Camera\nNow: test scene")
        << readText(folder / "errors.txt");
}
