/*
 * Turns sizes in points into window units and back by plain arithmetic, with no state.
 * forDesktop() searches for a scale and forced() takes the one given; both then leave the panel
 * and the size to at(). withKeptSize() works on such a result and replaces just its width and
 * height.
 */
#include "platform/host/WindowSizing.h"

#include <algorithm>
#include <cmath>

#include "platform/host/DesktopWindow.h"

namespace platform {

namespace {

// 320 points at 3 pixels a point and 2 pixels a unit are 320 * 3 / 2 = 480 units.
int units(double points, double scale, double pixelsPerUnit) {
    return int(std::lround(points * scale / pixelsPerUnit));
}

bool fits(double widthPoints, double scale, double pixelsPerUnit, int usableWidth,
          int usableHeight) {
    return units(widthPoints, scale, pixelsPerUnit) <= usableWidth &&
           units(kScreenHeight, scale, pixelsPerUnit) <= usableHeight - WindowSizing::kDecoration;
}

// The window at that scale: the panel open where it fits, else folded.
WindowSizing at(double scale, double pixelsPerUnit, int usableWidth, int usableHeight,
                WindowSizing::Panel panel) {
    WindowSizing sizing;
    sizing.scale = scale;
    double widthPoints = kScreenWidth + panel.open;
    // fits() tests the height as well, so a forced scale too tall for the desktop also folds the
    // panel, however wide the desktop is.
    if (panel.open > 0 && !fits(widthPoints, scale, pixelsPerUnit, usableWidth, usableHeight)) {
        sizing.panelFolded = true;
        widthPoints = kScreenWidth + panel.folded;
    }
    sizing.width = units(widthPoints, scale, pixelsPerUnit);
    sizing.height = units(kScreenHeight, scale, pixelsPerUnit);
    return sizing;
}

}  // namespace

WindowSizing WindowSizing::forDesktop(double desktopScale, double pixelsPerUnit, int usableWidth,
                                      int usableHeight, Panel panel) {
    pixelsPerUnit = std::max(1.0, pixelsPerUnit);
    double scale = 2 * std::max(1.0, desktopScale);
    // Tested with the panel folded, the least width the window can have. From 3 with 1050 usable,
    // 1002 remain for the height: 1440, 1320, 1200 and 1080 are too tall, 960 at scale 2 fits.
    while (scale > 1 &&
           !fits(kScreenWidth + panel.folded, scale, pixelsPerUnit, usableWidth, usableHeight))
        scale -= 0.25;
    // A start off the quarter grid can step past 1: 2.2 comes down to 1.2, then 0.95.
    return at(std::max(1.0, scale), pixelsPerUnit, usableWidth, usableHeight, panel);
}

WindowSizing WindowSizing::withKeptSize(PointSize points, double pixelsPerUnit, int usableWidth,
                                        int usableHeight) const {
    pixelsPerUnit = std::max(1.0, pixelsPerUnit);
    WindowSizing sizing = *this;
    auto side = [&](double length, int least, int most) {
        // The minimum is applied last, so it wins where the usable area is smaller than it.
        return std::max(least, std::min(units(length, scale, pixelsPerUnit), most));
    };
    sizing.width = side(points.width, kMinimumWindowWidth, usableWidth);
    sizing.height = side(points.height, kMinimumWindowHeight, usableHeight - kDecoration);
    return sizing;
}

PointSize WindowSizing::pointsOf(int widthUnits, int heightUnits, double scale,
                                 double pixelsPerUnit) {
    // The floor keeps a scale of 0 from dividing by zero. At scale 4 and 2 pixels a unit a point
    // is 2 units, so 1120 units are 560 points.
    const double unitsPerPoint = std::max(1e-6, scale / std::max(1.0, pixelsPerUnit));
    return {widthUnits / unitsPerPoint, heightUnits / unitsPerPoint};
}

WindowSizing WindowSizing::forced(double scale, double pixelsPerUnit, int usableWidth,
                                  int usableHeight, Panel panel) {
    return at(scale, std::max(1.0, pixelsPerUnit), usableWidth, usableHeight, panel);
}

}  // namespace platform
