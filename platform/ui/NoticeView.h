#pragma once

// A short notice saying what the application did that a person cannot see otherwise ("Copied
// to Clipboard", "Moved to Trash"), posted by any screen or service. It looks as the camera's
// own notices do (white bold text on a dark band) and lies over the bottom of the key window,
// 300 x 44 points at (10, 382), above every view there when it is posted: it moves no control,
// and only its action button (when it has one, named by its title: "Undo") takes touches, so
// whatever lies under its text still gets them. One shows at a time: a new notice replaces
// the one shown. It goes after kSeconds, kActionSeconds when it has an action, or when the
// action is pressed. A screen put over it later covers it as it covers anything else.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Timer.h"
#include "platform/ui/UIView.h"

class UIButton;
class UILabel;

class NoticeView : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr double kSeconds = 3;
    static constexpr double kActionSeconds = 8;
    static constexpr CGRect kFrame{{10, 382}, {300, 44}};

    struct Action {
        std::string title;
        std::function<void()> perform;
    };

    // Shows text in the application's key window (nothing without one) and returns the notice.
    static std::shared_ptr<NoticeView> post(std::string text, std::optional<Action> action = {});
    // The notice showing now, if any.
    static std::shared_ptr<NoticeView> current();

    const std::string& text() const;
    bool hasAction() const { return m_action.has_value(); }
    std::shared_ptr<UIButton> actionButton() const { return m_button; }
    // The action's button: the notice goes, then the action runs. False without an action.
    bool performAction();
    void dismiss();

    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event = nullptr) override;

protected:
    NoticeView();

private:
    void build(std::string text);

    std::shared_ptr<UILabel> m_label;
    std::shared_ptr<UIButton> m_button;
    std::optional<Action> m_action;
    platform::Timer m_timer;
};
