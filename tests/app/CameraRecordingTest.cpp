// Recording from the camera screen as the application builds it: R records the camera shown,
// the indicator over its live picture says so, and the roll and settings buttons stay off for
// the whole recording, a photo saved meanwhile included.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/media/Microphones.h"
#include "platform/media/RecordingIndicatorView.h"
#include "platform/media/RecordingSession.h"
#include "tests/app/CameraTestSupport.h"

using namespace camera_test;
using platform::RecordingSession;

namespace {

class CameraRecording : public CameraScreen {
protected:
    void SetUp() override {
        CameraScreen::SetUp();
        platform::MicrophoneChoice::setCurrent({platform::MicrophoneChoice::Kind::Off, {}});
        launch();
    }
    void TearDown() override {
        RecordingSession::shared().finishAll();
        platform::MicrophoneChoice::setCurrent({});
        CameraScreen::TearDown();
    }
    // The camera's frames for `seconds` of its clock, a real moment each for the encoder.
    void film(double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            advance(0.1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::shared_ptr<RecordingIndicatorView> indicator() const {
        std::vector<std::shared_ptr<UIView>> views{window};
        while (!views.empty()) {
            auto view = views.back();
            views.pop_back();
            if (auto found = std::dynamic_pointer_cast<RecordingIndicatorView>(view)) return found;
            for (const auto& child : view->subviews()) views.push_back(child);
        }
        return nullptr;
    }
};

TEST_F(CameraRecording, RRecordsTheCameraShownAndHoldsTheRollAndSettingsToTheEnd) {
    auto& session = RecordingSession::shared();
    ASSERT_TRUE(session.hasSource()) << "the camera screen offers its camera";
    auto dot = indicator();
    ASSERT_TRUE(dot) << "the indicator lies over the live picture";
    EXPECT_FALSE(dot->showsDot());

    ASSERT_TRUE(session.toggle());
    ASSERT_TRUE(session.isRecording());
    film(0.5);
    EXPECT_TRUE(dot->showsDot());
    EXPECT_FALSE(camera->rollButton()->isEnabled());
    EXPECT_FALSE(camera->settingsButton()->isEnabled());
    EXPECT_TRUE(camera->exposeButton()->isEnabled()) << "photos go on being taken";

    // A photo taken and saved meanwhile gives back its shutter, not the roll or the settings.
    camera->expose();
    for (int i = 0; i < 400 && camera->exposuresBuffered() > 0; ++i) film(0.1);
    ASSERT_EQ(camera->exposuresBuffered(), 0);
    EXPECT_TRUE(camera->exposeButton()->isEnabled());
    EXPECT_FALSE(camera->rollButton()->isEnabled());
    EXPECT_FALSE(camera->settingsButton()->isEnabled());
    film(0.5);

    ASSERT_TRUE(session.toggle());
    EXPECT_FALSE(session.isRecording());
    EXPECT_TRUE(camera->rollButton()->isEnabled());
    EXPECT_TRUE(camera->settingsButton()->isEnabled());
    EXPECT_FALSE(dot->showsDot());

    session.finishAll();
    ASSERT_TRUE(session.lastSummary());
    const auto& summary = *session.lastSummary();
    EXPECT_GT(summary.frames, 0u) << "the frames were the camera's";
    EXPECT_EQ(std::filesystem::path(summary.path).parent_path(), albumDirectory);
    EXPECT_TRUE(std::filesystem::exists(summary.path)) << summary.path;
}

}  // namespace
