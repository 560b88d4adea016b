/*
 * Checks that a control class can join the toolkit purely by registering itself. Two dials are
 * defined and registered at namespace scope, then made from layout text, put in a window and read
 * back through the session's dump, its lookup by name and the accessibility description. Each
 * class has a ClassInfo for its identity and a ClassRegistration entry for its properties, dumped
 * fields and traits; the subclass registers only what differs. A separate test covers how floats
 * are written in a dump.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/RunLoop.h"
#include "platform/host/HostSession.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"
#include "platform/ui/layout/Layout.h"

// A control the toolkit has never heard of, registered here and nowhere else, as a new
// control of the toolkit registers itself in its own file.
class UIDial : public UIControl {
public:
    // Built once, on the first call. A subclass needs its own, together with the objectClass()
    // override, or its objects would report their superclass.
    static const ClassInfo& classInfo() {
        static const ClassInfo info = ClassBuilder<UIDial, UIControl>("UIDial").creatable().build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    // The constructor is protected, so that the subclass can call it, and std::make_shared could
    // not reach it.
    static std::shared_ptr<UIDial> create() { return std::shared_ptr<UIDial>(new UIDial); }

    float turns() const { return m_turns; }
    void setTurns(float turns) { m_turns = turns; }
    const std::string& caption() const { return m_caption; }
    void setCaption(std::string caption) { m_caption = std::move(caption); }

protected:
    UIDial() = default;

private:
    float m_turns = 0;
    std::string m_caption;
};

// And one of its subclass, which shows its turns otherwise.
class UIStepDial : public UIDial {
public:
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<UIStepDial, UIDial>("UIStepDial").creatable().build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    static std::shared_ptr<UIStepDial> create() {
        return std::shared_ptr<UIStepDial>(new UIStepDial);
    }
    // Quarter turns, rounded to the nearest whole one: 1.3 turns are 5.2 quarters, so 5.
    long steps() const { return std::lround(turns() * 4); }

private:
    UIStepDial() = default;
};

// This static member is initialised before the tests run, which is what makes the class known
// without a call from anywhere else.
template <>
const platform::ClassRegistration<UIDial> platform::ClassRegistration<UIDial>::entry =
    platform::ClassRegistration<UIDial>()
        .property("turns", &UIDial::setTurns)
        .property("caption", &UIDial::setCaption)
        .dump("turns", &UIDial::turns)
        .dump("caption",
              [](const UIDial& d) -> std::optional<std::string> {
                  // No value leaves the field out of the dump, so a dial without a caption has no
                  // such key.
                  if (d.caption().empty()) return std::nullopt;
                  return d.caption();
              })
        .trait<platform::ImplicitName>(&UIDial::caption)
        .trait<platform::AccessibilityFacts>([](const UIDial& d,
                                                platform::AccessibleDescription& facts) {
            facts.role = platform::AccessibleRole::Slider;
            facts.name = d.caption();
        });

// Holds the differences alone: turns is dumped as whole steps, and a value is added to the facts.
// The properties, the role and the name come from UIDial's entry.
template <>
const platform::ClassRegistration<UIStepDial> platform::ClassRegistration<UIStepDial>::entry =
    platform::ClassRegistration<UIStepDial>()
        .dump("turns", &UIStepDial::steps)
        .trait<platform::AccessibilityFacts>([](const UIStepDial& d,
                                                platform::AccessibleDescription& facts) {
            facts.value = platform::AccessibleRange{0, 10, double(d.steps()), 1};
        });

namespace {

// The run loop and the application are shared by the whole process, so they are reset around the
// test, and the manual clock keeps time from passing by itself.
class ClassRegistrationTest : public testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        window = UIWindow::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        UIApplication::sharedApplication()->reset();
        RunLoop::main().reset();
    }
    std::shared_ptr<UIWindow> window;
    platform::HostSession session{1, platform::HostClock::Manual};
};

TEST_F(ClassRegistrationTest, ANewControlWorksInLayoutsDumpsAndScriptsFromItsOwnFileAlone) {
    // The first dial's centre is (10 + 60 / 2, 20 + 40 / 2) = (40, 40), the point that the lookup
    // by its caption must give below.
    auto layout = platform::Layout::loadString(R"({"objects": [
        {"id": "dial", "class": "UIDial", "frame": [10, 20, 60, 40], "turns": 2.5,
         "caption": "Volume", "enabled": false},
        {"id": "steps", "class": "UIStepDial", "frame": [100, 20, 60, 40], "turns": 1.3},
        {"id": "plain", "class": "UIDial", "frame": [200, 20, 60, 40]}]})",
                                               "dials.json");
    ASSERT_FALSE(layout.isError()) << layout.error().message();
    for (const char* id : {"dial", "steps", "plain"})
        window->addSubview(layout.value().objectWithId<UIView>(id));

    // Copied, not bound by reference, since the dump is a temporary. The dials come in the order
    // of the addSubview calls above.
    const auto views = session.dumpJSON()["views"][0]["subviews"];
    // The three dials, then the panel beside the screen.
    ASSERT_EQ(views.size(), 4u);
    // Its own fields, its superclasses' (enabled is UIControl's), and the frame of every view.
    EXPECT_EQ(views[0]["class"], "UIDial");
    EXPECT_EQ(views[0]["turns"], 2.5);
    EXPECT_EQ(views[0]["caption"], "Volume");
    EXPECT_EQ(views[0]["enabled"], false);
    EXPECT_EQ(views[0]["frame"], nlohmann::json::array({10, 20, 60, 40}));
    // A subclass inherits the properties and replaces a field it shows otherwise.
    EXPECT_EQ(views[1]["class"], "UIStepDial");
    EXPECT_EQ(views[1]["turns"], 5);
    // A field that does not apply is left out.
    EXPECT_FALSE(views[2].contains("caption"));

    // Its trait names it for scripts.
    EXPECT_EQ(session.centreOfView("Volume"), CGPointMake(40, 40));
    // What it tells a screen reader: its superclasses' facts (a control's enabled state),
    // then its own, then a subclass's added to them.
    const auto dial =
        platform::describeForAccessibility(*layout.value().objectWithId<UIView>("dial"));
    EXPECT_EQ(dial.role, platform::AccessibleRole::Slider);
    EXPECT_EQ(dial.name, "Volume");
    EXPECT_FALSE(dial.enabled);
    const auto steps =
        platform::describeForAccessibility(*layout.value().objectWithId<UIView>("steps"));
    EXPECT_EQ(steps.role, platform::AccessibleRole::Slider);
    EXPECT_TRUE(steps.enabled);
    ASSERT_TRUE(steps.value);
    EXPECT_EQ(steps.value->current, 5);

    // Text given to a float property makes the whole load fail, and the message names the
    // property.
    auto wrong = platform::Layout::loadString(
        R"({"objects": [{"id": "d", "class": "UIDial", "turns": "many"}]})", "wrong.json");
    ASSERT_TRUE(wrong.isError());
    EXPECT_NE(wrong.error().message().find("property 'turns'"), std::string::npos)
        << wrong.error().message();
}

TEST(DumpNumber, ShowsEachFloatAsTheShortestTextThatReadsBackAsIt) {
    // The float just below 6.5 needs all eight digits of 6.4999995; no shorter text reads back as
    // it.
    const float belowHalf = std::nextafter(6.5f, 0.0f);
    struct Case {
        float value;
        const char* shown;
    } const cases[] = {
        {6.5f, "6.5"}, {6.49f, "6.49"},  {belowHalf, "6.4999995"},    {-12.5f, "-12.5"},
        {0.0f, "0.0"}, {1e-8f, "1e-08"}, {16777216.0f, "16777216.0"}, {0.1f, "0.1"},
    };
    for (const Case& c : cases) {
        // Going through double would spoil the short form: 0.1f must show as 0.1, not as
        // 0.10000000149.
        const nlohmann::json j = platform::dumpNumber(c.value);
        EXPECT_EQ(j.dump(), c.shown) << c.value;
        float back = 0;
        const std::string text = j.dump();
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, c.value) << text;
    }
    // JSON has no NaN, so null stands in for it.
    EXPECT_TRUE(platform::dumpNumber(std::numeric_limits<float>::quiet_NaN()).is_null());
}

}  // namespace
