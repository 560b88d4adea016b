#include <gtest/gtest.h>

#include <fstream>

#include "app/UIImage-Scale.h"
#include "app/VXSlideshowViewController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationItem.h"
#include "tests/app/CameraTestSupport.h"

using namespace camera_test;

namespace {

class CameraRoll : public CameraScreen {
protected:
    void SetUp() override {
        CameraScreen::SetUp();
        // One photo in the album already: 64 x 48, as another program might have left it.
        std::filesystem::create_directories(albumDirectory);
        auto photo = UIImage::imageWithCGImage(greyPicture(64, 48, 90));
        auto jpeg = UIImageJPEGRepresentation(photo.get(), 0.9f);
        ASSERT_TRUE(jpeg);
        std::ofstream(albumDirectory + "/IMG_0001.JPG", std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
        launch();
    }

    std::shared_ptr<UIImagePickerController> open() {
        platform::AnimationLog::shared().clear();
        opened = now();
        tap(camera->rollButton());
        return camera->rollPicker();
    }

    double opened = 0;
};

TEST_F(CameraRoll, OpensFromBelowUnderItsOwnTitleBar) {
    auto picker = open();
    ASSERT_TRUE(picker);
    EXPECT_EQ(hooks->count("hideAds"), 1);
    EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    EXPECT_EQ(picker->delegate(), camera);

    // Slid up from (160, 720) to (160, 240) over 0.3 s, above the camera.
    auto pickerView = picker->view();
    EXPECT_EQ(pickerView->superview(), window);
    EXPECT_EQ(window->subviews().back(), pickerView);
    EXPECT_EQ(camera->view()->superview(), window);
    EXPECT_EQ(pickerView->center().x, 160);
    EXPECT_EQ(pickerView->center().y, 240);
    auto slides = platform::AnimationLog::shared().recordsFor(pickerView.get(),
                                                              platform::AnimatedProperty::Center);
    ASSERT_EQ(slides.size(), 1u);
    EXPECT_EQ(std::get<CGPoint>(slides[0].from).y, 720);
    EXPECT_EQ(std::get<CGPoint>(slides[0].from).x, 160);
    EXPECT_EQ(std::get<CGPoint>(slides[0].to).y, 240);
    EXPECT_DOUBLE_EQ(slides[0].duration, 0.3);
    EXPECT_DOUBLE_EQ(slides[0].start, opened);

    // The picker's own bar is hidden; the title bar of the system's own stands in for it.
    EXPECT_TRUE(picker->navigationBar()->isHidden());
    EXPECT_EQ(picker->title(), "Snapora");
    auto bar = camera->rootNavBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->superview(), pickerView);
    EXPECT_EQ(pickerView->subviews().back(), bar) << "above the picker's contents";
    EXPECT_FALSE(bar->isHidden());
    const CGRect frame = bar->frame();
    EXPECT_EQ(frame.origin.x, 0);
    EXPECT_EQ(frame.origin.y, 0);
    EXPECT_EQ(frame.size.width, 320);
    EXPECT_EQ(frame.size.height, 44);
    EXPECT_EQ(bar->barStyle(), UIBarStyleBlack);
    EXPECT_TRUE(bar->isTranslucent());
    ASSERT_EQ(bar->items().size(), 1u);
    auto item = bar->topItem();
    EXPECT_EQ(item->title(), "Snapora");
    auto cameraItem = item->rightBarButtonItem();
    ASSERT_TRUE(cameraItem);
    EXPECT_EQ(cameraItem->systemItem(), UIBarButtonSystemItemCamera);
    EXPECT_EQ(cameraItem->target(), camera);
    EXPECT_EQ(cameraItem->action(), "imagePickerControllerDidCancel:");
    // A second opening while open changes nothing.
    camera->roll();
    EXPECT_EQ(camera->rollPicker(), picker);
    EXPECT_EQ(camera->rootNavBar(), bar);
    EXPECT_EQ(hooks->count("hideAds"), 1);
    // The item went on without animation: nothing of the bar moves.
    for (auto& record : platform::AnimationLog::shared().records()) {
        auto view = record.view.lock();
        EXPECT_FALSE(view && view->isDescendantOfView(bar.get()));
    }
}

TEST_F(CameraRoll, APickedPhotoOpensReducedInTheViewer) {
    auto picker = open();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->albumPhotos().size(), 1u);
    platform::AnimationLog::shared().clear();
    picker->pickPhoto(0);
    settle();

    auto viewer = std::dynamic_pointer_cast<VXSlideshowViewController>(picker->topViewController());
    ASSERT_TRUE(viewer) << "the viewer is pushed onto the roll picker";
    EXPECT_EQ(picker->viewControllers().size(), 2u);
    ASSERT_TRUE(viewer->imageView());
    auto shown = viewer->imageView()->image();
    ASSERT_TRUE(shown);
    // 64 x 48 divided by √2 per side, to whole pixels: 45 x 34.
    const CGSize reduced = unsupersizedSize(CGSize{64, 48});
    EXPECT_EQ(shown->CGImage()->width(), static_cast<int>(std::lround(reduced.width)));
    EXPECT_EQ(shown->CGImage()->height(), static_cast<int>(std::lround(reduced.height)));
    // Pushed with animation: the viewer slid in.
    EXPECT_FALSE(platform::AnimationLog::shared()
                     .recordsFor(viewer->view().get(), platform::AnimatedProperty::Center)
                     .empty());
    // The picker's own bar carries the viewer's items; the title bar steps aside.
    EXPECT_FALSE(picker->navigationBar()->isHidden());
    EXPECT_TRUE(camera->rootNavBar()->isHidden());

