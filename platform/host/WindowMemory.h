#pragma once

// What the desktop window keeps across launches, in the preferences under WINDOW: its size in
// the window system's units (as it was last left, not fullscreen), whether the panel beside
// the screen was folded and the page of it last chosen.
//
//   "WINDOW": {"width": 1120, "height": 960, "panelFolded": false, "panelPage": "video"}
//
// A value of the wrong type, or a size below the window's minimum or above 16384, reads as not
// kept.

#include <optional>
#include <string>

namespace platform {

inline constexpr const char* WINDOW = "WINDOW";

class WindowMemory {
public:
    struct Size {
        int width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };

    static std::optional<Size> size();
    static void setSize(Size size);
    static bool panelFolded();
    static void setPanelFolded(bool folded);
    static std::string panelPage();
    static void setPanelPage(const std::string& page);
};

}  // namespace platform
