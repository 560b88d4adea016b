// The window's views as a screen reader is given them: which views are objects and what
// each says of itself, what changed between two builds (applied one by one, the events turn
// a reader's copy of the old tree into the new one), and presses that go as touches and
// never through what covers a control.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "UITestSupport.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/UIAccessibility.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/accessibility/AccessibleTree.h"

namespace {

using platform::AccessibleEvent;
using platform::AccessibleRole;
using platform::AccessibleSnapshot;
using platform::AccessibleState;
using platform::AccessibleTree;

// A target for control actions that counts how often its action ran. The tests read the count as
// well as press's return value, so a touch that got through although the press was refused still
// shows.
class Presses : public Object {
public:
    static const ClassInfo& classInfo() {
        // Built on the first call and shared by later ones. The selector text must match the name
        // given to addTarget, since the button is told only the string "pressed" and not the
        // method.
        static const ClassInfo info = ClassBuilder<Presses, Object>("TestPresses")
                                          .selector("pressed", &Presses::pressed)
                                          .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    static std::shared_ptr<Presses> create() { return std::shared_ptr<Presses>(new Presses); }
    void pressed() { ++count; }
    int count = 0;
};

// What the tests below share: finding objects in a snapshot by view name, getting from a view to
// its id, and making named buttons.
class AccessibleTreeTest : public UITest {
protected:
    // Matches the view's own name, not the name a reader speaks, so it also finds objects whose
    // spoken name is empty. The result points into the snapshot and lasts only as long as it does;
    // nullptr means the view is no object in that build.
    const platform::AccessibleNode* named(const AccessibleSnapshot& s, const std::string& name) {
        for (const auto& node : s.nodes)
            if (node.viewName == name) return &node;
        return nullptr;
    }
    // The id the tree's last build gave the view (0: none).
    static std::uint32_t idOf(const AccessibleTree& tree, const std::shared_ptr<UIView>& v) {
        // Searches the last snapshot, so a view changed or removed since then still has the id it
        // was listed under. The application's own object is passed over before the tree is asked
        // for a view.
        for (const auto& n : tree.snapshot()->nodes)
            if (n.id != platform::kAccessibleApplicationId && tree.view(n.id) == v) return n.id;
        return 0;
    }
    // The name set here identifies the view to the tests. What a reader hears comes from the title
    // or accessibility label, which each test sets itself where it matters.
    std::shared_ptr<UIButton> button(const std::string& name, CGRect frame) {
        auto b = UIButton::create(frame);
        b->setName(name);
        return b;
    }
};

// Builds one window with views that must become objects and views that must not, then checks the
// shape of the tree from its root down, and the details of single objects after that.
TEST_F(AccessibleTreeTest, ObjectsAreTheViewsThatShowWithWhatTheirClassesSay) {
    auto window = visibleWindow();
    window->setName("window");
    auto shutter = button("exposeButton", CGRectMake(104, 428, 112, 50));
    shutter->setAccessibilityLabel("Take Photo");  // an icon, no title
    auto titled = button("save", CGRectMake(10, 10, 100, 40));
    titled->setTitle("Save");
    // A plain container is no object: its label belongs to the window.
    auto box = UIView::create(CGRectMake(0, 100, 320, 100));
    auto caption = UILabel::create(CGRectMake(10, 10, 200, 20));
    caption->setName("caption");
    caption->setText("Tap screen to shoot");
    box->addSubview(caption);
    auto toggle = UISwitch::create(CGRectMake(200, 300, 94, 27));
    toggle->setName("toggle");
    toggle->setOn(true);
    auto slider = UISlider::create(CGRectMake(20, 340, 280, 23));
    slider->setName("slider");
    slider->setMinimumValue(-25);
    slider->setMaximumValue(25);
    slider->setValue(5);
    auto hidden = button("hidden", CGRectMake(0, 0, 10, 10));
    hidden->setHidden(true);
    auto faded = button("faded", CGRectMake(0, 0, 10, 10));
    // Not zero, yet faint enough that the view must be left out of the tree.
    faded->setAlpha(0.01f);
    // Begins at x 400, to the right of the 320 points that the other views are laid out in.
    auto offScreen = button("offScreen", CGRectMake(400, 0, 10, 10));
    auto decoration = UIImageView::create(CGRectMake(0, 0, 320, 480));
    decoration->setName("decoration");
    // The order here is both the stacking order and the order the objects are expected in. The
    // decoration goes first so that it lies under the controls, although it covers the full 320 by
    // 480. The list's type is spelled out because the elements are pointers to different classes.
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{
             decoration, shutter, titled, box, toggle, slider, hidden, faded, offScreen})
        window->addSubview(v);

