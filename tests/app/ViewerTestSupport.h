#pragma once

// The photo viewer as the roll browser shows it, for in-process tests on the manual clock:
// a visible window holding an album picker (over an empty private album) whose delegate
// records what the viewer sends it, with the viewer pushed on top and a photo set.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "app/VXSlideshowViewController.h"
#include "platform/core/NSNotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/services/MailService.h"
#include "platform/services/UIPasteboard.h"
#include "platform/ui/Animation.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/Near.h"
#include "tests/support/TemporaryFolder.h"

namespace viewer_test {

// A w x h picture whose left half is dark and right half light, so a turn is visible.
inline std::shared_ptr<UIImage> photo(int w, int h) {
    auto made = CGImage::allocate(w, h, CGPixelFormat::BGRX);
    VERIFY(made.image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                made.pixels[y * made.image->bytesPerRow() + x * 4 + c] = x < w / 2 ? 40 : 220;
    return UIImage::imageWithCGImage(made.image);
}

// The roll picker's delegate, standing in for the camera controller: records the cancel
// reports it hears and the title-bar requests it is sent by name.
class RecordingRollDelegate final : public Object, public UIImagePickerControllerDelegate {
public:
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<RecordingRollDelegate, Object>("RecordingRollDelegate")
                .selector("bringNavBarToFront", &RecordingRollDelegate::bringNavBarToFront)
                .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    static std::shared_ptr<RecordingRollDelegate> create() {
        return std::shared_ptr<RecordingRollDelegate>(new RecordingRollDelegate());
    }

    void imagePickerController(std::shared_ptr<UIImagePickerController>,
                               const NSDictionary&) override {}
    void imagePickerControllerDidCancel(std::shared_ptr<UIImagePickerController> picker) override {
        events.push_back("cancel");
        cancelledPickers.push_back(picker);
    }
    void bringNavBarToFront() { events.push_back("bringNavBarToFront"); }

    std::vector<std::string> events;
    std::vector<std::shared_ptr<UIImagePickerController>> cancelledPickers;

private:
    RecordingRollDelegate() = default;
};

struct TempDir : test_support::TemporaryFolder {
    TempDir() : TemporaryFolder("snapora-viewer") {}
};

using test_support::near;

class ViewerScreen : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        platform::AnimationLog::shared().clear();
        UIApplication::sharedApplication()->reset();
        UIDevice::currentDevice()->reset();
        platform::MailService::shared().reset();
        platform::MailService::shared().setOutboxFolder(m_dir.path() + "/outbox");
        UIPasteboard::generalPasteboard()->reset();
        UIPasteboard::generalPasteboard()->setDesktopClipboardEnabled(false);
        std::filesystem::create_directories(m_dir.path() + "/album");
        platform::MediaConfiguration::setAlbumDirectory(m_dir.path() + "/album");
        platform::MediaConfiguration::setThumbnailDirectory(m_dir.path() + "/thumbnails");
        registerAppClasses();

        window = UIWindow::create();
        window->makeKeyAndVisible();
        rollDelegate = RecordingRollDelegate::create();
        picker = UIImagePickerController::create();
        picker->setSourceType(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
        picker->setDelegate(rollDelegate);
        window->addSubview(picker->view());
        settle();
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
        UIPasteboard::generalPasteboard()->reset();
        platform::MailService::shared().reset();
    }

    // What the roll browser does: its picker's own bar hidden while the album shows; on a
    // pick, push the viewer, set the photo, show the picker's bar.
    void showViewer(std::shared_ptr<UIImage> image) {
        picker->navigationBar()->setHidden(true);
        auto made = VXSlideshowViewController::create();
        viewer = made;
        picker->pushViewController(made, true);
        ASSERT_TRUE(made->imageView()) << "the viewer's layout connects no image view";
        made->imageView()->setImage(std::move(image));
        picker->navigationBar()->setHidden(false);
        advance(1.0);
    }

    std::shared_ptr<VXSlideshowViewController> shown() const {
        auto v = viewer.lock();
        VERIFY(v);
        return v;
    }

    RunLoop& loop() { return RunLoop::main(); }
    double now() { return loop().now(); }
    void settle() {
        loop().drainBackgroundWork();
        loop().runDue();
        loop().drainBackgroundWork();
        loop().runDue();
    }
    void advance(double seconds) {
        settle();
        loop().runUntil(now() + seconds);
        settle();
    }

    static CGPoint middleOf(const std::shared_ptr<UIView>& view) {
        const CGRect b = view->bounds();
        return view->convertPointToView(
            CGPoint{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, nullptr);
    }
    void tapAt(CGPoint point) {
        window->handleTouch(UITouchPhaseBegan, point, now());
        window->handleTouch(UITouchPhaseEnded, point, now());
    }
    // A tap on the top-most visible view of that name, as a script's `tap @NAME`.
    void tapNamed(std::string_view name) {
        auto view = topMostNamed(window, name);
        ASSERT_TRUE(view) << "no visible view named " << name;
        tapAt(middleOf(view));
        settle();
    }
    static std::shared_ptr<UIView> topMostNamed(const std::shared_ptr<UIView>& root,
                                                std::string_view name) {
        if (root->isHidden() || root->alpha() <= 0.01f) return nullptr;
        const auto& subviews = root->subviews();
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
            if (auto found = topMostNamed(*it, name)) return found;
        return root->name() == name ? root : nullptr;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<RecordingRollDelegate> rollDelegate;
    std::shared_ptr<UIImagePickerController> picker;
    std::weak_ptr<VXSlideshowViewController> viewer;

    const std::string& directory() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

}  // namespace viewer_test
