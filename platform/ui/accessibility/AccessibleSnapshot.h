#pragma once

// The accessible objects of the key window at one moment, as a screen reader reads them:
// built on the main loop, then only read (by the bridge's own thread too). Objects keep their
// id while their view lives and shows; id 0 is the application, whose one child is the window.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace platform {

inline constexpr std::uint32_t kAccessibleApplicationId = 0;

struct AccessibleNode {
    std::uint32_t id = 0;
    std::uint32_t parent = 0;  // the application has none: itself
    std::vector<std::uint32_t> children;
    AccessibleRole role = AccessibleRole::Invalid;
    std::string name;
    std::string description;
    std::string viewName;  // the name scripts know the view by
    AccessibleStates states;
    CGRect frame;  // in screen points
    CGRect shown;  // the part of frame that shows (inside the screen and clipping views)
    double alpha = 1;
    bool pressable = false;
    std::optional<AccessibleRange> value;
    std::optional<std::string> text;
};

// Where the 320 x 480-point screen is in the window and the window on the display, to give
// extents in pixels: a point (x, y) is at offset + scale * (x, y) in the window, and at
// position + that on the display.
struct AccessibleGeometry {
    double scale = 1;
    CGPoint offset;
    CGPoint position;
    bool operator==(const AccessibleGeometry&) const = default;
};

struct AccessibleSnapshot {
    std::vector<AccessibleNode> nodes;  // nodes[0] is the application, then in tree order
    AccessibleGeometry geometry;

    const AccessibleNode* find(std::uint32_t id) const {
        auto it = m_index.find(id);
        return it == m_index.end() ? nullptr : &nodes[it->second];
    }
    // The place of a node among its parent's children; -1 for the application or no node.
    int indexInParent(std::uint32_t id) const;
    void reindex();

private:
    std::unordered_map<std::uint32_t, std::size_t> m_index;
};

}  // namespace platform