    AccessibleTree tree("Snapora");
    const auto snapshot = tree.update(window, {}).snapshot;
    ASSERT_FALSE(snapshot->nodes.empty());
    // The first node is the root and stands for the application. Its one child is the window's
    // frame, and both carry the name given to the tree.
    const auto& application = snapshot->nodes[0];
    EXPECT_EQ(application.role, AccessibleRole::Application);
    EXPECT_EQ(application.name, "Snapora");
    ASSERT_EQ(application.children.size(), 1u);
    // Children are held as ids, so each step down the tree is a lookup in the same snapshot.
    const auto* frame = snapshot->find(application.children[0]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role, AccessibleRole::Frame);
    EXPECT_EQ(frame->name, "Snapora");
    EXPECT_TRUE(frame->states.has(AccessibleState::Active));

    struct Expected {
        const char* view;
        AccessibleRole role;
        const char* name;
    };
    std::vector<std::uint32_t> ids;
    // Listed in the order the views were added, with the caption in the place of the box that
    // holds it. The switch and the slider were given no label, so their names are expected to be
    // empty rather than made up.
    for (const Expected& e : {Expected{"exposeButton", AccessibleRole::PushButton, "Take Photo"},
                              Expected{"save", AccessibleRole::PushButton, "Save"},
                              Expected{"caption", AccessibleRole::Label, "Tap screen to shoot"},
                              Expected{"toggle", AccessibleRole::ToggleButton, ""},
                              Expected{"slider", AccessibleRole::Slider, ""}}) {
        const auto* node = named(*snapshot, e.view);
        ASSERT_NE(node, nullptr) << e.view;
        EXPECT_EQ(node->role, e.role) << e.view;
        EXPECT_EQ(node->name, e.name) << e.view;
        // Holds for the caption too: its superview is the box, but its parent in the tree is the
        // frame.
        EXPECT_EQ(node->parent, frame->id) << e.view;
        for (AccessibleState s : {AccessibleState::Visible, AccessibleState::Showing,
                                  AccessibleState::Enabled, AccessibleState::Sensitive})
            EXPECT_TRUE(node->states.has(s)) << e.view;
        ids.push_back(node->id);
    }
    // In the windows's order, and nothing else: no hidden, faded or off-screen view, no
    // decoration, no button's own image view and label.
    EXPECT_EQ(frame->children, ids);
    // The application and the frame, plus the five objects in the table: 7 nodes. An extra node
    // anywhere would fail here even if it were not among the frame's children.
    EXPECT_EQ(snapshot->nodes.size(), 2 + ids.size());

    EXPECT_TRUE(named(*snapshot, "toggle")->states.has(AccessibleState::Checked));
    EXPECT_TRUE(named(*snapshot, "exposeButton")->pressable);
    EXPECT_FALSE(named(*snapshot, "caption")->pressable);
    EXPECT_EQ(named(*snapshot, "caption")->text, "Tap screen to shoot");
    // The slider's minimum, maximum and value come through in its own units, -25 to 25 with 5 set,
    // not as a fraction of the track.
    const auto value = named(*snapshot, "slider")->value;
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, (platform::AccessibleRange{-25, 25, 5, 0}));
    EXPECT_EQ(named(*snapshot, "exposeButton")->frame, CGRectMake(104, 428, 112, 50));

    // Ids stay with their views from one build to the next.
    const auto again = tree.update(window, {}).snapshot;
    EXPECT_EQ(named(*again, "slider")->id, named(*snapshot, "slider")->id);
}

