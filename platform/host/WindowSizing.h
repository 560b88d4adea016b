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

// A window's size in points: its units over the units a point it had, so that it reopens the
// same to the eye at another scale (560 x 480 is 1120 x 960 pixels at 96 dpi, 2240 x 1920 at
// 192).
struct PointSize {
    double width = 0, height = 0;
    bool operator==(const PointSize&) const = default;
};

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

    // This sizing with the window at a kept size in points at its scale, each side no larger
    // than the usable area (the height less the decoration) and no smaller than the window's
    // least: 560 x 480 points at scale 4 on 3840 x 2160 is 2240 x 1920; at 2.75 (where 192 dpi
    // comes down to on 2560 x 1400) 1540 x 1320; 1000 x 550 points at scale 4 there, 2560 x 1352.
    WindowSizing withKeptSize(PointSize points, double pixelsPerUnit, int usableWidth,
                              int usableHeight) const;
    // The points a window of that many units has at `scale` pixels a point.
    static PointSize pointsOf(int widthUnits, int heightUnits, double scale, double pixelsPerUnit);
};

}  // namespace platform
