// The main loop's timer: a one-shot one runs once at its moment, may start itself again from
// its own call (a shot's watch re-arms itself for the next picture awaited, a retry of a lost
// camera for the next try); a repeating one keeps its beat and owes no tick it missed, so a
// long headless wait costs a tick, not thousands; dropped, stopped, restarted or dropped by the
// loop, neither runs what was due, even dropped on another thread.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/core/Timer.h"

namespace {

using platform::Timer;

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(clock);
    }
    void TearDown() override { RunLoop::main().reset(); }
    void runUntil(double t) { RunLoop::main().runUntil(t); }
    void record() { ticks.push_back(RunLoop::main().now()); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<double> ticks;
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

TEST_F(TimerTest, AOneShotTimerRunsOnceUnlessStoppedRestartedOrDropped) {
    std::vector<int> ran;
    Timer timer;
    EXPECT_FALSE(timer.isRunning());
    timer.start(1, [&] { ran.push_back(1); });
    EXPECT_TRUE(timer.isRunning());
    timer.start(2, [&] { ran.push_back(2); });  // replaces the first
    runUntil(1.5);
    EXPECT_TRUE(ran.empty());
    runUntil(2);
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_FALSE(timer.isRunning());
    timer.start(1, [&] { ran.push_back(3); });
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    {
        Timer dropped;
        dropped.start(1, [&] { ran.push_back(4); });
    }
    runUntil(10);
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

TEST_F(TimerTest, ACallbackMayRestartItsOwnTimerAndATimerMoves) {
    Timer timer;
    std::vector<double> ran;
    std::function<void()> again = [&] {
        EXPECT_FALSE(timer.isRunning());
        ran.push_back(clock->now());
        if (ran.size() < 3) timer.start(1, again);
        EXPECT_EQ(timer.isRunning(), ran.size() < 3);
    };
    timer.start(1, again);
    runUntil(10);
    EXPECT_EQ(ran, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(timer.isRunning());

    Timer moving;
    int moved = 0;
    moving.start(1, [&] { ++moved; });
    Timer to = std::move(moving);
    EXPECT_TRUE(to.isRunning());
    EXPECT_FALSE(moving.isRunning());  // NOLINT(bugprone-use-after-move): the moved-from answers
    runUntil(12);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

TEST_F(TimerTest, ARepeatingTimerTicksOnItsBeatUntilStoppedOrDropped) {
    auto timer = std::make_unique<Timer>();
    Timer* running = timer.get();
    timer->startRepeating(0.25, [this, running] {
        record();
        EXPECT_TRUE(running->isRunning());
    });
    EXPECT_TRUE(timer->isRunning());
    runUntil(1.0);
    EXPECT_EQ(ticks, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    runUntil(2.0);
    EXPECT_EQ(ticks.size(), 4u);

    // Started again from now; dropped, it ticks no more.
    timer->startRepeating(0.5, [this] { record(); });
    runUntil(2.5);
    EXPECT_EQ(ticks.back(), 2.5);
    timer.reset();
    runUntil(5.0);
    EXPECT_EQ(ticks.size(), 5u);
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

TEST_F(TimerTest, ATickThatStopsItsTimerIsTheLast) {
    Timer timer;
    timer.startRepeating(0.1, [&] {
        record();
        if (ticks.size() == 2) timer.stop();
    });
    runUntil(1.0);
    EXPECT_EQ(ticks.size(), 2u);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

TEST_F(TimerTest, ALateTickOwesNoneItMissedAndKeepsTheBeat) {
    Timer timer;
    timer.startRepeating(0.25, [this] { record(); });
    // The loop comes back 0.9 s late, as a busy window might.
    clock->set(1.15);
    RunLoop::main().runDue();
    EXPECT_EQ(ticks, std::vector<double>{1.15});
    ASSERT_TRUE(RunLoop::main().nextDueTime());
    EXPECT_DOUBLE_EQ(*RunLoop::main().nextDueTime(), 1.25);
}

// Skipped ticks: a jump of the clock runs a repeating timer's last tick before anything else is
// due, so a long wait costs one tick, and what happens between stays in its order.
TEST_F(TimerTest, AJumpOfTheClockRunsOnlyTheLastTickBeforeAnythingElse) {
    Timer refresh;
    refresh.startRepeating(1.0 / 24, [this] { record(); });
    std::vector<std::pair<double, int>> log;
    RunLoop& loop = RunLoop::main();
    loop.schedule(10.01, [&] { log.push_back({loop.now(), int(ticks.size())}); });
    auto jumpTo = [&](double t) {
        for (;;) {
            loop.skipRepeatedTicks(t);
            auto due = loop.nextDueTime();
            if (!due || *due > t) break;
            clock->set(*due);
            loop.runDue();
        }
        clock->set(t);
        loop.runDue();
    };
    jumpTo(3600);
    // The last beat before the timer at 10.01 s (the 240th), that timer, and the last beat
    // before the end.
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(ticks[0], 10, 1e-9);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (std::pair<double, int>{10.01, 1}));
    EXPECT_LE(ticks[1], 3600);
    EXPECT_GT(ticks[1], 3600 - 1.0 / 24);
    // Still on its beat afterwards.
    loop.runUntil(3601);
    EXPECT_EQ(ticks.size(), 2u + 24u);
}

TEST_F(TimerTest, DroppedOnAnotherThreadItStopsAtTheLoopsNextTurn) {
    for (const bool repeating : {true, false}) {
        SCOPED_TRACE(repeating ? "repeating" : "once");
        ticks.clear();
        auto timer = std::make_unique<Timer>();
        if (repeating)
            timer->startRepeating(0.1, [this] { record(); });
        else
            timer->start(0.1, [this] { record(); });
        std::thread([t = std::move(timer)]() mutable { t.reset(); }).join();
        runUntil(clock->now() + 1.0);
        EXPECT_TRUE(ticks.empty());
        EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
    }
}

TEST_F(TimerTest, ATimerTheRunLoopDroppedNoLongerRuns) {
    Timer once, repeating;
    once.start(1, [] {});
    repeating.startRepeating(1, [] {});
    RunLoop::main().reset();
    EXPECT_FALSE(once.isRunning());
    EXPECT_FALSE(repeating.isRunning());
}

}  // namespace
