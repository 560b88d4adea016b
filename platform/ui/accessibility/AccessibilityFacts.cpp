/*
 * Builds a view's description by running the describers of its class chain in turn over one
 * description, then lets a non-empty accessibilityLabel replace the name.
 */
#include "platform/ui/accessibility/AccessibilityFacts.h"

#include "platform/ui/ClassDescription.h"
#include "platform/ui/UIView.h"

namespace platform {

AccessibleDescription describeForAccessibility(const UIView& view) {
    AccessibleDescription d;
    for (const AccessibilityDescriber* describe :
         ClassDescription::chain<AccessibilityFacts>(view.objectClass()))
        (*describe)(view, d);
    if (!view.accessibilityLabel().empty()) d.name = view.accessibilityLabel();
    return d;
}

}  // namespace platform
