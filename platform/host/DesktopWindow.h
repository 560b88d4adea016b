#pragma once

// The SDL2 window of the desktop host: 320 x 480 points times a scale, and its input turned
// into what the application understands (touches in window points, pinches, device turns).
// It knows nothing of views; DesktopHost connects it to the application.

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/CGGeometry.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

namespace platform {

struct HostInput {
    enum class Kind {
        TouchBegan,
        TouchMoved,
        TouchEnded,
        TouchCancelled,
        Pinch,      // scale around point
        TurnLeft,   // Ctrl+Left
        TurnRight,  // Ctrl+Right
        FaceUp,     // Ctrl+Up
        FaceDown,   // Ctrl+Down
        Text,       // typed text, UTF-8
        Backspace,
        Return,
        Redraw,  // the window's pixels were lost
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

class DesktopWindow {
public:
    // Fails when there is no display or SDL cannot start.
    static ErrorOr<std::unique_ptr<DesktopWindow>> open(int scale, const std::string& title);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    int scale() const { return m_scale; }
    // Display refresh rate in frames a second (60 when the display does not say).
    int refreshRate() const;

    // Sleeps until an event arrives or timeout seconds pass (forever when negative), then
    // returns every pending event.
    std::vector<HostInput> waitForInput(double timeout);
    // Shows a picture of 320 * scale x 480 * scale pixels.
    void present(cairo_surface_t* picture);

    // Thread-safe: wakes waitForInput with a Wake input.
    static void wake();

private:
    DesktopWindow() = default;
    void translate(const SDL_Event& event, std::vector<HostInput>& out);
    CGPoint pointFromPixels(double x, double y) const;
    void blit(cairo_surface_t* picture, SDL_Surface* target);

    SDL_Window* m_window = nullptr;
    // Only where the window has no surface of its own.
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    int m_scale = 2;
    bool m_mouseDown = false;
    bool m_ctrlDown = false;
    long long m_finger = -1;  // the finger that drives the touch, when one does
    CGPoint m_pointer;
};

}  // namespace platform
