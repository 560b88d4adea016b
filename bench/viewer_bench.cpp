// The camera roll and the photo viewer over an album of 500 photos of 2896 x 2172 (what the
// app saves from a 3 MP camera), on the real clock. Targets: the first screen of thumbnails
// (the 24 cells a 320 x 436 grid shows, 4 across) within 1 s; a picked 6 MP photo shown in
// the viewer within 150 ms.
//
//   FirstScreenCold        no thumbnail in memory or on disk: decode, crop, resample, store
//   FirstScreenFromDisk    a new run of the app: thumbnails read back from the disk cache
//   RollReopened           the roll opened again in the same run (the real picker, from memory);
//                          firstOpening_ms is the real picker's first, cold opening
//   MakeThumbnail          one thumbnail of one photo, and DecodeAlbumPhoto its decoding alone
//                          (where the cold first screen's time goes)
//   PickToViewer           a tap on a photo until the viewer holds the reduced photo
//   PickToFirstFrame       the same, until the screen with it has been drawn once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "app/UIImage-Scale.h"
#include "app/VXImagePickerController.h"
#include "app/VXSlideshowViewController.h"
#include "app/VexiloAppDelegate.h"
#include "bench/BenchSupport.h"
#include "platform/core/FileSystem.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/layout/Layout.h"
#include "platform/ui/render/Renderer.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_support;
using bench_support::Clock;  // not the run loop's

constexpr int kAlbumSize = 500;
constexpr int kFirstScreen = 24;

// One album for every benchmark: 500 links to one 6 MP photo (distinct paths, so nothing is
// shared between them in the caches).
class Album {
public:
    static Album& shared() {
        static Album album;
        return album;
    }
    const std::string& directory() const { return m_album; }
    const std::string& root() const { return m_root; }
    const std::vector<std::string>& photos() const { return m_photos; }
    std::string freshFolder(const std::string& stem) {
        const std::string path = m_root + "/" + stem + std::to_string(++m_folders);
        fs::create_directories(path);
        return path;
    }

private:
    Album() {
        std::string pattern = (fs::temp_directory_path() / "snapora-viewer-bench-XXXXXX");
        if (!mkdtemp(pattern.data())) std::abort();
        m_root = pattern;
        m_album = m_root + "/album";
        fs::create_directories(m_album);
        auto camera = UIImage::imageWithContentsOfFile(SNAPORA_FIXTURES_DIR "/photo-2048x1536.jpg");
        if (!camera) std::abort();
        auto saved = supersize(*camera);
        auto jpeg = saved ? UIImageJPEGRepresentation(saved.get(), 0.9f) : std::nullopt;
        if (!jpeg) std::abort();
        const std::string master = m_root + "/master.jpg";
        if (platform::writeFileAtomically(master, *jpeg).isError()) std::abort();
        for (int n = 1; n <= kAlbumSize; ++n) {
            const std::string path = m_album + "/" + platform::PhotoAlbum::photoName(n);
            std::error_code error;
            fs::create_hard_link(master, path, error);
            if (error) fs::copy_file(master, path);
            m_photos.push_back(path);
        }
    }
    ~Album() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    std::string m_root;
    std::string m_album;
    std::vector<std::string> m_photos;
    int m_folders = 0;
};

// The first screen's thumbnails through a cache of their own, as the grid asks for them
// (first cells first).
double firstScreenThrough(platform::ThumbnailCache& cache) {
    const auto& photos = Album::shared().photos();
    int ready = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kFirstScreen; ++i)
        cache.request(photos[static_cast<std::size_t>(i)], platform::ThumbnailSize::Large, [&ready](CGImageRef) { ++ready; });
    runUntil([&] { return ready == kFirstScreen; }, 0.01);
    return seconds(start, Clock::now());
}

