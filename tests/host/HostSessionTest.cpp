#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
    platform::HostSession session{2, platform::HostClock::Manual};
};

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
    ASSERT_EQ(dump["views"].size(), 1u);
    const auto& w = dump["views"][0];
    EXPECT_EQ(w["class"], "UIWindow");
    EXPECT_EQ(w["frame"], nlohmann::json::array({0, 0, 320, 480}));
    ASSERT_EQ(w["subviews"].size(), 1u);
    const auto& r = w["subviews"][0];
    EXPECT_EQ(r["name"], "root");
    ASSERT_EQ(r["subviews"].size(), 3u);

    const nlohmann::json expectedPanel = R"({
        "class": "UIView", "name": "panel", "frame": [10, 20, 100, 50], "hidden": false,
        "alpha": 0.5, "subviews": [
            {"class": "UILabel", "name": "caption", "frame": [15, 25, 50, 10], "hidden": true,
             "alpha": 1, "text": "Hello", "subviews": []}
        ]})"_json;
    EXPECT_EQ(r["subviews"][0], expectedPanel) << r["subviews"][0].dump(2);

    const auto& s = r["subviews"][1];
    EXPECT_EQ(s["class"], "UISlider");
    EXPECT_EQ(s["value"], 2.5);
    EXPECT_EQ(s["enabled"], false);
    EXPECT_FALSE(s.contains("on"));
    EXPECT_FALSE(s.contains("text"));
    const auto& t = r["subviews"][2];
    EXPECT_EQ(t["on"], true);
    EXPECT_EQ(t["enabled"], true);
    EXPECT_FALSE(t.contains("value"));

    platform::URLOpener::shared().reset();
    ASSERT_TRUE(platform::URLOpener::shared().open("https://example.com/app"));
    auto copied = UIImage::imageWithCGImage(CGImage::allocate(30, 20, CGPixelFormat::BGRX).image);
    UIPasteboard::generalPasteboard()->setDesktopClipboardEnabled(false);
    UIPasteboard::generalPasteboard()->setImage(copied);
    const nlohmann::json after = session.dumpJSON();
    EXPECT_EQ(after["openedURLs"], nlohmann::json::array({"https://example.com/app"}));
    EXPECT_EQ(after["pasteboard"], R"({"image": [30, 20]})"_json);
    UIPasteboard::generalPasteboard()->reset();
    platform::URLOpener::shared().reset();
}

TEST_F(HostSessionTest, FindsTheTopMostVisibleViewByName) {
    auto back = UIView::create(CGRectMake(0, 0, 100, 100));
    back->setName("target");
    window->addSubview(back);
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
    auto clippedAway = UIView::create(CGRectMake(60, 0, 10, 10));
    clippedAway->setName("clipped");
    clipper->addSubview(clippedAway);
    window->addSubview(clipper);
    auto half = UIView::create(CGRectMake(300, 100, 40, 20));
    half->setName("half");
    window->addSubview(half);

    EXPECT_EQ(session.findVisibleView("target"), front);
    EXPECT_FALSE(session.centreOfView("clipped"));
    EXPECT_EQ(session.centreOfView("half"), CGPointMake(310, 110));
    EXPECT_EQ(session.centreOfView("target"), CGPointMake(220, 220));
    EXPECT_EQ(session.centreOfView("Email Photo"), CGPointMake(160, 420));
    EXPECT_FALSE(session.centreOfView("buried"));
    EXPECT_FALSE(session.centreOfView("away"));
    EXPECT_FALSE(session.centreOfView("faded"));
    EXPECT_FALSE(session.centreOfView("nothing"));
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

}  // namespace
