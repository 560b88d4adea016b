// Drawing the full screen at scale 2 (640 x 960 pixels), on one core: a full-screen picture,
// a translucent viewfinder mask over it, three buttons with icons and a navigation bar.
// Target: median under 4 ms.
//
//   StillScreen   the same screen again (what the window redraws while something small moves)
//   LivePicture   a new camera picture every frame (the live viewfinder)
//   FirstFrame    a renderer with nothing cached yet
//   TextHeavyScreen  labels and titled controls (not part of the target)

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstring>

#include "bench/BenchSupport.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Renderer.h"

namespace {

using bench_support::pinToOneCore;

CGImageRef makePicture(int width, int height, int seed) {
    auto made = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = made.pixels + made.image->bytesPerRow() * y;
        for (int x = 0; x < width; ++x) {
            row[4 * x] = std::uint8_t(x + seed);
            row[4 * x + 1] = std::uint8_t(y);
            row[4 * x + 2] = std::uint8_t((x ^ y) + seed);
            row[4 * x + 3] = 255;
        }
    }
    return made.image;
}

// Opaque black bands above and below a clear middle, like the aspect-ratio masks.
CGImageRef makeMask(int width, int height) {
    auto made = CGImage::allocate(width, height, CGPixelFormat::BGRAPremultiplied);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = made.pixels + made.image->bytesPerRow() * y;
        const bool band = y < height / 6 || y >= height - height / 6;
        const std::uint8_t a = band ? 200 : 0;
        for (int x = 0; x < width; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
            row[4 * x + 3] = a;
        }
    }
    return made.image;
}

CGImageRef makeIcon() {
    auto made = CGImage::allocate(40, 40, CGPixelFormat::BGRAPremultiplied);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = made.pixels + made.image->bytesPerRow() * y + 4 * x;
            const bool inside = (x - 20) * (x - 20) + (y - 20) * (y - 20) < 18 * 18;
            p[0] = p[1] = p[2] = p[3] = inside ? 255 : 0;
        }
    return made.image;
}

struct Screen {
    std::shared_ptr<UIWindow> window = UIWindow::create();
    std::shared_ptr<UIImageView> picture = UIImageView::create(CGRectMake(0, 0, 320, 480));

    Screen() {
        window->setBackgroundColor(UIColor::blackColor());
        picture->setContentMode(UIViewContentModeScaleAspectFill);
        picture->setImage(UIImage::imageWithCGImage(makePicture(1600, 1200, 0)));
        picture->setClipsToBounds(true);
        window->addSubview(picture);
        auto mask = UIImageView::create(CGRectMake(0, 0, 320, 480));
        mask->setImage(UIImage::imageWithCGImage(makeMask(320, 480)));
        window->addSubview(mask);
        auto icon = UIImage::imageWithCGImage(makeIcon());
        for (int i = 0; i < 3; ++i) {
            auto button = UIButton::create(CGRectMake(CGFloat(20 + 100 * i), 410, 80, 60));
            button->setImage(icon);
            button->imageView()->setContentMode(UIViewContentModeCenter);
            window->addSubview(button);
        }
        auto bar = UINavigationBar::create(CGRectMake(0, 0, 320, 44));
        bar->setBarStyle(UIBarStyleBlackTranslucent);
        bar->pushNavigationItem(UINavigationItem::create("Settings"), false);
        window->addSubview(bar);
        window->makeKeyAndVisible();
    }
};

void StillScreen(benchmark::State& state) {
    pinToOneCore();
    Screen screen;
    platform::Renderer renderer;
    renderer.renderScreen(screen.window, 0, 2);
    for (auto _ : state) benchmark::DoNotOptimize(renderer.renderScreen(screen.window, 0, 2));
}
BENCHMARK(StillScreen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void LivePicture(benchmark::State& state) {
    pinToOneCore();
    Screen screen;
    platform::Renderer renderer;
    // The preview size the cameras deliver.
    std::vector<std::shared_ptr<UIImage>> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(UIImage::imageWithCGImage(makePicture(640, 480, i * 40)));
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh UIImage around the pixels: to the renderer, a picture it has never seen.
        auto frame = UIImage::imageWithCGImage(CGImage::create(
            640, 480, CGPixelFormat::BGRX, frames[n++ % frames.size()]->CGImage()->storage(),
            frames[0]->CGImage()->bytesPerRow()));
        screen.picture->setImage(frame);
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.renderScreen(screen.window, 0, 2));
    }
}
BENCHMARK(LivePicture)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void FirstFrame(benchmark::State& state) {
    pinToOneCore();
    Screen screen;
    for (auto _ : state) {
        platform::Renderer renderer;
        benchmark::DoNotOptimize(renderer.renderScreen(screen.window, 0, 2));
    }
}
BENCHMARK(FirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A settings-like screen: a dozen labels and titled buttons, two sliders and a switch, so
// that text layout dominates.
void TextHeavyScreen(benchmark::State& state) {
    pinToOneCore();
    auto window = UIWindow::create();
    window->setBackgroundColor(UIColor::darkGrayColor());
    for (int i = 0; i < 8; ++i) {
        auto label = UILabel::create(CGRectMake(20, CGFloat(50 + 30 * i), 280, 24));
        label->setText("Setting number " + std::to_string(i));
        label->setTextColor(UIColor::whiteColor());
        window->addSubview(label);
    }
    for (int i = 0; i < 4; ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeRoundedRect);
        button->setFrame(CGRectMake(CGFloat(20 + 75 * i), 320, 70, 36));
        button->setTitle("Button");
        window->addSubview(button);
    }
    for (int i = 0; i < 2; ++i) {
        auto slider = UISlider::create(CGRectMake(20, CGFloat(370 + 30 * i), 280, 23));
        slider->setValue(0.3f * float(i + 1));
        window->addSubview(slider);
    }
    auto toggle = UISwitch::create(CGRectMake(20, 440, 94, 27));
    window->addSubview(toggle);
    window->makeKeyAndVisible();
    platform::Renderer renderer;
    for (auto _ : state) benchmark::DoNotOptimize(renderer.renderScreen(window, 0, 2));
}
BENCHMARK(TextHeavyScreen)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
