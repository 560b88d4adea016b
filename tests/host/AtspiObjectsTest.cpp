// The AT-SPI2 answers of a small tree, as a client on the bus would get them: references,
// states as two words, extents in the window's and the display's pixels, text by lines and
// words in characters, the cache's items, events as signals, and paths that name no object.

#include <gtest/gtest.h>

#include <string>

#include "platform/host/AtspiObjects.h"

namespace {

using platform::AccessibleNode;
using platform::AccessibleRole;
using platform::AccessibleSnapshot;
using platform::AccessibleState;
using platform::AtspiObjects;

// Owns what an answer returns.
struct Answer {
    // Sinks a floating reference, or adds one to a value that already has an owner; the destructor
    // gives that one back. Null is kept as it is.
    explicit Answer(GVariant* v) : value(v ? g_variant_ref_sink(v) : nullptr) {}
    ~Answer() {
        if (value) g_variant_unref(value);
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    // The value's D-Bus type, then the value.
    std::string text() const {
        if (!value) return "(none)";
        // Printed without type annotations, a signed and an unsigned 1 look alike, hence the type
        // string in front: (i) (1,) against (u) (1,).
        gchar* s = g_variant_print(value, FALSE);
        std::string out = std::string(g_variant_get_type_string(value)) + " " + s;
        g_free(s);
        return out;
    }
    GVariant* value;
};

// Builds a call's arguments from a GVariant format string, here a tuple such as (iu). The result
// is an owned reference, not a floating one, so the method under test cannot consume it by sinking
// it; call() gives it back.
GVariant* args(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    GVariant* v = g_variant_new_va(format, nullptr, &ap);
    va_end(ap);
    return g_variant_ref_sink(v);
}

// Builds a tree of four nodes, application 0 over frame 1 over the button 5 and the text 7, and
// asks AtspiObjects about it directly, without a bus. The ids leave gaps, so an id mistaken for a
// position in the list shows up.
class AtspiObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AccessibleNode application;
        application.role = AccessibleRole::Application;
        application.name = "Snapora";
        application.children = {1};
        AccessibleNode frame;
        frame.id = 1;
        frame.role = AccessibleRole::Frame;
        frame.name = "Snapora";
        frame.frame = frame.shown = CGRectMake(0, 0, 320, 480);
        frame.children = {5, 7};
        AccessibleNode shutter;
        shutter.id = 5;
        shutter.parent = 1;
        shutter.role = AccessibleRole::PushButton;
        shutter.name = "Take Photo";
        shutter.viewName = "exposeButton";
        shutter.states = {AccessibleState::Enabled, AccessibleState::Showing,
                          AccessibleState::Checkable};
        shutter.frame = shutter.shown = CGRectMake(104, 428, 112, 50);
        shutter.pressable = true;
        AccessibleNode body;
        body.id = 7;
        body.parent = 1;
        body.role = AccessibleRole::Text;
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // e after the last escape would join it.
        body.text =
            "Gr\xC3\xBC\xC3\x9F"
            "e aus\nBerlin";  // "Grüße aus\nBerlin"
        body.frame = body.shown = CGRectMake(10, 100, 300, 100);
        // The order counts: the cache test expects the button at position 2.
        snapshot.nodes = {application, frame, shutter, body};
        // The screen at 2 pixels a point, 10 pixels from the window's left, the window at
        // (100, 50) on the display.
        snapshot.geometry = {2, CGPointMake(10, 0), CGPointMake(100, 50)};
        snapshot.reindex();
        objects.setDesktop(":1.1", AtspiObjects::kRootPath);
    }

