// The viewer inside the real roll browser of the camera screen: opened by a pick, left by
// the back control or by its camera button.

#include <gtest/gtest.h>

#include "CameraTestSupport.h"
#include "app/VXSlideshowViewController.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UINavigationBar.h"

using namespace camera_test;

namespace {

// The tests keep the browser by a strong pointer but the viewer only by a weak one, so that
// viewer.expired() tells whether the navigation stack has really let it go.
class ViewerInBrowser : public CameraScreen {
protected:
    // Two shots saved, the roll open, the second photo picked.
    void openSecondPhoto() {
        launch();
        for (int shot = 0; shot < 2; ++shot) {
            camera->expose();
            advance(1.0);
        }
        // Both shots must have reached the album before the roll opens, because a photo view named
        // photo:2 is tapped below.
        ASSERT_EQ(albumPhotos().size(), 2u);
        camera->roll();
        advance(1.0);
        rollPicker = findRollPicker();
        ASSERT_TRUE(rollPicker);
        tapNamed("photo:2");
        advance(1.0);
        // The album and the viewer above it make two controllers; a count of one means the viewer
        // has been popped.
        ASSERT_EQ(rollPicker->viewControllers().size(), 2u);
        viewer =
            std::dynamic_pointer_cast<VXSlideshowViewController>(rollPicker->topViewController());
        ASSERT_TRUE(viewer.lock());
    }

    // The camera is an image picker in the same window too, so the cast alone could return it; the
    // comparison with camera rules it out. Gives null when no other picker is on screen.
    std::shared_ptr<UIImagePickerController> findRollPicker() const {
        for (auto& view : window->subviews())
            if (auto picker =
                    std::dynamic_pointer_cast<UIImagePickerController>(view->viewController());
                picker && picker != camera)
                return picker;
        return nullptr;
    }

    // Depth-first search from front to back: later subviews lie over earlier ones, so they are
    // tried first, and children are tried before their parent. A hidden or almost transparent view
    // (alpha 0.01 or less) is skipped with everything below it, so a name that occurs twice yields
    // the one the user can see.
    std::shared_ptr<UIView> topMostNamed(const std::shared_ptr<UIView>& root,
                                         std::string_view name) const {
        if (root->isHidden() || root->alpha() <= 0.01f) return nullptr;
        const auto& subviews = root->subviews();
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
            if (auto found = topMostNamed(*it, name)) return found;
        return root->name() == name ? root : nullptr;
    }
    void tapNamed(std::string_view name) {
        auto view = topMostNamed(window, name);
        ASSERT_TRUE(view) << "no visible view named " << name;
        tap(view);
        settle();
    }

    std::shared_ptr<UIImagePickerController> rollPicker;
    std::weak_ptr<VXSlideshowViewController> viewer;
};

}  // namespace

TEST_F(ViewerInBrowser, ShowsThePickedPhotoReducedUnderThePickersBar) {
    openSecondPhoto();
    auto shown = viewer.lock();
    ASSERT_TRUE(shown->imageView()->image());
    // The still camera's 40 x 30 picture, taken upright (turned right), enlarged for the
    // album and reduced again for viewing.
    EXPECT_EQ(shown->imageView()->image()->size(), CGSizeMake(30, 40));
    EXPECT_FALSE(rollPicker->navigationBar()->isHidden());
    // The browser has two bars that trade places: the picker's own shows with the viewer, and
    // rootNavBar shows with the album.
    auto titleBar = rollPicker->view()->findDescendantNamed("rootNavBar");
    ASSERT_TRUE(titleBar);
    EXPECT_TRUE(titleBar->isHidden());
    EXPECT_TRUE(UIDevice::currentDevice()->isGeneratingDeviceOrientationNotifications());
}

TEST_F(ViewerInBrowser, LeavingByTheBackControlKeepsTheBrowserOpenWithItsTitleBar) {
    openSecondPhoto();
    // Counted beforehand because launching and opening the roll may have called the hook already;
    // only the difference is judged.
    const int showAdsBefore = hooks->count("showAds");
    tapNamed("back");
    advance(1.0);
    EXPECT_TRUE(viewer.expired());
    EXPECT_EQ(rollPicker->viewControllers().size(), 1u);
    EXPECT_EQ(rollPicker->view()->superview(), window) << "the browser stays on screen";
    EXPECT_EQ(rollPicker->view()->center(), VXImagePickerController::kRollShownCenter);
    EXPECT_TRUE(rollPicker->navigationBar()->isHidden());
    auto titleBar = rollPicker->view()->findDescendantNamed("rootNavBar");
    ASSERT_TRUE(titleBar);
    EXPECT_FALSE(titleBar->isHidden());
    EXPECT_EQ(hooks->count("showAds"), showAdsBefore);

    // The album is usable again: another pick opens another viewer.
    rollPicker->pickPhoto(0);
    advance(1.0);
    EXPECT_EQ(rollPicker->viewControllers().size(), 2u);
}

TEST_F(ViewerInBrowser, TheViewersCameraButtonClosesTheBrowser) {
    openSecondPhoto();
    const int showAdsBefore = hooks->count("showAds");
    tapNamed("camera");
    EXPECT_EQ(hooks->count("showAds"), showAdsBefore + 1);
    EXPECT_TRUE(viewer.expired());
    // Read before time moves on: the centre holds its final value once the tap is handled, while
    // the view's removal is checked a second later.
    EXPECT_EQ(rollPicker->view()->center(), VXImagePickerController::kRollHiddenCenter);
    advance(1.0);
    EXPECT_FALSE(rollPicker->view()->superview()) << "the browser is taken away";
    EXPECT_EQ(camera->view()->superview(), window);
}
