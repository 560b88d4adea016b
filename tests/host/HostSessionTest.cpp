/*
 * Builds view trees in a 320 x 480 window and checks what a HostSession reports about them and how
 * scripts act on them. The first tests read the session's JSON dump and look views up by name or
 * title; the others parse script text and run it with a ScriptRunner against sliders and switches.
 * Time comes from a manual clock, so a waiting script moves on when the test runs the run loop up
 * to the time the runner returned. The run loop, device, pasteboard, URL opener and application
 * are shared, so leftovers would reach the next test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HostSession.h"
#include "platform/services/UIPasteboard.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace {

class HostSessionTest : public testing::Test {
protected:
    // The manual clock goes in after the loop's reset and before the window is made, so the window
    // lives on manual time from the start.
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        UIDevice::currentDevice()->reset();
        UIPasteboard::generalPasteboard()->reset();
        platform::URLOpener::shared().reset();
        window = UIWindow::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        UIApplication::sharedApplication()->reset();
        UIDevice::currentDevice()->reset();
        RunLoop::main().reset();
    }
    std::shared_ptr<UIWindow> window;
    // A member, so it is constructed before SetUp runs: the session exists before the loop is
    // reset and before there is a window.
    platform::HostSession session{2, platform::HostClock::Manual};
};

// The tree mixes plain views with controls, so the dump has to show which keys depend on the
// class: text for a label, value for a slider, on for a switch, enabled for the controls.
TEST_F(HostSessionTest, DumpsAKnownTree) {
    auto controller = UIViewController::create();
    auto root = controller->view();
    root->setFrame(CGRectMake(0, 0, 320, 480));
    root->setName("root");
    window->addSubview(root);

    auto panel = UIView::create(CGRectMake(10, 20, 100, 50));
    panel->setName("panel");
    panel->setAlpha(0.5);
    root->addSubview(panel);
    auto label = UILabel::create(CGRectMake(5, 5, 50, 10));
    label->setName("caption");
    label->setText("Hello");
    // A hidden view still belongs in the dump, marked as hidden; the lookup by name in the next
    // test is where hiding leaves a view out.
    label->setHidden(true);
    panel->addSubview(label);
    auto slider = UISlider::create(CGRectMake(0, 100, 200, 23));
    slider->setName("slimmer");
    slider->setMaximumValue(10);
    slider->setValue(2.5f);
    slider->setEnabled(false);
    root->addSubview(slider);
    auto toggle = UISwitch::create(CGRectMake(0, 200, 94, 27));
    toggle->setName("screenIsButton");
    toggle->setOn(true);
    root->addSubview(toggle);
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);

    const nlohmann::json dump = session.dumpJSON();
    EXPECT_EQ(dump["orientation"], 3);
    EXPECT_EQ(dump["controllers"], nlohmann::json::array({"UIViewController"}));
    EXPECT_TRUE(dump["pasteboard"].is_null());  // nothing copied yet
    EXPECT_EQ(dump["openedURLs"], nlohmann::json::array());
    // Asserted rather than expected, because the lines below index into the array and would read
    // past its end if it were empty.
    ASSERT_EQ(dump["views"].size(), 1u);
    const auto& w = dump["views"][0];
    EXPECT_EQ(w["class"], "UIWindow");
    EXPECT_EQ(w["frame"], nlohmann::json::array({0, 0, 320, 480}));
    // The screen's root view, then the panel beside the screen.
    ASSERT_EQ(w["subviews"].size(), 2u);
    EXPECT_EQ(w["subviews"][1]["class"], "DesktopPanel");
    const auto& r = w["subviews"][0];
    EXPECT_EQ(r["name"], "root");
    ASSERT_EQ(r["subviews"].size(), 3u);

    // Frames are in window coordinates: the label at (5, 5) in a panel at (10, 20) is reported at
    // (15, 25). Alpha is the view's own, so the label says 1 although its panel is at 0.5.
    const nlohmann::json expectedPanel = R"({
        "class": "UIView", "name": "panel", "frame": [10, 20, 100, 50], "hidden": false,
        "alpha": 0.5, "subviews": [
            {"class": "UILabel", "name": "caption", "frame": [15, 25, 50, 10], "hidden": true,
             "alpha": 1, "text": "Hello", "subviews": []}
        ]})"_json;
    // Compares the whole object, so an extra key fails as surely as a wrong value.
    EXPECT_EQ(r["subviews"][0], expectedPanel) << r["subviews"][0].dump(2);

    const auto& s = r["subviews"][1];
    EXPECT_EQ(s["class"], "UISlider");
    EXPECT_EQ(s["value"], 2.5);
    EXPECT_EQ(s["enabled"], false);
    // Asks with contains, since indexing a const json object with a key it lacks is undefined.
    EXPECT_FALSE(s.contains("on"));
    EXPECT_FALSE(s.contains("text"));
    const auto& t = r["subviews"][2];
    EXPECT_EQ(t["on"], true);
    EXPECT_EQ(t["enabled"], true);
    EXPECT_FALSE(t.contains("value"));

    platform::URLOpener::shared().reset();
    ASSERT_TRUE(platform::URLOpener::shared().open("https://example.com/app"));
    auto copied = UIImage::imageWithCGImage(CGImage::allocate(30, 20, CGPixelFormat::BGRX).image);
    // Switched off before the image is set, so the copy is made with the desktop clipboard already
    // out of use.
    UIPasteboard::generalPasteboard()->setDesktopClipboardEnabled(false);
    UIPasteboard::generalPasteboard()->setImage(copied);
    const nlohmann::json after = session.dumpJSON();
    EXPECT_EQ(after["openedURLs"], nlohmann::json::array({"https://example.com/app"}));
    EXPECT_EQ(after["pasteboard"], R"({"image": [30, 20]})"_json);
    // TearDown does not touch the pasteboard or the URL opener, so this test clears what it put
    // there itself.
    UIPasteboard::generalPasteboard()->reset();
    platform::URLOpener::shared().reset();
}

// A view counts as visible here when neither it nor its parent is hidden, its alpha is not 0, and
// some part of it survives the screen's edge and clipping parents. Each rule has a view that
// breaks it alone.
TEST_F(HostSessionTest, FindsTheTopMostVisibleViewByName) {
    auto back = UIView::create(CGRectMake(0, 0, 100, 100));
    back->setName("target");
    window->addSubview(back);
    // Added after the other \"target\", so it is the upper of the two and wins the lookup,
    // although the two do not overlap.
    auto front = UIView::create(CGRectMake(200, 200, 40, 40));
    front->setName("target");
    window->addSubview(front);
    auto hiddenParent = UIView::create(CGRectMake(0, 300, 50, 50));
    hiddenParent->setHidden(true);
    auto inHidden = UIView::create(CGRectMake(0, 0, 10, 10));
    inHidden->setName("buried");
    hiddenParent->addSubview(inHidden);
    window->addSubview(hiddenParent);
    auto offscreen = UIView::create(CGRectMake(400, 0, 50, 50));
    offscreen->setName("away");
    window->addSubview(offscreen);
    auto faded = UIView::create(CGRectMake(0, 0, 50, 50));
    faded->setName("faded");
    faded->setAlpha(0);
    window->addSubview(faded);
    auto button = UIButton::buttonWithType(UIButtonTypeRoundedRect);
    button->setFrame(CGRectMake(100, 400, 120, 40));
    button->setTitle("Email Photo");
    window->addSubview(button);

    // Clipped away by a parent that clips, or half off the screen.
    auto clipper = UIView::create(CGRectMake(0, 200, 50, 50));
    clipper->setClipsToBounds(true);
    // Starts at x = 60 in a parent 50 wide, so nothing of it is left after clipping even though
    // its place in the window is on the screen.
    auto clippedAway = UIView::create(CGRectMake(60, 0, 10, 10));
    clippedAway->setName("clipped");
    clipper->addSubview(clippedAway);
    window->addSubview(clipper);
    // Spans x = 300 to 340 on a screen 320 wide. The centre is that of the visible part, 300 to
    // 320, hence 310 and not 320, which a tap could not reach.
    auto half = UIView::create(CGRectMake(300, 100, 40, 20));
    half->setName("half");
    window->addSubview(half);

    EXPECT_EQ(session.findVisibleView("target"), front);
    EXPECT_FALSE(session.centreOfView("clipped"));
    EXPECT_EQ(session.centreOfView("half"), CGPointMake(310, 110));
    EXPECT_EQ(session.centreOfView("target"), CGPointMake(220, 220));
    // The button has no name set; its title finds it.
    EXPECT_EQ(session.centreOfView("Email Photo"), CGPointMake(160, 420));
    EXPECT_FALSE(session.centreOfView("buried"));
    EXPECT_FALSE(session.centreOfView("away"));
    EXPECT_FALSE(session.centreOfView("faded"));
    EXPECT_FALSE(session.centreOfView("nothing"));
    // With the upper view hidden, the same name falls through to the one below.
    front->setHidden(true);
    EXPECT_EQ(session.findVisibleView("target"), back);
}

TEST_F(HostSessionTest, ScriptsDriveControlsThroughRealTouches) {
    auto slider = UISlider::create(CGRectMake(20, 100, 223, 23));
    slider->setName("slimmer");
    slider->setMaximumValue(20);
    slider->setValue(4);
    window->addSubview(slider);
    auto toggle = UISwitch::create(CGRectMake(20, 200, 94, 27));
    toggle->setName("toggle");
    window->addSubview(toggle);

    platform::ScriptRunner runner(
        platform::parseScript("slide @slimmer 15\ntap @toggle\nwait 0.5\ntap @toggle 2\n").value(),
        session);
    // runDue performs what is due at the given time and returns the time of the next step, or
    // nothing when the script has ended. Running the loop to that time moves the manual clock past
    // waits and lets touches take effect.
    auto next = runner.runDue(0);
    while (next) {
        RunLoop::main().runUntil(*next);
        next = runner.runDue(RunLoop::main().now());
    }
    EXPECT_EQ(runner.exitStatus(), 0) << runner.error();
    EXPECT_NEAR(slider->value(), 15, 0.05);
    // One tap turns it on; two more turn it off and on again.
    EXPECT_TRUE(toggle->isOn());
}

// The settings screen's two sliders, where a drag's last point rounds to a float beside the
// value: a slide lands on the value it names, exactly, or says why no drag can.
TEST_F(HostSessionTest, ASlideLandsExactlyOnTheValueItNamesOrSaysWhyItCannot) {
    auto root = UIView::create(CGRectMake(0, 0, 320, 480));
    window->addSubview(root);
    auto ratio = UISlider::create(CGRectMake(20, 226, 280, 23));
    ratio->setName("ratio");
    ratio->setMinimumValue(1);
    ratio->setMaximumValue(20);
    ratio->setValue(4);
    root->addSubview(ratio);
    auto slimmer = UISlider::create(CGRectMake(20, 332, 280, 23));
    slimmer->setName("slimmer");
    slimmer->setMinimumValue(-25);
    slimmer->setMaximumValue(25);
    root->addSubview(slimmer);

    // Runs one script to its end and returns its error, empty on success. It starts from the
    // loop's present time, not 0, because earlier scripts in the same test have already moved the
    // clock on.
    auto run = [&](const std::string& text) {
        platform::ScriptRunner runner(platform::parseScript(text).value(), session);
        auto next = runner.runDue(RunLoop::main().now());
        while (next) {
            RunLoop::main().runUntil(*next);
            next = runner.runDue(RunLoop::main().now());
        }
        return runner.error();
    };
    struct Case {
        const char* slider;
        double value;
    } const cases[] = {{"ratio", 6.5},     {"ratio", 6.49},    {"ratio", 3.5}, {"ratio", 3.49},
                       {"ratio", 16},      {"ratio", 1},       {"ratio", 20},  {"ratio", 4.001},
                       {"slimmer", -12.5}, {"slimmer", -0.04}, {"slimmer", 0}, {"slimmer", 24.999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slider << " " << c.value);
        char line[64];
        std::snprintf(line, sizeof line, "slide @%s %.10g\n", c.slider, c.value);
        ASSERT_EQ(run(line), "");
        const auto& slider = std::string(c.slider) == "ratio" ? ratio : slimmer;
        // The slider holds a float, so the named value is narrowed the same way first: 6.49 as a
        // double would not equal its nearest float.
        EXPECT_EQ(slider->value(), static_cast<float>(c.value));
    }

    struct Refused {
        const char* script;
        const char* error;
    } const refused[] = {
        {"slide @ratio 6.4999",
         "line 1: slide value 6.4999 falls between \"ratio\"'s steps of 0.001"},
        {"slide @ratio 21", "line 1: slide value 21 is outside the range of \"ratio\", 1 to 20"},
        {"slide @ratio 0.5", "line 1: slide value 0.5 is outside the range of \"ratio\", 1 to 20"},
        {"slide @nothing 3", "line 1: no visible slider named \"nothing\""},
    };
    for (const Refused& r : refused) {
        // Puts back a known value before each script, so the check afterwards shows that a refused
        // slide left the slider where it was.
        ratio->setValue(4);
        EXPECT_EQ(run(r.script), r.error);
        EXPECT_EQ(ratio->value(), 4.0f) << r.script;
    }

    // The dump shows the float the slider holds, not a rounding of it.
    const float justBelow = std::nextafter(6.5f, 0.0f);
    // Floats near 6.5 lie about 0.0000005 apart, so this one is roughly 6.4999995 and a dump
    // rounded to a few decimals would print it as 6.5.
    ratio->setValue(justBelow);
    const auto dumped = session.dumpJSON()["views"][0]["subviews"][0]["subviews"][0]["value"];
    EXPECT_NE(dumped.get<double>(), 6.5);
    EXPECT_EQ(dumped.get<float>(), justBelow);
}

}  // namespace
