#include <gtest/gtest.h>

#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/core/Timer.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(clock);
    }
    void TearDown() override { RunLoop::main().reset(); }
    void runUntil(double t) { RunLoop::main().runUntil(t); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(TimerTest, AOneShotTimerRunsOnceAtItsMomentThenNoLongerRuns) {
    Timer timer;
    std::vector<double> ran;
    timer.start(0.5, [&] {
        // Inside its own call a one-shot timer has already fired.
        EXPECT_FALSE(timer.isRunning());
        ran.push_back(clock->now());
    });
    EXPECT_TRUE(timer.isRunning());
    runUntil(0.49);
    EXPECT_TRUE(ran.empty());
    runUntil(2);
    EXPECT_EQ(ran, std::vector<double>{0.5});
    EXPECT_FALSE(timer.isRunning());
}

TEST_F(TimerTest, ARepeatingTimerRunsEachIntervalUntilItsCallbackStopsIt) {
    Timer timer;
    std::vector<double> ran;
    timer.startRepeating(0.25, [&] {
        EXPECT_TRUE(timer.isRunning());
        ran.push_back(clock->now());
        if (ran.size() == 3) timer.stop();
    });
    runUntil(5);
    EXPECT_EQ(ran, (std::vector<double>{0.25, 0.5, 0.75}));
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

TEST_F(TimerTest, DroppingStoppingOrRestartingCancelsWhatWasDue) {
    int first = 0, second = 0;
    {
        Timer dropped;
        dropped.start(1, [&] { ++first; });
    }
    Timer stopped;
    stopped.startRepeating(1, [&] { ++first; });
    stopped.stop();
    Timer restarted;
    restarted.start(1, [&] { ++first; });
    restarted.start(3, [&] { ++second; });
    runUntil(2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    runUntil(3);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

TEST_F(TimerTest, ACallbackMayRestartItsOwnTimerAndATimerMoves) {
    Timer timer;
    std::vector<double> ran;
    std::function<void()> again = [&] {
        ran.push_back(clock->now());
        if (ran.size() < 3) timer.start(1, again);
    };
    timer.start(1, again);
    Timer moved = std::move(timer);
    EXPECT_TRUE(moved.isRunning());
    EXPECT_FALSE(timer.isRunning());  // NOLINT(bugprone-use-after-move): the moved-from answers
    // The callback restarts `timer`, which is empty now: the chain goes on in it.
    runUntil(10);
    EXPECT_EQ(ran, (std::vector<double>{1, 2, 3}));
}

TEST_F(TimerTest, ATimerTheRunLoopDroppedNoLongerRuns) {
    Timer timer;
    timer.startRepeating(1, [] {});
    RunLoop::main().reset();
    EXPECT_FALSE(timer.isRunning());
}

}  // namespace
