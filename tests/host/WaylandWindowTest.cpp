// The window on a real Wayland compositor: weston nested in Xvfb (its x11 backend), and
// weston's headless backend, which offers no seat.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/DesktopWindow.h"
#include "tests/host/Xvfb.h"
#include "tests/support/Weston.h"

namespace {

using platform::HostInput;
using test_support::Weston;

constexpr unsigned kMagenta = 0xff00ff;

void useWeston(const Weston& weston) {
    setenv("XDG_RUNTIME_DIR", weston.runtimeDirectory().c_str(), 1);
    setenv("WAYLAND_DISPLAY", weston.socket().c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("GDK_SCALE");
    unsetenv("SDL_VIDEODRIVER");
}

// The window's frame all magenta, so a screenshot shows where its pixels are.
void presentMagenta(platform::DesktopWindow& window) {
    window.present([](cairo_surface_t* target, const platform::Letterbox&, bool) {
        cairo_t* cr = cairo_create(target);
        cairo_set_source_rgb(cr, 1, 0, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        return std::optional<cairo_rectangle_int_t>();
    });
}

struct Screen {
    cairo_surface_t* surface = nullptr;
    explicit Screen(const std::string& png) {
        if (!png.empty()) surface = cairo_image_surface_create_from_png(png.c_str());
        if (surface && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
    ~Screen() {
        if (surface) cairo_surface_destroy(surface);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    unsigned at(int x, int y) const {
        const auto* row = reinterpret_cast<const uint32_t*>(
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
        return row[x] & 0xffffff;
    }
};

// The frame's edges are drawn over by the decorations' border: nearly magenta counts.
bool isMagenta(unsigned rgb) {
    return (rgb >> 16) >= 0xc0 && ((rgb >> 8) & 0xff) < 0x40 && (rgb & 0xff) >= 0xc0;
}

struct Box {
    int left = 0, top = 0, width = 0, height = 0;
};

// The bounding box of the magenta pixels.
std::optional<Box> magentaBox(const Screen& screen) {
    int left = screen.width(), top = screen.height(), right = -1, bottom = -1;
    for (int y = 0; y < screen.height(); y += 1)
        for (int x = 0; x < screen.width(); ++x)
            if (isMagenta(screen.at(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return std::nullopt;
    return Box{left, top, right - left + 1, bottom - top + 1};
}

// Pumps the window's events (and redraws it) until one matches, for up to 5 s.
std::vector<HostInput> inputsUntil(platform::DesktopWindow& window,
                                   const std::function<bool(const HostInput&)>& wanted) {
    std::vector<HostInput> got;
    for (int i = 0; i < 50; ++i) {
        for (auto& input : window.waitForInput(0.1)) {
            if (input.kind == HostInput::Kind::Redraw) presentMagenta(window);
            got.push_back(input);
        }
        if (std::any_of(got.begin(), got.end(), wanted)) break;
    }
    return got;
}

TEST(WaylandWindow, OpensDecoratedAtTheOutputsScaleAndTakesItsKeysAndClicks) {
    testing_host::Xvfb xvfb("1700x2300x24");
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    // An output of 800 x 1100 logical units at scale 2: 1600 x 2200 pixels.
    Weston weston(Weston::Backend::X11, xvfb.display(), 800, 1100, 2);
    if (!weston.available()) GTEST_SKIP() << weston.whyNot();
    useWeston(weston);

    auto opened = platform::DesktopWindow::open(0, "Snapora");
    ASSERT_FALSE(opened.isError()) << opened.error().message();
    auto& window = *opened.value();
    // Twice the output's scale in pixels a point; 640 x 960 logical units.
    EXPECT_DOUBLE_EQ(window.letterbox().scale, 4);
    EXPECT_EQ(window.snapshotScale(), 4);

    // Mapped at that size: 1280 x 1920 of the output's pixels, with libdecor's title bar
    // above them.
    std::optional<Box> box;
    std::string shot;
    for (int i = 0; i < 50 && !box; ++i) {
        for (auto& input : window.waitForInput(0.05)) (void)input;
        presentMagenta(window);
        shot = weston.screenshot();
        Screen screen(shot);
        if (screen.surface) box = magentaBox(screen);
    }
    ASSERT_TRUE(box) << "the window never showed; " << weston.log();
    EXPECT_EQ(box->width, 1280);
    EXPECT_EQ(box->height, 1920);
    {
        Screen screen(shot);
        ASSERT_TRUE(screen.surface);
        const unsigned above = screen.at(box->left + box->width / 2, box->top - 10);
        EXPECT_NE(above, Weston::kBackground & 0xffffff) << "no title bar above the window";
        EXPECT_NE(above, kMagenta);
    }

    // The decorations' frame takes its input region (a ring around the window) with the
    // window's next frame, as the host draws on every Redraw; until then it covers the window.
    for (int i = 0; i < 5; ++i) {
        for (auto& input : window.waitForInput(0.1)) (void)input;
        presentMagenta(window);
    }

    // A click at the point (100, 150): 4 pixels a point from the window's corner.
    weston.pointerTo(xvfb.display(), box->left + 400, box->top + 600);
    testing_host::commandOutput("DISPLAY=" + xvfb.display() + " xdotool click 1");
    const auto clicked = inputsUntil(
        window, [](const HostInput& in) { return in.kind == HostInput::Kind::TouchEnded; });
    auto began = std::find_if(clicked.begin(), clicked.end(), [](const HostInput& in) {
        return in.kind == HostInput::Kind::TouchBegan;
    });
    ASSERT_NE(began, clicked.end()) << "the click did not reach the window";
    EXPECT_NEAR(began->point.x, 100, 1);
    EXPECT_NEAR(began->point.y, 150, 1);

    // Keys by the names of the key table, Ctrl with them.
    for (const auto& [keys, name] : std::vector<std::pair<std::string, std::string>>{
             {"space", "Space"}, {"ctrl+Right", "Ctrl+Right"}, {"ctrl+q", "Ctrl+Q"}}) {
        testing_host::commandOutput("DISPLAY=" + xvfb.display() + " xdotool key " + keys);
        const auto pressed = inputsUntil(window, [&](const HostInput& in) {
            return in.kind == HostInput::Kind::Key && in.text == name;
        });
        EXPECT_TRUE(std::any_of(pressed.begin(), pressed.end(), [&](const HostInput& in) {
            return in.kind == HostInput::Kind::Key && in.text == name;
        })) << keys;
    }
    opened.value().reset();
}

// weston's headless backend offers no seat, on which SDL 2.26's Wayland driver dies inside
// SDL_Init: the window is refused with that reason instead.
TEST(WaylandWindow, ACompositorWithoutASeatIsRefusedWithItsReason) {
    Weston weston(Weston::Backend::Headless);
    if (!weston.available()) GTEST_SKIP() << weston.whyNot();
    useWeston(weston);
    auto probed = platform::WaylandCompositor::probe();
    ASSERT_FALSE(probed.isError()) << probed.error().message();
    EXPECT_FALSE(probed.value().hasSeat);
    EXPECT_TRUE(probed.value().hasCompositor);

    auto opened = platform::DesktopWindow::open(0, "Snapora");
    ASSERT_TRUE(opened.isError());
    EXPECT_NE(opened.error().message().find("no seat"), std::string::npos)
        << opened.error().message();
    // Asked for by name, SDL's Wayland driver is refused the same way.
    setenv("SDL_VIDEODRIVER", "wayland", 1);
    EXPECT_TRUE(platform::DesktopWindow::open(2, "Snapora").isError());
    unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
