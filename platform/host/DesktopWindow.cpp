#include "platform/host/DesktopWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/host/AppIcon.h"
#include "platform/host/DesktopScale.h"
#include "platform/host/WindowSizing.h"
#include "platform/media/CameraDemand.h"

namespace platform {

namespace {

// A window nobody sees pauses its camera (CameraDemand); SDL says so as these events.
void noteVisibility(std::uint8_t windowEvent) {
    using Visibility = CameraDemand::WindowVisibility;
    std::optional<Visibility> now;
    if (windowEvent == SDL_WINDOWEVENT_HIDDEN || windowEvent == SDL_WINDOWEVENT_MINIMIZED)
        now = Visibility::Hidden;
    else if (windowEvent == SDL_WINDOWEVENT_SHOWN || windowEvent == SDL_WINDOWEVENT_RESTORED)
        now = Visibility::Shown;
    if (now) RunLoop::main().post([v = *now] { CameraDemand::shared().setWindowVisibility(v); });
}

std::atomic<Uint32> wakeEventType{0};

// SDL's keys by the names of KeyCommands.h. Keys with Alt or the logo key are the desktop's.
struct KeyName {
    SDL_Keycode key;
    bool ctrl;
    const char* name;
};
constexpr KeyName kKeyNames[] = {
    {SDLK_SPACE, false, "Space"},
    {SDLK_RETURN, false, "Return"},
    {SDLK_KP_ENTER, false, "Return"},
    {SDLK_ESCAPE, false, "Escape"},
    {SDLK_PLUS, false, "Plus"},
    {SDLK_EQUALS, false, "Plus"},
    {SDLK_KP_PLUS, false, "Plus"},
    {SDLK_MINUS, false, "Minus"},
    {SDLK_KP_MINUS, false, "Minus"},
    {SDLK_0, false, "0"},
    {SDLK_KP_0, false, "0"},
    {SDLK_F11, false, "F11"},
    {SDLK_q, true, "Ctrl+Q"},
    {SDLK_LEFT, true, "Ctrl+Left"},
    {SDLK_RIGHT, true, "Ctrl+Right"},
    {SDLK_UP, true, "Ctrl+Up"},
    {SDLK_DOWN, true, "Ctrl+Down"},
    {SDLK_c, false, "C"},
    {SDLK_LEFT, false, "Left"},
    {SDLK_RIGHT, false, "Right"},
    {SDLK_PAGEUP, false, "PageUp"},
    {SDLK_PAGEDOWN, false, "PageDown"},
    {SDLK_DELETE, false, "Delete"},
    {SDLK_z, true, "Ctrl+Z"},
    {SDLK_o, false, "O"},
    {SDLK_f, false, "F"},
    {SDLK_p, false, "P"},
    {SDLK_s, false, "S"},
    {SDLK_F1, false, "F1"},
    {SDLK_UP, false, "Up"},
    {SDLK_DOWN, false, "Down"},
    {SDLK_r, false, "R"},
    {SDLK_t, false, "T"},
    {SDLK_b, false, "B"},
    {SDLK_m, false, "M"},
};

const char* keyName(SDL_Keycode key, Uint16 mod) {
    if (mod & (KMOD_ALT | KMOD_GUI)) return nullptr;
    const bool ctrl = mod & KMOD_CTRL;
    if (key == SDLK_TAB && !ctrl) return (mod & KMOD_SHIFT) ? "Shift+Tab" : "Tab";
    for (const KeyName& k : kKeyNames)
        if (k.key == key && k.ctrl == ctrl) return k.name;
    return nullptr;
}

std::string sdlVersion() {
    SDL_version version;
    SDL_GetVersion(&version);
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
}

void setWindowIcon(SDL_Window* window) {
    constexpr int kSize = 64;
    cairo_surface_t* icon = createAppIconSurface(kSize);
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            cairo_image_surface_get_data(icon), kSize, kSize, 32,
            cairo_image_surface_get_stride(icon), SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetWindowIcon(window, surface);  // SDL copies the pixels
        SDL_FreeSurface(surface);
    }
    cairo_surface_destroy(icon);
}

// In a UTF-8 locale SDL gives WM_NAME the type UTF8_STRING, which older X clients (xdotool's
// search, some pagers) cannot read; an ASCII or Latin-1 title goes as the ICCCM's own STRING
// again, beside _NET_WM_NAME, which SDL keeps.
void setPlainWindowName(SDL_Window* window, const std::string& title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    for (unsigned char c : title)
        if (c >= 0x80) return;  // the UTF-8 name is then the only one right
    XTextProperty name;
    char* text = const_cast<char*>(title.c_str());
    if (!XStringListToTextProperty(&text, 1, &name)) return;
    XSetWMName(info.info.x11.display, info.info.x11.window, &name);
    XFree(name.value);
    XFlush(info.info.x11.display);
}

// Whether a window manager answers fullscreen requests. Everywhere but on a bare X server
// something does (on Wayland the compositor); on X11 a window manager marks the root window.
bool hasWindowManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data);
    const bool found = status == Success && type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

