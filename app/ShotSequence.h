#pragma once

// What a press of the shutter starts when a countdown or a burst is set (ShotPreferences.h):
// the countdown first, its seconds left drawn large over the live picture, then the burst,
// "2 of 5" drawn at the top, or the one photo. Each photo is taken by `shoot`, the shutter's
// own sequence, so it runs exactly as a press of the shutter without them does.
//
// While the countdown runs the buttons stay as they are: the shutter pressed again, Escape,
// or opening the roll or the settings cancels it. A burst holds the buttons (Burst.h), so
// Escape or the panel's Stop ends it. Main loop only.

#include <functional>
#include <memory>

#include "app/Burst.h"
#include "app/Countdown.h"
#include "app/ShotState.h"
#include "platform/media/CameraDemand.h"

class UILabel;
class UIView;

class ShotSequence {
public:
    ShotSequence(ShotState& shots, std::function<void()> shoot)
        : m_shots(shots), m_shoot(std::move(shoot)), m_tick(playTick) {}
    ShotSequence(const ShotSequence&) = delete;
    ShotSequence& operator=(const ShotSequence&) = delete;

    // The marks' labels ("countdownMark", "burstMark"), added hidden to `overlay` under
    // `above` (or on top without it); again for another overlay moves them there.
    void placeMarks(const std::shared_ptr<UIView>& overlay, const std::shared_ptr<UIView>& above);

    // The shutter pressed: a countdown running is cancelled; with a countdown or a burst set,
    // it starts. False when neither applies and the press is a plain photo for the caller.
    bool press();
    // Ends a countdown or a burst; false when none ran.
    bool cancel();
    bool isCounting() const { return m_countdown.isRunning(); }
    bool isBursting() const { return m_burst.isRunning(); }
    bool isRunning() const { return isCounting() || isBursting(); }
    long secondsLeft() const { return m_countdown.secondsLeft(); }

    // Called at each second a countdown shows, when its tick is on: TickSound's, unless set.
    void setTick(std::function<void()> tick) { m_tick = std::move(tick); }

    const std::shared_ptr<UILabel>& countdownMark() const { return m_countdownMark; }
    const std::shared_ptr<UILabel>& burstMark() const { return m_burstMark; }

private:
    static void playTick();
    void counted(long secondsLeft);
    void countdownEnded(int photos, double interval);
    void showBurst(int taken, int count);
    void hideMarks();

    ShotState& m_shots;
    std::function<void()> m_shoot;
    std::function<void()> m_tick;
    Countdown m_countdown;
    platform::CameraDemand::Hold m_cameraOn;  // while the countdown runs
    Burst m_burst;
    std::shared_ptr<UILabel> m_countdownMark;
    std::shared_ptr<UILabel> m_burstMark;
};
