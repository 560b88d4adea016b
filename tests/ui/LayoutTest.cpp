/*
 * Checks that layouts written in JSON become live views, controllers, outlets and actions, and
 * that broken ones come back as errors naming the file and the object. The directory that layouts
 * are loaded from is static state of the loader, so it is swapped for the fixtures before a test
 * and put back after it. The fixture's controls are connected to an owner class that records what
 * they send; a test taps and drags in a window and then reads those records. The remaining tests
 * feed inline strings, cut or altered copies of the fixture, and names that match no loadable
 * file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/core/FileSystem.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/layout/Layout.h"

namespace {

using platform::Layout;

// The File's Owner of the fixture layout ControlsOwner.json, found by its class name.
class ControlsOwner : public UIViewController {
public:
    // Built on the first call and shared after that, so the entry registered in SetUp and the
    // answer of objectClass() are one object. A selector string with a trailing colon belongs to a
    // method that takes the sender, one without a colon to a method that takes nothing. A string
    // the layout refers to can't be renamed here alone.
    static const ClassInfo& classInfo() {
        static const ClassInfo info = ClassBuilder<ControlsOwner, UIViewController>("ControlsOwner")
                                          .selector("pressed:", &ControlsOwner::pressed)
                                          .selector("slid:", &ControlsOwner::slid)
                                          .selector("toggled", &ControlsOwner::toggled)
                                          .outlet("button", &ControlsOwner::setButton)
                                          .outlet("slider", &ControlsOwner::setSlider)
                                          .outlet("toggle", &ControlsOwner::setToggle)
                                          .creatable()
                                          .build();
        return info;
    }
    // Lets code that holds only a UIViewController reach the outlets and selectors declared above.
    const ClassInfo& objectClass() const override { return classInfo(); }
    static std::shared_ptr<ControlsOwner> create() {
        return std::shared_ptr<ControlsOwner>(new ControlsOwner);
    }

    // A null sender is recorded as "?", so it shows up as a wrong entry in the comparison and does
    // not crash the test.
    void pressed(std::shared_ptr<UIButton> sender) {
        presses.push_back(sender ? sender->name() : "?");
    }
    // Records the value at the moment of the call, so the list keeps the steps of a drag and not
    // just its end. A missing sender gives -1, which the check for 15 would catch.
    void slid(std::shared_ptr<UISlider> sender) { values.push_back(sender ? sender->value() : -1); }
    void toggled() { ++toggles; }
    void setButton(std::shared_ptr<UIButton> b) { button = std::move(b); }
    void setSlider(std::shared_ptr<UISlider> s) { slider = std::move(s); }
    void setToggle(std::shared_ptr<UISwitch> s) { toggle = std::move(s); }

    std::vector<std::string> presses;
    std::vector<float> values;
    // A plain count, because the selector has no colon and so brings no sender to ask for a state.
    int toggles = 0;
    // These references are strong, as is the tree's hold on its subviews. A control that held the
    // owner strongly as its action target would therefore close a cycle, which
    // ControllersFromALayoutLeaveNoCycles would notice.
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UISlider> slider;
    std::shared_ptr<UISwitch> toggle;
};

class LayoutTest : public UITest {
protected:
    // The class is registered before any layout is loaded, because a layout names its classes by
    // string. The old directory has to be read before the new one is set, or TearDown would have
    // nothing to go back to.
    void SetUp() override {
        UITest::SetUp();
        ClassRegistry::add(ControlsOwner::classInfo());
        m_savedDirectory = Layout::directory();
        Layout::setDirectory(SNAPORA_FIXTURES_DIR "/layouts");
    }
    // Undoes SetUp in reverse, so later tests in the same process find the directory they expect.
    void TearDown() override {
        Layout::setDirectory(m_savedDirectory);
        UITest::TearDown();
    }
    std::string m_savedDirectory;
};

TEST_F(LayoutTest, AControllerLoadsTheLayoutNamedAfterItsClassAndItsControlsWork) {
    auto owner = ControlsOwner::create();
    auto window = visibleWindow();
    // The outlets are filled by the time view() returns, so this call has to come before the check
    // of them.
    window->addSubview(owner->view());
    ASSERT_TRUE(owner->button && owner->slider && owner->toggle);
    // Outlets name the views they hold unless the layout named them.
    EXPECT_EQ(owner->button->name(), "button");
    // This button has no outlet in the owner, so it is looked up in the tree by its name.
    auto stop = owner->view()->findDescendantOfTypeNamed<UIButton>("Stop");
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->isEnabled());
    // The drag further down starts at the thumb's place for 4, so this value is also a
    // precondition of that step.
    EXPECT_EQ(owner->slider->value(), 4.0f);

    // A tap on the button sends its action with the button; the disabled one sends nothing.
    tap(*window, CGPointMake(70, 42), 0);
    tap(*window, CGPointMake(190, 42), 1);
    EXPECT_EQ(owner->presses, (std::vector<std::string>{"button"}));
    // A touch that leaves the button before lifting is no press.
    drag(*window, CGPointMake(70, 42), CGPointMake(300, 400), 2);
    EXPECT_EQ(owner->presses.size(), 1u);

    // Dragging the thumb sends value changes along the way and ends at the value under it.
    const CGPoint from =
        owner->slider->convertPointToView(owner->slider->thumbCenterForValue(4), nullptr);
    // The thumb's centre is in the slider's own coordinates. Passing nullptr converts it to window
    // coordinates, which is what the touches are given in.
    const CGPoint to =
        owner->slider->convertPointToView(owner->slider->thumbCenterForValue(15), nullptr);
    drag(*window, from, to, 3, 5);
    // A single entry would mean that only the final value was reported; two or more show that
    // changes were sent while the thumb was moving.
    EXPECT_GE(owner->values.size(), 2u);
    EXPECT_NEAR(owner->slider->value(), 15.0f, 1e-3);
    // The last value sent has to agree with the value the slider keeps, so a listener that only
    // follows the actions ends up with the right number.
    EXPECT_NEAR(owner->values.back(), 15.0f, 1e-3);
    // A touch on the track away from the thumb moves nothing.
    const auto sent = owner->values.size();
    // The thumb now rests at 15, so the place for 2 is bare track. The touch moves 100 points to
    // the right from there and must still add no entry to the list.
    const CGPoint track =
        owner->slider->convertPointToView(owner->slider->thumbCenterForValue(2), nullptr);
    drag(*window, track, CGPointMake(track.x + 100, track.y), 4);
    EXPECT_EQ(owner->values.size(), sent);

    // Each tap on the switch turns it over.
    tap(*window, CGPointMake(60, 170), 5);
    EXPECT_TRUE(owner->toggle->isOn());
    tap(*window, CGPointMake(60, 170), 6);
    EXPECT_FALSE(owner->toggle->isOn());
    EXPECT_EQ(owner->toggles, 2);
}

// Loads the fixture, drops the only strong reference the test has, and expects both the controller
// and its view to be gone. It fails if an action target, an outlet or the view keeps the owner
// alive in a ring.
TEST_F(LayoutTest, ControllersFromALayoutLeaveNoCycles) {
    std::weak_ptr<ControlsOwner> weakOwner;
    std::weak_ptr<UIView> weakView;
    {
        auto owner = ControlsOwner::create();
        weakOwner = owner;
        weakView = owner->view();
    }
    EXPECT_TRUE(weakOwner.expired());
    EXPECT_TRUE(weakView.expired());
}

TEST_F(LayoutTest, BuildsTreesConnectsOutletsAndNamesTheApplicationDelegate) {
    // References point forwards on purpose of the check: "main" names "screen", and the toolbar's
    // items name "share" and "space", all before those objects appear. Loading this needs the
    // connections to be made without relying on the order of the objects.
    const char* json = R"({
      "applicationDelegate": "main",
      "objects": [
        { "id": "main", "class": "UIViewController", "title": "Main",
          "outlets": { "view": "screen" } },
        { "id": "screen", "class": "UIView", "frame": [0, 0, 320, 480], "alpha": 0.5,
          "subviews": [ { "class": "UIToolbar", "name": "bar", "frame": [0, 436, 320, 44],
                          "items": [ "share", "space" ] } ] },
        { "id": "share", "class": "UIBarButtonItem", "systemItem": "action",
          "actions": [ { "selector": "setNeedsLayout", "target": "screen" } ] },
        { "id": "space", "class": "UIBarButtonItem", "systemItem": 5 }
      ]
    })";
    auto layout = Layout::loadString(json, "inline.json");
    ASSERT_FALSE(layout.isError()) << layout.error().message();
    auto main = layout.value().objectWithId<UIViewController>("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(UIApplication::sharedApplication()->delegate(), main);
    EXPECT_EQ(main->title(), "Main");
    auto screen = main->view();
    // The "view" outlet must hand over the very object from the layout; a controller that made its
    // own view would fail here.
    EXPECT_EQ(screen, layout.value().objectWithId("screen"));
    EXPECT_EQ(screen->alpha(), 0.5f);
    auto bar = screen->findDescendantOfTypeNamed<UIToolbar>("bar");
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->items().size(), 2u);
    EXPECT_EQ(bar->items()[0]->target(), screen);
    // The bar shows the system item as a button named after it.
    EXPECT_TRUE(bar->findDescendantOfTypeNamed<UIButton>("action"));
    // Four objects stand directly in "objects": main, screen, share and space. The toolbar is
    // nested under "subviews" and does not count.
    EXPECT_EQ(layout.value().topLevelObjects().size(), 4u);
}

// Each case is one mistake in an otherwise small layout. The message is matched by parts, so the
// wording between them may change, but the file or object and the offending name have to stay in
// it.
TEST_F(LayoutTest, BrokenLayoutsFailWithTheFileAndTheObject) {
    struct Case {
        const char* what;
        std::string json;
        std::vector<std::string> expected;  // parts of the message
    };
    // Builds 100 views nested in one another and closes every bracket again. The text is valid
    // JSON, so the error it gives must come from the depth and not from the parser running out of
    // input.
    std::string deep = R"({"objects": [)";
    for (int i = 0; i < 100; ++i) deep += R"({"class": "UIView", "subviews": [)";
    for (int i = 0; i < 100; ++i) deep += "]}";
    deep += "]}";
    const Case cases[] = {
        {"unknown class",
         R"({"objects": [{"id": "thing", "class": "UINoSuchView"}]})",
         {"bad.json: object 'thing'", "unknown class 'UINoSuchView'"}},
        {"unknown property",
         R"({"objects": [{"id": "b", "class": "UIButton", "colour": 1}]})",
         {"bad.json: object 'b' (UIButton)", "unknown property 'colour'"}},
        {"bad property value",
         R"({"objects": [{"id": "v", "class": "UIView", "frame": [1, 2]}]})",
         {"object 'v' (UIView)", "property 'frame'"}},
        {"bad colour",
         R"({"objects": [{"id": "v", "class": "UIView", "backgroundColor": "#12"}]})",
         {"object 'v'", "backgroundColor"}},
        {"unknown outlet",
         R"({"objects": [{"id": "v", "class": "UIView"}], "owner": {"outlets": {"nothing": "v"}}})",
         {"object 'File's Owner' (UIViewController)", "unknown outlet 'nothing'"}},
        {"unknown action",
         R"({"objects": [{"id": "b", "class": "UIButton",
             "actions": [{"selector": "fly:", "target": "File's Owner"}]}]})",
         {"object 'b' (UIButton)", "unknown action 'fly:'"}},
        {"action that takes another type",
         R"({"objects": [{"id": "b", "class": "UIButton",
             "actions": [{"selector": "dismissModalViewControllerAnimated:",
                          "target": "File's Owner"}]}]})",
         {"object 'b' (UIButton)", "action 'dismissModalViewControllerAnimated:'",
          "UIButton, where the selector takes a number"}},
        {"wrong type",
         R"({"objects": [{"id": "i", "class": "UIBarButtonItem"}], "owner": {"outlets": {"view": "i"}}})",
         {"object 'File's Owner'", "outlet 'view'", "UIBarButtonItem"}},
        {"unknown reference",
         R"({"objects": [{"id": "v", "class": "UIView"}], "owner": {"outlets": {"view": "ghost"}}})",
         {"no object with id 'ghost'"}},
        {"subview that is no view",
         R"({"objects": [{"id": "v", "class": "UIView", "subviews": [{"class": "UIBarButtonItem"}]}]})",
         {"object 'v'", "not a view"}},
        {"owner of another class",
         R"({"objects": [], "owner": {"class": "UINavigationController"}})",
         {"File's Owner", "UINavigationController"}},
        {"broken JSON", R"({"objects": [ {"class": )", {"bad.json: not valid JSON"}},
        {"not an object", R"([1, 2, 3])", {"bad.json"}},
        {"no objects", R"({"objekts": []})", {"bad.json", "objekts"}},
        {"deep nesting", deep, {"bad.json", "deeper"}},
        {"an id twice",
         R"({"objects": [{"id": "v", "class": "UIView"}, {"id": "v", "class": "UIView"}]})",
         {"object 'v'", "twice"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new owner for each case, so that a view loaded by one case could not be mistaken for
        // the work of the next. It is a plain UIViewController, which has a "view" outlet but none
        // called "nothing".
        auto owner = UIViewController::create();
        auto layout = Layout::loadString(c.json, "bad.json", owner);
        // Must hold before error() is read below. As an ASSERT it ends the whole test, so the
        // cases after an unexpected success do not run.
        ASSERT_TRUE(layout.isError());
        for (auto& part : c.expected)
            EXPECT_NE(layout.error().message().find(part), std::string::npos)
                << layout.error().message();
        // Nothing reached the owner.
        EXPECT_FALSE(owner->isViewLoaded());
    }
}

TEST_F(LayoutTest, NoCutOrCorruptionOfALayoutCrashesTheLoader) {
    auto text = platform::readFile(SNAPORA_FIXTURES_DIR "/layouts/ControlsOwner.json");
    ASSERT_FALSE(text.isError());
    const std::string full(text.value().begin(), text.value().end());
    std::size_t failures = 0;
    // Cuts at 0, 7, 14 and so on, always below the full size, so every piece lacks at least the
    // last byte. Each gets its own owner, since a load may connect outlets to it.
    for (std::size_t cut = 0; cut < full.size(); cut += 7) {
        auto owner = ControlsOwner::create();
        // isError() counts as 0 or 1, so the sum is the number of cuts that were refused.
        failures += Layout::loadString(full.substr(0, cut), "cut.json", owner).isError();
    }
    // Every byte replaced in turn by characters that change the meaning.
    for (std::size_t i = 0; i < full.size(); i += 5) {
        // Tried at every fifth position: a quote opens or ends a string, a bracket or brace upsets
        // the nesting, and a digit can turn up where none belongs.
        for (char c : {'"', '[', '1', '}'}) {
            std::string broken = full;
            broken[i] = c;
            auto owner = ControlsOwner::create();
            auto layout = Layout::loadString(broken, "flip.json", owner);
            // Some replacements still leave a valid layout, for instance a changed letter inside a
            // title, so success is accepted here. Only a failure is checked, and rfind with
            // position 0 asks whether the message begins with the file name.
            if (layout.isError()) {
                EXPECT_EQ(layout.error().message().rfind("flip.json", 0), 0u);
            }
        }
    }
    // The number of cuts is the size divided by 7, rounded up. A text of 15 bytes is cut at 0, 7
    // and 14, and (15 + 6) / 7 is 3.
    EXPECT_EQ(failures, (full.size() + 6) / 7);  // a cut layout never loads
}

TEST_F(LayoutTest, AMissingFileOrANameThatIsAPathIsAnError) {
    EXPECT_TRUE(Layout::load("NoSuchLayout").isError());
    EXPECT_TRUE(Layout::load("../ControlsOwner").isError());
    // Followed as a path, this name would lead back to the fixture that the next line finds. The
    // false answer therefore shows that the name itself is refused, not that a file is absent.
    EXPECT_FALSE(Layout::exists("../layouts/ControlsOwner"));
    EXPECT_TRUE(Layout::exists("ControlsOwner"));
    // A controller whose layout is broken still gets a plain view.
    auto c = UIViewController::create("NoSuchLayout");
    EXPECT_TRUE(c->view());
}

}  // namespace