// SDL_VIDEODRIVER names the drivers SDL may take, else it takes X11 where $DISPLAY answers,
// then Wayland.
bool driverAllowed(const char* name) {
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    return !requested || !*requested || std::strstr(requested, name) != nullptr;
}

// Whether a Wayland client would find a compositor's socket: $WAYLAND_DISPLAY, else
// wayland-0 in the runtime folder (where libwayland looks, and complains on stderr when
// there is no runtime folder at all).
bool waylandSocketNamed() {
    if (const char* name = std::getenv("WAYLAND_DISPLAY"); name && *name) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && access((std::string(runtime) + "/wayland-0").c_str(), F_OK) == 0;
}

}  // namespace

ErrorOr<std::optional<WaylandCompositor>> DesktopWindow::chooseVideoDriver() {
    // A choice of an earlier window of this process is made again.
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (!driverAllowed("wayland") || !waylandSocketNamed())
        return std::optional<WaylandCompositor>();
    auto probed = WaylandCompositor::probe();
    // Nothing at the Wayland display: SDL finds that out itself.
    if (probed.isError()) return std::optional<WaylandCompositor>();
    const WaylandCompositor& compositor = probed.value();
    if (compositor.hasSeat) return std::optional(compositor);
    const char* x = std::getenv("DISPLAY");
    if (x && *x && driverAllowed("x11")) {
        // Through the X server (Xwayland) where there is one, never SDL's Wayland driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        return std::optional<WaylandCompositor>();
    }
    return Error(ErrorCode::Unsupported,
                 formatText(_("the Wayland compositor offers no seat (no keyboard or pointer), and "
                              "SDL %s's Wayland driver cannot start without one"),
                            sdlVersion().c_str()));
}

Letterbox Letterbox::fit(int width, int height, double side) {
    Letterbox box;
    box.width = std::max(1, width);
    box.height = std::max(1, height);
    side = std::isfinite(side) ? std::max(0.0, side) : 0.0;
    const double wide = kScreenWidth + side;
    box.scale = std::min(box.width / wide, box.height / double(kScreenHeight));
    // Whole-pixel bars keep the screen's edges and lines on the pixel grid.
    box.offset = CGPointMake(CGFloat(std::floor((box.width - wide * box.scale) / 2)),
                             CGFloat(std::floor((box.height - kScreenHeight * box.scale) / 2)));
    return box;
}

bool Letterbox::roomBeside(int width, int height, double open, double folded) {
    const Letterbox band = fit(width, height, folded);
    // Half a pixel of rounding spared.
    return (kScreenWidth + open) * band.scale <= std::max(1, width) + 0.5;
}

CGPoint Letterbox::pointFromPixels(double x, double y) const {
    return CGPointMake(CGFloat((x - offset.x) / scale), CGFloat((y - offset.y) / scale));
}

