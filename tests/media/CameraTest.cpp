/*
 * Checks the camera layer from source string to delivered picture. A source such as
 * "synthetic:2mp" is turned into a camera, which is then either shot once through captureNow or
 * started with a sink that keeps the frames it is sent. Tests that stream also own a manual run
 * loop and move its clock themselves, so frame counts don't depend on real time. The remaining
 * tests cover the choices made before a camera runs: which offered format wins, which sizes a
 * range yields and which maker and model are named. Tests that need a webcam, or need there to be
 * none, look at the machine first and skip or return early.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "MediaTestSupport.h"
#include "platform/core/FileSystem.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/CameraKind.h"
#include "platform/media/FolderCamera.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/V4L2Camera.h"
#include "tests/support/InkJPEG.h"

using namespace platform;
using media_test::captureNow;
using media_test::fixture;
using media_test::TemporaryDirectory;

namespace platform {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PixelSize. With it a failed size comparison prints as 1600 x 1200 instead of raw bytes.
void PrintTo(const PixelSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }
}  // namespace platform

namespace {

struct Rgb {
    int r, g, b;
};

// Reads a pixel of four bytes stored blue, green, red, unused, hence the reversed indices. Nothing
// is checked here: x and y must lie inside the picture and the picture must be in BGRX order.
Rgb pixelAt(const CGImageRef& image, int x, int y) {
    const std::uint8_t* p = image->row(y) + x * 4;
    return {p[2], p[1], p[0]};
}

// Sizes are compared first so that the row loop stays inside both pictures. Only width times 4
// bytes of each row are compared, which leaves out any padding at the row ends but includes the
// fourth byte of each pixel.
bool samePixels(const CGImageRef& a, const CGImageRef& b) {
    if (a->width() != b->width() || a->height() != b->height()) return false;
    for (int y = 0; y < a->height(); ++y)
        if (std::memcmp(a->row(y), b->row(y), static_cast<std::size_t>(a->width()) * 4) != 0)
            return false;
    return true;
}

}  // namespace

// A source without a size opens the same camera as the 3mp one, so the first two rows expect equal
// sizes.
TEST(CameraFactory, SourcesOpenTheirCameras) {
    struct Case {
        const char* source;
        PixelSize size;
    };
    const Case cases[] = {
        {"synthetic", {2048, 1536}},
        {"synthetic:3mp", {2048, 1536}},
        {"synthetic:2mp", {1600, 1200}},
    };
    for (const Case& c : cases) {
        auto camera = openCamera(c.source);
        ASSERT_FALSE(camera.isError()) << c.source;
        EXPECT_EQ(camera.value()->fullSize(), c.size) << c.source;
    }
    auto folder = openCamera(std::string("folder:") + SNAPORA_FIXTURES_DIR);
    // The streamed text is evaluated only if the assertion fails, so error() is not called on a
    // successful result. The other assertions here that print an error rely on the same thing.
    ASSERT_FALSE(folder.isError()) << folder.error().message();
    // Photos from a folder bring their own orientation, so turning the device must not turn them
    // as well.
    EXPECT_FALSE(folder.value()->followsDeviceOrientation());
}

TEST(CameraFactory, BadSourcesSayWhy) {
    // Has to exist while the loop runs. Its row is about a folder that is there but holds no
    // photo, which gives another message than the folder that does not exist.
    TemporaryDirectory empty;
    struct Case {
        std::string source;
        std::string mentions;
    };
    // The V4L2 rows fail in different ways: a path that is not there, a regular file, no path at
    // all, and /dev/null, which opens as a character device but is no camera. The last three rows
    // have a bad size, an unknown word and nothing, and share one message.
    const Case cases[] = {
        {"v4l2:/dev/snapora-no-such-camera", "/dev/snapora-no-such-camera"},
        {"v4l2:" + fixture("orientation-1.jpg"), "orientation-1.jpg"},
        {"v4l2:", "device"},
        {"v4l2:/dev/null", "/dev/null"},
        {"folder:" + empty.path(), "no JPEG or PNG"},
        {"folder:/nonexistent/snapora", "/nonexistent/snapora"},
        {"pipewire:", "node name"},
        {"synthetic:9mp", "unknown camera source"},
        {"webcam", "unknown camera source"},
        {"", "unknown camera source"},
    };
    for (const Case& c : cases) {
        auto camera = openCamera(c.source);
        ASSERT_TRUE(camera.isError()) << c.source;
        // Looks for a fragment and not the whole message, so the wording may change as long as the
        // device, folder or reason is still named.
        EXPECT_NE(camera.error().message().find(c.mentions), std::string::npos)
            << c.source << " -> " << camera.error().message();
    }
}

TEST(CameraFactory, WithoutAPipeWireTheCameraSaysSoAndTheDefaultIsTheTestScene) {
    // A runtime folder with no PipeWire in it.
    TemporaryDirectory runtime;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv is called, because the text getenv points to may be overwritten or
    // released by that call.
    const std::string before = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // The PipeWire client library looks at this variable before XDG_RUNTIME_DIR, so a value left
    // in it would lead past the empty folder.
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    auto camera = openCamera("pipewire:Integrated Camera");
    std::vector<std::string> notes;
    auto cameras = listCameras(&notes);
    std::string why;
    auto fallback = openDefaultCamera("pipewire:Integrated Camera", &why);
    // Restored before the first assertion, since a failing ASSERT returns from the test at once
    // and would leave the temporary folder in the environment of the tests that follow. The old
    // pointer serves only as a null check here: a variable that was unset is unset again, not set
    // to nothing.
    if (saved)
        setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(camera.isError());
    EXPECT_NE(camera.error().message().find("Integrated Camera: PipeWire is not running"),
              std::string::npos)
        << camera.error().message();
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.front().find("PipeWire is not running"), std::string::npos) << notes.front();
    // A V4L2 camera may become the default in place of the test scene, so the checks on the
    // fallback apply only when none is listed.
    bool anyV4L2 = false;
    for (const auto& c : cameras) anyV4L2 = anyV4L2 || c.source.starts_with("v4l2:");
    if (anyV4L2) return;  // this machine has a webcam of its own
    // The cast gives null both for another kind of camera and for no camera, so this one check
    // covers both.
    ASSERT_NE(dynamic_cast<SyntheticCamera*>(fallback.get()), nullptr);
    EXPECT_NE(why.find("PipeWire is not running"), std::string::npos) << why;
}

TEST(CameraFactory, WithoutAWebcamTheDefaultIsTheSyntheticCamera) {
    std::error_code ec;
    // The error code overloads keep an unreadable /dev from throwing: the loop then ends and the
    // test goes on as if there were no device. A name that starts with "video" is enough to skip,
    // whether or not the device would open.
    for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().filename().string().starts_with("video"))
            GTEST_SKIP() << "this machine has a video device";
    auto camera = openDefaultCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(dynamic_cast<SyntheticCamera*>(camera.get()), nullptr);
    EXPECT_EQ(camera->fullSize(), (PixelSize{2048, 1536}));
}

TEST(SyntheticCamera, FramesHaveTheFullSizeAndNoTwoShotsAreAlike) {
    for (PixelSize size : {PixelSize{1600, 1200}, PixelSize{2048, 1536}}) {
        auto camera = SyntheticCamera::create(size);
        // Both shots come from the same camera, one after the other, so the difference checked
        // below has to come from the scene changing between them.
        auto first = captureNow(*camera);
        auto second = captureNow(*camera);
        ASSERT_FALSE(first.isError());
        ASSERT_FALSE(second.isError());
        const CGImageRef& a = first.value().image;
        EXPECT_EQ(a->width(), size.width);
        EXPECT_EQ(a->height(), size.height);
        EXPECT_EQ(a->format(), CGPixelFormat::BGRX);
        // A live camera: the picture takes the device orientation.
        EXPECT_FALSE(first.value().orientation.has_value());
        EXPECT_FALSE(samePixels(a, second.value().image));
    }
}

TEST(SyntheticCamera, TheSceneHasSkyAboveGround) {
    CGImageRef frame = renderSyntheticScene(400, 300, 0.0, "12:00:00");
    ASSERT_TRUE(frame);
    // Top-left corner is sky (blue dominates), a low point near the right edge is ground
    // (green dominates) at this moment of the scene.
    const Rgb sky = pixelAt(frame, 2, 2);
    // Blue and green are compared with the other channels, not with exact values, so the shades of
    // the scene may change without breaking the test.
    EXPECT_GT(sky.b, sky.r);
    EXPECT_GT(sky.b, sky.g);
    // Two pixels in from the right edge of 400, and at four fifths of the height of 300.
    const Rgb ground = pixelAt(frame, 398, 240);
    EXPECT_GT(ground.g, ground.r);
    EXPECT_GT(ground.g, ground.b);
    // A width of zero gives a null picture, not an empty one.
    EXPECT_FALSE(renderSyntheticScene(0, 300, 0.0, ""));
}

TEST(SyntheticCamera, TheSceneShowsUprightInThePictureOrientation) {
    for (UIImageOrientation shownAs : {UIImageOrientationUp, UIImageOrientationDown,
                                       UIImageOrientationLeft, UIImageOrientationRight}) {
        // The scene is drawn already turned, so that showing it in the same orientation puts it
        // upright. The stored frame stays 400 wide in each orientation, as a sensor's would.
        CGImageRef stored = renderSyntheticScene(400, 300, 0.0, "12:00:00", shownAs);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->width(), 400);
        CGImageRef shown = uprightImage(stored, shownAs);
        // A quarter turn swaps the sides: 400 x 300 stored is 300 x 400 shown for left and right,
        // while up and down keep 400 x 300.
        const bool sideways =
            shownAs == UIImageOrientationLeft || shownAs == UIImageOrientationRight;
        ASSERT_EQ(shown->width(), sideways ? 300 : 400);
        const Rgb sky = pixelAt(shown, 2, 2);
        EXPECT_GT(sky.b, sky.r) << "orientation " << shownAs;
        EXPECT_GT(sky.b, sky.g) << "orientation " << shownAs;
        // The same relative place in either shape: (398, 240) in a picture of 400 x 300, which is
        // the ground point of the test above, and (298, 320) in one of 300 x 400.
        const Rgb ground = pixelAt(shown, shown->width() - 2, shown->height() * 4 / 5);
        EXPECT_GT(ground.g, ground.r) << "orientation " << shownAs;
        EXPECT_GT(ground.g, ground.b) << "orientation " << shownAs;
    }
}

TEST(SyntheticCamera, ShotsFollowThePictureOrientation) {
    auto camera = SyntheticCamera::create({1600, 1200});
    // Set before the shot, because the frame is drawn for the orientation the camera has at that
    // time.
    camera->setPictureOrientation(UIImageOrientationRight);
    auto frame = captureNow(*camera);
    ASSERT_FALSE(frame.isError());
    // Still stored as the sensor's landscape frame; shown turned, the sky is on top.
    ASSERT_EQ(frame.value().image->width(), 1600);
    CGImageRef shown = uprightImage(frame.value().image, UIImageOrientationRight);
    // Turned right, the 1600 x 1200 frame is shown as 1200 x 1600. Column 600 is its middle, and
    // rows 4 and 1590 lie close to the top and bottom edges.
    const Rgb top = pixelAt(shown, 600, 4);
    const Rgb bottom = pixelAt(shown, 600, 1590);
    EXPECT_GT(top.b, top.g);
    EXPECT_GT(bottom.g, bottom.b);
}

TEST(SyntheticCamera, FramesAreSmallAndOfTheSameShape) {
    // Declared before the camera and the sink, so it is destroyed after them and both can still
    // reach the run loop while they are torn down.
    media_test::ManualRunLoop loop;
    auto camera = SyntheticCamera::create({2048, 1536});
    auto sink = std::make_shared<media_test::KeepingSink>();
    camera->addSink(sink);
    ASSERT_FALSE(camera->start().isError());
    EXPECT_TRUE(camera->isRunning());
    // Read before the clock has moved, so start itself must have delivered the first frame.
    CGImageRef preview = sink->picture();
    ASSERT_TRUE(preview);
    // The preview scales both sides alike: 2048 x 1536 times 640/2048 is 640 x 480.
    EXPECT_EQ(preview->width(), 640);
    EXPECT_EQ(preview->height(), 480);
    // 24 a second on the run loop's clock.
    RunLoop::main().runUntil(RunLoop::main().now() + 1.0);
    // The frame delivered by start and 24 more in the second that has just passed.
    EXPECT_EQ(sink->count(), 25u);
    camera->stop();
    EXPECT_FALSE(camera->isRunning());
    // A timer left behind by stop would deliver another 24 frames in this second.
    RunLoop::main().runUntil(RunLoop::main().now() + 1.0);
    EXPECT_EQ(sink->count(), 25u);
    // One entry means that stopping told the sink of the end exactly once.
    EXPECT_EQ(sink->ended(), std::vector<std::string>{""});
}

TEST(FolderCamera, DeliversThePhotosInTurnWithTheirOrientation) {
    TemporaryDirectory folder;
    // The three names differ in the case and spelling of their extension and must all be found.
    // Their alphabetical order is the order of the shots.
    std::filesystem::copy_file(fixture("orientation-3.jpg"), folder / "a.jpg");
    std::filesystem::copy_file(fixture("orientation-6.jpg"), folder / "b.JPG");
    std::filesystem::copy_file(fixture("orientation-8.jpg"), folder / "c.jpeg");
    media_test::writeText(folder / "notes.txt", "not a photo");
    media_test::writeText(folder / ".hidden.jpg", "not listed");

    auto opened = FolderCamera::open(folder.path());
    ASSERT_FALSE(opened.isError()) << opened.error().message();
    auto camera = opened.releaseValue();
    ASSERT_EQ(camera->files().size(), 3u);
    // The size as stored. The second and third photos show as 16 x 24, but neither the full size
    // nor the frames are turned.
    EXPECT_EQ(camera->fullSize(), (PixelSize{24, 16}));

    // EXIF orientation 3 is Down, 6 is Right and 8 is Left. The fourth shot finds no fourth photo
    // and starts again with a.jpg.
    const UIImageOrientation expected[] = {UIImageOrientationDown, UIImageOrientationRight,
                                           UIImageOrientationLeft, UIImageOrientationDown};
    for (UIImageOrientation orientation : expected) {
        // Each shot moves the camera on by one photo, so the loop has to run in this order on one
        // camera.
        auto frame = captureNow(*camera);
        ASSERT_FALSE(frame.isError()) << frame.error().message();
        EXPECT_EQ(frame.value().image->width(), 24);
        EXPECT_EQ(frame.value().image->height(), 16);
        ASSERT_TRUE(frame.value().orientation.has_value());
        EXPECT_EQ(*frame.value().orientation, orientation);
    }
}

TEST(FolderCamera, ThePreviewIsTheNextPhotoUpright) {
    TemporaryDirectory folder;
    std::filesystem::copy_file(fixture("orientation-1.jpg"), folder / "1.jpg");
    std::filesystem::copy_file(fixture("orientation-6.jpg"), folder / "2.jpg");
    media_test::ManualRunLoop loop;
    auto camera = FolderCamera::open(folder.path()).releaseValue();
    auto sink = std::make_shared<media_test::KeepingSink>();
    camera->addSink(sink);
    ASSERT_FALSE(camera->start().isError());
    // Once a shot is delivered the frames show the photo of the next shot: after two
    // shots that is 1.jpg again, upright as stored; after three, 2.jpg, whose 24 x 16 pixels
    // show turned a quarter.
    auto nextFrame = [&] {
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().runUntil(RunLoop::main().now() + 1.0 / FolderCamera::kFramesPerSecond);
        return sink->picture();
    };
    ASSERT_FALSE(captureNow(*camera).isError());
    ASSERT_FALSE(captureNow(*camera).isError());
    CGImageRef preview = nextFrame();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width(), 24);
    EXPECT_EQ(preview->height(), 16);
    // The sink's frame carries an orientation besides its pixels; 1.jpg needs no turn, so this is
    // Up.
    EXPECT_EQ(sink->latest()->orientation, UIImageOrientationUp);
    ASSERT_FALSE(captureNow(*camera).isError());
    preview = nextFrame();
    ASSERT_TRUE(preview);
    // The sides are swapped in the pixels themselves, so whoever draws the preview has no turn
    // left to make.
    EXPECT_EQ(preview->width(), 16);
    EXPECT_EQ(preview->height(), 24);
}

// A folder of print work: a CMYK photo is shot as its colours.
TEST(FolderCamera, AnInkPhotoIsShotInItsColours) {
    TemporaryDirectory folder;
    // Allocation returns a writable pointer together with the picture, and what is written through
    // the pointer is what the encoder below reads from the picture.
    auto red = CGImage::allocate(32, 16, CGPixelFormat::BGRX);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // Rows are stepped by bytesPerRow and not by 32 times 4, because a row may be padded.
            std::uint8_t* p = red.pixels + red.image->bytesPerRow() * y + 4 * x;
            // In memory order this is blue 30, green 60, red 220.
            p[0] = 30, p[1] = 60, p[2] = 220, p[3] = 255;
        }
    const auto bytes = test_support::inkJPEG(red.image, test_support::InkCoding::AdobeCMYK);
    ASSERT_FALSE(writeFileAtomically(folder / "print.jpg", bytes).isError());
    auto camera = FolderCamera::open(folder.path()).releaseValue();
    auto frame = captureNow(*camera);
    ASSERT_FALSE(frame.isError()) << frame.error().message();
    const Rgb p = pixelAt(frame.value().image, 16, 8);
    // The colour goes through ink values and lossy JPEG and back, so a few steps of difference are
    // allowed. Ink values taken for RGB, or read inverted, would miss by far more. The pixel is
    // the centre of a flat picture, away from any edge.
    EXPECT_NEAR(p.r, 220, 6);
    EXPECT_NEAR(p.g, 60, 6);
    EXPECT_NEAR(p.b, 30, 6);
}

TEST(FolderCamera, AnUnreadablePhotoFailsThatShotOnly) {
    TemporaryDirectory folder;
    // Named to come first, so that opening and starting the camera both have to succeed while the
    // next photo can't be decoded.
    std::filesystem::copy_file(fixture("corrupt.jpg"), folder / "1.jpg");
    std::filesystem::copy_file(fixture("orientation-1.jpg"), folder / "2.jpg");
    auto camera = FolderCamera::open(folder.path()).releaseValue();
    ASSERT_FALSE(camera->start().isError());
    auto bad = captureNow(*camera);
    ASSERT_TRUE(bad.isError());
    EXPECT_NE(bad.error().message().find("1.jpg"), std::string::npos) << bad.error().message();
    // The failed shot has used up its turn: this one gets 2.jpg and does not try 1.jpg again.
    auto good = captureNow(*camera);
    ASSERT_FALSE(good.isError());
    EXPECT_EQ(*good.value().orientation, UIImageOrientationUp);
}

// The cases fix the order of the rules. Offers without a positive size are dropped, then those of
// 15 frames a second or more, or of no stated rate, go before slower ones. Among these the larger
// area wins, then the higher rate, then the format that is cheaper to convert. So 1280 x 720 with
// 921,600 pixels beats 960 x 720 with 691,200, and when both offers are slower than 15, 2592 x
// 1944 at 2 beats 1280 x 960 at 10.
TEST(CameraOffers, TheLargestPictureOfAnyShapeAtFifteenFramesASecondOrMore) {
    using F = CameraPixelFormat;
    struct Case {
        const char* what;
        std::vector<CameraOffer> offered;
        std::optional<CameraOffer> expected;
    };
    const Case cases[] = {
        {"a 16:9 size larger than the 4:3 ones wins",
         {{F::YUY2, {640, 480}, 30}, {F::YUY2, {1280, 720}, 30}, {F::YUY2, {960, 720}, 30}},
         CameraOffer{F::YUY2, {1280, 720}, 30}},
        {"a webcam's large YUYV sizes crawl; MJPEG gives them at 30",
         {{F::YUY2, {1920, 1080}, 5}, {F::YUY2, {640, 480}, 30}, {F::MJPEG, {1920, 1080}, 30}},
         CameraOffer{F::MJPEG, {1920, 1080}, 30}},
        {"below 15 fps only when nothing is faster",
         {{F::YUY2, {2592, 1944}, 2}, {F::YUY2, {1280, 960}, 10}},
         CameraOffer{F::YUY2, {2592, 1944}, 2}},
        {"at one size the highest rate",
         {{F::MJPEG, {1280, 720}, 30}, {F::MJPEG, {1280, 720}, 60}},
         CameraOffer{F::MJPEG, {1280, 720}, 60}},
        {"at one size and rate the cheaper format",
         {{F::MJPEG, {1280, 720}, 30}, {F::NV12, {1280, 720}, 30}, {F::YUY2, {1280, 720}, 30}},
         CameraOffer{F::NV12, {1280, 720}, 30}},
        {"a rate the camera does not state counts as enough",
         {{F::BGRx, {1920, 1080}, 0}, {F::BGRx, {640, 480}, 30}},
         CameraOffer{F::BGRx, {1920, 1080}, 0}},
        {"sizes of nothing are no offer",
         {{F::YUY2, {0, 0}, 30}, {F::YUY2, {-640, 480}, 30}},
         std::nullopt},
        {"nothing offered", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto chosen = chooseCameraOffer(c.offered);
        // Checked before either side is dereferenced, as two of the cases expect no choice at all.
        ASSERT_EQ(chosen.has_value(), c.expected.has_value()) << c.what;
        if (chosen) {
            // Compared as text, so a failure shows both offers in readable form.
            EXPECT_EQ(describeCameraOffer(*chosen), describeCameraOffer(*c.expected)) << c.what;
        }
    }
}

TEST(V4L2Camera, RangesOfferTheCommonSizesOnTheirGrid) {
    // The arguments are the smallest size, the largest size and the step. 800 x 600 fits because
    // 800 - 160 is 40 steps of 16 and 600 - 120 is 60 steps of 8.
    auto sizes = sizesInRange({160, 120}, {1920, 900}, {16, 8});
    // 2048 and 1600 wide lie outside, 1920 x 1080 and 1280 x 960 are too tall; the rest fall
    // on the grid, and the maximum comes last.
    const std::vector<PixelSize> expected = {{1280, 720}, {1024, 768}, {800, 600},
                                             {640, 480},  {320, 240},  {1920, 900}};
    EXPECT_EQ(sizes, expected);
    // A coarser grid: of the widths above only 800 is 160 plus a multiple of 64.
    const std::vector<PixelSize> coarse = {{800, 600}, {1920, 900}};
    // The maximum is expected here as well, although 1920 - 160 is 27.5 steps of 64: the end of
    // the range is listed without a check against the grid.
    EXPECT_EQ(sizesInRange({160, 120}, {1920, 900}, {64, 8}), coarse);
}

TEST(V4L2Camera, ARealDeviceDeliversFullSizeFrames) {
    std::optional<std::shared_ptr<V4L2Camera>> camera;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->path().filename().string().starts_with("video")) continue;
        auto opened = V4L2Camera::open(it->path().string());
        // A video node that refuses to open is passed over and the next one tried, since a webcam
        // may have further nodes that deliver no pictures.
        if (!opened.isError()) {
            camera = opened.releaseValue();
            break;
        }
    }
    if (!camera) GTEST_SKIP() << "no webcam on this machine";
    auto frame = captureNow(**camera);
    ASSERT_FALSE(frame.isError()) << frame.error().message();
    EXPECT_EQ(frame.value().image->width(), (*camera)->fullSize().width);
    EXPECT_EQ(frame.value().image->height(), (*camera)->fullSize().height);
    (*camera)->stop();
}

// A webcam's make and model come from the USB device above it in sysfs: the video device's
// `device` link is the USB interface, whose parent holds the manufacturer and product.
TEST(V4L2Camera, NamesItsMakerAndProductFromTheUSBDeviceAboveIt) {
    TemporaryDirectory sysfs;
    namespace fs = std::filesystem;
    // Stands for the USB device; the folder 1-6:1.0 made below it is its interface. The strings
    // are written to the device and not to the interface, so the lookup has to climb one level.
    const fs::path usb = fs::path(sysfs.path()) / "devices/pci0000:00/0000:00:14.0/usb1/1-6";
    fs::create_directories(usb / "1-6:1.0");
    media_test::writeText(usb / "manufacturer", "Acme Optics\n");
    // Sysfs ends its values with a newline, and this one has a space before it too. Both must be
    // gone from the product name expected below.
    media_test::writeText(usb / "product", "Acme HD Webcam C920 \n");
    const fs::path videos = fs::path(sysfs.path()) / "class/video4linux";
    fs::create_directories(videos / "video0");
    // A relative link is resolved from the folder that holds it. Three levels up from
    // class/video4linux/video0 is the root of the made-up sysfs, so the link works wherever the
    // temporary folder lies.
    fs::create_symlink("../../../devices/pci0000:00/0000:00:14.0/usb1/1-6/1-6:1.0",
                       videos / "video0" / "device");
    // A device of no USB strings (a platform camera), and one not in sysfs at all.
    fs::create_directories(fs::path(sysfs.path()) / "devices/platform/camera/video");
    fs::create_directories(videos / "video2");
    fs::create_symlink("../../../devices/platform/camera/video", videos / "video2" / "device");

    // The second argument takes the place of the system's sysfs root. The device path gives only
    // the name to look up; /dev/video0 itself need not exist.
    const auto named = v4l2DeviceNames("/dev/video0", sysfs.path());
    EXPECT_EQ(named.vendor, "Acme Optics");
    EXPECT_EQ(named.product, "Acme HD Webcam C920");
    // video2 has a device link but no strings above it, and video7 has no entry. Both give empty
    // names, not an error.
    for (const char* device : {"/dev/video2", "/dev/video7"}) {
        const auto none = v4l2DeviceNames(device, sysfs.path());
        EXPECT_EQ(none.vendor, "") << device;
        EXPECT_EQ(none.product, "") << device;
    }
}

// What a photo's EXIF names, kind by kind: a device its own maker and product, else its
// description as the model without a make; the cameras of Snapora's own, Snapora.
TEST(CameraKinds, NameTheMakeAndModelOfTheirCameras) {
    // A camera that never runs. The test sets what vendor() and product() answer, while name() is
    // fixed and serves as the description to fall back on.
    struct Named final : CameraDevice {
        std::string vendorName, productName;
        std::string name() const override { return "Integrated Camera"; }
        std::string vendor() const override { return vendorName; }
        std::string product() const override { return productName; }
        PixelSize fullSize() const override { return {}; }
        CameraOffer offer() const override { return {}; }
        ErrorOr<void> start() override { return {}; }
        void stop() override {}
        bool isRunning() const override { return false; }
    };
    Named device;
    device.vendorName = "Acme";
    device.productName = "Cam 3000";
    Named bare;
    struct Case {
        const char* source;
        // A reference, because a copy into the base type would lose the overrides. Both cameras
        // are declared before the table and outlive it.
        const CameraDevice& camera;
        CameraNames names;
    };
    // The last two rows pass the camera without a maker, whose description is "Integrated Camera".
    // That text must not appear in their names, as these kinds give a fixed answer.
    const Case cases[] = {
        {"pipewire:node", device, {"Acme", "Cam 3000"}},
        {"v4l2:/dev/video0", device, {"Acme", "Cam 3000"}},
        {"pipewire:node", bare, {"", "Integrated Camera"}},
        {"v4l2:/dev/video0", bare, {"", "Integrated Camera"}},
        {"folder:/tmp", bare, {"Snapora", "folder camera"}},
        {"synthetic:2mp", bare, {"Snapora", "test scene"}},
    };
    for (const Case& c : cases) {
        const CameraKind* kind = cameraKindOf(c.source);
        // No kind for a source means a null pointer, so the test has to stop here before it is
        // used.
        ASSERT_NE(kind, nullptr) << c.source;
        const CameraNames names = kind->names(c.camera);
        EXPECT_EQ(names.make, c.names.make) << c.source;
        EXPECT_EQ(names.model, c.names.model) << c.source;
    }
}
