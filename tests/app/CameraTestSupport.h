#pragma once

// The camera screen as the application builds it, for in-process tests on the manual clock:
// the real main layout loaded with the real classes, a still camera that delivers a small
// picture of a chosen orientation, a private album folder and preferences file, and an
// application delegate that records the ad hooks.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "app/ExplodingViewController.h"
#include "app/VXImagePickerController.h"
#include "app/VexiloAppDelegate.h"
#include "platform/core/NSNotificationCenter.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Timer.h"
#include "platform/core/UIDevice.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/FrameSink.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/ui/Animation.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/layout/Layout.h"
#include "tests/support/Near.h"
#include "tests/support/TemporaryFolder.h"

namespace camera_test {

// A picture of one grey level, w x h pixels.
inline CGImageRef greyPicture(int w, int h, std::uint8_t level = 128) {
    auto made = CGImage::allocate(w, h, CGPixelFormat::BGRX);
    VERIFY(made.image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x) made.pixels[y * made.image->bytesPerRow() + x] = level;
    return made.image;
}

// Delivers the same small picture at every shutter, with the orientation it is told; sends it
// as its frame 24 times a second while started, as a camera that draws its own pictures does
// (the same picture again is no new one to the viewfinder).
class StillCamera final : public platform::CameraDevice {
public:
    StillCamera(int w, int h) : m_picture(greyPicture(w, h)) {}

    void setOrientation(UIImageOrientation orientation) { m_orientation = orientation; }

    std::string name() const override { return "still"; }
    platform::PixelSize fullSize() const override {
        return {m_picture->width(), m_picture->height()};
    }
    platform::CameraOffer offer() const override {
        return {platform::CameraPixelFormat::BGRx, fullSize(), 0};
    }
    platform::ErrorOr<void> start() override {
        m_running = true;
        send();
        m_frames.startRepeating(1.0 / 24, [this] { send(); });
        return {};
    }
    void stop() override {
        m_running = false;
        m_frames.stop();
    }
    bool isRunning() const override { return m_running; }
    bool followsDeviceOrientation() const override { return false; }
    std::vector<platform::PictureControl> pictureControls() const override { return controls; }
    void capture(CaptureCallback callback) override {
        ++captures;
        if (holdCaptures)
            held.push_back(std::move(callback));
        else
            callback(platform::CameraFrame{m_picture, m_orientation});
    }

    int captures = 0;
    // The picture controls it says it has (it changes none of them).
    std::vector<platform::PictureControl> controls;
    // Times it sent its picture.
    int previews = 0;
    // When set, shots are counted but their pictures never arrive.
    bool holdCaptures = false;
    std::vector<CaptureCallback> held;

private:
    void send() {
        ++previews;
        deliver(platform::frameOfPicture(m_picture, 0, std::nullopt));
    }

    CGImageRef m_picture;
    UIImageOrientation m_orientation = UIImageOrientationRight;
    bool m_running = false;
    platform::Timer m_frames;
};

// Records the hooks in order, with what the test wants to know at each moment.
class RecordingAppDelegate final : public VexiloAppDelegate {
public:
    static std::shared_ptr<RecordingAppDelegate> create() {
        return std::shared_ptr<RecordingAppDelegate>(new RecordingAppDelegate());
    }
    void prepareForAd() override { record("prepareForAd"); }
    void hideAds() override { record("hideAds"); }
    void showAds() override { record("showAds"); }

    int count(const std::string& hook) const {
        int n = 0;
        for (auto& e : events)
            if (e == hook) ++n;
        return n;
    }

