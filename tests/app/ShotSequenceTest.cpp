// A countdown and a burst on the camera screen, on the manual clock: when each photo is taken,
// what cancels them, what they hold, and the keys that set them.

#include <gtest/gtest.h>

#include "app/SettingsViewController.h"
#include "app/ShotPreferences.h"
#include "app/ShotSequence.h"
#include "platform/ui/UILabel.h"
#include "tests/app/CameraTestSupport.h"

using namespace camera_test;
namespace prefs = shot_preferences;

namespace {

// Each test stores its preferences after the fixture has launched the camera, presses the shutter,
// then steps the clock to moments measured from the press and compares the captures, the marks and
// the buttons. Two ways of stepping matter: runTo settles before and after, so a photo due on the
// way is also saved, while a bare runUntil stops with the shot still counted. Checks made at the
// very moment of a shot use the second. Tests that go on to look at the album first call
// saveEverything, which drives the sequence and its saves to their end.
class ShotSequences : public CameraScreen {
public:
    // Public because the cancel table's functions hold a plain ShotSequences reference, and
    // through that a derived test class may not reach protected members.
    void tapButton(const std::shared_ptr<UIView>& view) { tap(view); }

protected:
    void SetUp() override {
        CameraScreen::SetUp();
        launch();
    }
    ShotSequence& sequence() { return camera->shotSequence(); }
    void press() { tap(camera->exposeButton()); }
    // Moves the clock to `t` seconds after `start`, running the saves as they finish.
    void runTo(double start, double t) {
        // Work already under way finishes before the clock jumps, and what the jump itself started
        // finishes after it. The target counts from `start`, so successive calls do not add up
        // their steps.
        settle();
        loop().runUntil(start + t);
        settle();
    }
    std::string countdownMark() {
        // A mark that was never made and one that is hidden both read as the empty string, so
        // tests need not tell them apart.
        auto mark = sequence().countdownMark();
        return mark && !mark->isHidden() ? mark->text() : "";
    }
    std::string burstMark() {
        auto mark = sequence().burstMark();
        return mark && !mark->isHidden() ? mark->text() : "";
    }
    void saveEverything() {
        // Between two photos of a burst nothing is buffered, so the sequence must be asked as well
        // or the loop would stop early. The 80 rounds of 0.25 s cap the wait at 20 s of clock, so
        // a sequence that never ends fails the checks that follow instead of hanging.
        for (int i = 0; i < 80 && (camera->exposuresBuffered() > 0 || sequence().isRunning()); ++i)
            advance(0.25);
    }
};

TEST_F(ShotSequences, ACountdownTakesThePhotoWhenItReachesZeroAndNotBefore) {
    prefs::storeCountdown(3);
    const double start = now();
    press();
    EXPECT_EQ(countdownMark(), "3");
    // Counting: nothing taken, and the buttons stay as they were (the shutter cancels).
    EXPECT_TRUE(camera->exposeButton()->isEnabled());
    EXPECT_TRUE(camera->rollButton()->isEnabled());
    EXPECT_EQ(camera->exposuresBuffered(), 0);
    runTo(start, 1.0);
    EXPECT_EQ(countdownMark(), "2");
    runTo(start, 2.0);
    EXPECT_EQ(countdownMark(), "1");
    runTo(start, 2.9);
    EXPECT_EQ(stillCamera->captures, 0);
    // Not runTo: its settling would finish the save, and the shot would no longer be counted nor
    // the buttons off when they are checked.
    loop().runUntil(start + 3.0);
    // At zero the shot runs as a shutter press does: released, counted, flashed.
    EXPECT_EQ(stillCamera->captures, 1);
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    EXPECT_FALSE(camera->rollButton()->isEnabled());
    EXPECT_EQ(countdownMark(), "");
    ASSERT_TRUE(waitForSavingScreen());
    saveEverything();
    EXPECT_EQ(albumPhotos().size(), 1u);
    EXPECT_TRUE(camera->exposeButton()->isEnabled());
}

TEST_F(ShotSequences, WithNothingSetThePressIsTheShutterItself) {
    press();
    EXPECT_EQ(stillCamera->captures, 1);
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    // A single photo without a countdown does not count as a sequence, even while its save is
    // pending.
    EXPECT_FALSE(sequence().isRunning());
}

// One way to cancel: its name for the failure trace and a plain function pointer. Lambdas stored
// here can capture nothing, so the fixture and the camera are passed in.
struct Cancel {
    const char* what;
    void (*act)(ShotSequences&, VXImagePickerController&);
};

TEST_F(ShotSequences, ACountdownIsCancelledByTheShutterEscapeTheRollAndTheSettings) {
    const Cancel cancels[] = {
        {"the shutter again",
         [](ShotSequences& t, VXImagePickerController& c) { t.tapButton(c.exposeButton()); }},
        {"Escape",
         [](ShotSequences&, VXImagePickerController& c) { EXPECT_TRUE(c.keyCommand("Escape")); }},
        {"the roll",
         [](ShotSequences& t, VXImagePickerController& c) { t.tapButton(c.rollButton()); }},
        {"the settings",
         [](ShotSequences& t, VXImagePickerController& c) { t.tapButton(c.settingsButton()); }},
    };
    prefs::storeCountdown(5);
    for (const Cancel& cancel : cancels) {
        SCOPED_TRACE(cancel.what);
        // The camera's count carries on from case to case, so each case compares with its own
        // starting value.
        const int before = stillCamera->captures;
        const double start = now();
        press();
        runTo(start, 1.5);
        ASSERT_TRUE(sequence().isCounting());
        cancel.act(*this, *camera);
        EXPECT_FALSE(sequence().isCounting());
        EXPECT_EQ(countdownMark(), "");
        // The countdown of 5 s would have fired at 5; looking at 10 shows it was cancelled, not
        // merely delayed or hidden.
        runTo(start, 10);
        EXPECT_EQ(stillCamera->captures, before);
        // Back to the camera for the next case.
        if (camera->rollPicker()) camera->imagePickerControllerDidCancel(nullptr);
        // The settings case leaves its view over the camera, which has to go before the next case
        // can press the shutter.
        if (auto settings = camera->settingsViewController();
            settings && settings->view()->superview())
            settings->view()->removeFromSuperview();
        advance(1);
    }
    EXPECT_TRUE(albumPhotos().empty());
}

TEST_F(ShotSequences, ACountdownKeepsTheCameraOnBehindAHiddenWindowUntilItEnds) {
    auto& demand = platform::CameraDemand::shared();
    demand.setWindowVisibility(platform::CameraDemand::WindowVisibility::Hidden);
    prefs::storeCountdown(3);
    // The baseline: with the window hidden and no countdown nothing wants the camera, so the
    // demand seen after the press comes from the countdown alone.
    EXPECT_FALSE(demand.wanted());
    press();
    EXPECT_TRUE(demand.wanted());
    EXPECT_TRUE(camera->keyCommand("Escape"));
    EXPECT_FALSE(demand.wanted()) << "a cancelled countdown lets the camera go";
    const double start = now();
    press();
    runTo(start, 2.9);
    EXPECT_TRUE(demand.wanted());
    loop().runUntil(start + 3.0);
    EXPECT_EQ(stillCamera->captures, 1);
    saveEverything();
    EXPECT_FALSE(demand.wanted());
    // The demand object is shared by the whole process; left hidden, it would change what later
    // tests see.
    demand.setWindowVisibility(platform::CameraDemand::WindowVisibility::Shown);
}

TEST_F(ShotSequences, ABurstTakesEachPhotoAnIntervalAfterTheLastAndHoldsTheButtonsBetween) {
    // No interval is stored, so the default of 1 s applies and the three photos fall at 0, 1 and 2
    // s.
    prefs::storeBurst(3);
    const double start = now();
    press();
    EXPECT_EQ(stillCamera->captures, 1);
    EXPECT_EQ(burstMark(), "1 of 3");
    // Between photos (the first saved, the next not yet due) nothing can be pressed.
    runTo(start, 0.8);
    EXPECT_EQ(camera->exposuresBuffered(), 0);
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    EXPECT_FALSE(camera->rollButton()->isEnabled());
    EXPECT_FALSE(camera->settingsButton()->isEnabled());
    EXPECT_EQ(stillCamera->captures, 1);
    runTo(start, 1.0);
    EXPECT_EQ(stillCamera->captures, 2);
    EXPECT_EQ(burstMark(), "2 of 3");
    runTo(start, 1.99);
    EXPECT_EQ(stillCamera->captures, 2);
    runTo(start, 2.0);
    EXPECT_EQ(stillCamera->captures, 3);
    EXPECT_EQ(burstMark(), "3 of 3");
    saveEverything();
    EXPECT_EQ(stillCamera->captures, 3);
    EXPECT_EQ(burstMark(), "");
    // Numbered in the order taken, one after another.
    const auto photos = albumPhotos();
    ASSERT_EQ(photos.size(), 3u);
    // The index starts at 0 and the file numbers at 1, so the first photo must contain IMG_0001.
    // The fixed three zeros hold for up to nine photos.
    for (std::size_t i = 0; i < photos.size(); ++i)
        EXPECT_NE(photos[i].find("IMG_000" + std::to_string(i + 1)), std::string::npos)
            << photos[i];
    EXPECT_TRUE(camera->exposeButton()->isEnabled());
    EXPECT_TRUE(camera->rollButton()->isEnabled());
    EXPECT_TRUE(camera->settingsButton()->isEnabled());
}

TEST_F(ShotSequences, TheNextPhotoOfABurstWaitsForTheShutterWhenAShotIsSlowerThanTheInterval) {
    prefs::storeBurst(3);
    // The capture is still counted, but its callback is parked in `held` until the test calls it.
    stillCamera->holdCaptures = true;
    const double start = now();
    press();
    // The first photo's picture is late: its interval ends, the next waits. (The held
    // picture is work under way: the clock moves on without waiting for it.)
    loop().runUntil(start + 2.5);
    EXPECT_EQ(stillCamera->captures, 1);
    // Turned off before the late picture is delivered, so the second and third photos get theirs
    // without being held too.
    stillCamera->holdCaptures = false;
    for (auto& callback : stillCamera->held)
        callback(platform::CameraFrame{greyPicture(40, 30), UIImageOrientationRight});
    stillCamera->held.clear();
    ASSERT_TRUE(waitFor(
        [&] { return camera->exposuresBuffered() == 1 && !camera->modalViewController(); }));
    settle();
    // Its save done and the shutter back 0.2 s later: the next photo at once.
    const double saved = now();
    runTo(saved, ShotState::kEnableDelay - 0.01);
    EXPECT_EQ(stillCamera->captures, 1);
    runTo(saved, ShotState::kEnableDelay);
    EXPECT_EQ(stillCamera->captures, 2);
    saveEverything();
    EXPECT_EQ(stillCamera->captures, 3);
    EXPECT_EQ(albumPhotos().size(), 3u);
}

TEST_F(ShotSequences, ACountdownThenABurst) {
    prefs::storeCountdown(3);
    prefs::storeBurst(3);
    prefs::storeBurstInterval(2);
    const double start = now();
    press();
    runTo(start, 2.99);
    EXPECT_EQ(stillCamera->captures, 0);
    // The first photo comes as the countdown ends at 3 s, the others 2 s apart.
    for (double t : {3.0, 5.0, 7.0}) {
        loop().runUntil(start + t);
        // The cast applies to t - 3 before the division: 3 gives 0 / 2 + 1 = 1, 5 gives 2 / 2 + 1
        // = 2, and 7 gives 4 / 2 + 1 = 3.
        EXPECT_EQ(stillCamera->captures, int(t - 3) / 2 + 1) << "at " << t << " s";
        // Half a second on, this shot is saved and the shutter back, well before the next photo is
        // due.
        runTo(start, t + 0.5);
    }
    saveEverything();
    EXPECT_EQ(albumPhotos().size(), 3u);
}

TEST_F(ShotSequences, EscapeEndsABurstAndTheButtonsComeBackAfterTheShotInFlight) {
    prefs::storeBurst(5);
    const double start = now();
    press();
    runTo(start, 1.0);
    EXPECT_EQ(stillCamera->captures, 2);
    EXPECT_TRUE(camera->keyCommand("Escape"));
    EXPECT_FALSE(sequence().isRunning());
    EXPECT_EQ(burstMark(), "");
    saveEverything();
    // saveEverything stops as soon as the shots in flight are saved. Five more seconds pass the
    // times of the three photos left, at 2, 3 and 4 s after the press.
    runTo(now(), 5);
    EXPECT_EQ(stillCamera->captures, 2);
    EXPECT_EQ(albumPhotos().size(), 2u);
    EXPECT_TRUE(camera->exposeButton()->isEnabled());
    EXPECT_TRUE(camera->rollButton()->isEnabled());
    // Nothing runs: Escape is not taken.
    EXPECT_FALSE(camera->keyCommand("Escape"));
}

TEST_F(ShotSequences, TAndBCycleTheirChoicesAndKeepThem) {
    // Starting from off, the fourth press returns to 0 and the fifth shows that the cycle begins
    // again.
    const long countdowns[] = {3, 5, 10, 0, 3};
    for (long expected : countdowns) {
        EXPECT_TRUE(camera->keyCommand("T"));
        EXPECT_EQ(prefs::storedCountdown(), expected);
    }
    // Off for a burst is 1, a single photo, where a countdown's off is 0.
    const long bursts[] = {3, 5, 10, 1, 3};
    for (long expected : bursts) {
        EXPECT_TRUE(camera->keyCommand("B"));
        EXPECT_EQ(prefs::storedBurst(), expected);
    }
    // Read from the defaults directly, so the check does not depend on the preference functions
    // that wrote the values.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey(COUNTDOWN), 3);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey(BURST), 3);
    // What the key set is said on the viewfinder.
    ASSERT_TRUE(camera->cameraNoticeLabel());
    EXPECT_EQ(camera->cameraNoticeLabel()->text(), "Burst: 3 photos");
}

TEST(ShotPreferencesRules, StoredValuesOutsideTheirRangeReadAsOff) {
    // One stored number is read both ways, since the limits differ: 60 is a valid countdown but
    // too large a burst, and 61 is too large for both. Values out of range turn the setting off
    // instead of being cut to the limit.
    struct Case {
        long stored, countdown, burst;
    } cases[] = {{0, 0, 1},    {1, 1, 1},   {2, 2, 2},  {3, 3, 3},
                 {50, 50, 50}, {60, 60, 1}, {61, 0, 1}, {-5, 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(prefs::countdownFromStored(c.stored), c.countdown) << c.stored;
        EXPECT_EQ(prefs::burstFromStored(c.stored), c.burst) << c.stored;
    }
    // With false there is no stored interval and the result is 1 s. With true 2.5 is kept, while
    // 0.1 and NaN give the same 1 s; NaN compares false with every bound, so a range check has to
    // be written to refuse it.
    EXPECT_EQ(prefs::burstIntervalFromStored(false, 0), 1);
    EXPECT_EQ(prefs::burstIntervalFromStored(true, 2.5), 2.5);
    EXPECT_EQ(prefs::burstIntervalFromStored(true, 0.1), 1);
    EXPECT_EQ(prefs::burstIntervalFromStored(true, std::nan("")), 1);
    // A hand-written value steps to the next choice above it.
    EXPECT_EQ(prefs::nextCountdown(7), 10);
    // 20 lies above the largest choice, 10, so the step wraps round to a single photo.
    EXPECT_EQ(prefs::nextBurst(20), 1);
}

}  // namespace
