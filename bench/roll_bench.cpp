// The camera roll over an album of 10,000 photos of 2896 x 2172 (what the app saves from a
// 3 MP camera), in the app as it runs, on the real clock. Targets: the first screen (the cells
// the grid shows, each with its thumbnail) within 250 ms of opening the roll, cold; reopening
// within 50 ms.
//
// The photos: eight different 6 MP JPEGs made once into build/bench-data/roll/ and 10,000
// hard links to them there (IMG_0001.JPG ...), kept between runs. "Cold" is a thumbnail cache
// with nothing in memory or on disk; the photos' bytes may be in the kernel's page cache.
//
//   RollFirstScreenCold      roll() until every cell on screen shows its thumbnail, no
//                            thumbnail anywhere yet (each made from its photo)
//   RollFirstScreenFromDisk  the same in a new run of the app: thumbnails read back from the
//                            shared thumbnail cache
//   RollReopened             the roll opened again in the same run
//   AlbumListing             listing the 10,000 photos (part of every opening)
//
// Counters: cells (views in the grid once shown), made (thumbnails made or read for the
// opening, the screen ahead among them, once the opening's work is done).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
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
#include "app/VexiloAppDelegate.h"
#include "bench/BenchSupport.h"
#include "platform/core/FileSystem.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/PhotoGridView.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/layout/Layout.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_support;
using bench_support::Clock;  // not the run loop's

constexpr int kAlbumSize = 10'000;
constexpr int kSources = 8;

// The album, made once under the build tree.
class Album {
public:
    static Album& shared() {
        static Album album;
        return album;
    }
    const std::string& directory() const { return m_album; }
    std::string freshThumbnails() {
        const std::string path = m_scratch + "/thumbnails-" + std::to_string(++m_folders);
        fs::create_directories(path);
        return path;
    }

private:
    Album() {
        const std::string root = SNAPORA_BENCH_DATA_DIR "/roll";
        m_album = root + "/album-" + std::to_string(kAlbumSize);
        fs::create_directories(m_album);
        std::vector<std::string> sources;
        std::optional<CGImageRef> saved;
        for (int k = 0; k < kSources; ++k) {
            const std::string source = root + "/source-" + std::to_string(k) + ".jpg";
            sources.push_back(source);
            if (fs::exists(source)) continue;
            if (!saved) {
                auto camera =
                    UIImage::imageWithContentsOfFile(SNAPORA_FIXTURES_DIR "/photo-2048x1536.jpg");
                auto big = camera ? supersize(*camera) : nullptr;
                if (!big) std::abort();
                saved = big->CGImage();
            }
            // Each its own tint, so the eight decode and compress differently.
            auto tinted =
                CGImage::allocate((*saved)->width(), (*saved)->height(), CGPixelFormat::BGRX);
            for (int y = 0; y < (*saved)->height(); ++y) {
                const std::uint8_t* in = (*saved)->row(y);
                std::uint8_t* out = tinted.pixels + tinted.image->bytesPerRow() * y;
                for (int x = 0; x < (*saved)->width() * 4; ++x)
                    out[x] = static_cast<std::uint8_t>(
                        std::min(255, (in[x] * (200 + 7 * k * (x % 4 + 1))) >> 8));
            }
            auto jpeg = platform::encodeJPEG(tinted.image, platform::JPEGOptions{});
            if (jpeg.isError() || platform::writeFileAtomically(source, jpeg.value()).isError())
                std::abort();
        }
        for (int n = 1; n <= kAlbumSize; ++n) {
            const std::string path = m_album + "/" + platform::PhotoAlbum::photoName(n);
            if (fs::exists(path)) continue;
            std::error_code error;
            fs::create_hard_link(sources[static_cast<std::size_t>(n % kSources)], path, error);
            if (error) fs::copy_file(sources[static_cast<std::size_t>(n % kSources)], path);
        }
        std::string pattern = (fs::temp_directory_path() / "snapora-roll-bench-XXXXXX");
        if (!mkdtemp(pattern.data())) std::abort();
        m_scratch = pattern;
    }
    ~Album() {
        std::error_code ignored;
        fs::remove_all(m_scratch, ignored);
    }

