#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/core/RepeatingTimer.h"
#include "platform/core/RunLoop.h"

namespace {

using platform::RepeatingTimer;

class RepeatingTimerTest : public testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(clock);
    }
    void TearDown() override { RunLoop::main().reset(); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<double> ticks;
    void record() { ticks.push_back(RunLoop::main().now()); }
};

TEST_F(RepeatingTimerTest, TicksOnItsBeatUntilStoppedOrDropped) {
    auto timer = std::make_unique<RepeatingTimer>();
    EXPECT_FALSE(timer->isRunning());
    timer->start(0.25, [this] { record(); });
    EXPECT_TRUE(timer->isRunning());
    RunLoop::main().runUntil(1.0);
    EXPECT_EQ(ticks, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    RunLoop::main().runUntil(2.0);
    EXPECT_EQ(ticks.size(), 4u);

    // Started again from now; dropped, it ticks no more.
    timer->start(0.5, [this] { record(); });
    RunLoop::main().runUntil(2.5);
    EXPECT_EQ(ticks.back(), 2.5);
    timer.reset();
    RunLoop::main().runUntil(5.0);
    EXPECT_EQ(ticks.size(), 5u);
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

TEST_F(RepeatingTimerTest, ATickThatStopsItsTimerIsTheLast) {
    RepeatingTimer timer;
    timer.start(0.1, [&] {
        record();
        if (ticks.size() == 2) timer.stop();
    });
    RunLoop::main().runUntil(1.0);
    EXPECT_EQ(ticks.size(), 2u);
    EXPECT_FALSE(timer.isRunning());
}

TEST_F(RepeatingTimerTest, ALateTickOwesNoneItMissedAndKeepsTheBeat) {
    RepeatingTimer timer;
    timer.start(0.25, [this] { record(); });
    // The loop comes back 0.9 s late, as a busy window might.
    clock->set(1.15);
    RunLoop::main().runDue();
    EXPECT_EQ(ticks, std::vector<double>{1.15});
    ASSERT_TRUE(RunLoop::main().nextDueTime());
    EXPECT_DOUBLE_EQ(*RunLoop::main().nextDueTime(), 1.25);
}

TEST_F(RepeatingTimerTest, DroppedOnAnotherThreadItStopsAtTheLoopsNextTurn) {
    auto timer = std::make_unique<RepeatingTimer>();
    timer->start(0.1, [this] { record(); });
    std::thread([t = std::move(timer)]() mutable { t.reset(); }).join();
    RunLoop::main().runUntil(1.0);
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

// Skipped ticks: a jump of the clock runs a repeating timer's last tick before anything else is
// due, so a long wait costs one tick, and what happens between stays in its order.
TEST_F(RepeatingTimerTest, AJumpOfTheClockRunsOnlyTheLastTickBeforeAnythingElse) {
    RepeatingTimer refresh;
    refresh.start(1.0 / 24, [this] { record(); });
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

}  // namespace