// Runs one window through a series of changes and rebuilds the tree after each, to pin down when a
// view on top takes the objects beneath it out of the tree.
TEST_F(AccessibleTreeTest, AScreenOverAnotherHidesItAndADimmedOneDoesNot) {
    auto window = visibleWindow();
    auto shutter = button("shutter", CGRectMake(104, 428, 112, 50));
    window->addSubview(shutter);
    auto screen = UIView::create(CGRectMake(0, 0, 320, 480));
    screen->setBackgroundColor(UIColor::whiteColor());
    auto cancel = button("cancel", CGRectMake(6, 7, 72, 30));
    screen->addSubview(cancel);
    // Index 0 is the back of the window, so the screen starts beneath the shutter.
    window->insertSubview(screen, 0);
    AccessibleTree tree("Snapora");
    struct Case {
        const char* what;
        std::function<void()> change;
        bool shutterShows;
    };
    // Each case starts from what the one before it left, so their order matters. With the screen
    // cut to a height of 450, the shutter, which spans y 428 to 478, still shows its lower 28
    // points, and that is enough to keep it in the tree.
    const Case cases[] = {
        {"the screen under it", [] {}, true},
        {"an opaque screen over it", [&] { window->bringSubviewToFront(screen); }, false},
        {"the screen half over it", [&] { screen->setFrame(CGRectMake(0, 0, 320, 450)); }, true},
        {"a dimmed screen", [&] {
             // Back to full size, so that only the half transparent colour can be what lets the
             // shutter show.
             screen->setFrame(CGRectMake(0, 0, 320, 480));
             screen->setBackgroundColor(UIColor::colorWithWhite(0, 0.5f));
         }, true},
        {"the screen fading", [&] {
             // The colour is opaque again, so now it is the view's own alpha that must count.
             screen->setBackgroundColor(UIColor::whiteColor());
             screen->setAlpha(0.5f);
         }, true},
        {"the screen turned", [&] {
             // Full alpha again, leaving the turn as the only difference from the opaque case. A
             // tilt of 0.1 radians, about 6 degrees, is enough for the screen to stop counting as
             // a cover.
             screen->setAlpha(1);
             screen->setTransform(CGAffineTransformMakeRotation(0.1f));
         }, true},
    };
    for (const Case& c : cases) {
        c.change();
        const auto snapshot = tree.update(window, {}).snapshot;
        EXPECT_EQ(named(*snapshot, "shutter") != nullptr, c.shutterShows) << c.what;
        // What the screen holds is never hidden by the screen itself.
        EXPECT_NE(named(*snapshot, "cancel"), nullptr) << c.what;
    }
}

// A reader's copy of every object's children, kept up to date by the events alone.
std::map<std::uint32_t, std::vector<std::uint32_t>> childrenOf(const AccessibleSnapshot& s) {
    std::map<std::uint32_t, std::vector<std::uint32_t>> out;
    // The lists are copied, so later builds cannot change them. An object without children gets an
    // empty list, not a missing entry.
    for (const auto& node : s.nodes) out[node.id] = node.children;
    return out;
}

// Plays the events in order, each index being a place in the list as the events before it left it.
// With children 7, 8, 9, removing index 0 twice takes 7 and then 8. It returns nothing because
// gtest's ASSERT macros need a void function; a failed one ends this function but not the test
// that called it.
void applyEvents(std::map<std::uint32_t, std::vector<std::uint32_t>>& copy,
                 const std::vector<AccessibleEvent>& events) {
    for (const auto& e : events) {
        auto& list = copy[e.source];
        if (e.kind == AccessibleEvent::Kind::ChildRemoved) {
            // Checked before the list is read. The cast turns a negative index into a huge one, so
            // that fails here as well.
            ASSERT_LT(std::size_t(e.index), list.size());
            // The event must name the child that really stands at that index; a right index with a
            // wrong id would leave the reader with a wrong idea of what went.
            ASSERT_EQ(list[std::size_t(e.index)], e.child);
            list.erase(list.begin() + e.index);
        } else if (e.kind == AccessibleEvent::Kind::ChildAdded) {
            // An index equal to the size is allowed and appends.
            ASSERT_LE(std::size_t(e.index), list.size());
            list.insert(list.begin() + e.index, e.child);
            copy[e.child];  // a new object, whose children the reader asks for when it needs them
        }
    }
}

