#pragma once

// The layout properties whose strings are texts a person reads. The build collects them from
// the layouts into the translation template (tools/layout-texts), and the properties
// registered with LayoutProperties::text() show them translated; every other string of a
// layout (names, images, selectors, ids) stays as written.

#include <array>
#include <string_view>

namespace platform {

inline constexpr std::array<std::string_view, 5> kLayoutTextProperties{
    "text", "title", "placeholder", "prompt", "accessibilityLabel"};

}  // namespace platform