ErrorOr<std::unique_ptr<DesktopWindow>> DesktopWindow::open(double scale, const std::string& title,
                                                            PanelWidths panel,
                                                            std::optional<RememberedSize> size) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A camera is an ordinary window: the compositor keeps drawing it (SDL's default asks it
    // to step aside, as for a game).
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The desktop entry's names, so the dock and the task list match the window to it.
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "snapora");
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", "org.snapora.Snapora");
    auto compositor = chooseVideoDriver();
    if (compositor.isError())
        return Error(
            formatText(_("cannot open a window: %s"), compositor.error().message().c_str()));
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return Error(formatText(_("cannot open a window: %s"), SDL_GetError()));
    // The picture is drawn by cairo already. On X11 the window surface goes straight to the
    // server (shared memory) instead of through an OpenGL texture, which on a display
    // without a GPU means a software rasteriser at every frame. Other drivers keep their
    // default, which may be the only way they have.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool x11 = driver && SDL_strcmp(driver, "x11") == 0;
    const bool wayland = driver && SDL_strcmp(driver, "wayland") == 0;
    if (x11) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (wakeEventType == 0) {
        const Uint32 type = SDL_RegisterEvents(1);
        if (type == Uint32(-1)) {
            SDL_Quit();
            return Error(_("cannot open a window: no user events left"));
        }
        wakeEventType = type;
    }

    // On X11 a window is measured in the display's pixels; on Wayland in the output's logical
    // units, SDL giving the window the output's scale in pixels.
    DesktopScaleSources sources;
    double pixelsPerUnit = 1;
    if (wayland) {
        pixelsPerUnit = compositor.value().value_or(WaylandCompositor{}).outputScale;
        sources.waylandOutputScale = int(pixelsPerUnit);
    } else if (x11) {
        if (const char* gdk = std::getenv("GDK_SCALE"); gdk && *gdk) sources.gdkScale = gdk;
        sources.xftDpi = xftDpiOfDisplay();
        float dpi = 0;
        if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) == 0) sources.monitorDpi = dpi;
    }
    SDL_Rect usable{0, 0, 1920, 1080};
    SDL_GetDisplayUsableBounds(0, &usable);
    WindowSizing sizing =
        scale > 0 ? WindowSizing::forced(scale, pixelsPerUnit, usable.w, usable.h, panel)
                  : WindowSizing::forDesktop(desktopScale(sources), pixelsPerUnit, usable.w,
                                             usable.h, panel);
    // The size it was left at, as large to the eye at this scale.
    if (scale <= 0 && size) sizing = sizing.withKeptSize(*size, pixelsPerUnit, usable.w, usable.h);
    std::unique_ptr<DesktopWindow> window(new DesktopWindow);
    window->m_openScale = sizing.scale;
    window->m_pixelsPerUnit = pixelsPerUnit;
    window->m_panelFolded = sizing.panelFolded;
    window->m_sideWidth = sizing.panelFolded ? panel.folded : panel.open;
    window->m_window = SDL_CreateWindow(
        title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, sizing.width,
        sizing.height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window->m_window) {
        std::string error = SDL_GetError();
        SDL_Quit();
        return Error(formatText(_("cannot open a window: %s"), error.c_str()));
    }
    // The pixels the window really has a point, which on Wayland the output's scale decides.
    window->m_snapshotScale = std::max(1, int(std::ceil(window->letterbox().scale - 1e-6)));
    SDL_SetWindowMinimumSize(window->m_window, kMinimumWindowWidth, kMinimumWindowHeight);
    setWindowIcon(window->m_window);
    setPlainWindowName(window->m_window, title);
    SDL_StartTextInput();
    return window;
}

DesktopWindow::~DesktopWindow() {
    if (m_frame) cairo_surface_destroy(m_frame);
    if (m_texture) SDL_DestroyTexture(m_texture);
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    if (m_window) SDL_DestroyWindow(m_window);
    SDL_Quit();
}

