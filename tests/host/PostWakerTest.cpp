#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/core/RunLoop.h"
#include "platform/host/PostWaker.h"

namespace {

// Waits (bounded) until the condition holds; the bound only keeps a broken build from hanging.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 500 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

TEST(PostWaker, APostFromAnotherThreadWakesTheLoopOncePerBatch) {
    RunLoop::main().reset();
    std::atomic<int> wakes{0};
    {
        platform::PostWaker waker([&] { ++wakes; });
        std::thread([] { RunLoop::main().post([] {}); }).join();
        ASSERT_TRUE(eventually([&] { return wakes == 1; }));
        // Until the loop has taken the batch, more posts add no wakes.
        RunLoop::main().post([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(wakes, 1);
        RunLoop::main().runDue();
        waker.acknowledge();
        std::thread([] { RunLoop::main().post([] {}); }).join();
        EXPECT_TRUE(eventually([&] { return wakes >= 2; }));
        RunLoop::main().runDue();
        waker.acknowledge();
    }
    RunLoop::main().reset();
}

}  // namespace
