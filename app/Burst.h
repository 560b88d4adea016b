#pragma once

// Several photos from one press, each through the shutter's whole sequence (flash, saving
// screen, album write). The first is taken at once; each next one `interval` seconds after
// the one before, or, when that one's save takes longer, as soon as the shot state gives the
// shutter back: never two shots in flight. Until its last photo the burst holds the shutter,
// roll and settings buttons (so only Escape or the panel's Stop ends it early); the last
// photo's own bookkeeping keeps them until its save is done, and the burst ends there. Main
// loop only.
//
//   burst.start(5, 1.0, shots, [&](int n) { shoot(); show(n, 5); }, [&] { hideMarks(); });

#include <functional>

#include "app/ShotState.h"
#include "platform/core/Timer.h"

class Burst {
public:
    ~Burst();

    // In place of any burst running. shoot(n) takes photo n (1 for the first); finished() is
    // called once the shutter is back after the last, or when the burst is cancelled.
    void start(int count, double interval, ShotState& shots, std::function<void(int)> shoot,
               std::function<void()> finished);
    void cancel();
    bool isRunning() const { return m_shots != nullptr; }
    // The photos taken so far, and how many the burst takes (0 when none runs).
    int taken() const { return m_taken; }
    int count() const { return isRunning() ? m_count : 0; }

private:
    void intervalEnded();
    void shutterBack();
    void shootNext();
    void end();

    ShotState* m_shots = nullptr;
    ShotState::Hold m_hold;
    int m_count = 0;
    int m_taken = 0;
    double m_interval = 1;
    bool m_intervalOver = false;
    platform::Timer m_timer;
    std::function<void(int)> m_shoot;
    std::function<void()> m_finished;
};
