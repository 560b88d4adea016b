#include "platform/ui/accessibility/AccessibilityFacts.h"

#include <vector>

#include "platform/ui/ClassDescription.h"
#include "platform/ui/UIView.h"

namespace platform {

AccessibleDescription describeForAccessibility(const UIView& view) {
    // Each class's own facts once, from the view's class up: a class without facts of its own
    // finds its superclass's, which are not run twice.
    std::vector<const AccessibleFacts::Value*> chain;
    for (const ClassInfo* info = &view.objectClass(); info; info = info->superclass()) {
        const auto* facts = ClassDescription::find<AccessibleFacts>(*info);
        if (!facts) break;
        if (chain.empty() || chain.back() != facts) chain.push_back(facts);
    }
    AccessibleDescription d;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (**it)(view, d);
    if (!view.accessibilityLabel().empty()) d.name = view.accessibilityLabel();
    return d;
}

}  // namespace platform
