#pragma once

// The scale the desktop asks applications to draw at, read where desktops say it: on Wayland
// the output's own scale; on X11 GDK_SCALE where set, else Xft.dpi in the X resource
// database (what xrdb and the desktops' settings daemons write), else the monitor's DPI.
// 1 is an ordinary 96-dpi display; the scale comes in quarter steps (1.5 at 144 dpi).

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct DesktopScaleSources {
    std::optional<int> waylandOutputScale;  // set on Wayland only
    std::optional<std::string> gdkScale;    // GDK_SCALE as it is set
    std::optional<double> xftDpi;
    std::optional<double> monitorDpi;
};

// The largest desktop scale taken: the window's 2 pixels a point at 1 make 8 at 4.
inline constexpr double kMaxDesktopScale = 4;

// The first source that says something sensible, in the order above, rounded to the nearest
// quarter and kept within 1 to kMaxDesktopScale; 1 when none does.
double desktopScale(const DesktopScaleSources& sources);

// Xft.dpi of an X resource database in its text form (XResourceManagerString), as Xlib's
// resource manager reads it, wildcards included; nullopt where it is not set or no number.
std::optional<double> xftDpiFromResources(std::string_view resources);

// Xft.dpi of the X display named by $DISPLAY (its RESOURCE_MANAGER property).
std::optional<double> xftDpiOfDisplay();

}  // namespace platform
