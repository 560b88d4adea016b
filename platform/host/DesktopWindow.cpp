#include "platform/host/DesktopWindow.h"

#include <SDL.h>

#include <atomic>
#include <cmath>

namespace platform {

namespace {

std::atomic<Uint32> wakeEventType{0};

}  // namespace

ErrorOr<std::unique_ptr<DesktopWindow>> DesktopWindow::open(int scale, const std::string& title) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return Error(std::string("cannot open a window: ") + SDL_GetError());
    // The picture is drawn by cairo already. On X11 the window surface goes straight to the
    // server (shared memory) instead of through an OpenGL texture, which on a display
    // without a GPU means a software rasteriser at every frame. Other drivers keep their
    // default, which may be the only way they have.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && SDL_strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (wakeEventType == 0) {
        const Uint32 type = SDL_RegisterEvents(1);
        if (type == Uint32(-1)) {
            SDL_Quit();
            return Error("cannot open a window: no user events left");
        }
        wakeEventType = type;
    }
    std::unique_ptr<DesktopWindow> window(new DesktopWindow);
    window->m_scale = scale;
    window->m_window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         int(kScreenWidth) * scale, int(kScreenHeight) * scale, SDL_WINDOW_SHOWN);
    if (!window->m_window) {
        std::string error = SDL_GetError();
        SDL_Quit();
        return Error("cannot open a window: " + error);
    }
    SDL_StartTextInput();
    return window;
}

DesktopWindow::~DesktopWindow() {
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

void DesktopWindow::wake() {
    const Uint32 type = wakeEventType;
    if (type == 0) return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

CGPoint DesktopWindow::pointFromPixels(double x, double y) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    if (w <= 0 || h <= 0) return CGPointMake(CGFloat(x / m_scale), CGFloat(y / m_scale));
    return CGPointMake(CGFloat(x * kScreenWidth / w), CGFloat(y * kScreenHeight / h));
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
            m_pointer = pointFromPixels(event.button.x, event.button.y);
            emit(Kind::TouchBegan, m_pointer);
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            m_pointer = pointFromPixels(event.motion.x, event.motion.y);
            if (m_mouseDown) emit(Kind::TouchMoved, m_pointer);
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT ||
                !m_mouseDown)
                break;
            m_mouseDown = false;
            m_pointer = pointFromPixels(event.button.x, event.button.y);
            emit(Kind::TouchEnded, m_pointer);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // One finger drives the touch; a second one belongs to a pinch gesture.
            const CGPoint point =
                CGPointMake(event.tfinger.x * kScreenWidth, event.tfinger.y * kScreenHeight);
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
                const CGPoint at =
                    CGPointMake(event.mgesture.x * kScreenWidth, event.mgesture.y * kScreenHeight);
                emit(Kind::Pinch, at, std::max(0.1, 1.0 + 2.0 * event.mgesture.dDist));
            }
            break;
        case SDL_MOUSEWHEEL:
            if ((SDL_GetModState() & KMOD_CTRL) || m_ctrlDown) {
                const double steps = event.wheel.preciseY;
                if (steps != 0) emit(Kind::Pinch, m_pointer, std::pow(1.1, steps));
            }
            break;
        case SDL_KEYUP:
            if (event.key.keysym.sym == SDLK_LCTRL || event.key.keysym.sym == SDLK_RCTRL)
                m_ctrlDown = false;
            break;
        case SDL_KEYDOWN: {
            const bool ctrl = event.key.keysym.mod & KMOD_CTRL;
            switch (event.key.keysym.sym) {
                // The key itself, for the wheel: events sent to the window directly leave SDL's
                // own modifier state alone.
                case SDLK_LCTRL:
                case SDLK_RCTRL:
                    m_ctrlDown = true;
                    break;
                case SDLK_LEFT:
                    if (ctrl) emit(Kind::TurnLeft);
                    break;
                case SDLK_RIGHT:
                    if (ctrl) emit(Kind::TurnRight);
                    break;
                case SDLK_UP:
                    if (ctrl) emit(Kind::FaceUp);
                    break;
                case SDLK_DOWN:
                    if (ctrl) emit(Kind::FaceDown);
                    break;
                case SDLK_BACKSPACE:
                    emit(Kind::Backspace);
                    break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    emit(Kind::Return);
                    break;
                default:
                    break;
            }
            break;
        }
        case SDL_TEXTINPUT:
            if (!(SDL_GetModState() & KMOD_CTRL)) emit(Kind::Text, {}, 1, event.text.text);
            break;
        default:
            break;
    }
}

void DesktopWindow::present(cairo_surface_t* picture) {
    if (!picture || !m_window) return;
    cairo_surface_flush(picture);
    if (!m_renderer) {
        if (SDL_Surface* target = SDL_GetWindowSurface(m_window)) return blit(picture, target);
        // Without a window surface, an SDL renderer shows the picture as a texture.
        m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        if (!m_renderer) return;
    }
    const int w = cairo_image_surface_get_width(picture),
              h = cairo_image_surface_get_height(picture);
    if (!m_texture || m_textureWidth != w || m_textureHeight != h) {
        if (m_texture) SDL_DestroyTexture(m_texture);
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, w, h);
        m_textureWidth = w;
        m_textureHeight = h;
        if (!m_texture) return;
    }
    SDL_UpdateTexture(m_texture, nullptr, cairo_image_surface_get_data(picture),
                      cairo_image_surface_get_stride(picture));
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
}

void DesktopWindow::blit(cairo_surface_t* picture, SDL_Surface* target) {
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        cairo_image_surface_get_data(picture), cairo_image_surface_get_width(picture),
        cairo_image_surface_get_height(picture), 32, cairo_image_surface_get_stride(picture),
        SDL_PIXELFORMAT_RGB888);
    if (!source) return;
    if (source->w == target->w && source->h == target->h)
        SDL_BlitSurface(source, nullptr, target, nullptr);
    else
        SDL_BlitScaled(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(m_window);
}

}  // namespace platform
