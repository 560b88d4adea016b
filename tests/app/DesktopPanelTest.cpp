// The panel beside the camera screen as a person and a script work it: its controls pressed by
// name, by the keyboard's focus and by a screen reader, its tooltips on the clock, and folded
// to a band that holds its one button.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/ShotPreferences.h"
#include "platform/host/DesktopPanel.h"
#include "platform/host/HeadlessLoop.h"
#include "platform/host/HostSession.h"
#include "platform/host/KeyCommands.h"
#include "platform/host/WindowMemory.h"
#include "platform/media/LivePictureView.h"
#include "platform/media/PictureControl.h"
#include "platform/media/RecordingSettings.h"
#include "platform/media/SavedPhotoMirror.h"
#include "platform/media/TickSound.h"
#include "platform/ui/accessibility/AccessibleTree.h"
#include "tests/app/CameraTestSupport.h"

namespace {

using camera_test::CameraScreen;

class PanelBesideCamera : public CameraScreen {
protected:
    void SetUp() override {
        CameraScreen::SetUp();
        launch();
        session.refreshPanel();
    }
    std::string runScript(const std::string& text) {
        auto script = platform::parseScript(text);
        if (script.isError()) return script.error().message();
        platform::ScriptRunner runner(script.releaseValue(), session);
        platform::runScriptHeadless(runner);
        return runner.error();
    }
    platform::DesktopPanel& panel() { return session.panel(); }
    std::string focusedName() {
        auto focused = window->focusedView();
        return focused ? focused->name() : std::string();
    }
    bool focusIsOnPanel() {
        auto focused = window->focusedView();
        return focused && focused->isDescendantOfView(&panel());
    }
    platform::HostSession session{1, platform::HostClock::Manual};
};

// Each case starts from nothing set; what the press changed.
TEST_F(PanelBesideCamera, ItsControlsPressedByNameDoWhatTheirKeysDo) {
    struct Case {
        const char* script;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"tap @page:shots\ntap @countdown:5\n",
         [] { return shot_preferences::storedCountdown() == 5; }},
        {"tap @page:shots\ntap @burst:10\n", [] { return shot_preferences::storedBurst() == 10; }},
        {"tap @page:shots\ntap @countdownTick\n",
         [] { return shot_preferences::storedCountdownTick(); }},
        {"tap @page:camera\ntap @mirror\n", [this] { return camera->previewView()->isMirrored(); }},
        {"tap @page:camera\ntap @mirrorSaved\n", [] { return platform::SavedPhotoMirror::isOn(); }},
        {"tap @page:video\ntap @videoFormat:mp4\n",
         [] {
             return platform::RecordingSettings::load().container == platform::VideoContainer::MP4;
         }},
        // A long list opens as a menu of its choices.
        {"tap @page:video\ntap @lengthLimit\ntap @lengthLimit:300\n",
         [] { return platform::RecordingSettings::load().maxSeconds == 300; }},
        {"tap @page:video\ntap @sizeLimit:500\n",
         [] { return platform::RecordingSettings::load().maxMegabytes == 500; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        shot_preferences::storeCountdown(0);
        shot_preferences::storeBurst(1);
        shot_preferences::storeCountdownTick(false);
        platform::SavedPhotoMirror::setOn(false);
        camera->setPreviewMirrored(false);
        EXPECT_FALSE(c.done());
        ASSERT_EQ(runScript(c.script), "");
        EXPECT_TRUE(c.done());
    }
}

// The shutter starts what the panel set, and the panel's Stop ends it as Escape does.
TEST_F(PanelBesideCamera, ItsStopEndsACountdownAndABurst) {
    struct Case {
        const char* what;
        const char* script;
        std::size_t photos;
    };
    const Case cases[] = {
        {"countdown run out", "tap @page:shots\ntap @countdown:3\nkey Space\nwait 5\n", 1},
        {"countdown stopped",
         "tap @page:shots\ntap @countdown:3\nkey Space\nwait 1\ntap @stop\nwait 5\n", 0},
        {"burst stopped after one",
         "tap @page:shots\ntap @burst:5\nkey Space\nwait 0.5\ntap @stop\nwait 8\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(albumDirectory);
        shot_preferences::storeCountdown(0);
        shot_preferences::storeBurst(1);
        ASSERT_EQ(runScript(c.script), "");
        EXPECT_EQ(albumPhotos().size(), c.photos);
        EXPECT_FALSE(panel().pageItems().empty());
    }
}

// The tick is a setting, off at first: on, a countdown of 3 ticks at 3, 2 and 1.
TEST_F(PanelBesideCamera, TheCountdownTicksEachSecondOnlyWhenItsTickIsOn) {
    auto& tick = platform::TickSound::shared();
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        shot_preferences::storeCountdown(0);
        tick.reset();
        ASSERT_EQ(runScript(std::string("tap @page:shots\n") + (on ? "tap @countdownTick\n" : "") +
                            "tap @countdown:3\nkey Space\nwait 2.5\n"),
                  "");
        EXPECT_EQ(tick.ticks(), on ? 3 : 0);
        ASSERT_EQ(runScript("wait 3\n"), "");
        EXPECT_EQ(tick.ticks(), on ? 3 : 0);
        EXPECT_EQ(albumPhotos().size(), on ? 2u : 1u);
    }
}

TEST_F(PanelBesideCamera, FoldedItIsABandBesideTheScreenHoldingItsButtonAlone) {
    ASSERT_EQ(runScript("tap @page:shots\n"), "");
    ASSERT_EQ(runScript("tap @panelButton\n"), "");
    EXPECT_EQ(panel().fold(), platform::DesktopPanel::Fold::Folded);
    EXPECT_TRUE(platform::WindowMemory::panelFolded());
    const CGRect band = panel().frame();
    EXPECT_EQ(band.origin.x, 320);
    EXPECT_EQ(band.size.width, platform::DesktopPanel::kFoldedWidth);
    // Its controls are out of reach, the screen's as they were.
    EXPECT_NE(runScript("tap @countdown:5\n"), "");
    EXPECT_EQ(shot_preferences::storedCountdown(), 0);
    EXPECT_TRUE(session.centreOfView("exposeButton"));
    // Opened again, on the page it showed.
    ASSERT_EQ(runScript("tap @panelButton\n"), "");
    EXPECT_EQ(panel().fold(), platform::DesktopPanel::Fold::Open);
    EXPECT_FALSE(platform::WindowMemory::panelFolded());
    EXPECT_EQ(panel().pageName(), "shots");
    ASSERT_EQ(runScript("tap @countdown:5\n"), "");
    EXPECT_EQ(shot_preferences::storedCountdown(), 5);
}

// Asked again after every turn of the loop (each live picture), a page whose values stay as
// they were has nothing to draw anew: the window then draws the live picture alone.
TEST_F(PanelBesideCamera, ShownAgainUnchangedItMarksNothingToDraw) {
    for (const char* page : {"page:shots", "page:camera", "page:picture", "page:video"}) {
        SCOPED_TRACE(page);
        ASSERT_EQ(runScript(std::string("tap @") + page + "\n"), "");
        session.refreshPanel();
        window->clearNeedsDisplay();
        session.refreshPanel();
        std::vector<std::string> marked;
        std::function<void(const UIView&)> find = [&](const UIView& v) {
            if (v.needsDisplay() && v.subviews().empty()) marked.push_back(v.name());
            for (const auto& sub : v.subviews()) find(*sub);
        };
        find(panel());
        EXPECT_TRUE(marked.empty()) << marked.front();
        EXPECT_FALSE(panel().needsDisplay());
    }
}

// A camera with every picture control has a page taller than the panel: the wheel scrolls it
// within its ends, and a control the keyboard or a script goes to is scrolled into sight.
TEST_F(PanelBesideCamera, APageTallerThanThePanelScrollsToWhatIsWorked) {
    for (platform::PictureControlKind kind : platform::pictureControlKinds()) {
        platform::PictureControl control;
        control.kind = kind;
        control.name = std::string(platform::pictureControlKey(kind));
        control.maximum = 100;
        control.value = 50;
        stillCamera->controls.push_back(control);
    }
    ASSERT_EQ(runScript("tap @page:picture\n"), "");
    ASSERT_GT(panel().pageItems().size(), 10u);
    EXPECT_EQ(panel().pageScroll(), 0);
    const CGRect page = panel().convertRectToView(panel().bounds(), nullptr);
    const CGPoint over = CGPointMake(CGRectGetMidX(page), CGRectGetMidY(page));
    // Up at the top stays; down goes, and never past the end.
    EXPECT_TRUE(panel().scrollAt(over, 1));
    EXPECT_EQ(panel().pageScroll(), 0);
    EXPECT_TRUE(panel().scrollAt(over, -2));
    EXPECT_EQ(panel().pageScroll(), 2 * platform::DesktopPanel::kScrollStep);
    EXPECT_TRUE(panel().scrollAt(over, -1000));
    const CGFloat end = panel().pageScroll();
    EXPECT_GT(end, 2 * platform::DesktopPanel::kScrollStep);
    auto reset = panel().findDescendantOfTypeNamed<UIView>("resetControls");
    ASSERT_TRUE(reset);
    EXPECT_LE(CGRectGetMaxY(reset->convertRectToView(reset->bounds(), nullptr)),
              CGRectGetMaxY(page));
    // Not over the screen.
    EXPECT_FALSE(panel().scrollAt(CGPointMake(160, 240), 1));
    EXPECT_EQ(panel().pageScroll(), end);

    // Tab from the top goes down the page with the focus; a script's tap finds the first one.
    window->setFocusedView(nullptr);
    for (int i = 0; i < 60 && focusedName() != "resetControls"; ++i)
        ASSERT_EQ(platform::performKey(session, "Tab", now()), platform::KeyResult::Done);
    ASSERT_EQ(focusedName(), "resetControls");
    EXPECT_EQ(panel().pageScroll(), end);
    const std::string first =
        "control:" +
        std::string(platform::pictureControlKey(platform::pictureControlKinds().front()));
    ASSERT_TRUE(session.centreOfView(first));
    EXPECT_EQ(panel().pageScroll(), 0);
}

// In a window too narrow to have it beside, the open panel lies over the screen's right side
// and still shows what the screen under it offers; folded, it leaves the screen whole.
TEST_F(PanelBesideCamera, OpenOverTheScreenItShowsWhatTheScreenUnderItOffers) {
    panel().setPlace(platform::DesktopPanel::Place::OverScreen);
    session.refreshPanel();
    EXPECT_LT(panel().frame().origin.x, 320);
    EXPECT_EQ(panel().pageName(), "shots");
    ASSERT_EQ(runScript("tap @page:camera\n"), "");
    EXPECT_EQ(panel().pageName(), "camera");
    ASSERT_EQ(runScript("tap @panelButton\n"), "");
    EXPECT_GE(panel().frame().origin.x, 320);
    EXPECT_EQ(panel().pageName(), "camera");
}

// The page chosen comes back after a screen that offers other pages, and the fold and the
// page at the next launch; what the preferences hold of the wrong type reads as not kept.
TEST_F(PanelBesideCamera, ItsPageAndFoldAreKeptAndComeBack) {
    ASSERT_EQ(runScript("tap @page:video\nkey P\nwait 1\n"), "");
    EXPECT_NE(panel().pageName(), "video");
    ASSERT_EQ(runScript("key Escape\nwait 1\n"), "");
    EXPECT_EQ(panel().pageName(), "video");
    ASSERT_EQ(runScript("tap @panelButton\n"), "");
    {
        platform::HostSession next{1, platform::HostClock::Manual};
        EXPECT_EQ(next.panel().fold(), platform::DesktopPanel::Fold::Folded);
        EXPECT_EQ(next.panel().chosenPage(), "video");
    }
    NSUserDefaults::standardUserDefaults()->setObject(
        nlohmann::json{{"panelFolded", "yes"}, {"panelPage", 5}}, platform::WINDOW);
    platform::HostSession next{1, platform::HostClock::Manual};
    EXPECT_EQ(next.panel().fold(), platform::DesktopPanel::Fold::Open);
    EXPECT_EQ(next.panel().chosenPage(), "");
}

// Tab goes through the screen's controls, then the panel's; on the panel the arrows go from
// control to control, around, and Space presses the one focused.
TEST_F(PanelBesideCamera, TabReachesThePanelAfterTheScreenAndTheArrowsGoAlongIt) {
    ASSERT_EQ(runScript("tap @page:shots\n"), "");
    window->setFocusedView(nullptr);
    std::vector<std::string> screenFirst;
    int presses = 0;
    while (!focusIsOnPanel() && presses++ < 40) {
        ASSERT_EQ(platform::performKey(session, "Tab", now()), platform::KeyResult::Done);
        if (!focusIsOnPanel()) screenFirst.push_back(focusedName());
    }
    ASSERT_TRUE(focusIsOnPanel());
    EXPECT_NE(std::find(screenFirst.begin(), screenFirst.end(), "exposeButton"), screenFirst.end());
    const std::string first = focusedName();

    // Around the panel's controls with Down (past a slider, which Left and Right step), back
    // with Up; the screen keeps out of it, and so does Stop with nothing to stop.
    std::vector<std::string> along{first};
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(platform::performKey(session, "Down", now()), platform::KeyResult::Done);
        ASSERT_TRUE(focusIsOnPanel());
        if (focusedName() == first) break;
        along.push_back(focusedName());
    }
    EXPECT_EQ(focusedName(), first);
    for (const char* name :
         {"page:camera", "countdown:5", "burst:3", "burstInterval", "countdownTick", "panelButton"})
        EXPECT_NE(std::find(along.begin(), along.end(), name), along.end()) << name;
    EXPECT_EQ(std::find(along.begin(), along.end(), "stop"), along.end());
    ASSERT_EQ(platform::performKey(session, "Up", now()), platform::KeyResult::Done);
    EXPECT_EQ(focusedName(), along.back());

    // Right and Left step the burst's interval by its half seconds.
    while (focusedName() != "burstInterval")
        ASSERT_EQ(platform::performKey(session, "Down", now()), platform::KeyResult::Done);
    const double interval = shot_preferences::storedBurstInterval();
    ASSERT_EQ(platform::performKey(session, "Right", now()), platform::KeyResult::Done);
    EXPECT_DOUBLE_EQ(shot_preferences::storedBurstInterval(), interval + 0.5);
    ASSERT_EQ(platform::performKey(session, "Left", now()), platform::KeyResult::Done);
    ASSERT_EQ(platform::performKey(session, "Left", now()), platform::KeyResult::Done);
    EXPECT_DOUBLE_EQ(shot_preferences::storedBurstInterval(), interval - 0.5);
    EXPECT_EQ(focusedName(), "burstInterval");

    while (focusedName() != "countdown:10")
        ASSERT_EQ(platform::performKey(session, "Down", now()), platform::KeyResult::Done);
    ASSERT_EQ(platform::performKey(session, "Space", now()), platform::KeyResult::Done);
    settle();
    EXPECT_EQ(shot_preferences::storedCountdown(), 10);
    // Built anew with the choice, the page keeps the focus where it was.
    session.refreshPanel();
    EXPECT_EQ(focusedName(), "countdown:10");
}

TEST_F(PanelBesideCamera, ATooltipShowsWhereThePointerRestsAndGoesWhenItLeaves) {
    ASSERT_EQ(runScript("tap @page:shots\n"), "");
    const auto burst = session.centreOfView("burst:3");
    ASSERT_TRUE(burst);
    panel().pointerAt(*burst);
    advance(platform::DesktopPanel::kToolTipDelay - 0.1);
    EXPECT_EQ(panel().toolTipShown(), "");
    advance(0.2);
    EXPECT_EQ(panel().toolTipShown(), "Photos one press of the shutter takes (B)");
    // Lying over the panel, not over the screen.
    auto tip = panel().findDescendantOfTypeNamed<UILabel>("toolTip");
    ASSERT_TRUE(tip);
    EXPECT_GE(tip->convertRectToView(tip->bounds(), nullptr).origin.x, 320);
    panel().pointerAt(CGPointMake(160, 240));
    EXPECT_EQ(panel().toolTipShown(), "");
    advance(1);
    EXPECT_EQ(panel().toolTipShown(), "");
    // A click, and another page shown, take the tip away with them.
    panel().pointerAt(*burst);
    advance(platform::DesktopPanel::kToolTipDelay + 0.1);
    ASSERT_NE(panel().toolTipShown(), "");
    ASSERT_EQ(runScript("tap @page:camera\n"), "");
    EXPECT_EQ(panel().toolTipShown(), "");

    // The folded band is too narrow for its button's tip: it shows whole beside the band,
    // and goes with the pointer.
    ASSERT_EQ(runScript("tap @panelButton\n"), "");
    const auto button = session.centreOfView("panelButton");
    ASSERT_TRUE(button);
    panel().pointerAt(*button);
    advance(platform::DesktopPanel::kToolTipDelay + 0.1);
    EXPECT_EQ(panel().toolTipShown(), "Show the controls beside the screen");
    const CGRect shown = tip->convertRectToView(tip->bounds(), nullptr);
    EXPECT_LE(CGRectGetMaxX(shown), panel().frame().origin.x);
    EXPECT_GE(shown.origin.x, 0);
    EXPECT_TRUE(tip->showsWholeText());
    panel().pointerAt(CGPointMake(160, 240));
    EXPECT_EQ(panel().toolTipShown(), "");
    EXPECT_EQ(std::find(window->subviews().begin(), window->subviews().end(), tip),
              window->subviews().end());
}

// A screen reader finds the panel's controls by what they say, and presses them.
TEST_F(PanelBesideCamera, AScreenReaderReadsAndPressesItsControls) {
    ASSERT_EQ(runScript("tap @page:shots\n"), "");
    platform::AccessibleTree tree("Snapora");
    const auto snapshot = tree.update(window, {}).snapshot;
    const platform::AccessibleNode *choice = nullptr, *fold = nullptr;
    for (const auto& node : snapshot->nodes) {
        if (node.viewName == "countdown:5") choice = &node;
        if (node.viewName == "panelButton") fold = &node;
    }
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(fold, nullptr);
    EXPECT_EQ(choice->role, platform::AccessibleRole::PushButton);
    EXPECT_EQ(choice->name, "5 s");
    // The fold button shows an arrow; it says what it does.
    EXPECT_EQ(fold->name, "Hide the controls beside the screen");
    ASSERT_TRUE(tree.press(choice->id, now()));
    settle();
    EXPECT_EQ(shot_preferences::storedCountdown(), 5);
}

}  // namespace
