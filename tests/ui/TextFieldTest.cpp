/*
 * Types into text fields through a window and checks where the text goes and which actions are
 * sent. A tap or the Tab key moves the focus, the window passes text and keys to the focused
 * field, and the field calls Editor by the selector names registered for it. Editor keeps each
 * text it was told about, so both the order and the number of edits can be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/ui/UITextField.h"

namespace {

class Editor : public Object {
public:
    static const ClassInfo& classInfo() {
        // These names have to match the strings given to addTarget. The one with a colon receives
        // the field that sent it, the other takes no argument.
        static const ClassInfo info = ClassBuilder<Editor, Object>("TestEditor")
                                          .selector("changed:", &Editor::changed)
                                          .selector("done", &Editor::done)
                                          .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    static std::shared_ptr<Editor> create() { return std::shared_ptr<Editor>(new Editor); }
    // Copies the text at the time of the event, so the list is a history and not just the final
    // value.
    void changed(std::shared_ptr<UITextField> field) { texts.push_back(field->text()); }
    void done() { ++returns; }
    std::vector<std::string> texts;
    int returns = 0;
};

class TextFieldTest : public UITest {};

TEST_F(TextFieldTest, ATapFocusesAFieldThatThenTakesTypedTextAndKeys) {
    auto window = visibleWindow();
    auto to = UITextField::create(CGRectMake(10, 10, 300, 30));
    auto subject = UITextField::create(CGRectMake(10, 50, 300, 30));
    window->addSubview(to);
    window->addSubview(subject);
    auto editor = Editor::create();
    to->addTarget(editor, "changed:", UIControlEventEditingChanged);
    to->addTarget(editor, "done", UIControlEventEditingDidEndOnExit);

    EXPECT_FALSE(window->insertText("lost"));  // nothing focused yet
    // The point lies inside the first field, which covers y 10 to 40.
    tap(*window, CGPointMake(100, 25), 0);
    EXPECT_TRUE(to->isFirstResponder());
    EXPECT_EQ(window->focusedTextField(), to);
    EXPECT_TRUE(window->insertText("an"));
    EXPECT_TRUE(window->insertText("né"));
    window->handleKey(UIKey::Backspace);  // removes the whole two-byte é
    EXPECT_EQ(to->text(), "ann");
    EXPECT_EQ(editor->texts, (std::vector<std::string>{"an", "anné", "ann"}));

    // Tab moves on to the next field; a tap on the first one brings focus back.
    window->handleKey(UIKey::Tab);
    EXPECT_EQ(window->focusedTextField(), subject);
    EXPECT_FALSE(to->isEditing());
    tap(*window, CGPointMake(100, 25), 1);
    window->handleKey(UIKey::Return);
    // Return sends the action once and also gives up the focus, so the Backspace after it finds no
    // field and reports false.
    EXPECT_EQ(editor->returns, 1);
    EXPECT_FALSE(to->isFirstResponder());
    EXPECT_FALSE(window->handleKey(UIKey::Backspace));

    // Backspace on an empty field, and text set in code, send nothing.
    to->setText("");
    tap(*window, CGPointMake(100, 25), 2);
    window->handleKey(UIKey::Backspace);
    EXPECT_EQ(to->text(), "");
    // Still the three changes from the typing above: neither clearing the text in code nor the
    // Backspace added one.
    EXPECT_EQ(editor->texts.size(), 3u);
}

}  // namespace
