/*
 * Tests multi-line text editing in a window: focus, typing, Backspace, repair of bad UTF-8, and
 * properties set from a layout. The fixture puts one text field and two text views in a window,
 * and the tests tap them and send text and keys to the window, not to a view. Where the input
 * lands therefore shows which view has the focus. Recorder logs delegate calls, and the final test
 * loads JSON instead of using those views.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/layout/Layout.h"

using platform::handleKeyInWindow;
using platform::insertTextInWindow;

namespace {

// Focus events and texts go into one list, so a test can check their order relative to each other
// as well as their content.
class Recorder : public UITextViewDelegate {
public:
    void textViewDidBeginEditing(std::shared_ptr<UITextView>) override {
        events.push_back("begin");
    }
    void textViewDidChange(std::shared_ptr<UITextView> view) override {
        events.push_back(view->text());
    }
    void textViewDidEndEditing(std::shared_ptr<UITextView>) override { events.push_back("end"); }
    std::vector<std::string> events;
};

class UITextViewTest : public UITest {
protected:
    // A window with a field at the top and two text views below it.
    void SetUp() override {
        // The base has to run first: it resets the application that the new window is then shown
        // in.
        UITest::SetUp();
        window = visibleWindow();
        field = UITextField::create(CGRectMake(10, 10, 300, 30));
        body = UITextView::create(CGRectMake(10, 50, 300, 200));
        note = UITextView::create(CGRectMake(10, 260, 300, 100));
        window->addSubview(field);
        window->addSubview(body);
        window->addSubview(note);
    }
    void TearDown() override {
        // Releases the fixture's window before the base class resets the application.
        window.reset();
        UITest::TearDown();
    }
    void tapAt(CGPoint p) {
        // Taps are a full second apart, so two in a row on one view count as separate taps and not
        // as a double tap.
        now += 1;
        tap(*window, p, now);
    }
    // Each point lies inside the frame given in SetUp: y 25 in the field (10 to 40), 150 in the
    // body (50 to 250) and 300 in the note (260 to 360).
    static constexpr CGPoint kField{100, 25};
    static constexpr CGPoint kBody{100, 150};
    static constexpr CGPoint kNote{100, 300};

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITextField> field;
    std::shared_ptr<UITextView> body;
    std::shared_ptr<UITextView> note;
    double now = 0;
};

TEST_F(UITextViewTest, ATapFocusesItAndTypingKeepsNewlines) {
    auto recorder = std::make_shared<Recorder>();
    body->setDelegate(recorder);
    body->setText("\n\nSent from my phone");  // tells the delegate nothing
    EXPECT_FALSE(insertTextInWindow(*window, "lost"));
    EXPECT_FALSE(body->isFirstResponder());

    tapAt(kBody);
    ASSERT_TRUE(body->isFirstResponder());
    EXPECT_EQ(UITextView::focusedTextView(*window), body);
    // Typing goes in at the end of the existing text, so the leading space separates it from the
    // last word.
    EXPECT_TRUE(insertTextInWindow(*window, " né"));
    EXPECT_TRUE(handleKeyInWindow(*window, UIKey::Backspace));  // the whole two-byte é
    EXPECT_TRUE(handleKeyInWindow(*window, UIKey::Return));     // a line, not the end
    EXPECT_TRUE(insertTextInWindow(*window, "Bye"));
    EXPECT_TRUE(body->isFirstResponder());
    EXPECT_EQ(body->text(), "\n\nSent from my phone n\nBye");
    // There is one entry for each edit, Backspace and Return included, and none for the text set
    // in code before the tap.
    EXPECT_EQ(
        recorder->events,
        (std::vector<std::string>{"begin", "\n\nSent from my phone né", "\n\nSent from my phone n",
                                  "\n\nSent from my phone n\n", "\n\nSent from my phone n\nBye"}));

    // Escape ends the editing; keys then reach nothing.
    EXPECT_TRUE(handleKeyInWindow(*window, UIKey::Escape));
    EXPECT_FALSE(body->isFirstResponder());
    EXPECT_EQ(recorder->events.back(), "end");
    EXPECT_FALSE(insertTextInWindow(*window, "lost"));
    EXPECT_FALSE(handleKeyInWindow(*window, UIKey::Return));
    EXPECT_EQ(body->text(), "\n\nSent from my phone n\nBye");
}

TEST_F(UITextViewTest, BackspaceRemovesWholeCharactersAndStopsAtTheStart) {
    tapAt(kBody);
    insertTextInWindow(*window, "a\n\xF0\x9F\x93\xB7");  // a, newline, a four-byte camera
    // The first Backspace takes all four bytes of the camera, the next the newline, then the
    // letter. The fourth finds empty text and leaves it empty.
    const std::vector<std::string> expected = {"a\n", "a", "", ""};
    for (const auto& text : expected) {
        handleKeyInWindow(*window, UIKey::Backspace);
        EXPECT_EQ(body->text(), text);
    }
}

TEST_F(UITextViewTest, BadUTF8IsReplacedSoTheTextStaysValid) {
    tapAt(kBody);
    struct Case {
        std::string typed;
        std::string kept;
    };
    // A bad sequence can give more than one replacement character: the overlong form gives two and
    // the surrogate three, one for each of their bytes. The valid three-byte sequence comes
    // through unchanged, which shows that length alone is not what gets replaced.
    const Case cases[] = {
        {"ok", "ok"},
        {"\xFF", "\xEF\xBF\xBD"},                                  // a byte no sequence starts with
        {"\xC3", "\xEF\xBF\xBD"},                                  // a sequence cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},                          // the euro sign, valid
    };
    for (const auto& c : cases) {
        // Typing adds to what is there, so each case starts from empty text. The same bytes are
        // then set in code, because both ways in must give the same repaired text.
        body->setText("");
        insertTextInWindow(*window, c.typed);
        // Prints the input in escaped form, so a failure is readable even for bytes that are not
        // valid text.
        EXPECT_EQ(body->text(), c.kept) << testing::PrintToString(c.typed);
        body->setText(c.typed);
        EXPECT_EQ(body->text(), c.kept) << testing::PrintToString(c.typed);
    }
}

TEST_F(UITextViewTest, OneFocusPerWindowBetweenFieldsAndTextViews) {
    // Each step taps somewhere, then types "x"; the text goes to the one focused view.
    struct Step {
        const char* what;
        CGPoint at;
        std::string fieldText, bodyText, noteText;
    };
    // The texts build up from step to step, since nothing is cleared in between. In the third step
    // the field reads "xx" because it kept its x from the first, while the body stays at "x" after
    // losing the focus.
    const Step steps[] = {
        {"field first", kField, "x", "", ""},
        {"body takes it from the field", kBody, "x", "x", ""},
        {"the field takes it back", kField, "xx", "x", ""},
        {"body again", kBody, "xx", "xx", ""},
        {"another text view", kNote, "xx", "xx", "x"},
        {"a tap on nothing keeps the focus", CGPointMake(5, 470), "xx", "xx", "xx"},
    };
    for (const auto& s : steps) {
        tapAt(s.at);
        EXPECT_TRUE(insertTextInWindow(*window, "x")) << s.what;
        EXPECT_EQ(field->text(), s.fieldText) << s.what;
        EXPECT_EQ(body->text(), s.bodyText) << s.what;
        EXPECT_EQ(note->text(), s.noteText) << s.what;
        // Adding up the three flags catches two views that both think they have the focus, which
        // the text checks alone would miss.
        const int focused = int(field->isFirstResponder()) + int(body->isFirstResponder()) +
                            int(note->isFirstResponder());
        EXPECT_EQ(focused, 1) << s.what;
    }
    // A field that gets the focus from code takes it from the text view too.
    field->becomeFirstResponder();
    EXPECT_FALSE(note->isFirstResponder());
    // The field has the focus now, and a field is not a text view, so this lookup finds nothing.
    EXPECT_EQ(UITextView::focusedTextView(*window), nullptr);
}

TEST_F(UITextViewTest, LosesTheFocusWhenItCannotEditOrLeavesTheWindow) {
    tapAt(kBody);
    // Turning editing off drops the focus at once, and the tap that follows cannot bring it back
    // until editing is turned on again.
    body->setEditable(false);
    EXPECT_FALSE(body->isFirstResponder());
    tapAt(kBody);
    EXPECT_FALSE(body->isFirstResponder());
    EXPECT_FALSE(insertTextInWindow(*window, "x"));

    body->setEditable(true);
    tapAt(kBody);
    ASSERT_TRUE(body->isFirstResponder());
    // The fixture still holds the view, so it stays alive outside the window and its state can be
    // checked.
    body->removeFromSuperview();
    EXPECT_FALSE(body->isFirstResponder());
    EXPECT_FALSE(insertTextInWindow(*window, "x"));
    // Neither refused "x" reached the text, whether the view was read-only or removed.
    EXPECT_EQ(body->text(), "");

    // Not in a window: nothing to take keys from.
    EXPECT_FALSE(body->becomeFirstResponder());
}

TEST_F(UITextViewTest, ATouchThatEndsOutsideDoesNotFocus) {
    // The touch starts in the body and lifts at y 400, below the note's lower edge at 360. Focus
    // is decided at the lift, so touching down in a text view is not enough.
    drag(*window, kBody, CGPointMake(100, 400), 1);
    EXPECT_FALSE(body->isFirstResponder());
    EXPECT_FALSE(note->isFirstResponder());
}

TEST_F(UITextViewTest, LayoutsSetItsProperties) {
    // In a raw string the \n stays two characters, and the JSON parser turns it into a newline.
    // That is why the check below compares with an ordinary C++ "\n".
    const char* json = R"({"objects": [
        {"id": "root", "class": "UIView", "frame": [0, 0, 320, 480], "subviews": [
          {"class": "UITextView", "name": "notes", "frame": [0, 0, 320, 200],
           "text": "one\ntwo", "fontSize": 13, "textColor": "#ff0000", "editable": false}]}]})";
    auto layout = platform::Layout::loadString(json, "inline.json");
    ASSERT_FALSE(layout.isError()) << layout.error().message();
    auto root = layout.value().objectWithId<UIView>("root");
    ASSERT_TRUE(root);
    auto notes = root->findDescendantOfTypeNamed<UITextView>("notes");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->text(), "one\ntwo");
    EXPECT_EQ(notes->fontSize(), 13);
    // Colour parts run from 0 to 1, so ff becomes 1 and 00 becomes 0.
    EXPECT_FLOAT_EQ(notes->textColor()->red(), 1);
    EXPECT_FLOAT_EQ(notes->textColor()->green(), 0);
    EXPECT_FALSE(notes->isEditable());

    // A string where a boolean belongs makes the whole load fail instead of being converted or
    // ignored, and the message names the property so that the mistake can be found.
    auto bad = platform::Layout::loadString(
        R"({"objects": [{"id": "t", "class": "UITextView", "editable": "yes"}]})", "bad.json");
    ASSERT_TRUE(bad.isError());
    EXPECT_NE(bad.error().message().find("editable"), std::string::npos);
}

}  // namespace
