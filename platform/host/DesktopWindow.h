#pragma once

// The SDL2 window of the desktop host, and its input turned into what the application
// understands (touches in screen points, pinches, keys by name). It knows nothing of views;
// DesktopHost connects it to the application.
//
// The window can take any size at or above a minimum; the 320 x 480-point screen is drawn at
// the largest scale that fits, centred, with black bars on the other sides (never stretched),
// and pointer positions are mapped back through the same letterbox. The window opens at the
// scale the desktop asks for, fitting the display, unless one is given.

#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/host/WaylandCompositor.h"
#include "platform/host/WindowSizing.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace platform {

struct HostInput {
    enum class Kind {
        TouchBegan,
        TouchMoved,
        TouchEnded,
        TouchCancelled,
        Hover,   // the pointer moved with no button down, to point
        Scroll,  // the wheel at point, scale steps (up positive)
        Pinch,   // scale around point
        Key,     // a key of KeyCommands.h by name, in text ("Space", "Ctrl+Left")
        Text,    // typed text, UTF-8
        Backspace,
        Redraw,  // the window's pixels were lost or its size changed
        Wake,    // another thread has posted work
        Close,
    };
    Kind kind;
    CGPoint point;
    double scale = 1;
    std::string text;
};

inline constexpr CGFloat kScreenWidth = 320;
inline constexpr CGFloat kScreenHeight = 480;
// The smallest window: the screen at half a pixel a point still shows its buttons.
inline constexpr int kMinimumWindowWidth = 160;
inline constexpr int kMinimumWindowHeight = 240;

// Where the screen sits in a window of width x height pixels, with `side` points beside it on
// the right (the panel, or its folded band): the two together at the largest scale that fits,
// centred. The screen's points run on past its right edge into the side: a point at x 330 is
// 10 points into the panel.
struct Letterbox {
    double scale = 1;           // pixels a point
    CGPoint offset;             // the screen's top-left corner, in whole pixels
    int width = 0, height = 0;  // the window's pixels

    static Letterbox fit(int width, int height, double side = 0);
    // Whether `open` points fit beside the screen at the scale it has with `folded` points
    // beside it: the panel opens beside the screen only where that costs the screen nothing.
    // 1280 x 720 with 240 and 44: the screen at 1.5, 840 pixels with the panel: yes. 400 x 600:
    // the screen at 1.11 with the band; 622 pixels with the panel: no.
    static bool roomBeside(int width, int height, double open, double folded);
    // Window pixels to screen points (outside the screen they run past its edges).
    CGPoint pointFromPixels(double x, double y) const;
};

// A window's size as it is kept across launches: in points (WindowSizing.h).
using RememberedSize = PointSize;

class DesktopWindow {
public:
    // scale: window pixels a point; 0 follows the desktop's scale (DesktopScale.h). The window
    // is sized as WindowSizing.h says, with room for a panel of those widths beside the
    // screen; or, without a scale given, at the size it was left at (in points, at the scale
    // it opens at), within the display's usable area. Fails, saying why, when there is no display,
    // SDL cannot start, or the display cannot give a window.
    static ErrorOr<std::unique_ptr<DesktopWindow>> open(double scale, const std::string& title,
                                                        PanelWidths panel = {},
                                                        std::optional<RememberedSize> size = {});
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // The letterbox of the window as it is now.
    Letterbox letterbox() const;
    // Points beside the screen, on its right, for the host's panel.
    void setSideWidth(double points) { m_sideWidth = points; }
    // The window's size in the window system's units; fullscreen or not.
    int widthInUnits() const;
    int heightInUnits() const;
    // The window's size in points at the scale it opened at, as it is kept for the next launch.
    PointSize sizeInPoints() const;
    // Whole pixels a point for pictures kept across frames (the scale the window opened at,
    // rounded up).
    int snapshotScale() const { return m_snapshotScale; }
    // Where the window is on the display, in its pixels (0, 0 where the display does not say).
    CGPoint position() const;
    // Whether the panel opened folded, not fitting beside the screen at its scale.
    bool panelFolded() const { return m_panelFolded; }
    // Display refresh rate in frames a second (60 when the display does not say).
    int refreshRate() const;

    // Sleeps until an event arrives or timeout seconds pass (forever when negative), then
    // returns every pending event.
    std::vector<HostInput> waitForInput(double timeout);

    // Draws a frame: draw gets a surface of the window's pixel size (RGB24), the letterbox to
    // draw the screen at, and whether the surface still holds the frame shown last; it
    // returns the pixels it drew (nullopt: all of them), and those show.
    using DrawFunction = std::function<std::optional<cairo_rectangle_int_t>(
        cairo_surface_t* target, const Letterbox& box, bool holdsLastFrame)>;
    void present(const DrawFunction& draw);

    void toggleFullscreen();
    bool isFullscreen() const;

    // Thread-safe: wakes waitForInput with a Wake input.
    static void wake();

private:
    DesktopWindow() = default;
    // Keeps SDL off its Wayland driver where that cannot start; the compositor asked, if any.
    static ErrorOr<std::optional<WaylandCompositor>> chooseVideoDriver();
    void translate(const SDL_Event& event, std::vector<HostInput>& out);
    CGPoint pointFromWindow(double x, double y) const;
    CGPoint pointFromFinger(double x, double y) const;
    void pixelSize(int& width, int& height) const;
    bool frameOfSize(int width, int height);

    SDL_Window* m_window = nullptr;
    // Only where the window has no surface of its own.
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    cairo_surface_t* m_frame = nullptr;  // drawn into where the window's pixels are not RGB24
    // The window surface the last frame went to: a new one holds nothing of it.
    void* m_shownPixels = nullptr;
    int m_shownWidth = 0, m_shownHeight = 0;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    int m_snapshotScale = 2;
    double m_openScale = 2;  // window pixels a point it opened at
    double m_pixelsPerUnit = 1;
    double m_sideWidth = 0;
    bool m_panelFolded = false;
    // Fullscreen done by the window itself, where no window manager does it, and the window's
    // place before it.
    bool m_ownFullscreen = false;
    struct {
        int x = 0, y = 0, w = 0, h = 0;
    } m_windowed;
    bool m_mouseDown = false;
    bool m_ctrlDown = false;
    long long m_finger = -1;  // the finger that drives the touch, when one does
    CGPoint m_pointer;
};

}  // namespace platform