    // Runs one method on a node and returns the answer as text, or the error's message behind a
    // prefix. It gives back the parameters, so what args() made serves one call. The id must be in
    // the tree, as the result of find() is dereferenced.
    std::string call(std::uint32_t id, const char* interface, const char* method,
                     GVariant* parameters = nullptr) {
        GError* error = nullptr;
        Answer a(objects.call(snapshot, *snapshot.find(id), interface, method, parameters, &error));
        if (parameters) g_variant_unref(parameters);
        if (!a.value) {
            std::string message = error ? error->message : "no error";
            g_clear_error(&error);
            return "error: " + message;
        }
        return a.text();
    }
    // A property that gets no answer reads "(none)", since the error is dropped.
    std::string property(std::uint32_t id, const char* interface, const char* name) {
        GError* error = nullptr;
        Answer a(objects.property(snapshot, *snapshot.find(id), interface, name, &error));
        g_clear_error(&error);
        return a.text();
    }

    AccessibleSnapshot snapshot;
    AtspiObjects objects{":1.42"};
};

TEST_F(AtspiObjectsTest, TheTreeIsAnsweredAsReferencesRolesAndStates) {
    const char* accessible = "org.a11y.atspi.Accessible";
    EXPECT_EQ(call(1, accessible, "GetChildren"),
              "(a(so)) ([(':1.42', '/org/a11y/atspi/accessible/5'), "
              "(':1.42', '/org/a11y/atspi/accessible/7')],)");
    EXPECT_EQ(call(1, accessible, "GetChildAtIndex", args("(i)", 1)),
              "((so)) ((':1.42', '/org/a11y/atspi/accessible/7'),)");
    // With two children, index 2 is one past the end. That and a negative index give the null
    // object's path, not an error.
    EXPECT_EQ(call(1, accessible, "GetChildAtIndex", args("(i)", 2)),
              "((so)) ((':1.42', '/org/a11y/atspi/null'),)");
    EXPECT_EQ(call(1, accessible, "GetChildAtIndex", args("(i)", -1)),
              "((so)) ((':1.42', '/org/a11y/atspi/null'),)");
    EXPECT_EQ(call(7, accessible, "GetIndexInParent"), "(i) (1,)");
    EXPECT_EQ(call(5, accessible, "GetRole"), "(u) (43,)");
    EXPECT_EQ(call(5, accessible, "GetRoleName"), "(s) ('push button',)");
    // Enabled 8, checkable 41, showing 25: bits of the first word and of the second.
    EXPECT_EQ(call(5, accessible, "GetState"), "(au) ([" + std::to_string((1u << 8) | (1u << 25)) +
                                                   ", " + std::to_string(1u << (41 - 32)) + "],)");
    // The application's parent is the desktop set in SetUp, which lives under another bus name,
    // :1.1.
    EXPECT_EQ(property(0, accessible, "Parent"),
              "(so) (':1.1', '/org/a11y/atspi/accessible/root')");
    EXPECT_EQ(property(5, accessible, "Parent"), "(so) (':1.42', '/org/a11y/atspi/accessible/1')");
    EXPECT_EQ(property(5, accessible, "AccessibleId"), "s 'exposeButton'");
    EXPECT_EQ(property(1, accessible, "ChildCount"), "i 2");
    EXPECT_EQ(call(5, accessible, "GetInterfaces"),
              "(as) (['org.a11y.atspi.Accessible', 'org.a11y.atspi.Component', "
              "'org.a11y.atspi.Action'],)");
    EXPECT_EQ(call(0, accessible, "GetInterfaces"),
              "(as) (['org.a11y.atspi.Accessible', 'org.a11y.atspi.Application'],)");
    EXPECT_EQ(call(5, "org.a11y.atspi.Action", "GetName", args("(i)", 0)), "(s) ('click',)");
    EXPECT_EQ(call(5, "org.a11y.atspi.Action", "GetName", args("(i)", 3)),
              "error: no action of that index");
    // The text is not pressable and so has no action. Only the prefix is compared, which leaves
    // the wording of the message free.
    EXPECT_EQ(call(7, "org.a11y.atspi.Action", "GetName", args("(i)", 0)).substr(0, 6), "error:");
}

