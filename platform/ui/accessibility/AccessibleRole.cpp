/*
 * Turns roles and states into their AT-SPI names by a linear search through two constant tables,
 * one for each enum. A value without a row gets a fixed fallback, so a new enum value needs a row
 * here to be named.
 */
#include "platform/ui/accessibility/AccessibleRole.h"

#include <utility>

namespace platform {

namespace {

using R = AccessibleRole;
using S = AccessibleState;

// The names at-spi2-core gives them (atspi_role_get_name, the state-changed event's detail).
constexpr std::pair<AccessibleRole, std::string_view> kRoleNames[] = {
    {R::Invalid, "invalid"},
    {R::Alert, "alert"},
    {R::Animation, "animation"},
    {R::Dialog, "dialog"},
    {R::Filler, "filler"},
    {R::Frame, "frame"},
    {R::Image, "image"},
    {R::Label, "label"},
    {R::List, "list"},
    {R::ListItem, "list item"},
    {R::Panel, "panel"},
    {R::PasswordText, "password text"},
    {R::ProgressBar, "progress bar"},
    {R::PushButton, "push button"},
    {R::ScrollPane, "scroll pane"},
    {R::Slider, "slider"},
    {R::Text, "text"},
    {R::ToggleButton, "toggle button"},
    {R::ToolBar, "tool bar"},
    {R::Application, "application"},
    {R::Entry, "entry"},
    {R::Heading, "heading"},
    {R::Notification, "notification"},
};

// Rows are matched by key, so their order does not matter to lookUp.
constexpr std::pair<AccessibleState, std::string_view> kStateNames[] = {
    {S::Active, "active"},       {S::Busy, "busy"},
    {S::Checked, "checked"},     {S::Editable, "editable"},
    {S::Enabled, "enabled"},     {S::Focusable, "focusable"},
    {S::Focused, "focused"},     {S::Horizontal, "horizontal"},
    {S::Modal, "modal"},         {S::MultiLine, "multi-line"},
    {S::Pressed, "pressed"},     {S::Resizable, "resizable"},
    {S::Selected, "selected"},   {S::Sensitive, "sensitive"},
    {S::Showing, "showing"},     {S::SingleLine, "single-line"},
    {S::Visible, "visible"},     {S::Animated, "animated"},
    {S::Checkable, "checkable"}, {S::ReadOnly, "read-only"},
};

// Taking the table by reference lets the compiler deduce its length. The returned view points at a
// string literal and stays valid for the life of the program.
template <class Key, std::size_t N>
std::string_view lookUp(const std::pair<Key, std::string_view> (&table)[N], Key key,
                        std::string_view otherwise) {
    for (const auto& [k, name] : table)
        if (k == key) return name;
    return otherwise;
}

}  // namespace

std::string_view accessibleRoleName(AccessibleRole role) {
    // "unknown" means that the table has no such role; AccessibleRole::Invalid has a row of its
    // own and gives "invalid".
    return lookUp(kRoleNames, role, "unknown");
}

std::string_view accessibleStateName(AccessibleState state) {
    // No row has this name, so "invalid" here means just that the state was not found.
    return lookUp(kStateNames, state, "invalid");
}

}  // namespace platform
