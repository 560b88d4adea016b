#include "platform/ui/accessibility/AccessibleRole.h"

namespace platform {

std::string_view accessibleRoleName(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::Invalid: return "invalid";
        case AccessibleRole::Alert: return "alert";
        case AccessibleRole::Animation: return "animation";
        case AccessibleRole::Dialog: return "dialog";
        case AccessibleRole::Filler: return "filler";
        case AccessibleRole::Frame: return "frame";
        case AccessibleRole::Image: return "image";
        case AccessibleRole::Label: return "label";
        case AccessibleRole::List: return "list";
        case AccessibleRole::ListItem: return "list item";
        case AccessibleRole::Panel: return "panel";
        case AccessibleRole::PasswordText: return "password text";
        case AccessibleRole::ProgressBar: return "progress bar";
        case AccessibleRole::PushButton: return "push button";
        case AccessibleRole::ScrollPane: return "scroll pane";
        case AccessibleRole::Slider: return "slider";
        case AccessibleRole::Text: return "text";
        case AccessibleRole::ToggleButton: return "toggle button";
        case AccessibleRole::ToolBar: return "tool bar";
        case AccessibleRole::Application: return "application";
        case AccessibleRole::Entry: return "entry";
        case AccessibleRole::Heading: return "heading";
        case AccessibleRole::Notification: return "notification";
    }
    return "unknown";
}

std::string_view accessibleStateName(AccessibleState state) {
    switch (state) {
        case AccessibleState::Active: return "active";
        case AccessibleState::Busy: return "busy";
        case AccessibleState::Checked: return "checked";
        case AccessibleState::Editable: return "editable";
        case AccessibleState::Enabled: return "enabled";
        case AccessibleState::Focusable: return "focusable";
        case AccessibleState::Focused: return "focused";
        case AccessibleState::Horizontal: return "horizontal";
        case AccessibleState::Modal: return "modal";
        case AccessibleState::MultiLine: return "multi-line";
        case AccessibleState::Pressed: return "pressed";
        case AccessibleState::Resizable: return "resizable";
        case AccessibleState::Selected: return "selected";
        case AccessibleState::Sensitive: return "sensitive";
        case AccessibleState::Showing: return "showing";
        case AccessibleState::SingleLine: return "single-line";
        case AccessibleState::Visible: return "visible";
        case AccessibleState::Animated: return "animated";
        case AccessibleState::Checkable: return "checkable";
        case AccessibleState::ReadOnly: return "read-only";
    }
    return "invalid";
}

}  // namespace platform