TEST_F(AtspiObjectsTest, ExtentsAreInTheWindowsAndTheDisplaysPixels) {
    const char* component = "org.a11y.atspi.Component";
    // 104 points at 2 pixels a point, 10 from the window's left: 218; on the display 318.
    EXPECT_EQ(call(5, component, "GetExtents", args("(u)", 1)), "((iiii)) ((218, 856, 224, 100),)");
    // The last argument picks the origin: 1 the window, 0 the display, 2 the parent. Downwards,
    // 428 points are 856 pixels, and the window's 50 make 906 on the display. Against the parent
    // the screen's 10 pixels drop out, since the frame starts there too: 218 - 10 = 208.
    EXPECT_EQ(call(5, component, "GetExtents", args("(u)", 0)), "((iiii)) ((318, 906, 224, 100),)");
    EXPECT_EQ(call(5, component, "GetExtents", args("(u)", 2)), "((iiii)) ((208, 856, 224, 100),)");
    EXPECT_EQ(call(5, component, "GetSize"), "(ii) (224, 100)");
    // The front-most object under a point of the window, and none off it.
    EXPECT_EQ(call(1, component, "GetAccessibleAtPoint", args("(iiu)", 300, 900, 1)),
              "((so)) ((':1.42', '/org/a11y/atspi/accessible/5'),)");
    // On the display, (400, 906) is (300, 856) in the window, the button's top row, which counts
    // as inside.
    EXPECT_EQ(call(1, component, "GetAccessibleAtPoint", args("(iiu)", 400, 906, 0)),
              "((so)) ((':1.42', '/org/a11y/atspi/accessible/5'),)");
    // The screen starts 10 pixels from the window's left, so x 5 lies beside it.
    EXPECT_EQ(call(1, component, "GetAccessibleAtPoint", args("(iiu)", 5, 5, 1)),
              "((so)) ((':1.42', '/org/a11y/atspi/null'),)");
    EXPECT_EQ(call(5, component, "Contains", args("(iiu)", 217, 856, 1)), "(b) (false,)");
    EXPECT_EQ(call(5, component, "Contains", args("(iiu)", 218, 856, 1)), "(b) (true,)");
}

TEST_F(AtspiObjectsTest, TextIsCountedInCharactersByLinesAndWords) {
    const char* text = "org.a11y.atspi.Text";
    // Ten characters up to and including the line break and six after it make 16, though UTF-8
    // needs 18 bytes, as ü and ß take two each.
    EXPECT_EQ(property(7, text, "CharacterCount"), "i 16");
    EXPECT_EQ(call(7, text, "GetText", args("(ii)", 0, -1)), "(s) ('Grüße aus\\nBerlin',)");
    // The end is exclusive, so 2 to 5 is three characters. An end of -1 means the end of the text,
    // and a range that reaches outside is cut to it.
    EXPECT_EQ(call(7, text, "GetText", args("(ii)", 2, 5)), "(s) ('üße',)");
    EXPECT_EQ(call(7, text, "GetText", args("(ii)", -5, 99)), "(s) ('Grüße aus\\nBerlin',)");
    EXPECT_EQ(call(7, text, "GetCharacterAtOffset", args("(i)", 3)), "(i) (223,)");  // ß
    EXPECT_EQ(call(7, text, "GetCharacterAtOffset", args("(i)", 99)), "(i) (0,)");
    struct Case {
        int offset;
        unsigned granularity;
        const char* expected;
    };
    // Granularity 0 is a character, 1 a word, 3 a line, and the answer holds the text, its start
    // and its exclusive end. A word takes the space or break after it: offset 3 lies in 'Grüße ',
    // 0 to 6. A line takes its break, so the second runs from 10 to 16. Offset 99 becomes 16 and
    // yields nothing; -3 becomes 0.
    for (const Case& c : {Case{1, 0, "('r', 1, 2)"}, Case{3, 1, "('Grüße ', 0, 6)"},
                          Case{7, 1, "('aus\\n', 6, 10)"}, Case{12, 3, "('Berlin', 10, 16)"},
                          Case{2, 3, "('Grüße aus\\n', 0, 10)"}, Case{99, 0, "('', 16, 16)"},
                          Case{-3, 3, "('Grüße aus\\n', 0, 10)"}})
        EXPECT_EQ(call(7, text, "GetStringAtOffset", args("(iu)", c.offset, c.granularity)),
                  std::string("(sii) ") + c.expected)
            << c.offset << " " << c.granularity;
}