    // The viewer asks for the title bar back when it leaves; a second ask changes nothing.
    EXPECT_TRUE(camera->performSelector("bringNavBarToFront"));
    EXPECT_FALSE(camera->rootNavBar()->isHidden());
    camera->bringNavBarToFront();
    EXPECT_FALSE(camera->rootNavBar()->isHidden());
    EXPECT_EQ(camera->rootNavBar()->superview(), picker->view());
}

TEST_F(CameraRoll, ClosingSlidesDownAndRemovesTheBrowserHalfASecondLater) {
    std::weak_ptr<UIImagePickerController> picker = open();
    std::weak_ptr<UINavigationBar> bar = camera->rootNavBar();
    ASSERT_FALSE(picker.expired());
    std::weak_ptr<UIView> pickerView = picker.lock()->view();
    advance(0.3);

    platform::AnimationLog::shared().clear();
    const double closed = now();
    tap(camera->rootNavBar()->rightButton());
    EXPECT_EQ(hooks->count("showAds"), 1) << "at once, not after the removal";
    EXPECT_FALSE(camera->rollPicker());
    EXPECT_FALSE(camera->rootNavBar());
    auto view = pickerView.lock();
    ASSERT_TRUE(view);
    auto slides =
        platform::AnimationLog::shared().recordsFor(view.get(), platform::AnimatedProperty::Center);
    ASSERT_EQ(slides.size(), 1u);
    EXPECT_EQ(std::get<CGPoint>(slides[0].to).y, 720);
    EXPECT_EQ(std::get<CGPoint>(slides[0].to).x, 160);
    EXPECT_DOUBLE_EQ(slides[0].duration, 0.3);
    EXPECT_DOUBLE_EQ(slides[0].start, closed);
    view.reset();

    loop().runUntil(closed + 0.49);
    EXPECT_TRUE(pickerView.lock() && pickerView.lock()->superview() == window);
    loop().runUntil(closed + 0.5);
    EXPECT_TRUE(pickerView.expired() || !pickerView.lock()->superview());
    // Nothing keeps the browser once its view has gone.
    EXPECT_TRUE(pickerView.expired());
    EXPECT_TRUE(picker.expired());
    EXPECT_TRUE(bar.expired());
    EXPECT_EQ(window->subviews().back(), camera->view());

    // A late close (the viewer's camera button after the title bar's) finds nothing open.
    camera->imagePickerControllerDidCancel(nullptr);
    EXPECT_EQ(hooks->count("showAds"), 1);
}

TEST_F(CameraRoll, TheViewersCloseAndThePickersCancelCloseTheBrowserToo) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        auto picker = open();
        ASSERT_TRUE(picker);
        if (way == 0) {
            picker->pickPhoto(0);
            settle();
            // The viewer finds the camera through the stack and sends the close by name.
            auto viewer = picker->topViewController();
            ASSERT_TRUE(viewer);
            auto delegate = viewer->navigationController()->delegate();
            ASSERT_EQ(delegate, camera);
            EXPECT_TRUE(
                delegate->performSelector("imagePickerControllerDidCancel:", Value{Id(picker)}));
        } else {
            // The album's own Cancel button reports a cancel.
            camera->imagePickerControllerDidCancel(picker);
        }
        EXPECT_FALSE(camera->rollPicker());
        std::weak_ptr<UIImagePickerController> gone = picker;
        picker.reset();
        advance(0.5);
        EXPECT_TRUE(gone.expired());
    }
    EXPECT_EQ(hooks->count("hideAds"), 2);
    EXPECT_EQ(hooks->count("showAds"), 2);
}

}  // namespace

namespace {

TEST_F(CameraRoll, OnlyTheOpenBrowserShowsAPickedPhoto) {
    // A photo chosen just before the browser closed is still being read when the next one
    // opens; its report must not take the new browser's title bar away.
    auto first = open();
    ASSERT_TRUE(first);
    first->pickPhoto(0);
    tap(camera->rootNavBar()->rightButton());
    advance(0.5);
    auto second = open();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    const NSDictionary info{
        {UIImagePickerControllerOriginalImage, UIImage::imageWithCGImage(greyPicture(64, 48))}};
    // The late report, and one from an album picker the camera never opened.
    auto stranger = UIImagePickerController::create();
    stranger->setSourceType(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    for (const auto& reporter : {first, stranger}) {
        const auto stack = reporter->viewControllers();
        camera->imagePickerController(reporter, info);
        settle();
        EXPECT_EQ(reporter->viewControllers().size(), stack.size()) << "nothing pushed";
    }
    EXPECT_FALSE(camera->rootNavBar()->isHidden());
    EXPECT_TRUE(second->navigationBar()->isHidden());
    EXPECT_EQ(second->viewControllers().size(), 1u);
    // The open browser still shows what is picked in it.
    second->pickPhoto(0);
    settle();
    EXPECT_EQ(second->viewControllers().size(), 2u);
    EXPECT_TRUE(camera->rootNavBar()->isHidden());
}

}  // namespace
