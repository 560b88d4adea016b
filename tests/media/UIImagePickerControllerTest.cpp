/*
 * Exercises the image picker against a simulated camera and a temporary album folder, on a run
 * loop whose clock the tests move by hand. Shots and photo reads finish as background work, so a
 * test starts an action, drains the run loop and then reads what the recording delegate collected.
 * Live frames depend on the clock instead, and need the run loop to be run forward. The fixture
 * builds a new camera, picker, delegate and window for each test, and resets the device and the
 * album setting afterwards. Many checks rest on values planted in the input: a shot's number in
 * its pixels, or an orientation in a photo.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "MediaTestSupport.h"
#include "platform/core/Timer.h"
#include "platform/core/UIDevice.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/media/FrameSink.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/media/WorkQueue.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Renderer.h"

using namespace platform;
using media_test::fixture;
using media_test::TemporaryDirectory;

namespace {

namespace fs = std::filesystem;

// A camera whose shots say which shot they are (the first pixel's blue byte), and which sends
// a small frame 24 times a second on the run loop's clock while started.
class CountingCamera final : public CameraDevice {
public:
    std::string name() const override { return "counting"; }
    PixelSize fullSize() const override { return {8, 6}; }
    CameraOffer offer() const override { return {CameraPixelFormat::BGRx, {4, 3}, 24}; }
    // One frame goes out at once, so a picture is there before the clock moves; the timer then
    // adds one per 1/24 second of run loop time. The timer's callback uses this camera directly,
    // which is why the timer is a member of it.
    ErrorOr<void> start() override {
        running = true;
        sendFrame();
        frames.startRepeating(1.0 / 24, [this] { sendFrame(); });
        return {};
    }
    // The timer is halted before the stream is ended, so no timed frame can follow the end.
    void stop() override {
        running = false;
        frames.stop();
        endStream({});
    }
    bool isRunning() const override { return running; }
    // The count goes up before the frame is drawn, so the first frame carries 1. The pixel value
    // is the count cut to one byte: frame 256 carries 0, and comparisons with the count must make
    // the same cast.
    void sendFrame() {
        ++previews;
        // Drawn upright, a frame shows as it is.
        deliver(frameOfPicture(frame(4, 3, static_cast<std::uint8_t>(previews)), previews,
                               upright ? std::optional(UIImageOrientationUp) : std::nullopt));
    }
    // A camera that supplies its own orientation, or one that stands still, must not have the
    // device's orientation applied to its pictures, so either setting makes this false.
    bool followsDeviceOrientation() const override { return !ownOrientation && !standsStill; }
    // The shot number, orientation and failure are copied here, at the moment of the call, and the
    // queued work uses those copies without touching the camera. Changing a field afterwards
    // therefore affects later shots and not one already waiting. Each path through the switch
    // calls the callback exactly once.
    void capture(CaptureCallback callback) override {
        const auto shot = static_cast<std::uint8_t>(++shots);
        const auto orientation = ownOrientation;
        const auto failure = nextFailure;
        // Clearing the failure here makes it last for one shot: the capture after a failed one
        // succeeds unless a test sets the field again.
        nextFailure = Failure::None;
        queue.add([callback = std::move(callback), shot, orientation, failure] {
            switch (failure) {
                case Failure::None:
                    callback(CameraFrame{frame(8, 6, shot), orientation});
                    break;
                case Failure::Error:
                    callback(Error::fromString("counting: the sensor did not answer"));
                    break;
                case Failure::NoPicture:
                    callback(CameraFrame{nullptr, orientation});
                    break;
            }
        });
    }

    // How the next capture goes wrong.
    enum class Failure { None, Error, NoPicture };

    // Fills the picture with one 32-bit value whose lowest byte is the given number. On a
    // little-endian machine, value 3 is stored as the bytes 3, 0, 0, 255, so the first byte of the
    // data reads back as 3. The fill runs over width * height pixels in one go and so counts on
    // rows without padding.
    static CGImageRef frame(int width, int height, std::uint8_t value) {
        auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
        std::fill_n(reinterpret_cast<std::uint32_t*>(target.pixels), width * height,
                    0xFF000000u | value);
        return target.image;
    }

    bool running = false;
    int previews = 0;
    int shots = 0;
    // When set, it travels with every shot; live frames do not carry it.
    std::optional<UIImageOrientation> ownOrientation;
    // A webcam on the desk: it does not turn with the device.
    bool standsStill = false;
    Failure nextFailure = Failure::None;
    // Marks live frames as already upright. Shots ignore it, so the two kinds of picture can
    // differ in orientation.
    bool upright = false;
    Timer frames;
    WorkQueue queue;
};

// Sorts what the picker reports into three lists, so a test can check the number, order and
// content of reports after draining the run loop.
class RecordingDelegate : public Object, public UIImagePickerControllerDelegate {
public:
    // The constructor is protected, so std::make_shared could not reach it; the object is created
    // with new inside the class instead.
    static std::shared_ptr<RecordingDelegate> create() {
        return std::shared_ptr<RecordingDelegate>(new RecordingDelegate);
    }
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<RecordingDelegate, Object>("RecordingDelegate").build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }

    // A report counts as a failed shot when the original-image key is absent. If the key is there
    // but its value is not a UIImage, the cast adds a null to the picked list, so tests check an
    // entry for null or look into it rather than trust the count alone.
    void imagePickerController(std::shared_ptr<UIImagePickerController> picker,
                               const NSDictionary& info) override {
        EXPECT_NE(picker, nullptr);
        auto it = info.find(UIImagePickerControllerOriginalImage);
        if (it == info.end()) {
            withoutPicture.push_back(info);
            return;
        }
        picked.push_back(std::dynamic_pointer_cast<UIImage>(it->second));
    }
    void imagePickerControllerDidCancel(std::shared_ptr<UIImagePickerController> picker) override {
        cancelledBy.push_back(picker);
    }

    std::vector<std::shared_ptr<UIImage>> picked;
    // Reports that came without a picture (failed shots), in order.
    std::vector<NSDictionary> withoutPicture;
    // These are owning pointers: a picker that reported a cancel stays alive as long as this
    // delegate does.
    std::vector<std::shared_ptr<UIImagePickerController>> cancelledBy;

protected:
    RecordingDelegate() = default;
};

// A delegate that knows the cancel report only by its selector.
class SelectorDelegate : public Object {
public:
    static std::shared_ptr<SelectorDelegate> create() {
        return std::shared_ptr<SelectorDelegate>(new SelectorDelegate);
    }
    // The class does not derive from the picker's delegate interface, so the selector registered
    // here is the one link between the cancel report and the method.
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<SelectorDelegate, Object>("SelectorDelegate")
                .selector("imagePickerControllerDidCancel:", &SelectorDelegate::cancelled)
                .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    void cancelled(std::shared_ptr<UIImagePickerController> picker) { cancelledBy = picker; }
    std::shared_ptr<UIImagePickerController> cancelledBy;

protected:
    SelectorDelegate() = default;
};

// Every test's thumbnails go to one folder of its own, removed at exit.
const std::string& thumbnailFolder() {
    static TemporaryDirectory folder;
    return folder.path();
}

// Holds what the tests share. GoogleTest builds a new instance for every test, so camera counters,
// collected reports and album files do not carry over from one test to the next.
class PickerTest : public ::testing::Test {
protected:
    // The thumbnail and album folders are set before the picker is created, so it cannot start out
    // with the folders of an earlier test. The camera and delegate are attached before any view is
    // shown.
    void SetUp() override {
        MediaConfiguration::setThumbnailDirectory(thumbnailFolder());
        MediaConfiguration::setAlbumDirectory(album.path());
        UIDevice::currentDevice()->reset();
        camera = std::make_shared<CountingCamera>();
        picker = UIImagePickerController::create();
        picker->setCamera(camera);
        delegate = RecordingDelegate::create();
        picker->setDelegate(delegate);
        window = UIWindow::create(CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    // Draining comes first so that a report still on its way is counted before the comparison.
    // This way a failed shot that a test did not expect makes that test fail, even if its body
    // never looked at the list.
    void TearDown() override {
        RunLoop::main().drainBackgroundWork();
        // Only the tests of failed shots expect reports without a picture.
        EXPECT_EQ(delegate->withoutPicture.size(), expectedReportsWithoutPicture);
        window->removeFromSuperview();
        MediaConfiguration::setAlbumDirectory("");
        UIDevice::currentDevice()->reset();
    }

    // The source type is chosen before the view is asked for. The drain then lets background work
    // such as thumbnails finish, so the caller finds a settled screen.
    void showPicker(UIImagePickerControllerSourceType type) {
        picker->setSourceType(type);
        window->addSubview(picker->view());
        RunLoop::main().drainBackgroundWork();
    }

    // The search starts at the window, so a view that has been taken off screen is not found.
    std::shared_ptr<UIView> named(const std::string& name) {
        return window->findDescendantNamed(name);
    }

    // Copying throws if the album already has a file of that name, so each name can be used once
    // per test.
    void addPhoto(const std::string& fixtureName, const std::string& albumName) {
        fs::copy_file(fixture(fixtureName), album / albumName);
    }

    // Declared first, so it is built before the other members and destroyed after them; the
    // camera's timer and queue and the picker go away while the loop still exists.
    media_test::ManualRunLoop loop;
    TemporaryDirectory album;
    std::shared_ptr<CountingCamera> camera;
    std::shared_ptr<UIImagePickerController> picker;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<UIWindow> window;
    // A test that provokes failed shots sets this to their number before it ends; for the others
    // it stays 0.
    std::size_t expectedReportsWithoutPicture = 0;
};

}  // namespace

TEST_F(PickerTest, CameraShowsTheLivePictureUnderTheOverlayWhileOnScreen) {
    auto overlay = UIView::create(CGRectMake(0, 0, 320, 480));
    overlay->setName("overlay");
    picker->setCameraOverlayView(overlay);
    showPicker(UIImagePickerControllerSourceTypeCamera);

    EXPECT_TRUE(picker->navigationBar()->isHidden());
    ASSERT_NE(picker->previewView(), nullptr);
    EXPECT_TRUE(picker->previewView()->isDescendantOfView(window.get()));
    EXPECT_EQ(picker->previewView()->frame(), CGRectMake(0, 0, 320, 480));
    ASSERT_TRUE(overlay->isDescendantOfView(window.get()));
    const auto& siblings = overlay->superview()->subviews();
    // The list of subviews runs from back to front, so the preview must come earlier than the
    // overlay. A preview missing from this list would give the end position, which is not before
    // the overlay, and the check would fail as it should.
    const auto preview = std::find(siblings.begin(), siblings.end(), picker->previewView());
    const auto above = std::find(siblings.begin(), siblings.end(), overlay);
    EXPECT_LT(preview, above);
    EXPECT_TRUE(camera->isRunning());

    // Every frame of a second of the manual clock is shown: 24 new pictures.
    const auto before = picker->previewView()->frameSequence();
    RunLoop::main().runUntil(RunLoop::main().now() + 1.0);
    EXPECT_EQ(picker->previewView()->frameSequence() - before, 24u);
    ASSERT_TRUE(picker->previewView()->image());
    // Frames are numbered through their first byte, so this shows that the picture on screen is
    // the latest one sent and not merely that the sequence number grew.
    EXPECT_EQ(picker->previewView()->image()->CGImage()->data()[0],
              static_cast<std::uint8_t>(camera->previews));
    // Portrait: the live picture shows turned as its shots will.
    EXPECT_EQ(picker->previewView()->image()->imageOrientation(), UIImageOrientationRight);

    // Off screen, the frames the camera goes on sending reach nothing.
    picker->view()->removeFromSuperview();
    // This is a copy and not a reference, so it goes on naming the old picture after the view
    // takes a new one. The comparisons below depend on that.
    const auto shown = picker->previewView()->image();
    const int offScreen = camera->previews;
    RunLoop::main().runUntil(RunLoop::main().now() + 1.0);
    EXPECT_GT(camera->previews, offScreen);
    EXPECT_EQ(picker->previewView()->image(), shown);
    // Back on screen, they show again.
    window->addSubview(picker->view());
    // A tenth of a second spans 2.4 frame intervals of 1/24 second, so at least two frames arrive.
    RunLoop::main().runUntil(RunLoop::main().now() + 0.1);
    EXPECT_NE(picker->previewView()->image(), shown);
}

TEST_F(PickerTest, StandardControlsShowUnlessTurnedOff) {
    showPicker(UIImagePickerControllerSourceTypeCamera);
    ASSERT_NE(picker->controlsView(), nullptr);
    EXPECT_FALSE(picker->controlsView()->isHidden());
    auto shutter = named("Take Picture");
    ASSERT_NE(shutter, nullptr);
    // The shutter button reports a picture like takePicture.
    const CGRect frame = shutter->convertRectToView(shutter->bounds(), nullptr);
    const CGPoint centre = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    window->handleTouch(UITouchPhaseBegan, centre, RunLoop::main().now());
    window->handleTouch(UITouchPhaseEnded, centre, RunLoop::main().now());
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(delegate->picked.size(), 1u);

    picker->setShowsCameraControls(false);
    EXPECT_FALSE(picker->showsCameraControls());
    EXPECT_TRUE(picker->controlsView()->isHidden());
}

TEST_F(PickerTest, EachPictureCarriesTheOrientationOfTheDeviceAtTheShutter) {
    showPicker(UIImagePickerControllerSourceTypeCamera);
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    // Face up, face down and unknown say nothing about how a picture should turn, so they keep the
    // last orientation that did. After landscape left, face down still gives Up; after landscape
    // right, unknown still gives Down.
    struct Step {
        UIDeviceOrientation device;
        UIImageOrientation picture;
    };
    const Step steps[] = {
        {UIDeviceOrientationFaceUp, UIImageOrientationRight},  // nothing before: portrait's
        {UIDeviceOrientationLandscapeLeft, UIImageOrientationUp},
        {UIDeviceOrientationFaceDown, UIImageOrientationUp},
        {UIDeviceOrientationLandscapeRight, UIImageOrientationDown},
        {UIDeviceOrientationUnknown, UIImageOrientationDown},
        {UIDeviceOrientationPortraitUpsideDown, UIImageOrientationLeft},
        {UIDeviceOrientationPortrait, UIImageOrientationRight},
    };
    // All seven shots are taken before any is delivered. If the orientation were read on delivery,
    // every picture would get that of the last step, Right, and the second shot would already fail
    // by not being Up.
    for (const Step& step : steps) {
        UIDevice::currentDevice()->setOrientation(step.device);
        picker->takePicture();
    }
    EXPECT_TRUE(delegate->picked.empty());  // reports come through the run loop
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(delegate->picked.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& image = delegate->picked[i];
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->imageOrientation(), steps[i].picture) << "shot " << i + 1;
        // The full-size frame, in the order taken.
        EXPECT_EQ(image->CGImage()->width(), 8);
        // The camera numbers its shots from 1 while the list counts from 0: entry 0 must hold shot
        // 1.
        EXPECT_EQ(image->CGImage()->data()[0], i + 1);
    }
    UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
}

// For a camera that follows the device, these three positions give Right, Down and Left. Here the
// shots and the live picture must all stay Up.
TEST_F(PickerTest, ACameraThatDoesNotTurnWithTheDeviceTakesUprightPictures) {
    camera->standsStill = true;
    showPicker(UIImagePickerControllerSourceTypeCamera);
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    for (auto device : {UIDeviceOrientationPortrait, UIDeviceOrientationLandscapeRight,
                        UIDeviceOrientationPortraitUpsideDown}) {
        UIDevice::currentDevice()->setOrientation(device);
        picker->takePicture();
        // The clock does not move in this loop, so the timer sends nothing. This call provides a
        // live frame after each turn, and the preview checked at the end is one drawn with the
        // device turned.
        camera->sendFrame();
    }
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(delegate->picked.size(), 3u);
    for (const auto& image : delegate->picked)
        EXPECT_EQ(image->imageOrientation(), UIImageOrientationUp);
    auto preview = std::dynamic_pointer_cast<UIImageView>(named("cameraPreview"));
    ASSERT_TRUE(preview && preview->image());
    EXPECT_EQ(preview->image()->imageOrientation(), UIImageOrientationUp);
    UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
}

TEST_F(PickerTest, ALivePictureDrawnUprightShowsAsItIsWhileShotsStillTurn) {
    camera->upright = true;
    showPicker(UIImagePickerControllerSourceTypeCamera);
    struct Step {
        UIDeviceOrientation device;
        UIImageOrientation picture;  // of the shot
    };
    const Step steps[] = {
        {UIDeviceOrientationPortrait, UIImageOrientationRight},
        {UIDeviceOrientationLandscapeRight, UIImageOrientationDown},
        {UIDeviceOrientationPortraitUpsideDown, UIImageOrientationLeft},
    };
    for (const Step& step : steps) {
        UIDevice::currentDevice()->setOrientation(step.device);
        // Gives the timer time for at least two frames after the turn, so the picture checked was
        // sent with the device in its new position.
        RunLoop::main().runUntil(RunLoop::main().now() + 0.1);
        const auto& shown = picker->previewView()->image();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->imageOrientation(), UIImageOrientationUp) << step.device;
        picker->takePicture();
        RunLoop::main().drainBackgroundWork();
        ASSERT_FALSE(delegate->picked.empty());
        EXPECT_EQ(delegate->picked.back()->imageOrientation(), step.picture) << step.device;
    }
}

TEST_F(PickerTest, AFrameWithItsOwnOrientationKeepsIt) {
    camera->ownOrientation = UIImageOrientationLeftMirrored;
    showPicker(UIImagePickerControllerSourceTypeCamera);
    // Landscape left would give Up to a shot without an orientation of its own, so a picker that
    // ignored the frame's orientation could not pass by chance.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    picker->takePicture();
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(delegate->picked.size(), 1u);
    EXPECT_EQ(delegate->picked[0]->imageOrientation(), UIImageOrientationLeftMirrored);
}

// Covers both ways a capture can fail: an error in place of a frame, and a frame that holds no
// picture. Each must give one report with empty info and one line in the log.
TEST_F(PickerTest, AFailedShotIsReportedWithoutAPictureAndLoggedOnce) {
    showPicker(UIImagePickerControllerSourceTypeCamera);
    const CountingCamera::Failure failures[] = {CountingCamera::Failure::Error,
                                                CountingCamera::Failure::NoPicture};
    for (const auto failure : failures) {
        const std::size_t before = delegate->withoutPicture.size();
        camera->nextFailure = failure;
        ::testing::internal::CaptureStderr();
        picker->takePicture();
        EXPECT_EQ(delegate->withoutPicture.size(), before);  // reports come through the run loop
        RunLoop::main().drainBackgroundWork();
        // Reading the captured text also ends the capture. It happens before the first ASSERT that
        // can leave the test, so a failure there does not leave stderr redirected for later tests.
        const std::string logged = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(delegate->withoutPicture.size(), before + 1) << static_cast<int>(failure);
        EXPECT_TRUE(delegate->withoutPicture.back().empty());
        // Counting newlines counts log lines: a second message for the same shot would make this
        // 2.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        EXPECT_EQ(logged.rfind("snapora: camera: ", 0), 0u) << logged;
        // Only the error carries a text of its own to look for; a frame without a picture has
        // none.
        if (failure == CountingCamera::Failure::Error) {
            EXPECT_NE(logged.find("the sensor did not answer"), std::string::npos) << logged;
        }
    }
    EXPECT_TRUE(delegate->picked.empty());
    // The next shot works again and comes with its picture.
    picker->takePicture();
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(delegate->picked.size(), 1u);
    ASSERT_NE(delegate->picked[0], nullptr);
    EXPECT_EQ(delegate->picked[0]->CGImage()->width(), 8);
    // Tells TearDown to expect two reports without a picture, one for each entry in the table.
    expectedReportsWithoutPicture = std::size(failures);
}

// The shot is still pending when the last owners known to the test let go: the window through the
// removed view, and the fixture through reset. The picker can expire only if the pending capture
// does not keep it alive, and its late result must then reach nobody.
TEST_F(PickerTest, APickerGoneBeforeItsPictureArrivesReportsNothing) {
    showPicker(UIImagePickerControllerSourceTypeCamera);
    picker->takePicture();
    picker->view()->removeFromSuperview();
    std::weak_ptr<UIImagePickerController> weak = picker;
    picker.reset();
    RunLoop::main().drainBackgroundWork();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(delegate->picked.empty());
}

TEST_F(PickerTest, TheAlbumIsAGridFourAcrossOldestFirst) {
    // The files are added out of name order on purpose. IMG_0010 is copied first but must be
    // listed last, so an album sorted by the order of copying would fail.
    addPhoto("orientation-1.jpg", "IMG_0010.JPG");
    addPhoto("orientation-3.jpg", "IMG_0002.JPG");
    addPhoto("corrupt.jpg", "IMG_0003.JPG");
    addPhoto("orientation-6.jpg", "IMG_0004.JPG");
    addPhoto("orientation-8.jpg", "IMG_0005.JPG");
    addPhoto("photo-2048x1536.jpg", "IMG_0006.JPG");
    showPicker(UIImagePickerControllerSourceTypeSavedPhotosAlbum);

    EXPECT_FALSE(picker->navigationBar()->isHidden());
    ASSERT_EQ(picker->albumPhotos().size(), 6u);
    EXPECT_EQ(fs::path(picker->albumPhotos()[0]).filename(), "IMG_0002.JPG");
    EXPECT_EQ(fs::path(picker->albumPhotos()[5]).filename(), "IMG_0010.JPG");
    // Cell names count from 1 and the photo list from 0. Sorted, the corrupt IMG_0003 is second,
    // so photo:2 is the one cell that must show the placeholder.
    for (int i = 1; i <= 6; ++i) {
        auto cell = std::dynamic_pointer_cast<UIImageView>(named("photo:" + std::to_string(i)));
        ASSERT_NE(cell, nullptr) << i;
        // Every cell got its thumbnail, the unreadable photo the placeholder.
        ASSERT_NE(cell->image(), nullptr) << i;
        EXPECT_EQ(cell->image()->CGImage() == ThumbnailCache::placeholder(), i == 2) << i;
    }
    EXPECT_EQ(named("photo:7"), nullptr);
    auto first = named("photo:1");
    auto fifth = named("photo:5");
    auto fourth = named("photo:4");
    EXPECT_EQ(fifth->frame().origin.x, first->frame().origin.x);  // a new row
    EXPECT_GT(fifth->frame().origin.y, first->frame().origin.y);
    EXPECT_EQ(fourth->frame().origin.y, first->frame().origin.y);
    // With cells touching, the fourth would start exactly three widths to the right of the first;
    // the strict comparison also requires some space between them.
    EXPECT_GT(fourth->frame().origin.x, first->frame().origin.x + 3 * first->frame().size.width);
    auto grid = std::dynamic_pointer_cast<UIScrollView>(first->superview());
    ASSERT_NE(grid, nullptr);
    EXPECT_GE(grid->contentSize().height, CGRectGetMaxY(fifth->frame()));
}

TEST_F(PickerTest, ATapReportsTheWholePhotoWithItsOrientation) {
    addPhoto("orientation-6.jpg", "IMG_0001.JPG");
    addPhoto("corrupt.jpg", "IMG_0002.JPG");
    addPhoto("orientation-3.jpg", "IMG_0003.JPG");
    showPicker(UIImagePickerControllerSourceTypeSavedPhotosAlbum);

    // The third cell shows the orientation-3 file, whose picture is expected as Down. The corrupt
    // photo before it still takes up a cell, so it does not shift the numbering.
    auto cell = named("photo:3");
    ASSERT_NE(cell, nullptr);
    const CGRect frame = cell->convertRectToView(cell->bounds(), nullptr);
    const CGPoint centre = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    window->handleTouch(UITouchPhaseBegan, centre, RunLoop::main().now());
    window->handleTouch(UITouchPhaseEnded, centre, RunLoop::main().now());
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(delegate->picked.size(), 1u);
    EXPECT_EQ(delegate->picked[0]->imageOrientation(), UIImageOrientationDown);
    EXPECT_EQ(delegate->picked[0]->CGImage()->width(), 24);

    // Picks count from 0, unlike cell names: 0 is the photo in cell photo:1, the orientation-6
    // file, which gives the Right expected below. Index 99 lies beyond the three photos in the
    // album.
    picker->pickPhoto(0);
    picker->pickPhoto(1);  // unreadable: no report
    picker->pickPhoto(99);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(delegate->picked.size(), 2u);
    EXPECT_EQ(delegate->picked[1]->imageOrientation(), UIImageOrientationRight);
}

TEST_F(PickerTest, ASecondTapWhileAPhotoIsReadPicksNothingMore) {
    addPhoto("orientation-1.jpg", "IMG_0001.JPG");
    addPhoto("orientation-3.jpg", "IMG_0002.JPG");
    showPicker(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    // With no drain between these calls, the first read is still under way when the other two
    // arrive. The files have different orientations, so the single result, Up, also shows that the
    // first pick won and was not replaced by the last.
    picker->pickPhoto(0);
    picker->pickPhoto(0);
    picker->pickPhoto(1);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(delegate->picked.size(), 1u);
    EXPECT_EQ(delegate->picked[0]->imageOrientation(), UIImageOrientationUp);
    // Once that photo has arrived, the next tap picks again.
    picker->pickPhoto(1);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(delegate->picked.size(), 2u);
    EXPECT_EQ(delegate->picked[1]->imageOrientation(), UIImageOrientationDown);
}

TEST_F(PickerTest, DraggingOverCellsScrollsTheGridWithoutPicking) {
    // Forty photos at four across make ten rows, enough for the content to be taller than the
    // visible grid; without that there would be nothing to scroll.
    for (int i = 1; i <= 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        addPhoto("orientation-1.jpg", name);
    }
    showPicker(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    auto grid = std::dynamic_pointer_cast<UIScrollView>(named("photoGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_GT(grid->contentSize().height, grid->bounds().size.height);

    // The ninth photo begins the third row, so the touch starts on a cell that would be picked if
    // the finger did not move.
    auto cell = named("photo:9");
    const CGRect frame = cell->convertRectToView(cell->bounds(), nullptr);
    const CGPoint start = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    double t = RunLoop::main().now();
    window->handleTouch(UITouchPhaseBegan, start, t);
    // The finger climbs 30 points every 0.02 seconds, 120 in all, and lifts where the last move
    // ended. The times are advanced by hand because the run loop's clock stands still, and a drag
    // with all its events at one instant would have no speed.
    for (int step = 1; step <= 4; ++step)
        window->handleTouch(UITouchPhaseMoved, CGPointMake(start.x, start.y - 30 * step),
                            t += 0.02);
    window->handleTouch(UITouchPhaseEnded, CGPointMake(start.x, start.y - 120), t += 0.02);
    RunLoop::main().drainBackgroundWork();
    EXPECT_TRUE(delegate->picked.empty());
    EXPECT_GT(grid->contentOffset().y, 0);
}

TEST_F(PickerTest, CancelReportsToTheDelegate) {
    showPicker(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    auto item = picker->topViewController()->navigationItem()->rightBarButtonItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), "Cancel");
    item->sendAction();
    // No drain is needed here: unlike pictures, a cancel is reported within the call that sends
    // the action.
    ASSERT_EQ(delegate->cancelledBy.size(), 1u);
    EXPECT_EQ(delegate->cancelledBy[0], picker);

    // A delegate that answers only the selector hears it too.
    auto byName = SelectorDelegate::create();
    picker->setDelegate(byName);
    // The same button is used after the delegate was exchanged, so the picker must look up its
    // delegate when the action fires and not when the button was made.
    item->sendAction();
    EXPECT_EQ(byName->cancelledBy, picker);
}

TEST_F(PickerTest, TheAlbumListsPhotosSavedSinceItWasLastShown) {
    showPicker(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    EXPECT_TRUE(picker->albumPhotos().empty());
    // The photo is added while the picker is off screen, so putting the view back must make it
    // read the folder again; the empty list from the first showing would otherwise remain.
    picker->view()->removeFromSuperview();
    addPhoto("orientation-1.jpg", "IMG_0001.JPG");
    window->addSubview(picker->view());
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(picker->albumPhotos().size(), 1u);
    EXPECT_NE(named("photo:1"), nullptr);
}

// How a screen may treat the album picker's bar, and where the grid then lies in the
// picker's view.
TEST_F(PickerTest, TheGridFillsThePickerUnderAHiddenOrTranslucentBarWithItsFirstRowBelowIt) {
    // Nine photos fill two rows of four and leave photo:9 alone in the third, which makes it the
    // cell that decides the content height.
    for (int n = 1; n <= 9; ++n)
        addPhoto("orientation-1.jpg", "IMG_000" + std::to_string(n) + ".JPG");
    enum class Bar { Shown, Opaque, HiddenDirectly, HiddenByController, Translucent };
    struct Case {
        Bar bar;
        CGFloat gridTop;
    };
    const Case cases[] = {
        // The album's own bar is black and translucent: photos run under it.
        {Bar::Shown, 0},
        {Bar::Opaque, 44},
        // As the app's roll does: the bar itself hidden, its own translucent bar laid there.
        {Bar::HiddenDirectly, 0},
        {Bar::HiddenByController, 0},
        {Bar::Translucent, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bar));
        // Each case has a picker of its own, so a bar changed in one case cannot affect the next.
        // The fixture's picker is not shown in this test.
        auto albumPicker = UIImagePickerController::create();
        albumPicker->setSourceType(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
        auto pickerView = albumPicker->view();
        if (c.bar == Bar::Opaque) albumPicker->navigationBar()->setBarStyle(UIBarStyleDefault);
        if (c.bar == Bar::HiddenDirectly) albumPicker->navigationBar()->setHidden(true);
        if (c.bar == Bar::HiddenByController) albumPicker->setNavigationBarHidden(true);
        if (c.bar == Bar::Translucent) albumPicker->navigationBar()->setTranslucent(true);
        window->addSubview(pickerView);
        RunLoop::main().drainBackgroundWork();
        // Frames are read right after this, so any layout still pending must be done first.
        window->layoutIfNeeded();

        // Nothing behind the picker shows through.
        ASSERT_NE(pickerView->backgroundColor(), nullptr);
        EXPECT_EQ(pickerView->backgroundColor()->alpha(), 1);
        EXPECT_EQ(pickerView->backgroundColor()->red(), 0);

        auto first = pickerView->findDescendantNamed("photo:1");
        auto last = pickerView->findDescendantNamed("photo:9");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(last, nullptr);
        auto grid = std::dynamic_pointer_cast<UIScrollView>(first->superview());
        ASSERT_NE(grid, nullptr);
        // Measured in the picker's coordinates. Under the opaque bar the grid runs from 44 to 480;
        // in the other cases it covers the full height from 0 to 480.
        const CGRect gridFrame = grid->convertRectToView(grid->bounds(), pickerView.get());
        EXPECT_EQ(gridFrame.origin.y, c.gridTop);
        EXPECT_EQ(CGRectGetMaxY(gridFrame), 480);
        EXPECT_EQ(gridFrame.size.width, 320);
        ASSERT_NE(grid->backgroundColor(), nullptr);
        EXPECT_EQ(grid->backgroundColor()->alpha(), 1);
        // The first row starts just below the 44-point bar, whichever bar it is.
        const CGRect firstFrame = first->convertRectToView(first->bounds(), pickerView.get());
        // Together with the next check this allows a start from 44 up to but not including 48:
        // clear of the bar, with a gap of less than 4 points.
        EXPECT_GE(firstFrame.origin.y, 44);
        EXPECT_LT(firstFrame.origin.y, 44 + 4);
        // The content holds the last row and the room above the first.
        EXPECT_GE(grid->contentSize().height, CGRectGetMaxY(last->frame()));
        EXPECT_LT(grid->contentSize().height, CGRectGetMaxY(last->frame()) + 4);

        pickerView->removeFromSuperview();
    }
}

// As the app opens its roll: over a bright camera screen, the album picker with its own bar
// hidden and a translucent black bar laid in its place. Nothing of the camera may show.
TEST_F(PickerTest, TheCameraScreenDoesNotShowThroughABarLaidOverTheAlbum) {
    addPhoto("orientation-1.jpg", "IMG_0001.JPG");
    auto cameraScreen = UIView::create(CGRectMake(0, 0, 320, 480));
    cameraScreen->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
    // Added before the picker's view, so it lies behind it, and any gap in the picker would show
    // red.
    window->addSubview(cameraScreen);

    auto albumPicker = UIImagePickerController::create();
    albumPicker->setSourceType(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    auto pickerView = albumPicker->view();
    albumPicker->navigationBar()->setHidden(true);
    auto titleBar = UINavigationBar::create();
    titleBar->setBarStyle(UIBarStyleBlack);
    titleBar->setTranslucent(true);
    titleBar->setFrame(CGRectMake(0, 0, 320, 44));
    pickerView->addSubview(titleBar);
    window->addSubview(pickerView);
    RunLoop::main().drainBackgroundWork();

    platform::Renderer renderer;
    // The points below are used directly as pixel positions, so the screen is drawn with one pixel
    // to a point.
    cairo_surface_t* screen = renderer.renderScreen(window, RunLoop::main().now(), 1);
    ASSERT_NE(screen, nullptr);
    // Cairo may still hold back drawing; flushing is required before the pixels are read directly
    // from memory.
    cairo_surface_flush(screen);
    const unsigned char* pixels = cairo_image_surface_get_data(screen);
    // Rows can be longer in memory than their visible pixels, so a row is found by the stride and
    // not by width times 4.
    const int stride = cairo_image_surface_get_stride(screen);
    // Points under the title bar, beside the first row and below the last one.
    const CGPoint points[] = {{4, 4}, {300, 40}, {160, 43}, {318, 60}, {160, 300}, {10, 470}};
    for (const auto& p : points) {
        const unsigned char* px = pixels + int(p.y) * stride + int(p.x) * 4;  // B G R A
        // The camera screen has a red of 255. Even half covered by black it would leave about 128,
        // far above the limit of 24, so a see-through bar over an uncovered background is caught.
        EXPECT_LT(px[2], 24) << "red shows through at " << p.x << ", " << p.y;
    }
}
