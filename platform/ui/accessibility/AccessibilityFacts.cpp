#include "platform/ui/accessibility/AccessibilityFacts.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ui/UIView.h"

namespace platform {

namespace {

// Filled by static initialisers of the classes' files before main, read on the main thread.
std::unordered_map<const ClassInfo*, AccessibilityDescriber>& table() {
    static std::unordered_map<const ClassInfo*, AccessibilityDescriber> facts;
    return facts;
}

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void addAccessibilityFacts(const ClassInfo& info, AccessibilityDescriber describe) {
    std::lock_guard lock(tableMutex());
    table()[&info] = std::move(describe);
}

AccessibleDescription describeForAccessibility(const UIView& view) {
    std::vector<const AccessibilityDescriber*> chain;
    {
        std::lock_guard lock(tableMutex());
        for (const ClassInfo* info = &view.objectClass(); info; info = info->superclass())
            if (auto found = table().find(info); found != table().end())
                chain.push_back(&found->second);
    }
    AccessibleDescription d;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (**it)(view, d);
    if (!view.accessibilityLabel().empty()) d.name = view.accessibilityLabel();
    return d;
}

}  // namespace platform