int DesktopWindow::refreshRate() const {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(m_window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 60;
}

CGPoint DesktopWindow::position() const {
    int x = 0, y = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    return CGPointMake(CGFloat(x), CGFloat(y));
}

void DesktopWindow::wake() {
    const Uint32 type = wakeEventType;
    if (type == 0) return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

void DesktopWindow::pixelSize(int& width, int& height) const {
    width = height = 0;
    if (m_renderer) SDL_GetRendererOutputSize(m_renderer, &width, &height);
    if (width <= 0 || height <= 0) SDL_GetWindowSizeInPixels(m_window, &width, &height);
}

Letterbox DesktopWindow::letterbox() const {
    int w = 0, h = 0;
    pixelSize(w, h);
    return Letterbox::fit(w, h, m_sideWidth);
}

int DesktopWindow::widthInUnits() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return w;
}

int DesktopWindow::heightInUnits() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return h;
}

PointSize DesktopWindow::sizeInPoints() const {
    return WindowSizing::pointsOf(widthInUnits(), heightInUnits(), m_openScale, m_pixelsPerUnit);
}

CGPoint DesktopWindow::pointFromWindow(double x, double y) const {
    // Mouse positions are in window units, which a HiDPI display makes fewer than pixels.
    int units = 0, unitsHigh = 0;
    SDL_GetWindowSize(m_window, &units, &unitsHigh);
    const Letterbox box = letterbox();
    if (units > 0 && unitsHigh > 0) {
        x *= double(box.width) / units;
        y *= double(box.height) / unitsHigh;
    }
    return box.pointFromPixels(x, y);
}

CGPoint DesktopWindow::pointFromFinger(double x, double y) const {
    const Letterbox box = letterbox();
    return box.pointFromPixels(x * box.width, y * box.height);
}

