// The camera screen driven as a headless script drives it: waits on the manual clock, the
// settings screen's slider moved by `slide`, and the countdown and burst by their keys.

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/Preferences.h"
#include "app/ShotPreferences.h"
#include "platform/host/HeadlessLoop.h"
#include "platform/host/HostSession.h"
#include "platform/media/LivePictureView.h"
#include "platform/ui/UISlider.h"
#include "tests/app/CameraTestSupport.h"

namespace {

using camera_test::CameraScreen;

class HeadlessScript : public CameraScreen {
protected:
    void SetUp() override {
        CameraScreen::SetUp();
        launch();
    }
    // Runs the script to its end on the manual clock; the error when it failed.
    std::string run(const std::string& text) {
        auto script = platform::parseScript(text);
        if (script.isError()) return script.error().message();
        platform::ScriptRunner runner(script.releaseValue(), session);
        platform::runScriptHeadless(runner);
        return runner.error();
    }
    platform::HostSession session{1, platform::HostClock::Manual};
};

TEST_F(HeadlessScript, AnHourWithNothingDueAsksTheCameraForAPictureOrTwo) {
    const double start = now();
    const int before = stillCamera->previews;
    platform::advanceHeadlessClock(start + 3600);
    EXPECT_DOUBLE_EQ(now(), start + 3600);
    // Not the 86,400 refreshes of an hour at 24 a second.
    EXPECT_LE(stillCamera->previews - before, 2);
    ASSERT_TRUE(camera->previewView()->image());
}

TEST_F(HeadlessScript, AShotTakenBeforeAWaitIsSavedAndTheShutterBackWhenItEnds) {
    tap(camera->exposeButton());
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    const int before = stillCamera->previews;
    platform::advanceHeadlessClock(now() + 3600);
    EXPECT_EQ(albumPhotos().size(), 1u);
    EXPECT_EQ(camera->exposuresBuffered(), 0);
    EXPECT_TRUE(camera->exposeButton()->isEnabled());
    EXPECT_TRUE(camera->rollButton()->isEnabled());
    EXPECT_EQ(camera->modalViewController(), nullptr);
    // A refresh before each thing the shot had due, not one at every beat.
    EXPECT_LE(stillCamera->previews - before, 10);
}

// Save stores lroundf of what the slider holds, so the slide must land on its value: 6.5 is
// stored as 7 and 6.49 as 6, and the dump shows the very value held.
TEST_F(HeadlessScript, SaveStoresTheRoundedValueASlideNamed) {
    struct Case {
        const char* value;
        float held;
        int stored;
    } const cases[] = {{"6.5", 6.5f, 7},   {"6.49", 6.49f, 6},  {"3.5", 3.5f, 4},
                       {"3.49", 3.49f, 3}, {"19.5", 19.5f, 20}, {"1", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string dump =
            (std::filesystem::path(albumDirectory).parent_path() / "settings.json").string();
        ASSERT_EQ(run(std::string("tap @settingsButton\nwait 1\nslide @aspectRatioSlider ") +
                      c.value + "\ndump " + dump + "\ntap @save\nwait 1\n"),
                  "");
        EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey(DEFAULT_ASPECT_RATIO),
                  c.stored);
        std::ifstream in(dump);
        const auto shown = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(shown.is_discarded());
        std::optional<float> value;
        std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& view) {
            if (view.value("name", "") == "aspectRatioSlider") value = view["value"].get<float>();
            for (const auto& sub : view["subviews"]) find(sub);
        };
        for (const auto& view : shown["views"]) find(view);
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.held);
    }
}

// Each script starts with nothing set; the photos in the album after each step.
TEST_F(HeadlessScript, TheCountdownAndBurstKeysTakeTheirPhotosOnTheClock) {
    struct Step {
        const char* lines;
        std::size_t photos;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"countdown 3", {{"key T\nkey Space\nwait 2.9\n", 0}, {"wait 0.1\n", 1}, {"wait 5\n", 1}}},
        {"cancelled by Escape", {{"key T\nkey Space\nwait 2\nkey Escape\nwait 5\n", 0}}},
        {"cancelled by the roll", {{"key T\nkey Space\nwait 2\nkey P\nwait 5\n", 0}}},
        {"burst 3", {{"key B\nkey Space\nwait 0.5\n", 1}, {"wait 1\n", 2}, {"wait 5\n", 3}}},
        {"countdown then burst",
         {{"key T\nkey B\nkey Space\nwait 2.9\n", 0}, {"wait 0.1\n", 1}, {"wait 5\n", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(albumDirectory);
        shot_preferences::storeCountdown(0);
        shot_preferences::storeBurst(1);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.lines);
            ASSERT_EQ(run(step.lines), "");
            EXPECT_EQ(albumPhotos().size(), step.photos);
        }
        // Back to the camera for the next case.
        run("key Escape\nwait 1\n");
    }
}

TEST_F(HeadlessScript, MTurnsTheLivePictureOverAndBack) {
    // The test scene shows as it is.
    ASSERT_TRUE(camera->previewView());
    EXPECT_FALSE(camera->previewView()->isMirrored());
    ASSERT_EQ(run("key M\n"), "");
    EXPECT_TRUE(camera->previewView()->isMirrored());
    ASSERT_EQ(run("key M\n"), "");
    EXPECT_FALSE(camera->previewView()->isMirrored());
    // Not through a screen that covers the camera.
    ASSERT_EQ(run("key S\nwait 1\nkey M\n"), "");
    EXPECT_FALSE(camera->previewView()->isMirrored());
}

}  // namespace
