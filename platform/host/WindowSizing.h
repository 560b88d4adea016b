#pragma once

// The size the window opens at, worked out in one place: the 320 x 480-point screen at a
// scale, and beside it a panel of the desktop's own controls where one is given. Sizes are in
// the window system's units: pixels on X11; on Wayland logical units, of which the output
// has pixelsPerUnit (its scale) pixels each way.
//
// Example: the desktop asks for 1.5 (144 dpi) on X11. With 2560 x 1550 usable the window
// opens at 3 pixels a point, 960 x 1440; with 1920 x 1050 usable that is too high, and the
// scale comes down in quarter steps to the first that fits, 2 (640 x 960). A panel that does
// not fit beside the screen folds first: the scale stays.

namespace platform {

// Points a panel takes beside the screen, open and folded (0: no panel).
struct PanelWidths {
    double open = 0;
    double folded = 0;
};

struct WindowSizing {
    using Panel = PanelWidths;

    double scale = 2;  // window pixels a point
    int width = 640;   // window units
    int height = 960;
    bool panelFolded = false;

    // Room for the title bar and frame, which the usable area still includes.
    static constexpr int kDecoration = 48;

    // The desktop's scale (1 at 96 dpi) makes the screen 2 x that many pixels a point, made
    // smaller in quarter steps (never below 1) where the screen alone does not fit the
    // usable area.
    static WindowSizing forDesktop(double desktopScale, double pixelsPerUnit, int usableWidth,
                                   int usableHeight, Panel panel = {});
    // --scale: the screen at exactly that many pixels a point, fitting or not.
    static WindowSizing forced(double scale, double pixelsPerUnit, int usableWidth,
                               int usableHeight, Panel panel = {});
};

}  // namespace platform