void DesktopWindow::toggleFullscreen() {
    if (m_ownFullscreen) {
        // Back to the window as it was.
        m_ownFullscreen = false;
        SDL_SetWindowBordered(m_window, SDL_TRUE);
        SDL_SetWindowSize(m_window, m_windowed.w, m_windowed.h);
        SDL_SetWindowPosition(m_window, m_windowed.x, m_windowed.y);
        return;
    }
    if (isFullscreen()) {
        SDL_SetWindowFullscreen(m_window, 0);
        return;
    }
    if (hasWindowManager(m_window)) {
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    // An X server without a window manager (a kiosk, a test display) answers nobody's
    // fullscreen request: the window covers the display itself.
    SDL_Rect display;
    const int index = std::max(0, SDL_GetWindowDisplayIndex(m_window));
    if (SDL_GetDisplayBounds(index, &display) != 0) return;
    SDL_GetWindowPosition(m_window, &m_windowed.x, &m_windowed.y);
    SDL_GetWindowSize(m_window, &m_windowed.w, &m_windowed.h);
    m_ownFullscreen = true;
    SDL_SetWindowBordered(m_window, SDL_FALSE);
    SDL_SetWindowPosition(m_window, display.x, display.y);
    SDL_SetWindowSize(m_window, display.w, display.h);
}

bool DesktopWindow::isFullscreen() const {
    return m_ownFullscreen ||
           (SDL_GetWindowFlags(m_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP));
}

std::vector<HostInput> DesktopWindow::waitForInput(double timeout) {
    std::vector<HostInput> out;
    SDL_Event event;
    int got;
    if (timeout < 0) {
        got = SDL_WaitEvent(&event);
    } else {
        // Round up so a timer is never woken for just before it is due.
        const double ms = std::ceil(timeout * 1000);
        got = SDL_WaitEventTimeout(&event, ms > 1e9 ? 1000000000 : int(ms));
    }
    if (!got) return out;
    translate(event, out);
    while (SDL_PollEvent(&event)) translate(event, out);
    return out;
}

void DesktopWindow::translate(const SDL_Event& event, std::vector<HostInput>& out) {
    using Kind = HostInput::Kind;
    auto emit = [&](Kind kind, CGPoint point = {}, double scale = 1, std::string text = {}) {
        out.push_back(HostInput{kind, point, scale, std::move(text)});
    };
    if (event.type == wakeEventType && wakeEventType != 0) {
        // Many posts may have queued many wakes; one is enough.
        if (out.empty() || out.back().kind != Kind::Wake) emit(Kind::Wake);
        return;
    }
    switch (event.type) {
        case SDL_QUIT:
            emit(Kind::Close);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) m_ctrlDown = false;
            noteVisibility(event.window.event);
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                emit(Kind::Close);
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                     event.window.event == SDL_WINDOWEVENT_RESTORED)
                emit(Kind::Redraw);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
                break;
            m_mouseDown = true;
            m_pointer = pointFromWindow(event.button.x, event.button.y);
            emit(Kind::TouchBegan, m_pointer);
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            m_pointer = pointFromWindow(event.motion.x, event.motion.y);
            emit(m_mouseDown ? Kind::TouchMoved : Kind::Hover, m_pointer);
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT ||
                !m_mouseDown)
                break;
            m_mouseDown = false;
            m_pointer = pointFromWindow(event.button.x, event.button.y);
            emit(Kind::TouchEnded, m_pointer);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // One finger drives the touch; a second one belongs to a pinch gesture.
            const CGPoint point = pointFromFinger(event.tfinger.x, event.tfinger.y);
            const long long finger = event.tfinger.fingerId;
            if (event.type == SDL_FINGERDOWN) {
                if (m_finger != -1 || m_mouseDown) break;
                m_finger = finger;
                emit(Kind::TouchBegan, point);
            } else if (finger == m_finger) {
                if (event.type == SDL_FINGERMOTION) {
                    if (SDL_GetNumTouchFingers(event.tfinger.touchId) > 1) break;
                    emit(Kind::TouchMoved, point);
                } else {
                    m_finger = -1;
                    emit(Kind::TouchEnded, point);
                }
            }
            break;
        }
        case SDL_MULTIGESTURE:
            if (event.mgesture.numFingers >= 2 && event.mgesture.dDist != 0) {
                if (m_finger != -1) {
                    emit(Kind::TouchCancelled, m_pointer);
                    m_finger = -1;
                }
                const CGPoint at = pointFromFinger(event.mgesture.x, event.mgesture.y);
                emit(Kind::Pinch, at, std::max(0.1, 1.0 + 2.0 * event.mgesture.dDist));
            }
            break;
        case SDL_MOUSEWHEEL:
            if (const double steps = event.wheel.preciseY; steps != 0) {
                if ((SDL_GetModState() & KMOD_CTRL) || m_ctrlDown)
                    emit(Kind::Pinch, m_pointer, std::pow(1.1, steps));
                else
                    emit(Kind::Scroll, m_pointer, steps);
            }
            break;
        case SDL_KEYUP:
            if (event.key.keysym.sym == SDLK_LCTRL || event.key.keysym.sym == SDLK_RCTRL)
                m_ctrlDown = false;
            break;
        case SDL_KEYDOWN:
            // The key itself, for the wheel: events sent to the window directly leave SDL's
            // own modifier state alone.
            if (event.key.keysym.sym == SDLK_LCTRL || event.key.keysym.sym == SDLK_RCTRL)
                m_ctrlDown = true;
            if (event.key.keysym.sym == SDLK_BACKSPACE) {
                emit(Kind::Backspace);
            } else if (const char* name = keyName(event.key.keysym.sym, event.key.keysym.mod)) {
                // Held down, only the zoom keys and a slider's steps repeat: one press, one
                // photo.
                const std::string_view n = name;
                if (!event.key.repeat || n == "Plus" || n == "Minus" || n == "Up" || n == "Down")
                    emit(Kind::Key, {}, 1, name);
            }
            break;
        case SDL_TEXTINPUT:
            if (!(SDL_GetModState() & KMOD_CTRL)) emit(Kind::Text, {}, 1, event.text.text);
            break;
        default:
            break;
    }
}

