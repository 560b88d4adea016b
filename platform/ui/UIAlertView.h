#pragma once

// The platform's own alert: a title, a message and an "OK" button on a panel in the middle of
// the key window, over a dimmed screen that takes every touch until OK is tapped. Services use
// it to tell the user what the application's screens have no place for (a clipboard the
// desktop cannot reach). The button is named by its title.

#include <memory>
#include <string>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

class UIAlertView : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr const char* kOKTitle = "OK";

    static std::shared_ptr<UIAlertView> create(std::string title, std::string message);

    const std::string& title() const { return m_title->text(); }
    const std::string& message() const { return m_message->text(); }

    // In front of everything in the application's key window; nothing without one.
    void show();
    bool isShown() const { return superview() != nullptr; }
    // The OK button's action.
    void dismiss();

    // The alert shown now in the key window, if any.
    static std::shared_ptr<UIAlertView> visibleAlert();

protected:
    UIAlertView();

private:
    void build(std::string title, std::string message);

    std::shared_ptr<UILabel> m_title;
    std::shared_ptr<UILabel> m_message;
    std::shared_ptr<UIButton> m_ok;
};
