// A frame of the desktop window filling a 1920 x 1080 display: the screen letterboxed at 2.25
// pixels a point, drawn at the window's own size (no finished frame is scaled), with a new
// camera picture every frame. Target: median under 8 ms a frame, on one core.
//
//   FullscreenDraw     drawing into a 1920 x 1080 picture (what every frame costs)
//   FullscreenPresent  the same through the real SDL window, fullscreen on a private Xvfb
//                      1920 x 1080 display, the pixels handed to the X server included

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/DesktopWindow.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Renderer.h"
#include "tests/host/Xvfb.h"

namespace {

using bench_support::pinToOneCore;

constexpr int kWidth = 1920, kHeight = 1080;

CGImageRef makePicture(int width, int height, int seed, bool alpha) {
    auto made = CGImage::allocate(width, height,
                                  alpha ? CGPixelFormat::BGRAPremultiplied : CGPixelFormat::BGRX);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = made.pixels + made.image->bytesPerRow() * y;
        for (int x = 0; x < width; ++x) {
            const bool band = alpha && (y < height / 6 || y >= height - height / 6);
            row[4 * x] = alpha ? 0 : std::uint8_t(x + seed);
            row[4 * x + 1] = alpha ? 0 : std::uint8_t(y);
            row[4 * x + 2] = alpha ? 0 : std::uint8_t((x ^ y) + seed);
            row[4 * x + 3] = alpha ? (band ? 200 : 0) : 255;
        }
    }
    return made.image;
}

// The camera screen: the live picture, a viewfinder mask and three buttons.
struct CameraScreen {
    std::shared_ptr<UIWindow> window = UIWindow::create();
    std::shared_ptr<UIImageView> picture = UIImageView::create(CGRectMake(0, 0, 320, 480));
    std::vector<CGImageRef> frames;
    std::size_t next = 0;

    CameraScreen() {
        window->setBackgroundColor(UIColor::blackColor());
        picture->setContentMode(UIViewContentModeScaleAspectFill);
        picture->setClipsToBounds(true);
        window->addSubview(picture);
        auto mask = UIImageView::create(CGRectMake(0, 0, 320, 480));
        mask->setImage(UIImage::imageWithCGImage(makePicture(320, 480, 0, true)));
        window->addSubview(mask);
        for (int i = 0; i < 3; ++i) {
            auto button = UIButton::create(CGRectMake(CGFloat(20 + 100 * i), 428, 80, 50));
            button->setTitle("o");
            window->addSubview(button);
        }
        window->makeKeyAndVisible();
        // The preview size the cameras deliver.
        for (int i = 0; i < 4; ++i) frames.push_back(makePicture(640, 480, i * 40, false));
    }
    // A fresh picture: to the renderer, one it has never seen.
    void nextFrame() {
        const CGImageRef& f = frames[next++ % frames.size()];
        picture->setImage(UIImage::imageWithCGImage(CGImage::create(
            f->width(), f->height(), CGPixelFormat::BGRX, f->storage(), f->bytesPerRow())));
    }
};

void FullscreenDraw(benchmark::State& state) {
    pinToOneCore();
    CameraScreen screen;
    platform::Renderer renderer;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    const platform::Letterbox box = platform::Letterbox::fit(kWidth, kHeight);
    for (auto _ : state) {
        state.PauseTiming();
        screen.nextFrame();
        state.ResumeTiming();
        renderer.renderScreenInto(target, screen.window, 0, box.scale, box.offset);
    }
    cairo_surface_destroy(target);
}
BENCHMARK(FullscreenDraw)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void FullscreenPresent(benchmark::State& state) {
    pinToOneCore();
    testing_host::Xvfb xvfb("1920x1080x24");
    if (!xvfb.available()) {
        state.SkipWithError("Xvfb cannot start here");
        return;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    auto opened = platform::DesktopWindow::open(2, "Snapora");
    if (opened.isError()) {
        state.SkipWithError(opened.error().message().c_str());
        return;
    }
    auto& window = *opened.value();
    window.toggleFullscreen();
    for (int i = 0; i < 50 && window.letterbox().width != kWidth; ++i) window.waitForInput(0.05);
    if (window.letterbox().width != kWidth || window.letterbox().height != kHeight) {
        state.SkipWithError("the window did not fill the display");
        return;
    }
    CameraScreen screen;
    platform::Renderer renderer;
    // The whole frame each time, as after a change that is not a new picture alone.
    auto draw = [&](cairo_surface_t* target, const platform::Letterbox& box,
                    bool) -> std::optional<cairo_rectangle_int_t> {
        renderer.renderScreenInto(target, screen.window, 0, box.scale, box.offset);
        return std::nullopt;
    };
    for (auto _ : state) {
        state.PauseTiming();
        screen.nextFrame();
        state.ResumeTiming();
        window.present(draw);
    }
}
BENCHMARK(FullscreenPresent)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