void DesktopWindow::present(const DrawFunction& draw) {
    if (!m_window) return;
    auto sdlRect = [](const cairo_rectangle_int_t& r) {
        return SDL_Rect{r.x, r.y, r.width, r.height};
    };
    if (!m_renderer) {
        if (SDL_Surface* target = SDL_GetWindowSurface(m_window)) {
            // The window surface keeps its pixels until the window's size changes, when SDL
            // makes a new one.
            bool holds = target->pixels == m_shownPixels && target->w == m_shownWidth &&
                         target->h == m_shownHeight;
            const Letterbox box = Letterbox::fit(target->w, target->h, m_sideWidth);
            std::optional<cairo_rectangle_int_t> drawn;
            if (target->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(target)) {
                // The window's own pixels are cairo's RGB24: draw straight into them.
                cairo_surface_t* surface = cairo_image_surface_create_for_data(
                    static_cast<unsigned char*>(target->pixels), CAIRO_FORMAT_RGB24, target->w,
                    target->h, target->pitch);
                drawn = draw(surface, box, holds);
                cairo_surface_destroy(surface);
            } else {
                cairo_surface_t* before = m_frame;
                if (!frameOfSize(target->w, target->h)) return;
                holds = holds && m_frame == before;
                drawn = draw(m_frame, box, holds);
                cairo_surface_flush(m_frame);
                SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
                    cairo_image_surface_get_data(m_frame), target->w, target->h, 32,
                    cairo_image_surface_get_stride(m_frame), SDL_PIXELFORMAT_RGB888);
                if (!source) return;
                if (drawn) {
                    SDL_Rect from = sdlRect(*drawn), to = from;
                    SDL_BlitSurface(source, &from, target, &to);
                } else {
                    SDL_BlitSurface(source, nullptr, target, nullptr);
                }
                SDL_FreeSurface(source);
            }
            m_shownPixels = target->pixels;
            m_shownWidth = target->w;
            m_shownHeight = target->h;
            // Only what was drawn goes to the display.
            if (!drawn) {
                SDL_UpdateWindowSurface(m_window);
            } else if (drawn->width > 0 && drawn->height > 0) {
                const SDL_Rect r = sdlRect(*drawn);
                SDL_UpdateWindowSurfaceRects(m_window, &r, 1);
            }
            return;
        }
        // Without a window surface, an SDL renderer shows the picture as a texture.
        m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        if (!m_renderer) return;
    }
    int w = 0, h = 0;
    pixelSize(w, h);
    cairo_surface_t* before = m_frame;
    if (!frameOfSize(w, h)) return;
    bool holds = m_frame == before && m_texture;
    if (!m_texture || m_textureWidth != w || m_textureHeight != h) {
        if (m_texture) SDL_DestroyTexture(m_texture);
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, w, h);
        m_textureWidth = w;
        m_textureHeight = h;
        holds = false;
        if (!m_texture) return;
    }
    const auto drawn = draw(m_frame, Letterbox::fit(w, h, m_sideWidth), holds);
    cairo_surface_flush(m_frame);
    const int stride = cairo_image_surface_get_stride(m_frame);
    if (!drawn) {
        SDL_UpdateTexture(m_texture, nullptr, cairo_image_surface_get_data(m_frame), stride);
    } else if (drawn->width > 0 && drawn->height > 0) {
        const SDL_Rect r = sdlRect(*drawn);
        SDL_UpdateTexture(m_texture, &r,
                          cairo_image_surface_get_data(m_frame) + std::size_t(stride) * r.y +
                              std::size_t(r.x) * 4,
                          stride);
    } else {
        return;
    }
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
}

bool DesktopWindow::frameOfSize(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (m_frame && cairo_image_surface_get_width(m_frame) == width &&
        cairo_image_surface_get_height(m_frame) == height)
        return true;
    if (m_frame) cairo_surface_destroy(m_frame);
    m_frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(m_frame) == CAIRO_STATUS_SUCCESS) return true;
    cairo_surface_destroy(m_frame);
    m_frame = nullptr;
    return false;
}

}  // namespace platform
