/*
 * Draws a UITextView in a window and judges it by pixels: a drawing test changes the view, renders
 * the window at two pixels a point, and counts pixels of one kind inside rects given in window
 * points. The fixture's white view on a grey window sets the two backgrounds the counters tell ink
 * from, and its bands tie a count to one line of text. The run loop, application and animation log
 * are shared, so the fixture resets them around a test. The last test reads no pixels: it taps and
 * types through a host session and compares text.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/core/RunLoop.h"
#include "platform/host/HostSession.h"
#include "platform/ui/Animation.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Renderer.h"

namespace {

constexpr int kScale = 2;

struct TextPixel {
    int r, g, b;
};

TextPixel pixelAt(cairo_surface_t* s, int px, int py) {
    // The stride is in bytes, so the row is found on the byte pointer before the cast to 32-bit
    // pixels. px and py are device pixels and must lie inside the surface.
    const auto* row = cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * py;
    const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[px];
    return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
}

// Device pixels in a window rect (points) that are far from the colour.
int inkIn(cairo_surface_t* s, CGRect area, TextPixel background) {
    int count = 0;
    for (int y = int(area.origin.y * kScale); y < int((area.origin.y + area.size.height) * kScale);
         ++y)
        for (int x = int(area.origin.x * kScale);
             x < int((area.origin.x + area.size.width) * kScale); ++x) {
            // The differences of the three channels are summed, so slight shading passes as
            // background: against white, (240, 240, 240) differs by 45 and is not ink, while (230,
            // 230, 230) differs by 75 and is.
            const TextPixel p = pixelAt(s, x, y);
            if (std::abs(p.r - background.r) + std::abs(p.g - background.g) +
                    std::abs(p.b - background.b) >
                60)
                ++count;
        }
    return count;
}

// Pixels of the caret's blue in a window rect.
int blueIn(cairo_surface_t* s, CGRect area) {
    int count = 0;
    for (int y = int(area.origin.y * kScale); y < int((area.origin.y + area.size.height) * kScale);
         ++y)
        for (int x = int(area.origin.x * kScale);
             x < int((area.origin.x + area.size.width) * kScale); ++x) {
            const TextPixel p = pixelAt(s, x, y);
            // White and grey fail on red and black fails on blue, so neither the backgrounds nor
            // dark text count as caret.
            if (p.b > 180 && p.r < 100 && p.g < 160) ++count;
        }
    return count;
}

// Pixels as dark as the text, in a window rect.
int darkIn(cairo_surface_t* s, CGRect area) {
    int count = 0;
    for (int y = int(area.origin.y * kScale); y < int((area.origin.y + area.size.height) * kScale);
         ++y)
        for (int x = int(area.origin.x * kScale);
             x < int((area.origin.x + area.size.width) * kScale); ++x) {
            const TextPixel p = pixelAt(s, x, y);
            // White sums to 765 and the window's grey to about 384, so one rect may span both the
            // view and the window around it.
            if (p.r + p.g + p.b < 150) ++count;
        }
    return count;
}

const TextPixel kWhite{255, 255, 255};
// The window's 0.5 white is 127.5 of 255; inkIn's tolerance takes up the rounding.
const TextPixel kGrey{128, 128, 128};

class TextViewHostTest : public testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        platform::AnimationLog::shared().clear();
        window = UIWindow::create();
        window->setBackgroundColor(UIColor::colorWithWhite(0.5f, 1));
        window->makeKeyAndVisible();
        // 15-point text, 6 points from the top: lines about 18 points apart.
        view = UITextView::create(CGRectMake(20, 100, 200, 80));
        view->setFontSize(15);
        view->setBackgroundColor(UIColor::whiteColor());
        window->addSubview(view);
    }
    void TearDown() override {
        view.reset();
        window.reset();
        UIApplication::sharedApplication()->reset();
        platform::AnimationLog::shared().clear();
        RunLoop::main().reset();
    }
    // The pixels are those of the views at the time of the call, so a test renders again after
    // each change before it counts.
    cairo_surface_t* render() { return renderer.renderScreen(window, 0, kScale); }
    // The band of the nth line (from 0), in window points, a little inside its pitch.
    static CGRect band(int line) {
        return CGRectMake(20, CGFloat(100 + 6 + 18 * line + 2), 200, 14);
    }

    platform::Renderer renderer;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITextView> view;
};

TEST_F(TextViewHostTest, NewlinesStartLinesAndEmptyLinesStayEmpty) {
    view->setText("\n\nSent from Snapora");
    cairo_surface_t* s = render();
    // Zero holds only while the view is unfocused, since inkIn would count a caret's blue as ink
    // too.
    EXPECT_EQ(inkIn(s, band(0), kWhite), 0);
    EXPECT_EQ(inkIn(s, band(1), kWhite), 0);
    EXPECT_GT(inkIn(s, band(2), kWhite), 40);

    view->setText("First\n\nThird");
    s = render();
    EXPECT_GT(inkIn(s, band(0), kWhite), 40);
    EXPECT_EQ(inkIn(s, band(1), kWhite), 0);
    EXPECT_GT(inkIn(s, band(2), kWhite), 40);
}

TEST_F(TextViewHostTest, LongTextWrapsToTheWidthAndIsClippedToTheBounds) {
    std::string text;
    // These are 300 characters, far more than the view's four lines can hold, so the text must
    // both wrap and run past the bottom edge.
    for (int i = 0; i < 60; ++i) text += "word ";
    text += "averyveryverylongwordwithoutanyspacesthatcannotfitononeline";
    view->setText(text);
    cairo_surface_t* s = render();
    // Wrapped: the first lines all have ink.
    for (int line = 0; line < 4; ++line)
        EXPECT_GT(inkIn(s, band(line), kWhite), 40) << "line " << line;
    // Nothing past the bounds: the window around the view keeps its own colour.
    EXPECT_EQ(inkIn(s, CGRectMake(0, 180, 320, 120), kGrey), 0);   // below
    // The view ends at x = 20 + 200 = 220. This strip and the left one run from y 90 to 190, ten
    // points beyond the view at top and bottom.
    EXPECT_EQ(inkIn(s, CGRectMake(220, 90, 100, 100), kGrey), 0);  // right
    EXPECT_EQ(inkIn(s, CGRectMake(0, 90, 20, 100), kGrey), 0);     // left
    // And the text keeps off the right edge by its inset.
    EXPECT_EQ(inkIn(s, CGRectMake(214, 100, 6, 80), kWhite), 0);
}

TEST_F(TextViewHostTest, AFocusedViewShowsACaretAfterTheLastCharacter) {
    struct Case {
        const char* text;
        int caretLine;
    };
    const Case cases[] = {{"", 0}, {"Hi", 0}, {"Hi\n", 1}, {"\n\n", 2}};
    for (const auto& c : cases) {
        view->setText(c.text);
        // The previous round leaves the view focused, so focus is dropped first; the render that
        // follows proves that the text alone has no caret blue.
        view->resignFirstResponder();
        cairo_surface_t* s = render();
        EXPECT_EQ(blueIn(s, CGRectMake(20, 100, 200, 80)), 0) << c.text;
        ASSERT_TRUE(view->becomeFirstResponder());
        s = render();
        for (int line = 0; line < 3; ++line) {
            // A band is 28 device rows high, so even a thin caret crossing it passes the floor of
            // 10.
            const int blue = blueIn(s, band(line));
            if (line == c.caretLine)
                EXPECT_GT(blue, 10) << "text " << testing::PrintToString(c.text);
            else
                EXPECT_EQ(blue, 0) << "text " << testing::PrintToString(c.text) << " line " << line;
        }
    }
}

TEST_F(TextViewHostTest, DegenerateViewsDrawNothingAndDoNotCrash) {
    view->setText("Some text\nand more");
    // Ten points of width are less than two 6-point insets, and two points of height less than the
    // top one, so these frames leave no room for text, just as the zero sizes do.
    for (CGRect frame : {CGRectMake(20, 100, 0, 80), CGRectMake(20, 100, 10, 80),
                         CGRectMake(20, 100, 200, 0), CGRectMake(20, 100, 200, 2)}) {
        view->setFrame(frame);
        cairo_surface_t* s = render();
        EXPECT_EQ(darkIn(s, CGRectMake(0, 90, 320, 120)), 0);
    }
    view->setFrame(CGRectMake(20, 100, 200, 80));
    view->setFontSize(1e9f);  // held to a size that still lays out
    // No pixels are checked here; the test asks only that the render returns.
    render();
}

// What a script's taps and `type` do, through the session the hosts share.
TEST_F(TextViewHostTest, ScriptsTypeIntoTheFocusedTextViewAndDumpItsText) {
    platform::HostSession session(kScale, platform::HostClock::Manual);
    // Both centreOfView and the search through the dump below find the view by this name.
    view->setName("body");
    view->setText("\n\nSignature");
    auto field = UITextField::create(CGRectMake(20, 20, 200, 30));
    window->addSubview(field);
    auto tapAt = [&](CGPoint p, double t) {
        session.touch(platform::TouchPhase::Began, p, t);
        session.touch(platform::TouchPhase::Ended, p, t + 0.05);
    };
    // Nothing has focus yet, so the text is refused and dropped, not kept for later: "lost" is
    // absent from the view's text below.
    EXPECT_FALSE(session.typeText("lost"));

    const auto centre = session.centreOfView("body");
    ASSERT_TRUE(centre);
    tapAt(*centre, 1);
    // The tap lands at (120, 140), on the empty line above "Signature", yet the typed text goes
    // after the last character.
    EXPECT_TRUE(session.typeText(" Bye"));
    EXPECT_EQ(view->text(), "\n\nSignature Bye");
    tapAt(CGPointMake(100, 35), 2);  // the field takes the keys from here on
    EXPECT_TRUE(session.typeText("to"));
    EXPECT_EQ(field->text(), "to");
    EXPECT_EQ(view->text(), "\n\nSignature Bye");

    const nlohmann::json dump = session.dumpJSON();
    bool found = false;
    // Only direct subviews of the first dumped view are walked. The found flag keeps the test from
    // passing when no entry is named "body".
    for (const auto& v : dump["views"][0]["subviews"])
        if (v["name"] == "body") {
            found = true;
            EXPECT_EQ(v["class"], "UITextView");
            EXPECT_EQ(v["text"], "\n\nSignature Bye");
        }
    EXPECT_TRUE(found);
}

}  // namespace
