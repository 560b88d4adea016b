/*
 * Checks zooming, panning, action sheets and bar buttons through one helper controller, which
 * serves as scroll view delegate, sheet delegate and bar item target. The zoom tests set the scale
 * directly or pinch through the window, then compare the zoomed view's transform and frame with
 * the scroll view's content size and offset. The sheet and bar tests find buttons by name, tap
 * them in window coordinates and read what the controller recorded. A zoom needs both a view from
 * the delegate and limits that leave room for it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "UITestSupport.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"

namespace {

// Plays every delegate and target role in these tests and keeps what it was told in public fields,
// which the tests read or set directly.
class Viewer : public UIViewController, public UIScrollViewDelegate, public UIActionSheetDelegate {
public:
    static const ClassInfo& classInfo() {
        // Bar items name their action as a string, so camera has to be registered here under the
        // same name they pass.
        static const ClassInfo info = ClassBuilder<Viewer, UIViewController>("TestViewer")
                                          .selector("camera", &Viewer::camera)
                                          .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    static std::shared_ptr<Viewer> create() { return std::shared_ptr<Viewer>(new Viewer); }

    // Returns null until a test sets the field, and a pinch is then refused.
    std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView*) override { return zoomed; }
    void actionSheet(std::shared_ptr<UIActionSheet> sheet, NSInteger index) override {
        clicked.push_back(index);
        // Read during the callback itself, to show that the sheet is already off the screen when
        // its delegate hears of the tap.
        sheetVisibleWhenTold = sheet->isVisible();
    }
    void camera() { ++cameraTaps; }

    std::shared_ptr<UIView> zoomed;
    std::vector<NSInteger> clicked;
    // Starts true, so the first false can only have come from a callback.
    bool sheetVisibleWhenTold = true;
    int cameraTaps = 0;
};

class ScrollAndSheetTest : public UITest {};

TEST_F(ScrollAndSheetTest, ZoomScalesTheZoomViewWithinTheLimits) {
    auto viewer = Viewer::create();
    auto scroll = UIScrollView::create(CGRectMake(0, 0, 320, 480));
    auto image = UIImageView::create(CGRectMake(0, 0, 320, 480));
    scroll->addSubview(image);
    scroll->setDelegate(viewer);
    viewer->zoomed = image;
    scroll->setContentSize(CGSizeMake(320, 480));

    // Limits of 1 to 1 (the default) do not zoom.
    scroll->setZoomScale(3);
    EXPECT_EQ(scroll->zoomScale(), 1.0f);

    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(8);
    struct Case {
        float requested, expected;
    };
    // Requests outside 1 to 8 are held at the nearer limit: 20 gives 8 and 0.5 gives 1. The last
    // case leaves the scale at 3, which the animation below starts from.
    for (auto c : {Case{2, 2}, Case{20, 8}, Case{0.5f, 1}, Case{3, 3}}) {
        SCOPED_TRACE(c.requested);
        scroll->setZoomScale(c.requested);
        EXPECT_EQ(scroll->zoomScale(), c.expected);
        EXPECT_EQ(image->transform(), CGAffineTransformMakeScale(c.expected, c.expected));
        // A scale about the view's centre alone would put the frame's origin at -160, -240 at zoom
        // 2. The scroll view has to shift the view so that its content still starts at 0, 0.
        EXPECT_EQ(image->frame(), CGRectMake(0, 0, 320 * c.expected, 480 * c.expected));
        EXPECT_EQ(scroll->contentSize(), CGSizeMake(320 * c.expected, 480 * c.expected));
    }

    // Inside a block the zoom is recorded and animates.
    platform::AnimationLog::shared().clear();
    UIView::beginAnimations();
    UIView::setAnimationDuration(0.2);
    scroll->setZoomScale(1);
    UIView::commitAnimations();
    auto zoom = platform::AnimationLog::shared().recordsFor(scroll.get(),
                                                            platform::AnimatedProperty::ZoomScale);
    ASSERT_EQ(zoom.size(), 1u);
    EXPECT_EQ(std::get<CGFloat>(zoom[0].from), 3.0f);
    EXPECT_EQ(std::get<CGFloat>(zoom[0].to), 1.0f);
    // The one zoom change also sets the image's transform, so the log holds a record for each of
    // the two objects.
    EXPECT_EQ(platform::AnimationLog::shared()
                  .recordsFor(image.get(), platform::AnimatedProperty::Transform)
                  .size(),
              1u);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));
}

TEST_F(ScrollAndSheetTest, AZoomKeepsTheZoomViewsTurn) {
    auto viewer = Viewer::create();
    auto scroll = UIScrollView::create(CGRectMake(0, 0, 100, 200));
    auto image = UIImageView::create(CGRectMake(0, 0, 200, 100));
    scroll->addSubview(image);
    scroll->setDelegate(viewer);
    viewer->zoomed = image;
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(8);
    // Two quarter turns, a half turn, and an angle that leaves the sides slanted, so that the
    // frame is larger than the scaled view.
    const CGFloat angles[] = {1.5707964f, -1.5707964f, 3.1415927f, 0.5f};
    for (CGFloat angle : angles) {
        SCOPED_TRACE(angle);
        // The transform holds both turn and zoom. Going back to 1 first lets the plain turn below
        // replace it without losing a scale that the scroll view still counts.
        scroll->setZoomScale(1);
        const CGAffineTransform turn = CGAffineTransformRotate(CGAffineTransformIdentity, angle);
        image->setTransform(turn);
        // Called after the transform is set from outside, so that later zooms scale the new turn
        // and the content size follows the turned frame.
        scroll->zoomViewDidTurn();
        for (CGFloat zoom : {2.0f, 8.0f, 1.0f}) {
            scroll->setZoomScale(zoom);
            const CGAffineTransform t = image->transform();
            // For a quarter turn at zoom 2, a and d are near 0, b is near 2 and c near -2. The 200
            // by 100 image then fills a box 200 wide and 400 high.
            const CGAffineTransform expected = CGAffineTransformScale(turn, zoom, zoom);
            EXPECT_NEAR(t.a, expected.a, 1e-5);
            EXPECT_NEAR(t.b, expected.b, 1e-5);
            EXPECT_NEAR(t.c, expected.c, 1e-5);
            EXPECT_NEAR(t.d, expected.d, 1e-5);
            // The turned view is the content, from its origin.
            const CGRect box = CGRectApplyAffineTransform(CGRectMake(0, 0, 200, 100), expected);
            // Only the box's size is compared with the frame. Its origin can be negative, since
            // the turn is applied about 0, 0, while the frame has to start there.
            const CGRect frame = image->frame();
            EXPECT_NEAR(frame.origin.x, 0, 1e-3);
            EXPECT_NEAR(frame.origin.y, 0, 1e-3);
            EXPECT_NEAR(frame.size.width, box.size.width, 1e-3);
            EXPECT_NEAR(frame.size.height, box.size.height, 1e-3);
            EXPECT_EQ(scroll->contentSize(), frame.size);
        }
    }
}

TEST_F(ScrollAndSheetTest, APinchZoomsAboutItsPointAndADragPans) {
    auto window = visibleWindow();
    auto viewer = Viewer::create();
    auto scroll = UIScrollView::create(CGRectMake(0, 0, 320, 480));
    auto image = UIImageView::create(CGRectMake(0, 0, 320, 480));
    scroll->addSubview(image);
    scroll->setDelegate(viewer);
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(8);
    window->addSubview(scroll);
    // No zoom view, no zoom.
    EXPECT_FALSE(window->handlePinch(CGPointMake(100, 100), 2));
    // The delegate was set while this was still null, so the scroll view must ask for the zoom
    // view again at the pinch.
    viewer->zoomed = image;

    EXPECT_TRUE(window->handlePinch(CGPointMake(100, 100), 2));
    EXPECT_EQ(scroll->zoomScale(), 2.0f);
    // The content point under the pinch stays under it.
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(100, 100));
    // Both extremes stop at the limits, 8 and then 1. At 1 the content just fills the scroll view,
    // so the only offset left is 0, 0.
    window->handlePinch(CGPointMake(100, 100), 100);
    EXPECT_EQ(scroll->zoomScale(), 8.0f);
    window->handlePinch(CGPointMake(100, 100), 0.01f);
    EXPECT_EQ(scroll->zoomScale(), 1.0f);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));
    EXPECT_FALSE(window->handlePinch(CGPointMake(100, 100), -1));

    // Zooming about the corner keeps the offset at 0, 0 and makes the content 640 by 960, which
    // gives the drag room to move.
    window->handlePinch(CGPointMake(0, 0), 2);
    // The content follows the finger, so the offset grows by the distance moved left and up: 200 -
    // 150 = 50 and 200 - 120 = 80.
    drag(*window, CGPointMake(200, 200), CGPointMake(150, 120), 0);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(50, 80));
    // Never past the content's edges.
    drag(*window, CGPointMake(10, 10), CGPointMake(300, 400), 1);
    // Moving 290 right and 390 down from 50, 80 would give -240, -310; both are held at 0.
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));
}

TEST_F(ScrollAndSheetTest, AnActionSheetIndexesItsButtonsAndReportsATap) {
    auto window = visibleWindow();
    auto viewer = Viewer::create();
    auto toolbar = UIToolbar::create(CGRectMake(0, 436, 320, 44));
    window->addSubview(toolbar);
    // The other buttons come first, as 0 and 1, and the cancel button takes the last index, 2.
    // With no destructive title, that index is -1.
    auto sheet = UIActionSheet::create("", viewer, std::string("Cancel"), std::nullopt,
                                       {"Email Photo", "Copy to Clipboard"});
    sheet->setActionSheetStyle(UIActionSheetStyleBlackTranslucent);
    EXPECT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Email Photo");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Copy to Clipboard");
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->destructiveButtonIndex(), -1);
    EXPECT_EQ(sheet->buttonTitleAtIndex(7), "");

    struct Case {
        const char* title;
        NSInteger index;
    };
    for (auto c : {Case{"Copy to Clipboard", 1}, Case{"Cancel", 2}, Case{"Email Photo", 0}}) {
        SCOPED_TRACE(c.title);
        // Outlives the block below, where the only strong pointer the test holds is dropped, and
        // so shows who else keeps the sheet alive.
        std::weak_ptr<UIActionSheet> weakSheet;
        {
            auto shown = UIActionSheet::create("", viewer, std::string("Cancel"), std::nullopt,
                                               {"Email Photo", "Copy to Clipboard"});
            shown->showFromToolbar(toolbar);
            EXPECT_TRUE(shown->isVisible());
            weakSheet = shown;
        }
        // The window keeps a shown sheet.
        ASSERT_FALSE(weakSheet.expired());
        auto button = window->findDescendantOfTypeNamed<UIButton>(c.title);
        ASSERT_TRUE(button);
        const CGRect b = button->bounds();
        // Worked out before the tap, while the button is still in the window, and converted to
        // window coordinates.
        const CGPoint p =
            button->convertPointToView(CGPointMake(b.size.width / 2, b.size.height / 2), nullptr);
        // Lets go of the button so that the test holds no part of the sheet when it checks that
        // the sheet is freed.
        button.reset();
        tap(*window, p, 10 + static_cast<double>(c.index));
        EXPECT_EQ(viewer->clicked.back(), c.index);
        EXPECT_FALSE(viewer->sheetVisibleWhenTold);
        EXPECT_FALSE(window->findDescendantNamed(c.title));
        EXPECT_EQ(window->subviews().size(), 1u);  // only the toolbar is left
        EXPECT_TRUE(weakSheet.expired());
    }
    // One report for each of the three taps, with none sent twice.
    EXPECT_EQ(viewer->clicked.size(), 3u);
}

TEST_F(ScrollAndSheetTest, BarsNameTheirButtonsAndSendItemActions) {
    auto window = visibleWindow();
    auto viewer = Viewer::create();
    auto bar = UINavigationBar::create();
    bar->setBarStyle(UIBarStyleBlack);
    bar->setTranslucent(true);
    auto item = UINavigationItem::create("Snapora");
    item->setRightBarButtonItem(
        UIBarButtonItem::create(UIBarButtonSystemItemCamera, viewer, "camera"));
    bar->pushNavigationItem(item, false);
    window->addSubview(bar);
    EXPECT_EQ(bar->titleLabel()->text(), "Snapora");
    // With a single item on the stack there is nothing to go back to, so the bar makes no back
    // button.
    EXPECT_EQ(bar->findDescendantNamed("back"), nullptr);
    auto camera = bar->findDescendantOfTypeNamed<UIButton>("camera");
    ASSERT_TRUE(camera);
    // A frame is in the superview's coordinates. Using it as a window point relies on that
    // superview starting at the window's origin.
    const CGRect f = camera->frame();
    tap(*window, CGPointMake(f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2), 0);
    EXPECT_EQ(viewer->cameraTaps, 1);

    // A titled item is named by its title; changing an item refreshes the bar.
    item->setLeftBarButtonItem(
        UIBarButtonItem::create("Done", UIBarButtonItemStylePlain, viewer, "camera"));
    EXPECT_TRUE(bar->findDescendantNamed("Done"));
    item->setTitle("Photo");
    EXPECT_EQ(bar->titleLabel()->text(), "Photo");

    struct Name {
        UIBarButtonSystemItem item;
        const char* name;
    };
    // These items have no target, so the name can come only from the system item. The camera
    // button found above was therefore named by its kind, not by its selector.
    for (auto n :
         {Name{UIBarButtonSystemItemCamera, "camera"}, Name{UIBarButtonSystemItemAction, "action"},
          Name{UIBarButtonSystemItemCancel, "cancel"}, Name{UIBarButtonSystemItemDone, "done"}})
        EXPECT_EQ(UIBarButtonItem::create(n.item, nullptr, "")->viewName(), n.name);
    EXPECT_EQ(platform::systemItemFromName("camera"), UIBarButtonSystemItemCamera);
}

}  // namespace
