#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/WorkQueue.h"

using platform::WorkQueue;

namespace {

TEST(WorkQueue, OneWorkerFinishesJobsInTheOrderAdded) {
    std::vector<int> done;
    {
        WorkQueue queue;
        EXPECT_EQ(queue.workers(), 1);
        for (int i = 0; i < 50; ++i) queue.add([&done, i] { done.push_back(i); });
    }  // the destructor runs what is queued
    ASSERT_EQ(done.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(done[std::size_t(i)], i);
}

// Two jobs that each wait to see the other running finish only when they run side by side.
TEST(WorkQueue, TwoWorkersRunTwoJobsAtOnce) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool sawBoth[2] = {false, false};
    std::vector<int> started;
    {
        WorkQueue queue(2);
        EXPECT_EQ(queue.workers(), 2);
        for (int i = 0; i < 2; ++i)
            queue.add([&, i] {
                std::unique_lock lock(mutex);
                started.push_back(i);
                ++running;
                changed.notify_all();
                // A bound on the wait only so a broken queue fails instead of hanging.
                sawBoth[i] =
                    changed.wait_for(lock, std::chrono::seconds(20), [&] { return running == 2; });
            });
        for (int i = 2; i < 40; ++i)
            queue.add([&, i] {
                std::lock_guard lock(mutex);
                started.push_back(i);
            });
    }
    EXPECT_TRUE(sawBoth[0]);
    EXPECT_TRUE(sawBoth[1]);
    ASSERT_EQ(started.size(), 40u);
    // The two blocking jobs went first, though added before the rest; every job ran once.
    EXPECT_LT(started[0], 2);
    EXPECT_LT(started[1], 2);
    std::sort(started.begin(), started.end());
    for (int i = 0; i < 40; ++i) EXPECT_EQ(started[std::size_t(i)], i);
}

TEST(WorkQueue, NoWorkersMeansOne) {
    WorkQueue queue(0);
    EXPECT_EQ(queue.workers(), 1);
    WorkQueue negative(-3);
    EXPECT_EQ(negative.workers(), 1);
}

}  // namespace

namespace {

TEST(WorkQueue, StoppingDropsTheJobsNotStartedAndWaitsForTheRunningOne) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, release = false, finished = false;
    std::atomic<int> later = 0;
    WorkQueue queue;
    queue.add([&] {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        finished = true;
    });
    for (int i = 0; i < 5; ++i) queue.add([&] { ++later; });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    EXPECT_EQ(queue.pendingJobs(), 5u);
    // The stop waits for the running job, so it runs beside the release.
    std::thread stopper([&] { queue.stopNow(); });
    while (queue.pendingJobs() > 0) std::this_thread::yield();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    stopper.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(later, 0);
    queue.add([&] { ++later; });
    EXPECT_EQ(queue.pendingJobs(), 0u);
    EXPECT_EQ(later, 0);
}

}  // namespace
