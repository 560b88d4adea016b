#pragma once

// What each view class tells a screen reader about its views: role, name, states, value,
// text and whether it can be pressed. A class says it in its own registration
// (ClassRegistration.h), as one of its traits, and a subclass's facts run after its
// superclasses' on the same description:
//
//   platform::ClassRegistration<UISwitch>()
//       ...
//       .trait<platform::AccessibilityFacts>(
//           [](const UISwitch& s, platform::AccessibleDescription& d) {
//               d.role = platform::AccessibleRole::ToggleButton;
//               d.states.set(platform::AccessibleState::Checked, s.isOn());
//           });
//
// A view's own accessibilityLabel, where set, names it over what its classes said.

#include <functional>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/ui/Forward.h"
#include "platform/ui/accessibility/AccessibleRole.h"

namespace platform {

struct AccessibleRange {
    double minimum = 0;
    double maximum = 0;
    double current = 0;
    double step = 0;
    bool operator==(const AccessibleRange&) const = default;
};

struct AccessibleDescription {
    // Invalid: the view is no object of its own (its subviews still are).
    AccessibleRole role = AccessibleRole::Invalid;
    std::string name;
    std::string description;
    // States the class knows (checked, editable, modal, ...). Visible, showing, enabled and
    // sensitive come from the tree.
    AccessibleStates states;
    // False for a disabled control: neither enabled nor sensitive, and not pressable.
    bool enabled = true;
    // Has the "click" action: a tap in the middle of what shows of it.
    bool pressable = false;
    // A value a drag of its thumb sets (a slider).
    std::optional<AccessibleRange> value;
    // Text a reader can read by characters and lines (fields, text views, labels).
    std::optional<std::string> text;
    // The subviews are the view's own parts (a button's image and title): no objects.
    bool hidesSubviews = false;
};

using AccessibilityDescriber = std::function<void(const UIView&, AccessibleDescription&)>;

// The facts as one of a class's traits (ClassDescription.h).
struct AccessibilityFacts {
    using Value = AccessibilityDescriber;
};

// The facts of the view's classes, from UIView down to its own, then its own label.
AccessibleDescription describeForAccessibility(const UIView& view);

}  // namespace platform
