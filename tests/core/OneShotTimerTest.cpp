// What the camera screen's timers rely on beyond running once: inside its own call a one-shot
// timer no longer runs, and the call may start it again (a shot's watch re-arms itself for the
// next picture awaited, a retry of a lost camera for the next try).

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/core/OneShotTimer.h"
#include "platform/core/RunLoop.h"

namespace {

TEST(OneShotTimerInItsOwnCall, NoLongerRunsAndMayStartAgain) {
    RunLoop::main().reset();
    auto clock = std::make_shared<ManualClock>();
    RunLoop::main().setClock(clock);
    platform::OneShotTimer timer;
    std::vector<double> ran;
    std::function<void()> again = [&] {
        EXPECT_FALSE(timer.isRunning());
        ran.push_back(clock->now());
        if (ran.size() < 3) timer.start(1, again);
        EXPECT_EQ(timer.isRunning(), ran.size() < 3);
    };
    timer.start(1, again);
    RunLoop::main().runUntil(10);
    EXPECT_EQ(ran, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
    RunLoop::main().reset();
}

}  // namespace