// Makes a series of changes to one window, each followed by a build, and after each compares the
// copy kept by events with the lists in the new snapshot.
TEST_F(AccessibleTreeTest, TheEventsTakeAReadersCopyOfTheTreeToTheNewOne) {
    auto window = visibleWindow();
    std::vector<std::shared_ptr<UIButton>> buttons;
    for (int i = 0; i < 5; ++i) {
        // The tops are 50 apart and the buttons 40 high, so none covers another and the stacking
        // order alone decides their order in the tree.
        buttons.push_back(button("b" + std::to_string(i), CGRectMake(10, 10 + 50 * i, 100, 40)));
        window->addSubview(buttons.back());
    }
    auto panel = UIView::create(CGRectMake(0, 300, 320, 100));
    auto inner = UILabel::create(CGRectMake(0, 0, 100, 20));
    inner->setText("inner");
    panel->addSubview(inner);

    // Each change acts on the result of the last. The first two take the window from b0 b1 b2 b3
    // b4 to b0 b2 b3 b4 and then to b2 b3 b4 b0. That move has to reach the copy as removals and
    // additions, the only kinds applyEvents acts on: b0 removed at 0 and added at 3 would do it.
    const std::vector<std::function<void()>> changes = {
        [&] { buttons[1]->removeFromSuperview(); },
        [&] { window->bringSubviewToFront(buttons[0]); },
        [&] { window->insertSubview(buttons[1], 0); },
        [&] { window->addSubview(panel); },  // a container: its label joins the window
        [&] { buttons[3]->setHidden(true); },
        [&] {
            // Three changes fall into one build: b1 b2 b4 b0 inner becomes inner b1 b2 b3 b0. The
            // events must still work out one by one, although the reader never sees the steps
            // between.
            buttons[4]->removeFromSuperview();
            buttons[3]->setHidden(false);
            window->sendSubviewToBack(panel);
        },
        [&] { panel->removeFromSuperview(); },
    };
    AccessibleTree tree("Snapora");
    auto before = tree.update(window, {}).snapshot;
    // The copy is taken from a snapshot only this once. From here on it changes through events
    // alone, so a mistake in one step also shows in those after it.
    auto copy = childrenOf(*before);
    for (std::size_t step = 0; step < changes.size(); ++step) {
        changes[step]();
        auto update = tree.update(window, {});
        applyEvents(copy, update.events);
        // Only objects in the new snapshot are compared. The copy keeps entries for objects that
        // have gone, as no event erases them.
        for (const auto& node : update.snapshot->nodes)
            EXPECT_EQ(copy[node.id], node.children) << "after change " << step;
    }
}

