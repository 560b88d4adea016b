// The keyboard's focus in a window: which views take it, in which order, and what drops it.

#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"

namespace {

using Direction = UIWindow::FocusDirection;

class FocusTest : public UITest {
protected:
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> view, const char* name,
                           const std::shared_ptr<UIView>& into = nullptr) {
        view->setName(name);
        (into ? into : std::static_pointer_cast<UIView>(window))->addSubview(view);
        return view;
    }
    // The names of the focusable views, in order.
    std::vector<std::string> order() {
        std::vector<std::string> names;
        for (const auto& v : window->focusableViews()) names.push_back(v->name());
        return names;
    }
    std::string focusName() {
        auto v = window->focusedView();
        return v ? v->name() : "";
    }
    std::shared_ptr<UIWindow> window;
};

TEST_F(FocusTest, ControlsThatAClickReachesInReadingOrder) {
    window = visibleWindow();
    // Added out of order: the order is the screen's, rows top to bottom, each left to right.
    add(UIButton::create(CGRectMake(200, 400, 80, 40)), "bottomRight");
    add(UITextView::create(CGRectMake(10, 200, 300, 100)), "body");
    add(UIButton::create(CGRectMake(10, 404, 80, 40)), "bottomLeft");  // the same row
    add(UISwitch::create(CGRectMake(10, 60, 80, 30)), "switch");
    add(UITextField::create(CGRectMake(10, 10, 300, 30)), "to");
    add(UISlider::create(CGRectMake(10, 120, 300, 30)), "slider");
    // Not focusable: a label, a hidden button, a disabled one, one faded out, one that takes
    // no touches, one off the screen, one under a view that covers it.
    add(UILabel::create(CGRectMake(10, 160, 100, 20)), "label");
    add(UIButton::create(CGRectMake(110, 60, 60, 30)), "hidden")->setHidden(true);
    add(UIButton::create(CGRectMake(180, 60, 60, 30)), "disabled")->setEnabled(false);
    add(UIButton::create(CGRectMake(250, 60, 60, 30)), "faded")->setAlpha(0);
    auto parent = add(UIView::create(CGRectMake(110, 320, 100, 40)), "parent");
    parent->setUserInteractionEnabled(false);
    add(UIButton::create(CGRectMake(0, 0, 60, 30)), "untouchable", parent);
    add(UIButton::create(CGRectMake(400, 10, 60, 30)), "offScreen");
    add(UIButton::create(CGRectMake(230, 320, 60, 30)), "covered");
    add(UIView::create(CGRectMake(220, 310, 100, 60)), "cover");

    const std::vector<std::string> expected = {"to",   "switch",     "slider",
                                               "body", "bottomLeft", "bottomRight"};
    EXPECT_EQ(order(), expected);

    // Forward from nothing to the first, round and back; backward from nothing to the last.
    EXPECT_EQ(focusName(), "");
    for (const auto& name : expected) {
        ASSERT_TRUE(window->moveFocus(Direction::Forward));
        EXPECT_EQ(focusName(), name);
    }
    window->moveFocus(Direction::Forward);
    EXPECT_EQ(focusName(), "to");
    window->dropFocus();
    window->moveFocus(Direction::Backward);
    EXPECT_EQ(focusName(), "bottomRight");
    window->moveFocus(Direction::Backward);
    EXPECT_EQ(focusName(), "bottomLeft");
}

TEST_F(FocusTest, TextFieldsEditWhileTheyHaveTheFocusAndTabLeavesThem) {
    window = visibleWindow();
    auto to = add(UITextField::create(CGRectMake(10, 10, 300, 30)), "to");
    auto subject = add(UITextField::create(CGRectMake(10, 50, 300, 30)), "subject");
    auto body = add(UITextView::create(CGRectMake(10, 90, 300, 200)), "body");
    auto send = add(UIButton::create(CGRectMake(10, 300, 80, 40)), "send");

    // Editing To without a ring (a tap put it there): Tab goes on from it.
    ASSERT_TRUE(to->becomeFirstResponder());
    EXPECT_EQ(window->focusedView(), nullptr);
    window->moveFocus(Direction::Forward);
    EXPECT_EQ(focusName(), "subject");
    EXPECT_TRUE(subject->isFirstResponder());
    EXPECT_FALSE(to->isFirstResponder());
    window->moveFocus(Direction::Forward);
    EXPECT_EQ(focusName(), "body");
    EXPECT_TRUE(body->isFirstResponder());
    EXPECT_FALSE(subject->isFirstResponder());
    window->moveFocus(Direction::Forward);
    EXPECT_EQ(focusName(), "send");
    EXPECT_FALSE(body->isFirstResponder());
    EXPECT_EQ(window->focusedTextField(), nullptr);
    window->moveFocus(Direction::Backward);
    EXPECT_TRUE(body->isFirstResponder());
}

TEST_F(FocusTest, ATouchOrAViewThatCeasesToBeFocusableDropsTheFocus) {
    window = visibleWindow();
    auto a = add(UIButton::create(CGRectMake(10, 10, 80, 40)), "a");
    auto b = add(UIButton::create(CGRectMake(10, 100, 80, 40)), "b");
    window->moveFocus(Direction::Forward);
    ASSERT_EQ(focusName(), "a");
    tap(*window, CGPointMake(200, 300), 0);
    EXPECT_EQ(window->focusedView(), nullptr);

    window->moveFocus(Direction::Forward);
    a->setHidden(true);
    EXPECT_EQ(window->focusedView(), nullptr);
    window->moveFocus(Direction::Forward);
    EXPECT_EQ(focusName(), "b");
    // A screen over it: the focus does not stay on what it covers, nor go there.
    auto cover = UIView::create(window->bounds());
    window->addSubview(cover);
    EXPECT_EQ(window->focusedView(), nullptr);
    EXPECT_FALSE(window->moveFocus(Direction::Forward));
    cover->removeFromSuperview();
    b->removeFromSuperview();
    a->setHidden(false);
    window->moveFocus(Direction::Forward);
    EXPECT_EQ(focusName(), "a");
}

}  // namespace
