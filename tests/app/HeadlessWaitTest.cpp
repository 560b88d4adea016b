// A headless wait on the camera screen: the clock jumps over the viewfinder's refreshes while
// nothing else is due, and what a platform service started still finishes first.

#include "platform/host/HeadlessLoop.h"
#include "tests/app/CameraTestSupport.h"

namespace {

using camera_test::CameraScreen;

class HeadlessWait : public CameraScreen {
protected:
    void SetUp() override {
        CameraScreen::SetUp();
        launch();
    }
};

TEST_F(HeadlessWait, AnHourWithNothingDueAsksTheCameraForAPictureOrTwo) {
    const double start = now();
    const int before = stillCamera->previews;
    platform::advanceHeadlessClock(start + 3600);
    EXPECT_DOUBLE_EQ(now(), start + 3600);
    // Not the 86,400 refreshes of an hour at 24 a second.
    EXPECT_LE(stillCamera->previews - before, 2);
    ASSERT_TRUE(camera->previewView()->image());
}

TEST_F(HeadlessWait, AShotTakenBeforeTheWaitIsSavedAndTheShutterBackWhenItEnds) {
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

}  // namespace