// Makes one change at a time and expects exactly the events listed for it, in that order and with
// nothing besides.
TEST_F(AccessibleTreeTest, ChangesOfAnObjectAreToldAsItsStatesNameValueAndText) {
    using Kind = AccessibleEvent::Kind;
    auto window = visibleWindow();
    auto save = button("save", CGRectMake(10, 10, 100, 40));
    save->setTitle("Save");
    auto toggle = UISwitch::create(CGRectMake(200, 300, 94, 27));
    auto slider = UISlider::create(CGRectMake(20, 340, 280, 23));
    auto field = UITextField::create(CGRectMake(10, 100, 300, 30));
    // Three characters in four bytes, so an index counted in bytes would differ from one counted
    // in characters as soon as it passes the last letter.
    field->setText("ab\xC3\xA9");  // "abé"
    for (auto v : std::initializer_list<std::shared_ptr<UIView>>{save, toggle, slider, field})
        window->addSubview(v);
    AccessibleTree tree("Snapora");
    // The first build is what the later ones are compared with, and it also gives the views the
    // ids that idOf looks up for the cases below.
    tree.update(window, {});

    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<AccessibleEvent> expected;  // compared by kind, source, state, on, index, text
    };
    auto state = [](std::uint32_t id, AccessibleState s, bool on) {
        AccessibleEvent e{Kind::StateChanged, id};
        e.state = s;
        e.on = on;
        return e;
    };
    // The 0 is the child, which text events do not use; the index is the character where the text
    // was removed or inserted.
    auto text = [](Kind kind, std::uint32_t id, int index, std::string t) {
        AccessibleEvent e{kind, id, 0, index};
        e.text = std::move(t);
        return e;
    };
    AccessibleEvent renamed{Kind::NameChanged, idOf(tree, save)};
    renamed.text = "Saved";
    // The ids are looked up while this table is built, before any change runs, so they must stay
    // the same through every case. The first case leaves the button disabled, which is why the
    // second sets the title for the disabled state. In the typed case "abé" becomes "aéXé": the a
    // in front and the é at the end are kept, so "b" goes at 1 and "éX" comes in at 1.
    const Case cases[] = {
        {"disabled",
         [&] { save->setEnabled(false); },
         {state(idOf(tree, save), AccessibleState::Enabled, false),
          state(idOf(tree, save), AccessibleState::Sensitive, false)}},
        {"renamed", [&] { save->setTitle("Saved", UIControlStateDisabled); }, {renamed}},
        {"switched on",
         [&] { toggle->setOn(true); },
         {state(idOf(tree, toggle), AccessibleState::Checked, true)}},
        {"slid",
         [&] { slider->setValue(0.5f); },
         {AccessibleEvent{Kind::ValueChanged, idOf(tree, slider)}}},
        // Characters, not bytes: the é is one, and the change is in the middle.
        {"typed",
         [&] { field->setText("a\xC3\xA9X\xC3\xA9"); },
         {text(Kind::TextRemoved, idOf(tree, field), 1, "b"),
          text(Kind::TextInserted, idOf(tree, field), 1, "\xC3\xA9X")}},
        {"focused", [&] { field->becomeFirstResponder(); },
         {state(idOf(tree, field), AccessibleState::Focused, true)}},
        {"nothing", [] {}, {}},
    };
    for (const Case& c : cases) {
        c.change();
        const auto events = tree.update(window, {}).events;
        // An assertion that ends the test, because the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(events.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, c.expected[i].kind) << c.what;
            EXPECT_EQ(events[i].source, c.expected[i].source) << c.what;
            EXPECT_EQ(events[i].text, c.expected[i].text) << c.what;
            EXPECT_EQ(events[i].index, c.expected[i].index) << c.what;
            // The state and its on flag are filled in only for this kind of event, so they are
            // compared only here.
            if (events[i].kind == Kind::StateChanged) {
                EXPECT_EQ(events[i].state, c.expected[i].state) << c.what;
                EXPECT_EQ(events[i].on, c.expected[i].on) << c.what;
            }
        }
    }
}