    std::vector<std::string> events;
    std::function<void(const std::string&)> onHook;

private:
    void record(const std::string& hook) {
        events.push_back(hook);
        if (onHook) onHook(hook);
    }
};

struct TempDir : test_support::TemporaryFolder {
    TempDir() : TemporaryFolder("snapora-cam") {}
};

using test_support::near;
inline bool sameTransform(CGAffineTransform t, CGAffineTransform u) {
    return near(t.a, u.a) && near(t.b, u.b) && near(t.c, u.c) && near(t.d, u.d) &&
           near(t.tx, u.tx) && near(t.ty, u.ty);
}

class CameraScreen : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        platform::AnimationLog::shared().clear();
        UIApplication::sharedApplication()->reset();
        UIDevice::currentDevice()->reset();
        NSUserDefaults::setStandardPath(m_dir.path() + "/preferences.json");
        albumDirectory = m_dir.path() + "/album";
        platform::MediaConfiguration::setAlbumDirectory(albumDirectory);
        // Not the desktop's own thumbnail cache.
        platform::MediaConfiguration::setThumbnailDirectory(m_dir.path() + "/thumbnails");
        stillCamera = std::make_shared<StillCamera>(40, 30);
        platform::MediaConfiguration::setCamera(stillCamera);
        registerAppClasses();
        useAppResources();
    }

    void TearDown() override {
        settle();
        if (window) {
            auto subviews = window->subviews();
            for (auto& view : subviews) view->removeFromSuperview();
        }
        RunLoop::main().reset();
        UIApplication::sharedApplication()->reset();
        UIDevice::currentDevice()->reset();
        NSUserDefaults::setStandardPath({});
        platform::MediaConfiguration::setCamera(nullptr);
    }

    // Loads the main layout and launches with a recording delegate in the layout's delegate's
    // place.
    void launch() {
        auto loaded = platform::Layout::load("MainWindow");
        ASSERT_FALSE(loaded.isError()) << loaded.error().message();
        layout.emplace(loaded.releaseValue());
        auto fromLayout = std::dynamic_pointer_cast<VexiloAppDelegate>(
            layout->applicationDelegate() ? layout->applicationDelegate()
                                          : UIApplication::sharedApplication()->delegate());
        ASSERT_TRUE(fromLayout) << "the main layout makes no VexiloAppDelegate";
        ASSERT_TRUE(fromLayout->window());
        ASSERT_TRUE(fromLayout->camera());
        hooks = RecordingAppDelegate::create();
        hooks->setWindow(fromLayout->window());
        hooks->setCamera(fromLayout->camera());
        UIApplication::sharedApplication()->setDelegate(hooks);
        window = hooks->window();
        camera = hooks->camera();
        hooks->applicationDidFinishLaunching(UIApplication::sharedApplication());
        settle();
    }

    RunLoop& loop() { return RunLoop::main(); }
    double now() { return loop().now(); }
    // Finishes the work services started and runs what is due now.
    void settle() {
        loop().drainBackgroundWork();
        loop().runDue();
        loop().drainBackgroundWork();
        loop().runDue();
    }
    // Runs the posted work as it arrives (the clock stands still) until done() holds.
    template <class F>
    bool waitFor(F done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            loop().waitForPost(0.005);
            loop().runDue();
        }
        return done();
    }
    // One batch of posted work at a time: with a small picture the album can report the save
    // while the batch that presents the saving screen still runs, and a whole runDue() would
    // then take the screen away again before anyone looked at it.
    bool waitForSavingScreen() {
        for (int i = 0; i < 4000 && !camera->modalViewController(); ++i) {
            loop().waitForPost(0.005);
            if (loop().runPosted() == 0) loop().runDue();
        }
        return camera->modalViewController() != nullptr;
    }
    void advance(double seconds) {
        settle();
        loop().runUntil(now() + seconds);
        settle();
    }

    // A finger down and up at a window point, as a host delivers it.
    void tapAt(CGPoint point) {
        window->handleTouch(UITouchPhaseBegan, point, now());
        window->handleTouch(UITouchPhaseEnded, point, now());
    }
    void tap(const std::shared_ptr<UIView>& view) {
        ASSERT_TRUE(view);
        const CGRect b = view->bounds();
        tapAt(view->convertPointToView(
            CGPoint{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, nullptr));
    }

    std::vector<std::string> albumPhotos() const {
        return platform::PhotoAlbum(albumDirectory).photos();
    }

    static void useAppResources() {
#ifdef SNAPORA_BINARY_DIR
        const std::string generated = SNAPORA_BINARY_DIR "/resources/images";
        if (std::filesystem::exists(generated)) UIImage::setResourcesDirectory(generated);
#endif
    }

    std::string albumDirectory;
    std::shared_ptr<StillCamera> stillCamera;
    std::optional<platform::Layout> layout;
    std::shared_ptr<RecordingAppDelegate> hooks;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<VXImagePickerController> camera;

private:
    TempDir m_dir;
};

}  // namespace camera_test
