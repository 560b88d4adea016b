/*
 * Draws view trees with the renderer into cairo image surfaces and reads pixels back to check
 * colours, positions and sizes. Most checks go through two helpers: one reads a pixel at a point,
 * the other finds the box of pixels that differ from a background. Tolerances leave room for
 * antialiasing and shading, so the tests pin down the look without demanding exact bytes. The
 * partial redraw tests are stricter: they keep one renderer across frames, because it compares a
 * new frame with the one it drew last, and match the result pixel for pixel against a full frame.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Renderer.h"
#include "tests/support/SolidImage.h"

namespace {

// Channels run from 0 to 255 and are plain ints, so that differences between two pixels can go
// negative. Alpha is not kept.
struct Pixel {
    int r, g, b;
};

// Reads the pixel under a window point (the centre of its device pixel block).
Pixel at(cairo_surface_t* s, double x, double y, int scale = 2) {
    // Truncates to the device pixel holding the point: (5, 5) at scale 2 reads pixel (10, 10). The
    // point must lie on the surface, as it is not checked against the size.
    const int px = int(x * scale), py = int(y * scale);
    // Steps by the stride rather than by width x 4, since cairo may pad its rows.
    const auto* row = cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * py;
    // Cairo's 32-bit formats keep a pixel in one native word with red in bits 16 to 23, green in 8
    // to 15 and blue in the lowest byte. The top byte is left out.
    const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[px];
    return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
}

// Compares channel by channel, with the tolerance included: at 12, a blue of 140 still matches 128
// and 141 does not.
bool near(Pixel p, Pixel q, int tolerance = 12) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
           std::abs(p.b - q.b) <= tolerance;
}

std::string show(Pixel p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) +
           ")";
}

// The bounding box, in device pixels, of the pixels in a window rect that differ from the
// given colour.
struct Box {
    // The starting values are reversed on purpose: the first differing pixel replaces all four,
    // and an x1 still at -1 means none was found.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
    // Both ends are inclusive, hence the + 1: pixels 60 to 139 are 80 wide. The sizes mean
    // something only when the box is not empty.
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};
Box drawnBox(cairo_surface_t* s, CGRect area, Pixel background, int scale = 2) {
    Box box;
    for (int y = int(area.origin.y * scale); y < int((area.origin.y + area.size.height) * scale);
         ++y)
        for (int x = int(area.origin.x * scale); x < int((area.origin.x + area.size.width) * scale);
             ++x) {
            // Walks device pixels but at() takes points, so the pixel's middle is converted back:
            // x = 61 at scale 2 becomes 30.75 and reads pixel 61 again. Without the half, a
            // rounding error at a fractional scale could fall into the neighbour. The wide
            // tolerance of 30 keeps faint edge pixels out of the box.
            if (near(at(s, (x + 0.5) / scale, (y + 0.5) / scale, scale), background, 30)) continue;
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x);
            box.y1 = std::max(box.y1, y);
        }
    return box;
}

std::shared_ptr<UIView> coloured(CGRect frame, CGFloat r, CGFloat g, CGFloat b) {
    auto view = UIView::create(frame);
    view->setBackgroundColor(UIColor::create(r, g, b));
    return view;
}

using test_support::solidImage;

// Gives each test a fresh window and renderer. The animation log is shared, so it is cleared at
// both ends; an animation left by another test could otherwise show up in these frames.
class RendererTest : public testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        platform::AnimationLog::shared().clear();
        window = UIWindow::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        UIApplication::sharedApplication()->reset();
        platform::AnimationLog::shared().clear();
        RunLoop::main().reset();
    }
    // Two device pixels to a point, so the 320 x 480 screen becomes 640 x 960. The tests read the
    // returned surface and do not destroy it, unlike the surfaces they create themselves.
    cairo_surface_t* render(double t = 0) { return renderer.renderScreen(window, t, 2); }

    // One renderer for the whole test: changedPixels depends on what this same object drew before.
    platform::Renderer renderer;
    std::shared_ptr<UIWindow> window;
};

// Puts views that do not overlap into one frame, then probes a point or two for each, so that a
// failure names the feature that broke.
TEST_F(RendererTest, ViewsShowTheirColoursWithAlphaHiddenClippingAndTransforms) {
    window->addSubview(coloured(CGRectMake(10, 10, 100, 50), 1, 0, 0));
    auto hidden = coloured(CGRectMake(10, 100, 100, 50), 0, 1, 0);
    hidden->setHidden(true);
    window->addSubview(hidden);
    auto translucent = coloured(CGRectMake(150, 10, 100, 50), 0, 0, 1);
    translucent->setAlpha(0.5);
    window->addSubview(translucent);
    auto clipper = coloured(CGRectMake(200, 100, 50, 50), 1, 1, 1);
    clipper->setClipsToBounds(true);
    // Far larger than its parent: it starts at (210, 110) in the window and is cut at (250, 150).
    // The probes at (240, 140) and (255, 140) lie on either side of that cut.
    clipper->addSubview(coloured(CGRectMake(10, 10, 200, 200), 1, 1, 0));
    window->addSubview(clipper);
    // 100 x 20 turned a quarter: it stands 20 wide and 100 high around (160, 300).
    auto turned = coloured(CGRectMake(110, 290, 100, 20), 0, 1, 1);
    // The turn is about the view's centre. The probe at (160, 340) is covered only once the view
    // is turned, and the one at (200, 300) would be covered only if it were not.
    turned->setTransform(CGAffineTransformMakeRotation(float(M_PI / 2)));
    window->addSubview(turned);
    // A translucent parent shows its children at its alpha, not theirs stacked.
    auto group = coloured(CGRectMake(10, 400, 60, 60), 1, 1, 1);
    // Drawn as one group, white at half alpha over black gives 128. If parent and child were
    // blended one after the other, the child would lift that to about 191, beyond the tolerance.
    group->setAlpha(0.5);
    group->addSubview(coloured(CGRectMake(0, 0, 60, 60), 1, 1, 1));
    window->addSubview(group);

    cairo_surface_t* s = render();
    struct Probe {
        double x, y;
        Pixel expected;
        const char* what;
    };
    const Probe probes[] = {
        {60, 35, {255, 0, 0}, "red view"},
        {5, 5, {0, 0, 0}, "window background"},
        {60, 125, {0, 0, 0}, "hidden view"},
        {200, 35, {0, 0, 128}, "half-transparent blue over black"},
        {205, 105, {255, 255, 255}, "clipping parent"},
        {240, 140, {255, 255, 0}, "child inside the clip"},
        {255, 140, {0, 0, 0}, "child outside the clip"},
        {160, 340, {0, 255, 255}, "turned view, below its middle"},
        {200, 300, {0, 0, 0}, "turned view, beside its middle"},
        {40, 430, {128, 128, 128}, "translucent group"},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(near(at(s, p.x, p.y), p.expected)) << p.what << ": " << show(at(s, p.x, p.y));
}

TEST_F(RendererTest, ImagesFollowTheirContentModeAndTransform) {
    // A 40 x 20 picture in 100 x 100 bounds at (0, 0) and (110, 0) and (220, 0).
    struct Case {
        UIViewContentMode mode;
        CGRect expected;  // in the view
    };
    // Aspect fit takes the smaller of 100 / 40 and 100 / 20, so the picture grows 2.5 times to 100
    // x 50 and is left with 25 points above and below. Centre keeps 40 x 20, with margins of 30
    // and 40.
    const Case cases[] = {
        {UIViewContentModeScaleToFill, CGRectMake(0, 0, 100, 100)},
        {UIViewContentModeScaleAspectFit, CGRectMake(0, 25, 100, 50)},
        {UIViewContentModeCenter, CGRectMake(30, 40, 40, 20)},
    };
    auto image = solidImage(40, 20, 255, 0, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Steps of 110 leave a gap of 10 points between the views, so that one picture's pixels
        // cannot enter the next one's box.
        auto view = UIImageView::create(CGRectMake(CGFloat(110 * i), 0, 100, 100));
        view->setImage(image);
        view->setContentMode(cases[i].mode);
        window->addSubview(view);
    }
    // The app's icons: centred in a button and turned by their image view's transform.
    auto button = UIButton::create(CGRectMake(100, 200, 100, 100));
    button->setImage(image);
    button->imageView()->setContentMode(UIViewContentModeCenter);
    button->imageView()->setTransform(CGAffineTransformMakeRotation(float(M_PI / 2)));
    window->addSubview(button);

    cairo_surface_t* s = render();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The box is in device pixels, twice the expected points: the aspect fit case, i = 1, has
        // to start at (220, 50) and measure 200 x 100.
        const Box box = drawnBox(s, CGRectMake(CGFloat(110 * i), 0, 100, 100), {0, 0, 0});
        const CGRect e = cases[i].expected;
        EXPECT_EQ(box.x0, int((110 * i + e.origin.x) * 2)) << i;
        EXPECT_EQ(box.y0, int(e.origin.y * 2)) << i;
        EXPECT_EQ(box.width(), int(e.size.width * 2)) << i;
        EXPECT_EQ(box.height(), int(e.size.height * 2)) << i;
    }
    const Box icon = drawnBox(s, CGRectMake(100, 200, 100, 100), {0, 0, 0});
    // Turned a quarter, the 40 x 20 icon stands 20 x 40 points, or 40 x 80 pixels. Its centre
    // stays at the button's, (150, 250) points or (300, 500) pixels. The slack of 2 is for edges
    // softened by the rotation.
    EXPECT_NEAR(icon.width(), 40, 2);
    EXPECT_NEAR(icon.height(), 80, 2);
    EXPECT_NEAR((icon.x0 + icon.x1) / 2.0, 300, 2);
    EXPECT_NEAR((icon.y0 + icon.y1) / 2.0, 500, 2);
}

TEST_F(RendererTest, ButtonsShowTheirStates) {
    // Light grey rather than white or black, so that both dimming and darkening show as a lower
    // value with room beneath it.
    auto image = solidImage(60, 30, 200, 200, 200);
    std::shared_ptr<UIButton> buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i] = UIButton::create(CGRectMake(CGFloat(10 + 100 * i), 10, 80, 40));
        buttons[i]->setImage(image);
        window->addSubview(buttons[i]);
    }
    buttons[1]->setEnabled(false);
    buttons[2]->setHighlighted(true);
    cairo_surface_t* s = render();
    // The three points are the middles of the buttons. With the normal one at 200, the disabled
    // one has to fall between 40 and 120, and the highlighted one below 160 but above the disabled
    // one.
    const Pixel normal = at(s, 50, 30), disabled = at(s, 150, 30), highlighted = at(s, 250, 30);
    EXPECT_TRUE(near(normal, {200, 200, 200})) << show(normal);
    // Dimmed over the black window, darkened in place.
    EXPECT_LT(disabled.r, normal.r * 0.6) << show(disabled);
    EXPECT_GT(disabled.r, 40) << show(disabled);
    EXPECT_LT(highlighted.r, normal.r * 0.8) << show(highlighted);
    EXPECT_GT(highlighted.r, disabled.r) << show(highlighted);
}

TEST_F(RendererTest, LabelsDrawTheirTextInsideTheirBounds) {
    window->setBackgroundColor(UIColor::whiteColor());
    auto label = UILabel::create(CGRectMake(20, 100, 200, 30));
    label->setText("Snapora");
    label->setFontSize(20);
    label->setTextAlignment(UITextAlignmentCenter);
    window->addSubview(label);
    auto empty = UILabel::create(CGRectMake(20, 200, 200, 30));
    window->addSubview(empty);

    cairo_surface_t* s = render();
    // Searches a strip wider and taller than the label, so text that spilled out would widen the
    // box and fail the limits below. Those are the label's frame doubled: 40 to 440 across, 200 to
    // 260 down.
    const Box text = drawnBox(s, CGRectMake(0, 80, 320, 70), {255, 255, 255});
    ASSERT_FALSE(text.empty());
    EXPECT_GE(text.x0, 40);
    EXPECT_LE(text.x1, 440);
    EXPECT_GE(text.y0, 200);
    EXPECT_LE(text.y1, 260);
    // Centred: about as much room on the left as on the right.
    EXPECT_NEAR((text.x0 + text.x1) / 2.0, 240, 8);
    // Rules out a stray mark that happens to sit in the middle.
    EXPECT_GT(text.width(), 60);
    // A label without text leaves its area untouched, even though it has a frame.
    EXPECT_TRUE(drawnBox(s, CGRectMake(0, 190, 320, 50), {255, 255, 255}).empty());
}

TEST_F(RendererTest, BarsAndTheirItems) {
    window->setBackgroundColor(UIColor::whiteColor());
    auto black = UINavigationBar::create(CGRectMake(0, 0, 320, 44));
    black->setBarStyle(UIBarStyleBlackTranslucent);
    // An empty title, so that no lettering lies at the bar's middle, where the colour is read.
    black->pushNavigationItem(UINavigationItem::create(""), false);
    window->addSubview(black);
    auto plain = UINavigationBar::create(CGRectMake(0, 100, 320, 44));
    plain->pushNavigationItem(UINavigationItem::create(""), false);
    window->addSubview(plain);
    auto toolbar = UIToolbar::create(CGRectMake(0, 436, 320, 44));
    toolbar->setBarStyle(UIBarStyleBlack);
    auto camera = UIBarButtonItem::create(UIBarButtonSystemItemCamera, nullptr, "");
    toolbar->setItems({camera});
    window->addSubview(toolbar);
    window->layoutIfNeeded();
    toolbar->layoutIfNeeded();

    cairo_surface_t* s = render();
    // Translucent black over white: grey.
    const Pixel overWhite = at(s, 160, 22);
    // A black bar that let nothing through would read near 0, and one that drew nothing would read
    // 255; the limits accept neither.
    EXPECT_GT(overWhite.r, 60) << show(overWhite);
    EXPECT_LT(overWhite.r, 160) << show(overWhite);
    // The default bar is blue-grey.
    const Pixel blueGrey = at(s, 160, 122);
    EXPECT_GT(blueGrey.b, blueGrey.r + 15) << show(blueGrey);
    // The camera symbol: white pixels within the item's button.
    auto button = camera->view();
    ASSERT_TRUE(button);
    // Converting to a null view gives window coordinates, which is what at() expects.
    const CGRect frame = button->convertRectToView(button->bounds(), nullptr);
    // Takes one sample per point; the 0.25 offset falls in the middle of the first device pixel of
    // that point's 2 x 2 block. More than 40 white samples make a symbol and not just a highlight
    // along an edge.
    int white = 0;
    for (int y = 0; y < int(frame.size.height); ++y)
        for (int x = 0; x < int(frame.size.width); ++x)
            if (near(at(s, frame.origin.x + x + 0.25, frame.origin.y + y + 0.25), {255, 255, 255},
                     20))
                ++white;
    EXPECT_GT(white, 40) << "no camera symbol in " << frame.origin.x << "," << frame.origin.y;
}

TEST_F(RendererTest, SlidersAndSwitches) {
    window->setBackgroundColor(UIColor::blackColor());
    auto slider = UISlider::create(CGRectMake(10, 10, 200, 23));
    slider->setValue(0.75f);
    window->addSubview(slider);
    auto on = UISwitch::create(CGRectMake(10, 100, 94, 27));
    on->setOn(true);
    window->addSubview(on);
    auto off = UISwitch::create(CGRectMake(150, 100, 94, 27));
    window->addSubview(off);

    cairo_surface_t* s = render();
    // The thumb sits three quarters along; the filled track is to its left.
    const CGPoint thumb = slider->convertPointToView(slider->thumbCenterForValue(0.75f), nullptr);
    EXPECT_TRUE(near(at(s, thumb.x, thumb.y), {240, 240, 240}, 30))
        << show(at(s, thumb.x, thumb.y));
    // Halfway down the slider, 10 + 23 / 2 = 21.5, and well to the left of the thumb, so it falls
    // on the filled part of the track.
    const Pixel filled = at(s, 60, 21.5);
    EXPECT_GT(filled.b, 150) << show(filled);
    EXPECT_LT(filled.r, 100) << show(filled);
    // On: a blue half on the left; off: a white one on the right.
    const Pixel onHalf = at(s, 14, 104);
    EXPECT_GT(onHalf.b, 150) << show(onHalf);
    EXPECT_LT(onHalf.r, 100) << show(onHalf);
    const Pixel offHalf = at(s, 240, 104);
    EXPECT_TRUE(near(offHalf, {255, 255, 255}, 20)) << show(offHalf);
}

TEST_F(RendererTest, FlipTransitionTurnsTheOldLookAwayAndTheNewLookIn) {
    auto container = coloured(CGRectMake(0, 0, 320, 480), 1, 0, 0);
    window->addSubview(container);
    // Has to be in place before the transition is set up, since the old look can be captured only
    // while the container still has it.
    renderer.installTransitionSnapshotter(2);

    UIView::beginAnimations();
    UIView::setAnimationDuration(1.0);
    // Comes before the blue view is added: up to here the container is plain red, and that is the
    // look the card turns away. What follows inside the block belongs to the new look.
    UIView::setAnimationTransition(UIViewAnimationTransitionFlipFromLeft, container.get(), true);
    container->addSubview(coloured(CGRectMake(0, 0, 320, 480), 0, 0, 1));
    UIView::commitAnimations();

    struct Sample {
        double t;
        Pixel middle;   // what the card shows at the screen's middle
        bool edgeDark;  // whether a side of the screen is uncovered
    };
    // Before the middle of the turn the old look shows, after it the new one. At 0.5 the card
    // stands edge-on, so the black window is seen instead. At 1.5 the one-second transition is
    // over and blue fills the screen.
    const Sample samples[] = {
        {0.25, {255, 0, 0}, true},
        {0.5, {0, 0, 0}, true},
        {0.75, {0, 0, 255}, true},
        {1.5, {0, 0, 255}, false},
    };
    // One 640 x 960 snapshot at four bytes a pixel, about 2.5 million bytes, is held as soon as
    // the transition has begun, before a frame of it is drawn.
    EXPECT_GE(platform::Renderer::snapshotBytesHeld(), 640u * 960 * 4);
    for (const Sample& sample : samples) {
        // The samples run forward in time, and the last lies past the end of the transition. The
        // check after the loop needs that frame to have been drawn.
        cairo_surface_t* s = render(sample.t);
        const Pixel middle = at(s, 160, 240);
        // The card is shaded while it turns: the hue holds, the brightness may drop.
        if (sample.middle.r == 0 && sample.middle.b == 0) {
            EXPECT_TRUE(near(middle, {0, 0, 0}, 30)) << sample.t << " " << show(middle);
        } else {
            // Compares the sample's main channel with the opposite one: the expected colour must
            // stay above 150 although shaded, and the other look must not show through.
            const bool red = sample.middle.r > 0;
            EXPECT_GT(red ? middle.r : middle.b, 150) << sample.t << " " << show(middle);
            EXPECT_LT(red ? middle.b : middle.r, 40) << sample.t << " " << show(middle);
        }
        // While it turns, the card is narrower than the screen on its far side.
        const Pixel left = at(s, 2, 240), right = at(s, 318, 240);
        if (sample.edgeDark)
            EXPECT_TRUE(near(left, {0, 0, 0}, 20) || near(right, {0, 0, 0}, 20))
                << sample.t << " " << show(left) << " " << show(right);
        else
            EXPECT_TRUE(near(left, {0, 0, 255}) && near(right, {0, 0, 255}))
                << sample.t << " " << show(left) << " " << show(right);
    }
    // The screen-sized snapshot goes once the transition is over.
    EXPECT_EQ(platform::Renderer::snapshotBytesHeld(), 0u);
}

TEST_F(RendererTest, AnActionSheetRisesOverADimmedScreen) {
    auto content = coloured(CGRectMake(0, 0, 320, 480), 1, 1, 1);
    window->addSubview(content);
    // Copied out as a Pixel before the sheet exists, so drawing the next frame cannot change it.
    const Pixel before = at(render(), 160, 60);
    auto sheet = UIActionSheet::create("", {}, std::string("Cancel"), std::nullopt,
                                       {"Email Photo", "Copy to Clipboard"});
    sheet->showInView(content);
    // Moves the manual clock on to 2 seconds, so the sheet's rise has finished; the frame is then
    // drawn for that same time.
    RunLoop::main().runUntil(2);
    cairo_surface_t* s = render(2);
    const Pixel dimmed = at(s, 160, 60);
    EXPECT_TRUE(near(before, {255, 255, 255})) << show(before);
    // Darker than the white content but not black: the screen is dimmed and can still be seen
    // behind the sheet.
    EXPECT_LT(dimmed.r, 220) << show(dimmed);
    EXPECT_GT(dimmed.r, 30) << show(dimmed);
    ASSERT_EQ(sheet->buttons().size(), 3u);
    // The cancel button is dark, the others light.
    auto centreOf = [](const std::shared_ptr<UIButton>& b) {
        // Reads 6 points in from the left edge at half height; a point in the middle could land on
        // a letter of the title.
        return b->convertPointToView(CGPointMake(6, b->bounds().size.height / 2), nullptr);
    };
    const CGPoint email = centreOf(sheet->buttons()[0]);
    const CGPoint cancel = centreOf(sheet->buttons()[2]);
    EXPECT_GT(at(s, email.x, email.y).r, 180) << show(at(s, email.x, email.y));
    EXPECT_LT(at(s, cancel.x, cancel.y).r, 100) << show(at(s, cancel.x, cancel.y));
}

// A window of any pixel size: the screen at a fractional scale, its corner at an offset, black
// bands around it, and nothing of a view that reaches past the screen's edge in the bands.
TEST_F(RendererTest, TheScreenSitsAtAnyScaleAndOffsetInBlackBands) {
    window->setBackgroundColor(UIColor::whiteColor());
    window->addSubview(coloured(CGRectMake(100, 100, 20, 20), 1, 0, 0));
    // Spans x = 300 to 400, 80 points past the screen's edge. Unclipped, it would reach pixel 70 +
    // 400 x 1.75 = 770 and fill the right band.
    window->addSubview(coloured(CGRectMake(300, 0, 100, 480), 0, 0, 1));
    platform::ScreenGeometry geometry;
    // The screen takes 560 x 840 pixels at this scale, from (70, 30) to (630, 870). That leaves
    // bands of 70 pixels on the left and right and of 30 above and below.
    geometry.width = 700;
    geometry.height = 900;
    geometry.scale = 1.75;
    geometry.originX = 70;
    geometry.originY = 30;
    cairo_surface_t* s = renderer.renderScreen(window, 0, geometry);
    ASSERT_EQ(cairo_image_surface_get_width(s), 700);
    ASSERT_EQ(cairo_image_surface_get_height(s), 900);
    // Device pixels, not points: at() with a scale of 1.
    auto device = [&](double px, double py) { return at(s, px, py, 1); };
    // The red square's middle, (110, 110) points, lands at 70 + 110 x 1.75 across.
    EXPECT_TRUE(near(device(70 + 110 * 1.75, 30 + 110 * 1.75), {255, 0, 0}))
        << show(device(70 + 110 * 1.75, 30 + 110 * 1.75));
    EXPECT_TRUE(near(device(70 + 50 * 1.75, 30 + 50 * 1.75), {255, 255, 255}));
    // The bands: left, above, below, and right where the blue view would reach.
    for (auto [x, y] : {std::pair{30.0, 400.0}, {400.0, 10.0}, {400.0, 880.0}, {680.0, 400.0}})
        EXPECT_TRUE(near(device(x, y), {0, 0, 0})) << x << ", " << y << " " << show(device(x, y));
    // The part of the blue view that is on the screen is still drawn; the clip removes just what
    // lies beyond x = 320.
    EXPECT_TRUE(near(device(70 + 310 * 1.75, 400), {0, 0, 255}));
    // And the window draws as the same screen at the same scale without an offset.
    const Pixel plain = at(renderer.renderScreen(window, 0, 1.75), 110 * 1.75, 110 * 1.75, 1);
    EXPECT_TRUE(near(plain, {255, 0, 0})) << show(plain);
}

// A camera-like picture: bands and a diagonal that show where every pixel landed. See-through
// (half alpha, premultiplied) when asked.
enum class Picture { Opaque, SeeThrough };
// The seed moves the three colours by different amounts, so pictures of one size with different
// seeds differ in their pixels while their layout stays the same.
std::shared_ptr<UIImage> patterned(int w, int h, int seed, Picture kind = Picture::Opaque) {
    const bool opaque = kind == Picture::Opaque;
    // The see-through kind needs a format with alpha. The opaque one has none, which lets a
    // renderer know that nothing beneath it can show.
    auto made =
        CGImage::allocate(w, h, opaque ? CGPixelFormat::BGRX : CGPixelFormat::BGRAPremultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = made.pixels + made.image->bytesPerRow() * y + 4 * x;
            // Bytes run blue, green, red, alpha. The casts wrap on purpose: at x = 100 with seed
            // 0, blue is 300 - 256 = 44, which gives repeating bands instead of a clamped flat
            // area.
            p[0] = std::uint8_t(x * 3 + seed);
            p[1] = std::uint8_t(y * 5 + seed * 2);
            p[2] = std::uint8_t((x + y) / 2 + seed * 3);
            p[3] = 255;
            // Colours are halved along with alpha, 255 becoming 127, because premultiplied
            // channels must not exceed their alpha.
            if (!opaque)
                for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(p[i] / 2);
        }
    return UIImage::imageWithCGImage(made.image);
}

// The camera screen's layers: a letterboxed picture under a translucent mask and a button.
struct Viewfinder {
    // A 640 x 360 picture fitted into 320 x 380 becomes 320 x 180, so it covers y = 120 to 300 in
    // the window. The mask at 150 to 230 and the button at 260 to 300 both lie over it.
    std::shared_ptr<UIImageView> picture = UIImageView::create(CGRectMake(0, 20, 320, 380));
    std::shared_ptr<UIView> mask = coloured(CGRectMake(0, 150, 320, 80), 0, 0, 0);
    std::shared_ptr<UIButton> button = UIButton::create(CGRectMake(120, 260, 80, 40));

    // Clipped: the picture sits in a view that cuts off its lower part.
    explicit Viewfinder(UIWindow& window, bool clipped = false) {
        window.setBackgroundColor(UIColor::whiteColor());
        picture->setBackgroundColor(UIColor::blackColor());
        picture->setContentMode(UIViewContentModeScaleAspectFit);
        picture->setImage(patterned(640, 360, 0));
        mask->setAlpha(0.5);
        button->setTitle("Shoot");
        if (clipped) {
            // Placed at the window's origin, so the picture keeps its position and just loses what
            // lies below y = 220.
            auto frame = UIView::create(CGRectMake(0, 0, 320, 220));
            frame->setClipsToBounds(true);
            frame->addSubview(picture);
            window.addSubview(frame);
        } else {
            window.addSubview(picture);
        }
        // The mask and button are added after the picture in both arrangements, so they lie above
        // it and have to be drawn again when it changes.
        window.addSubview(mask);
        window.addSubview(button);
    }
};

// Copies the pixels out, so a surface can be compared with its own state before a later redraw.
std::vector<std::uint32_t> pixelsOf(cairo_surface_t* s) {
    // Cairo asks for a flush before its image data is read directly, so that pending drawing has
    // reached memory.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    std::vector<std::uint32_t> out;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * y);
        // The top byte is undefined in an RGB24 surface, so it is masked off; otherwise equal
        // colours could compare as different.
        for (int x = 0; x < w; ++x) out.push_back(row[x] & 0xffffff);
    }
    return out;
}

// A new live picture redraws only the pixels it covers, and the window then holds exactly
// what a whole frame would: nothing stale around it, the mask and button over it intact.
TEST_F(RendererTest, ANewPictureRedrawsItsOwnPixelsAloneAsAWholeFrameWould) {
    struct Case {
        double scale;
        CGPoint offset;
        bool clipped;
        Picture kind = Picture::Opaque;
    };
    // Edges on whole pixels and between them; the picture whole and cut off by a view; a
    // picture the window shows through, which hides nothing under it.
    for (const Case& c :
         {Case{2, {0, 0}, false}, Case{1.75, {37, 61}, false}, Case{1.33, {5, 7}, false},
          Case{2, {0, 0}, true}, Case{1.75, {37, 61}, false, Picture::SeeThrough}}) {
        const bool seeThrough = c.kind == Picture::SeeThrough;
        SCOPED_TRACE(testing::Message() << c.scale << (c.clipped ? " clipped" : "")
                                        << (seeThrough ? " see-through" : ""));
        // Replaces the fixture's window, so that no layers of the previous case remain.
        window = UIWindow::create();
        window->makeKeyAndVisible();
        Viewfinder screen(*window, c.clipped);
        if (seeThrough) {
            // With the black background gone, the window's white shows through the
            // half-transparent picture. Redrawing over the old pixels without first restoring what
            // lies beneath would mix the two pictures.
            screen.picture->setBackgroundColor(nullptr);
            screen.picture->setImage(patterned(640, 360, 0, c.kind));
        }
        // Large enough for the cases below: at scale 2 the screen takes 640 x 960, and at 1.75 it
        // ends at (597, 901) with its offset.
        const int w = 700, h = 1000;
        cairo_surface_t* shown = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        // Draws a whole frame first. It fills the surface that is later patched and gives the
        // renderer the state the next change is measured against.
        renderer.renderScreenInto(shown, window, 0, c.scale, c.offset);
        const std::vector<std::uint32_t> before = pixelsOf(shown);

        // The same size with another seed, 80, 70 or 53 depending on the scale, so the pixels
        // change and the layout does not.
        screen.picture->setImage(patterned(640, 360, int(c.scale * 40), c.kind));
        // Has to come after the change and before the redraw, with the same scale, offset and
        // surface size as the frame already drawn.
        const auto only = renderer.changedPixels(window, 0, c.scale, c.offset, w, h);
        ASSERT_TRUE(only.has_value());
        // The picture lands 320 x 180 points at (0, 120): that, give or take a pixel a side.
        EXPECT_NEAR(only->x, c.offset.x, 1);
        // At scale 1.75 with an offset of 61, the top is 61 + 210 = 271 and the height 315. The
        // clipped case expects the full height too, so the area reported is the picture's own and
        // not cut down to its visible part.
        EXPECT_NEAR(only->y, c.offset.y + 120 * c.scale, 2);
        EXPECT_NEAR(only->width, 320 * c.scale, 2);
        EXPECT_NEAR(only->height, 180 * c.scale, 3);
        // Goes onto the surface that still holds the old frame, so pixels outside the area keep
        // what was drawn there before.
        renderer.renderScreenInto(shown, window, 0, c.scale, c.offset, only);
        const std::vector<std::uint32_t> partial = pixelsOf(shown);

        // A renderer of its own, to which the picture is as new as it was to the first.
        cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        platform::Renderer().renderScreenInto(whole, window, 0, c.scale, c.offset);
        const std::vector<std::uint32_t> expected = pixelsOf(whole);
        int stale = 0, changed = 0, outsideChanged = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                const bool inside = x >= only->x && x < only->x + only->width && y >= only->y &&
                                    y < only->y + only->height;
                // A mismatch with the full frame means the partial redraw left an old pixel, or
                // drew one wrongly.
                if (partial[i] != expected[i]) ++stale;
                // Sorts the pixels that truly differ between the old and new frames. One outside
                // the reported area would mean the area was too small.
                if (expected[i] != before[i]) ++(inside ? changed : outsideChanged);
            }
        EXPECT_EQ(stale, 0);
        EXPECT_EQ(outsideChanged, 0);
        // Guards the two checks above, which would pass trivially if the new picture had not
        // altered the frame.
        EXPECT_GT(changed, 320 * 80);
        cairo_surface_destroy(whole);
        cairo_surface_destroy(shown);
    }
}

// Anything but a picture replaced in place draws the whole frame; nothing at all, nothing.
TEST_F(RendererTest, OnlyPicturesReplacedInPlaceRedrawAPartOfTheWindow) {
    Viewfinder screen(*window);
    struct Case {
        const char* change;
        std::function<void()> make;
        // True when changedPixels should return an area, false when it should return nothing,
        // which stands for the whole frame.
        bool part;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"a picture of the same size", [&] { screen.picture->setImage(patterned(640, 360, 9)); },
         true},
        {"a picture of another size", [&] { screen.picture->setImage(patterned(640, 480, 9)); },
         false},
        {"no picture", [&] { screen.picture->setImage(nullptr); }, false},
        {"the picture's view moved",
         [&] {
             // The picture is also replaced in place here, which alone would give a partial
             // redraw. The moved frame has to overrule it; the mask and animation cases work the
             // same way.
             screen.picture->setImage(patterned(640, 360, 9));
             screen.picture->setFrame(CGRectMake(0, 30, 320, 380));
         },
         false},
        {"the mask hidden",
         [&] {
             screen.picture->setImage(patterned(640, 360, 9));
             screen.mask->setHidden(true);
         },
         false},
        {"the button's title", [&] { screen.button->setTitle("Again"); }, false},
        {"an animation under way",
         [&] {
             // Runs for one second from time 0, so it is halfway through when the changed area is
             // asked for at 0.5 and the mask would look different in the next frame.
             UIView::beginAnimations();
             UIView::setAnimationDuration(1.0);
             screen.mask->setAlpha(0.2);
             UIView::commitAnimations();
             screen.picture->setImage(patterned(640, 360, 9));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Undoes what earlier cases did to the picture, mask and animations before a new reference
        // frame is drawn. The mask's alpha and the button's title may stay changed, as render(0)
        // takes them into that frame.
        screen.picture->setFrame(CGRectMake(0, 20, 320, 380));
        screen.picture->setImage(patterned(640, 360, 0));
        screen.mask->setHidden(false);
        platform::AnimationLog::shared().clear();
        render(0);
        c.make();
        // Scale 2, no offset and 640 x 960 match what render() drew, so the case's own change is
        // all that can differ.
        const auto only = renderer.changedPixels(window, 0.5, 2, {0, 0}, 640, 960);
        EXPECT_EQ(only.has_value(), c.part);
        if (only && std::string(c.change) == "nothing") {
            // No change still returns an area, but an empty one: there is nothing to draw, as
            // opposed to everything.
            EXPECT_EQ(only->width * only->height, 0);
        }
    }
}

}  // namespace

namespace {

// A view squashed to nothing, or with coordinates that are not numbers, draws nothing and
// leaves the rest of the frame alone.
TEST(RendererDegenerate, FlatOrBrokenViewsDoNotSpoilTheFrame) {
    // A plain TEST without the fixture, so it resets the shared run loop itself and the
    // application at the end.
    RunLoop::main().reset();
    auto window = UIWindow::create();
    window->makeKeyAndVisible();
    auto flat = coloured(CGRectMake(0, 0, 100, 100), 0, 1, 0);
    // A scale of 0 has no inverse, and cairo puts a context into a lasting error state when it is
    // given such a matrix. After that, further drawing on the context does nothing.
    flat->setTransform(CGAffineTransformMakeScale(0, 0));
    window->addSubview(flat);
    auto broken = coloured(CGRectMake(0, 0, 100, 100), 0, 1, 0);
    broken->setCenter(CGPointMake(std::nanf(""), 10));
    window->addSubview(broken);
    auto huge = coloured(CGRectMake(0, 0, 100, 100), 0, 1, 0);
    huge->setTransform(CGAffineTransformMake(1e30f, 0, 0, 1e30f, 0, 0));
    window->addSubview(huge);
    // Added last and so drawn after the three bad views: it appears only if the drawing context is
    // still usable by then.
    window->addSubview(coloured(CGRectMake(200, 200, 50, 50), 1, 0, 0));
    platform::Renderer renderer;
    cairo_surface_t* s = renderer.renderScreen(window, 0, 1);
    EXPECT_TRUE(near(at(s, 225, 225, 1), {255, 0, 0})) << show(at(s, 225, 225, 1));
    UIApplication::sharedApplication()->reset();
}

}  // namespace

namespace {

TEST_F(RendererTest, TheKeyboardsFocusIsARingAroundTheFocusedViewOnlyWhileItHasIt) {
    // The backdrop and both buttons share one grey, 0.2 x 255 = 51, so whatever stands out from it
    // in the boxes below is the ring.
    window->addSubview(coloured(window->bounds(), 0.2f, 0.2f, 0.2f));
    auto button = UIButton::create(CGRectMake(100, 200, 120, 40));
    button->setBackgroundColor(UIColor::create(0.2f, 0.2f, 0.2f));
    window->addSubview(button);
    // At the screen's edge the ring stays on the screen, inside the view's own edge.
    auto edge = UIButton::create(CGRectMake(0, 440, 80, 40));
    edge->setBackgroundColor(UIColor::create(0.2f, 0.2f, 0.2f));
    window->addSubview(edge);
    const Pixel grey{51, 51, 51};
    // Widens a rectangle on all four sides. Growing by 10 takes in the whole ring, which reaches 5
    // points out, with grey to spare around it.
    auto grown = [](CGRect r, CGFloat by) {
        return CGRectMake(r.origin.x - by, r.origin.y - by, r.size.width + 2 * by,
                          r.size.height + 2 * by);
    };
    EXPECT_TRUE(drawnBox(render(), grown(button->frame(), 10), grey).empty())
        << "a ring before any Tab";

    window->setFocusedView(button);
    Box ring = drawnBox(render(), grown(button->frame(), 10), grey);
    ASSERT_FALSE(ring.empty());
    // Around the frame, 1.5 to 5 points out, in the blue of the ring.
    EXPECT_NEAR(ring.x0, (100 - 5) * 2, 1);
    EXPECT_NEAR(ring.x1, (220 + 5) * 2 - 1, 1);
    EXPECT_NEAR(ring.y0, (200 - 5) * 2, 1);
    EXPECT_NEAR(ring.y1, (240 + 5) * 2 - 1, 1);
    // Three points above the button's top edge, in the middle of the ring's band.
    EXPECT_TRUE(near(at(render(), 160, 200 - 3), Pixel{54, 133, 227}, 30))
        << show(at(render(), 160, 197));
    EXPECT_TRUE(near(at(render(), 160, 220), grey)) << "the view itself is left as it is";

    window->setFocusedView(edge);
    // Moving the focus takes the ring off the first button completely.
    EXPECT_TRUE(drawnBox(render(), grown(button->frame(), 10), grey).empty());
    // The button ends at the screen's bottom, y = 480, where a ring outside it could not be seen;
    // 477 is 3 points inside.
    EXPECT_TRUE(near(at(render(), 40, 480 - 3), Pixel{54, 133, 227}, 30))
        << show(at(render(), 40, 477));

    // A click elsewhere drops it.
    window->handleTouch(UITouchPhaseBegan, CGPointMake(300, 100), 0);
    window->handleTouch(UITouchPhaseEnded, CGPointMake(300, 100), 0.05);
    EXPECT_TRUE(drawnBox(render(), CGRectMake(0, 430, 100, 50), grey).empty());
}

}  // namespace