    std::string m_album;
    std::string m_scratch;
    int m_folders = 0;
};

class App : public bench_support::LaunchedApp {
public:
    static App& shared() {
        static App app;
        return app;
    }

    static std::shared_ptr<platform::PhotoGridView> grid(
        const std::shared_ptr<UIImagePickerController>& picker) {
        return std::dynamic_pointer_cast<platform::PhotoGridView>(
            picker->view()->findDescendantNamed("photoGrid"));
    }

    // Every cell of the grid shows a thumbnail.
    static bool firstScreenShown(const std::shared_ptr<UIImagePickerController>& picker) {
        auto g = picker ? grid(picker) : nullptr;
        if (!g || g->subviews().empty()) return false;
        for (const auto& cell : g->subviews())
            if (auto c = std::dynamic_pointer_cast<UIImageView>(cell); c && !c->image())
                return false;
        return true;
    }

    // Opens the roll and returns the seconds until its first screen is shown.
    double open(benchmark::State& state) {
        const auto start = Clock::now();
        camera->roll();
        auto picker = rollPicker();
        runUntil([&] { return firstScreenShown(picker); }, 0.002);
        const double elapsed = seconds(start, Clock::now());
        state.counters["cells"] = static_cast<double>(grid(picker)->subviews().size());
        return elapsed;
    }

    void close() {
        camera->imagePickerControllerDidCancel(nullptr);
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().runUntil(RunLoop::main().now() + 1.0);
    }

private:
    App() {
        auto& album = Album::shared();
        platform::MediaConfiguration::setAlbumDirectory(album.directory());
        if (auto synthetic = platform::openCamera("synthetic:3mp"); !synthetic.isError())
            platform::MediaConfiguration::setCamera(synthetic.value());
        launch();
    }
};

std::size_t filesUnder(const std::string& folder) {
    std::size_t n = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        n += it->is_regular_file();
    return n;
}

void RollFirstScreenCold(benchmark::State& state) {
    auto& app = App::shared();
    for (auto _ : state) {
        // A new cache: nothing in memory, nothing on disk.
        const std::string folder = Album::shared().freshThumbnails();
        platform::MediaConfiguration::setThumbnailDirectory(folder);
        state.SetIterationTime(app.open(state));
        app.close();
        state.counters["made"] = static_cast<double>(filesUnder(folder));
    }
}
BENCHMARK(RollFirstScreenCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void RollFirstScreenFromDisk(benchmark::State& state) {
    auto& app = App::shared();
    const std::string folder = Album::shared().freshThumbnails();
    platform::MediaConfiguration::setThumbnailDirectory(folder);
    app.open(state);
    app.close();
    for (auto _ : state) {
        // A new run of the app: the same folder, an empty memory.
        platform::MediaConfiguration::setThumbnailDirectory(folder + "/.");
        (void)platform::ThumbnailCache::shared();
        platform::MediaConfiguration::setThumbnailDirectory(folder);
        state.SetIterationTime(app.open(state));
        app.close();
    }
}
BENCHMARK(RollFirstScreenFromDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void RollReopened(benchmark::State& state) {
    auto& app = App::shared();
    platform::MediaConfiguration::setThumbnailDirectory(Album::shared().freshThumbnails());
    app.open(state);
    app.close();
    for (auto _ : state) {
        state.SetIterationTime(app.open(state));
        app.close();
    }
}
BENCHMARK(RollReopened)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void AlbumListing(benchmark::State& state) {
    const platform::PhotoAlbum album(Album::shared().directory());
    for (auto _ : state) benchmark::DoNotOptimize(album.photos());
}
BENCHMARK(AlbumListing)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