TEST_F(AtspiObjectsTest, TheCacheListsEveryObjectAndEventsBecomeSignals) {
    Answer items(objects.cacheItems(snapshot));
    ASSERT_TRUE(items.value);
    GVariant* list = g_variant_get_child_value(items.value, 0);
    EXPECT_EQ(g_variant_n_children(list), snapshot.nodes.size());
    GVariant* shutter = g_variant_get_child_value(list, 2);
    Answer shutterItem(shutter);
    // After the references to the object, the application and the parent come the index in the
    // parent, 0, and the number of children, 0. The second state word is 512, or 1 << 9, because
    // state 41 is bit 41 - 32 = 9 there.
    EXPECT_EQ(shutterItem.text(),
              "((so)(so)(so)iiassusau) ((':1.42', '/org/a11y/atspi/accessible/5'), "
              "(':1.42', '/org/a11y/atspi/accessible/root'), "
              "(':1.42', '/org/a11y/atspi/accessible/1'), 0, 0, "
              "['org.a11y.atspi.Accessible', 'org.a11y.atspi.Component', "
              "'org.a11y.atspi.Action'], 'Take Photo', 43, '', [" +
                  std::to_string((1u << 8) | (1u << 25)) + ", 512])");
    g_variant_unref(list);

    // The signal comes from the parent, 1, and names the child, 5, in its body.
    platform::AccessibleEvent added{platform::AccessibleEvent::Kind::ChildAdded, 1, 5, 0};
    auto signal = objects.signalFor(added);
    Answer body(signal.body);
    EXPECT_EQ(signal.path, "/org/a11y/atspi/accessible/1");
    EXPECT_STREQ(signal.member, "ChildrenChanged");
    EXPECT_EQ(
        body.text(),
        "(siiva{sv}) ('add', 0, 0, <(':1.42', objectpath '/org/a11y/atspi/accessible/5')>, {})");
    platform::AccessibleEvent checked{platform::AccessibleEvent::Kind::StateChanged, 5};
    checked.state = AccessibleState::Checked;
    checked.on = true;
    auto stateSignal = objects.signalFor(checked);
    Answer stateBody(stateSignal.body);
    EXPECT_STREQ(stateSignal.member, "StateChanged");
    EXPECT_EQ(stateBody.text(), "(siiva{sv}) ('checked', 1, 0, <0>, {})");
}

// Parsing goes by form alone: 17 is accepted though the fixture has no such node. Each object has
// one spelling, so a leading zero is refused, and so is 0, whose object is reached as root.
// 99999999999 does not fit into 32 bits.
TEST_F(AtspiObjectsTest, OnlyPathsOfTheTreeNameObjects) {
    struct Case {
        const char* path;
        std::optional<std::uint32_t> id;
    };
    for (const Case& c :
         {Case{"/org/a11y/atspi/accessible/root", 0u}, Case{"/org/a11y/atspi/accessible/17", 17u},
          Case{"/org/a11y/atspi/accessible/017", std::nullopt},
          Case{"/org/a11y/atspi/accessible/0", std::nullopt},
          Case{"/org/a11y/atspi/accessible/12x", std::nullopt},
          Case{"/org/a11y/atspi/accessible/99999999999", std::nullopt},
          Case{"/org/a11y/atspi/accessible/", std::nullopt},
          Case{"/org/a11y/atspi/accessible", std::nullopt},
          Case{"/org/a11y/atspi/accessiblex/1", std::nullopt},
          Case{"/org/a11y/atspi/accessible/1/2", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(AtspiObjects::idFromPath(c.path), c.id) << c.path;
    EXPECT_EQ(AtspiObjects::pathFor(0), AtspiObjects::kRootPath);
    EXPECT_EQ(AtspiObjects::pathFor(17), "/org/a11y/atspi/accessible/17");
}

}  // namespace
