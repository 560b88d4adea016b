// The screens as a person sees them, against pictures recorded in this folder. Each script
// here runs the real binary headless on the synthetic camera (which moves with the manual
// clock, so runs repeat) and every `screenshot` it takes is compared with the picture of the
// same name. The saving screen is only on screen while a save runs, which a headless run
// never waits for, so it is drawn here from its layouts directly.
//
// Pictures are compared pixel by pixel with a tolerance: a few edge pixels of text may move
// with another font version, a missing icon, bar or label may not.
//
// SNAPORA_UPDATE_GOLDEN=1 writes the pictures of this run into the folder instead.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "app/ExplodingViewController.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/ui/Animation.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/render/Screenshot.h"
#include "tests/support/RunIn.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(SNAPORA_FIXTURES_DIR).parent_path() / "golden";

// A channel may differ this much before the pixel counts as different, and this share of a
// picture's pixels may differ (anti-aliased edges drawn a little otherwise). Bar buttons
// drawn without their frames differ in 1,400 to 4,500 pixels of a screen, over ten times the
// share allowed.
constexpr int kChannelTolerance = 24;
constexpr double kDifferingShare = 0.001;

bool updating() {
    const char* v = std::getenv("SNAPORA_UPDATE_GOLDEN");
    return v && *v && std::string(v) != "0";
}

using test_support::runIn;

std::vector<std::string> screenshotsOf(const fs::path& script) {
    std::vector<std::string> names;
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("screenshot ", 0) == 0) names.push_back(line.substr(11));
    return names;
}

// The blue, green, red of each pixel.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgr;
};

Pixels load(const fs::path& path) {
    Pixels p;
    auto decoded = platform::decodeImageFile(path.string());
    if (decoded.isError()) return p;
    const CGImage& image = *decoded.value().image;
    p.width = image.width();
    p.height = image.height();
    p.bgr.resize(std::size_t(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* row = image.data() + std::size_t(image.bytesPerRow()) * y;
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* out = &p.bgr[(std::size_t(y) * p.width + x) * 3];
            // Both layouts keep blue, green, red in the first three bytes.
            std::copy(row + 4 * x, row + 4 * x + 3, out);
        }
    }
    return p;
}

// Compares a picture of this run with the recorded one; in update mode, records it.
void expectMatchesGolden(const fs::path& shot, const std::string& name) {
    SCOPED_TRACE(name);
    const fs::path golden = kGoldenDir / name;
    if (updating()) {
        fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << "no recorded picture; run with SNAPORA_UPDATE_GOLDEN=1";
    const Pixels want = load(golden), got = load(shot);
    ASSERT_GT(want.width, 0);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    std::size_t differing = 0;
    int worst = 0;
    for (std::size_t i = 0; i < want.bgr.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; ++c)
            d = std::max(d, std::abs(int(want.bgr[i + c]) - got.bgr[i + c]));
        worst = std::max(worst, d);
        if (d > kChannelTolerance) ++differing;
    }
    const std::size_t allowed = std::size_t(kDifferingShare * want.width * want.height);
    EXPECT_LE(differing, allowed) << "pixels that differ from " << golden << " (worst by " << worst
                                  << "); this run's picture: " << shot;
}

struct ScriptRun {
    const char* script;
    // The album folder is a file: nothing can be saved.
    bool albumIsAFile = false;
};

void PrintTo(const ScriptRun& run, std::ostream* out) { *out << run.script; }

class GoldenScreens : public ::testing::TestWithParam<ScriptRun> {};

TEST_P(GoldenScreens, ScriptShowsTheRecordedScreens) {
    const ScriptRun run = GetParam();
    // Kept (not removed at the end) when a picture differs, to be looked at.
    const fs::path folder = fs::path(SNAPORA_BINARY_DIR) / "golden" / fs::path(run.script).stem();
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path script = kGoldenDir / run.script;
    if (run.albumIsAFile) std::ofstream(folder / "album") << "";
    const int status =
        runIn(folder, {std::string(SNAPORA_BINARY_DIR) + "/snapora", "--headless", "--script",
                       script.string(), "--album", "album", "--camera", "synthetic",
                       "--preferences", "preferences.json", "--outbox", "outbox", "--scale", "2"});
    ASSERT_EQ(status, 0) << "see " << folder / "stderr.txt";
    const auto names = screenshotsOf(script);
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) expectMatchesGolden(folder / name, name);
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenScreens,
                         ::testing::Values(ScriptRun{"camera.txt"}, ScriptRun{"viewer.txt"},
                                           ScriptRun{"alert.txt", true}),
                         [](const auto& info) {
                             return fs::path(info.param.script).stem().string();
                         });

// The saving screens as they show over the camera, at two moments a little apart: the
// activity wheel has turned between them.
TEST(GoldenSavingScreens, BothLayoutsShowTheRecordedScreen) {
    registerAppClasses();
    RunLoop::main().reset();
    platform::AnimationLog::shared().clear();
    const fs::path folder = fs::path(SNAPORA_BINARY_DIR) / "golden" / "saving";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* layout : {kPortraitExplodingLayout, kLandscapeExplodingLayout}) {
        auto screen = ExplodingViewController::create(layout);
        auto window = UIWindow::create(CGRectMake(0, 0, 320, 480));
        window->addSubview(screen->view());
        window->makeKeyAndVisible();
        platform::Renderer renderer;
        const std::string stem = screen->isLandscape() ? "saving-landscape" : "saving-portrait";
        std::vector<std::uint8_t> first;
        for (int moment = 0; moment < 2; ++moment) {
            const double t = RunLoop::main().now() + 0.25;
            RunLoop::main().runUntil(t);
            const std::string name = stem + "-" + std::to_string(moment) + ".png";
            ASSERT_FALSE(platform::writeSurfacePNG(renderer.renderScreen(window, t, 2),
                                                   (folder / name).string())
                             .isError());
            expectMatchesGolden(folder / name, name);
            // The wheel turns while the screen is shown: a quarter of a second later the
            // picture is another.
            auto shot = load(folder / name).bgr;
            if (moment == 0)
                first = std::move(shot);
            else
                EXPECT_NE(shot == first, true) << name << " shows the same as the moment before";
        }
        screen->view()->removeFromSuperview();
        window->setHidden(true);
    }
    RunLoop::main().reset();
}

}  // namespace