void FirstScreenCold(benchmark::State& state) {
    auto& album = Album::shared();
    for (auto _ : state) {
        platform::ThumbnailCache cache(album.freshFolder("thumbnails-cold-"));
        state.SetIterationTime(firstScreenThrough(cache));
    }
}
BENCHMARK(FirstScreenCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void FirstScreenFromDisk(benchmark::State& state) {
    auto& album = Album::shared();
    const std::string folder = album.freshFolder("thumbnails-disk-");
    {
        platform::ThumbnailCache fill(folder);
        firstScreenThrough(fill);
    }
    for (auto _ : state) {
        platform::ThumbnailCache cache(folder);  // a new run: nothing in memory
        state.SetIterationTime(firstScreenThrough(cache));
    }
}
BENCHMARK(FirstScreenFromDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void MakeThumbnail(benchmark::State& state) {
    const std::string path = Album::shared().photos().front();
    for (auto _ : state) benchmark::DoNotOptimize(platform::ThumbnailCache::makeThumbnail(path, platform::ThumbnailSize::Large));
}
BENCHMARK(MakeThumbnail)->Unit(benchmark::kMillisecond)->Iterations(10);

void DecodeAlbumPhoto(benchmark::State& state) {
    const std::string path = Album::shared().photos().front();
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeImageFile(path));
}
BENCHMARK(DecodeAlbumPhoto)->Unit(benchmark::kMillisecond)->Iterations(10);

// The application as it starts, with the roll's photos in the album.
class App : public bench_support::LaunchedApp {
public:
    static App& shared() {
        static App app;
        return app;
    }

    // The first screen's cells all show a thumbnail.
    static bool firstScreenShown(const std::shared_ptr<UIImagePickerController>& picker) {
        for (int i = 1; i <= kFirstScreen; ++i) {
            auto cell = std::dynamic_pointer_cast<UIImageView>(
                picker->view()->findDescendantNamed("photo:" + std::to_string(i)));
            if (!cell || !cell->image()) return false;
        }
        return true;
    }

private:
    App() {
        auto& album = Album::shared();
        platform::MediaConfiguration::setAlbumDirectory(album.directory());
        platform::MediaConfiguration::setThumbnailDirectory(album.freshFolder("thumbnails-app-"));
        if (auto synthetic = platform::openCamera("synthetic:3mp"); !synthetic.isError())
            platform::MediaConfiguration::setCamera(synthetic.value());
        char exe[4096] = {};
        if (readlink("/proc/self/exe", exe, sizeof exe - 1) > 0) {
            const auto images = fs::path(exe).parent_path().parent_path() / "resources/images";
            if (fs::exists(images)) UIImage::setResourcesDirectory(images.string());
        }
        launch();
    }
};

void RollReopened(benchmark::State& state) {
    auto& app = App::shared();
    // The first opening of this run (thumbnails made from the photos) fills the memory cache;
    // its time is reported as firstOpening_ms.
    const auto first = Clock::now();
    app.camera->roll();
    runUntil([&] { return app.rollPicker() && App::firstScreenShown(app.rollPicker()); }, 0.01);
    state.counters["firstOpening_ms"] = seconds(first, Clock::now()) * 1000;
    app.camera->imagePickerControllerDidCancel(nullptr);
    for (auto _ : state) {
        const auto start = Clock::now();
        app.camera->roll();
        auto picker = app.rollPicker();
        runUntil([&] { return App::firstScreenShown(picker); }, 0.01);
        state.SetIterationTime(seconds(start, Clock::now()));
        app.camera->imagePickerControllerDidCancel(nullptr);
        RunLoop::main().runUntil(RunLoop::main().now() + 1.0);
    }
}
BENCHMARK(RollReopened)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void Pick(benchmark::State& state, bool draw) {
    auto& app = App::shared();
    app.camera->roll();
    auto picker = app.rollPicker();
    platform::Renderer renderer;
    std::size_t index = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        picker->pickPhoto(index++ % kAlbumSize);
        std::shared_ptr<VXSlideshowViewController> viewer;
        runUntil(
            [&] {
                viewer = std::dynamic_pointer_cast<VXSlideshowViewController>(
                    picker->topViewController());
                return viewer && viewer->imageView() && viewer->imageView()->image();
            },
            0.01);
        // Where the push's slide ends: the photo in place.
        const double shownAt = RunLoop::main().now() + 1.0;
        if (draw) renderer.renderScreen(app.window, shownAt, 2);
        state.SetIterationTime(seconds(start, Clock::now()));
        picker->popViewControllerAnimated(false);
        viewer.reset();
        RunLoop::main().runUntil(shownAt);
    }
    app.camera->imagePickerControllerDidCancel(nullptr);
    RunLoop::main().runUntil(RunLoop::main().now() + 1.0);
}

void PickToViewer(benchmark::State& state) { Pick(state, false); }
void PickToFirstFrame(benchmark::State& state) { Pick(state, true); }
BENCHMARK(PickToViewer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(PickToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