// Checks the return value and the effect on the control together: an accepted press must run the
// action, and a refused one must leave it alone.
TEST_F(AccessibleTreeTest, APressIsATapThatOnlyAControlAReaderCouldTouchTakes) {
    auto window = visibleWindow();
    auto presses = Presses::create();
    auto shutter = button("shutter", CGRectMake(104, 428, 112, 50));
    shutter->addTarget(presses, "pressed", UIControlEventTouchUpInside);
    auto toggle = UISwitch::create(CGRectMake(200, 300, 94, 27));
    auto slider = UISlider::create(CGRectMake(20, 340, 280, 23));
    auto label = UILabel::create(CGRectMake(0, 0, 100, 20));
    label->setText("caption");
    for (auto v : std::initializer_list<std::shared_ptr<UIView>>{shutter, toggle, slider, label})
        window->addSubview(v);
    AccessibleTree tree("Snapora");
    tree.update(window, {});

    // The target was added for a touch up inside, so the count reaches 1 only if the press goes
    // through the button's own handling of a touch.
    EXPECT_TRUE(tree.press(idOf(tree, shutter), 1));
    EXPECT_EQ(presses->count, 1);
    EXPECT_TRUE(tree.press(idOf(tree, toggle), 2));
    EXPECT_TRUE(toggle->isOn());
    EXPECT_FALSE(tree.press(idOf(tree, label), 3));  // no action of its own
    EXPECT_FALSE(tree.press(9999, 3));               // no such object
    EXPECT_TRUE(tree.setValue(idOf(tree, slider), 0.75, 4));
    // The value may land slightly off the one asked for, so it is compared within 0.01.
    EXPECT_NEAR(slider->value(), 0.75, 0.01);
    EXPECT_FALSE(tree.setValue(idOf(tree, shutter), 1, 4));  // no value

    // A dimmed screen over everything (as an alert's) takes the touch: nothing is pressed.
    auto dim = UIView::create(CGRectMake(0, 0, 320, 480));
    // Added last, so it lies above all the controls and covers the whole 320 by 480.
    window->addSubview(dim);
    tree.update(window, {});
    EXPECT_FALSE(tree.press(idOf(tree, shutter), 5));
    EXPECT_FALSE(tree.setValue(idOf(tree, slider), 0.1, 5));
    // The refusals above are not enough by themselves; the unchanged count and slider value show
    // that no touch arrived.
    EXPECT_EQ(presses->count, 1);
    EXPECT_NEAR(slider->value(), 0.75, 0.01);
    // Taken away so that being disabled is the only reason left for the next refusal.
    dim->removeFromSuperview();

    // Disabled, the shutter takes no press (a tap would go through it).
    shutter->setEnabled(false);
    tree.update(window, {});
    EXPECT_FALSE(tree.press(idOf(tree, shutter), 6));
    EXPECT_EQ(presses->count, 1);
    // Gone from the window, a view left over from the last build is not pressed either.
    shutter->setEnabled(true);
    // This build lists the shutter as enabled and pressable. The removal after it is followed by
    // no build, so idOf still finds an id and press itself has to notice that the view has left
    // the window.
    tree.update(window, {});
    shutter->removeFromSuperview();
    EXPECT_FALSE(tree.press(idOf(tree, shutter), 7));
    EXPECT_EQ(presses->count, 1);
}

// A reader that moves its focus moves the keyboard's: the ring goes where Tab would put it,
// so Space or Return then presses what the reader is on; nothing is pressed by the move.
TEST_F(AccessibleTreeTest, AReadersFocusIsTheKeyboardsFocus) {
    auto window = visibleWindow();
    auto presses = Presses::create();
    auto shutter = button("shutter", CGRectMake(104, 428, 112, 50));
    shutter->addTarget(presses, "pressed", UIControlEventTouchUpInside);
    auto roll = button("roll", CGRectMake(0, 428, 100, 50));
    auto field = UITextField::create(CGRectMake(20, 60, 280, 30));
    auto label = UILabel::create(CGRectMake(0, 0, 100, 20));
    label->setText("caption");
    for (auto v : std::initializer_list<std::shared_ptr<UIView>>{shutter, roll, field, label})
        window->addSubview(v);
    AccessibleTree tree("Snapora");
    tree.update(window, {});

    // The label cannot take the focus, and it comes second so that there is a focus to lose: the
    // shutter must still hold it afterwards.
    const struct {
        std::shared_ptr<UIView> view;
        bool taken;
    } cases[] = {{shutter, true}, {label, false}, {roll, true}, {field, true}};
    for (const auto& c : cases) {
        // Read before the move, since a refused one must leave the focus exactly here.
        const auto before = window->focusedView();
        EXPECT_EQ(tree.focus(idOf(tree, c.view)), c.taken) << c.view->name();
        EXPECT_EQ(window->focusedView(), c.taken ? c.view : before) << c.view->name();
    }
    EXPECT_TRUE(field->isFirstResponder());  // the field took the focus as a tap gives it
    EXPECT_EQ(presses->count, 0);
    // Tab goes on from where the reader left the focus.
    ASSERT_TRUE(tree.focus(idOf(tree, roll)));
    // Moving on to a button must also end the field's editing, or typed keys would keep going to
    // the field.
    EXPECT_FALSE(field->isFirstResponder());
    window->moveFocus(UIWindow::FocusDirection::Forward);
    // The field was added after the roll, yet the shutter is expected next: it stands to the right
    // of the roll in the same row, at x 104, while the field is higher up.
    EXPECT_EQ(window->focusedView(), shutter);

    // Under a dimmed screen, or disabled, a control takes no focus; nor does a gone object.
    auto dim = UIView::create(CGRectMake(0, 0, 320, 480));
    window->addSubview(dim);
    tree.update(window, {});
    EXPECT_FALSE(tree.focus(idOf(tree, roll)));
    // Without this the next refusal could be due to the screen and would say nothing about the
    // disabled button.
    dim->removeFromSuperview();
    roll->setEnabled(false);
    tree.update(window, {});
    EXPECT_FALSE(tree.focus(idOf(tree, roll)));
    EXPECT_FALSE(tree.focus(9999));
}

