// The shot state as the things to come drive it: a recording holding the roll and settings
// buttons, a countdown holding the shutter until it fires, a burst of shots in a row.

#include <gtest/gtest.h>

#include "app/ShotState.h"
#include "tests/app/CameraTestSupport.h"

using namespace camera_test;

namespace {

struct Buttons {
    bool shutter, roll, settings;
    bool operator==(const Buttons&) const = default;
};

void PrintTo(const Buttons& b, std::ostream* os) {
    *os << "shutter " << b.shutter << ", roll " << b.roll << ", settings " << b.settings;
}

class ShotStates : public CameraScreen {
protected:
    void SetUp() override {
        CameraScreen::SetUp();
        launch();
    }
    ShotState& shots() { return camera->shots(); }
    // Saves every shot counted and lets their 0.2 s pass.
    void saveEverything() {
        for (int i = 0; i < 40 && camera->exposuresBuffered() > 0; ++i) advance(0.25);
    }
    Buttons buttons() {
        return {camera->exposeButton()->isEnabled(), camera->rollButton()->isEnabled(),
                camera->settingsButton()->isEnabled()};
    }
};

TEST_F(ShotStates, AShotGoesThroughItsLifeAndBackToIdle) {
    using Phase = ShotState::Phase;
    EXPECT_EQ(shots().phase(), Phase::Idle);
    stillCamera->holdCaptures = true;
    tap(camera->exposeButton());
    EXPECT_EQ(shots().phase(), Phase::WaitingForPicture);
    stillCamera->holdCaptures = false;
    for (auto& callback : stillCamera->held)
        callback(platform::CameraFrame{greyPicture(40, 30), UIImageOrientationRight});
    ASSERT_TRUE(waitForSavingScreen());
    EXPECT_EQ(shots().phase(), Phase::Saving);
    settle();
    EXPECT_EQ(shots().phase(), Phase::Done);
    advance(0.2);
    EXPECT_EQ(shots().phase(), Phase::Idle);
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
}

TEST_F(ShotStates, ARecordingsHoldKeepsTheRollAndSettingsOffThroughAPhotoSavedMeanwhile) {
    auto recording = shots().hold(ShotState::Roll | ShotState::Settings);
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
    tap(camera->exposeButton());
    EXPECT_EQ(buttons(), (Buttons{false, false, false}));
    saveEverything();
    // The save gave the shutter back, not what the recording holds.
    EXPECT_EQ(camera->exposuresBuffered(), 0);
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
    recording.release();
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    EXPECT_EQ(albumPhotos().size(), 1u);
}

TEST_F(ShotStates, AHoldThatEndsWhileAShotIsCountedLeavesTheRollToTheShot) {
    {
        auto recording = shots().hold(ShotState::Roll | ShotState::Settings);
        tap(camera->exposeButton());
    }
    // The settings come back with the hold; the roll waits for the shot's save.
    EXPECT_EQ(buttons(), (Buttons{false, false, true}));
    saveEverything();
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
}

TEST_F(ShotStates, ACountdownHoldsTheShutterAndItsEndReleasesItOnce) {
    auto countdown = shots().hold(ShotState::Shutter | ShotState::Roll | ShotState::Settings);
    // While it counts, the screen is no button: a tap there takes nothing.
    EXPECT_FALSE(shots().shutterEnabled());
    camera->tapImageView(nullptr, 1);
    EXPECT_EQ(stillCamera->captures, 0);
    // Its end: the shutter's release, then the hold goes.
    shots().release([&] { camera->takePicture(); });
    countdown.release();
    EXPECT_EQ(stillCamera->captures, 1);
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    EXPECT_EQ(buttons(), (Buttons{false, false, true}));
    saveEverything();
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    EXPECT_EQ(albumPhotos().size(), 1u);
}

TEST_F(ShotStates, WhileAnyHoldLivesTheCameraStreamsBehindAHiddenWindow) {
    auto& demand = platform::CameraDemand::shared();
    demand.setWindowVisibility(platform::CameraDemand::WindowVisibility::Hidden);
    EXPECT_FALSE(demand.wanted());
    {
        auto countdown = shots().hold(ShotState::Shutter | ShotState::Roll);
        auto recording = shots().hold(ShotState::Roll | ShotState::Settings);
        EXPECT_TRUE(demand.wanted());
        countdown.release();
        EXPECT_TRUE(demand.wanted());
    }
    EXPECT_FALSE(demand.wanted());
    demand.setWindowVisibility(platform::CameraDemand::WindowVisibility::Shown);
}

TEST_F(ShotStates, ABurstCountsEachShotAndTheRollWaitsForTheLastSave) {
    auto burst = shots().hold(ShotState::Shutter);
    for (int i = 0; i < 3; ++i) shots().release([&] { camera->takePicture(); });
    EXPECT_EQ(camera->exposuresBuffered(), 3);
    // One save done: the shutter stays held, the roll waits for the others.
    for (int i = 0; i < 40 && camera->exposuresBuffered() == 3; ++i) advance(0.05);
    EXPECT_LT(camera->exposuresBuffered(), 3);
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    saveEverything();
    EXPECT_EQ(camera->exposuresBuffered(), 0);
    EXPECT_TRUE(camera->rollButton()->isEnabled());
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    burst.release();
    EXPECT_TRUE(camera->exposeButton()->isEnabled());
    EXPECT_EQ(albumPhotos().size(), 3u);
}

TEST_F(ShotStates, AShotWhosePictureNeverComesIsGivenUpAndALatePictureCountsAgain) {
    stillCamera->holdCaptures = true;
    tap(camera->exposeButton());
    // The held picture is work under way: the clock is moved on without waiting for it.
    loop().runUntil(now() + ShotState::kPictureTimeout - 0.1);
    EXPECT_EQ(buttons(), (Buttons{false, false, true}));
    loop().runUntil(now() + 0.2);
    EXPECT_EQ(camera->exposuresBuffered(), 0);
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    // The picture after all: counted again, and saved.
    for (auto& callback : stillCamera->held)
        callback(platform::CameraFrame{greyPicture(40, 30), UIImageOrientationRight});
    stillCamera->held.clear();
    ASSERT_TRUE(waitFor([&] { return camera->exposuresBuffered() == 1; }));
    EXPECT_FALSE(camera->rollButton()->isEnabled());
    saveEverything();
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    EXPECT_EQ(albumPhotos().size(), 1u);
}

}  // namespace
