#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/ui/UIView.h"

#if SNAPORA_DEBUG_CHECKS_ON
namespace {

void onAnotherThread(const std::function<void()>& fn) { std::thread(fn).join(); }

}  // namespace

// A timer or a view touched from a worker is a race that shows only now and then; the test
// build stops at the first such call and says what it was.
TEST(MainThreadDeathTest, TimersAndViewMutatorsStopWhenCalledFromAnotherThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = UIView::create(CGRectMake(0, 0, 10, 10));
    auto child = UIView::create(CGRectMake(0, 0, 5, 5));
    struct Case {
        const char* said;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"RunLoop::schedule called off the main thread",
         [] { RunLoop::main().schedule(1, [] {}); }},
        {"performSelectorAfterDelay called off the main thread",
         [view] { view->performSelectorAfterDelay("setNeedsLayout", {}, 1); }},
        // Whichever check a mutator meets first.
        {"view.* called off the main thread", [view] { view->setFrame(CGRectMake(1, 2, 3, 4)); }},
        {"view.* called off the main thread", [view] { view->setAlpha(0.5f); }},
        {"view.* called off the main thread", [view] { view->setHidden(true); }},
        {"adding a subview called off the main thread", [view, child] { view->addSubview(child); }},
    };
    for (const auto& c : cases) EXPECT_DEATH(onAnotherThread(c.call), c.said);

    // From the main thread, and posting from a worker, are fine.
    view->setFrame(CGRectMake(1, 2, 3, 4));
    view->addSubview(child);
    int ran = 0;
    onAnotherThread([&ran] { RunLoop::main().post([&ran] { ++ran; }); });
    RunLoop::main().runDue();
    EXPECT_EQ(ran, 1);
}
#endif