// Follows announcements from three sources through the builds: one posted by hand, one that comes
// with an alert and one that comes with a notice.
TEST_F(AccessibleTreeTest, AnnouncementsComeAfterTheTreesOwnChangesAndOnlyWhileHeard) {
    auto window = visibleWindow();
    AccessibleTree tree("Snapora");
    tree.update(window, {});
    // No handler is set yet, so this text must be dropped and not kept for later; the count of
    // exactly two events below would show it.
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, "unheard");
    // The handler holds the tree by reference, so it has to be cleared before the tree goes out of
    // scope.
    platform::setAccessibilityAnnouncementHandler(
        [&tree](const std::string& text) { tree.announce(text); });
    auto label = UILabel::create(CGRectMake(0, 0, 100, 20));
    label->setText("Copied");
    window->addSubview(label);
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, "Copied to Clipboard");
    // Cleared before the build on purpose of the check below: the text has already reached the
    // tree, which holds it until the next update hands it out.
    platform::setAccessibilityAnnouncementHandler({});
    const auto events = tree.update(window, {}).events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, AccessibleEvent::Kind::ChildAdded);
    EXPECT_EQ(events[1].kind, AccessibleEvent::Kind::Announcement);
    EXPECT_EQ(events[1].text, "Copied to Clipboard");
    EXPECT_EQ(events[1].source, tree.snapshot()->nodes[0].children[0]);  // the window
    // An announcement is handed out by one update only; with nothing changed since, the next has
    // no events at all.
    EXPECT_TRUE(tree.update(window, {}).events.empty());

    // An alert is said as it comes, once.
    auto alert = UIAlertView::create("Photo Not Saved", "The disk is full.");
    alert->show();
    // No handler is set any more, so this announcement comes from the build itself finding the
    // alert. Its title and message are joined into one text with a full stop and a space.
    const auto shown = tree.update(window, {}).events;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, AccessibleEvent::Kind::Announcement);
    EXPECT_EQ(shown.back().text, "Photo Not Saved. The disk is full.");
    // The alert is still up in this build, and other events may come, but it must not be said
    // again.
    for (const auto& e : tree.update(window, {}).events)
        EXPECT_NE(e.kind, AccessibleEvent::Kind::Announcement);
    alert->dismiss();

    // So is a notice, whose action stays a button to press.
    bool undone = false;
    NoticeView::post("Moved to Trash", NoticeView::Action{"Undo", [&] { undone = true; }});
    const auto noticed = tree.update(window, {});
    ASSERT_FALSE(noticed.events.empty());
    EXPECT_EQ(noticed.events.back().kind, AccessibleEvent::Kind::Announcement);
    EXPECT_EQ(noticed.events.back().text, "Moved to Trash");
    // The source is the notice's own object, unlike the posted announcement above, whose source
    // was the window.
    const auto* notice = tree.snapshot()->find(noticed.events.back().source);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->role, AccessibleRole::Notification);
    // The test did not create this button and has no pointer to it, so it is looked up by spoken
    // name and role. The id stays 0, which stands for no object, if the notice shows no such
    // button.
    std::uint32_t undo = 0;
    for (const auto& node : tree.snapshot()->nodes)
        if (node.name == "Undo" && node.role == AccessibleRole::PushButton) undo = node.id;
    EXPECT_TRUE(tree.press(undo, 10));
    EXPECT_TRUE(undone);
}

}  // namespace
