#pragma once

// What the desktop window keeps across launches, in the preferences under WINDOW: its size in
// points (as it was last left, not fullscreen: the window's units over the units a point it
// had), whether the panel beside the screen was folded and the page of it last chosen.
//
//   "WINDOW": {"width": 560, "height": 480, "unit": "points", "panelFolded": false,
//              "panelPage": "video"}
//
// A size without its unit was kept in the window's units by earlier versions, which opened at
// 2 pixels a point wherever the desktop did not ask for more: it reads as units at that scale
// (1120 x 960 is 560 x 480 points). A value of the wrong type, a size of no more than 0 points,
// or one above 16384, reads as not kept; so does an older one below the window's minimum.

#include <optional>
#include <string>

#include "platform/host/WindowSizing.h"

namespace platform {

inline constexpr const char* WINDOW = "WINDOW";

class WindowMemory {
public:
    using Size = PointSize;

    static std::optional<Size> size();
    static void setSize(Size size);
    static bool panelFolded();
    static void setPanelFolded(bool folded);
    static std::string panelPage();
    static void setPanelPage(const std::string& page);
};

}  // namespace platform
