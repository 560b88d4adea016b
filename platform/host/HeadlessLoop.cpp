/*
 * Steps a manual clock from one due time to the next up to each moment the script asks for, so
 * work runs at its own time without real waiting.
 */
#include "platform/host/HeadlessLoop.h"

#include <algorithm>

#include "platform/core/RunLoop.h"

namespace platform {

namespace {

void catchUp(RunLoop& loop) {
    loop.runDue();
    loop.drainBackgroundWork();
    // Background work can leave new work due on the loop, which must run before time moves on.
    loop.runDue();
}

}  // namespace

void advanceHeadlessClock(double t) {
    RunLoop& loop = RunLoop::main();
    ManualClock* clock = loop.manualClock();
    VERIFY(clock != nullptr);
    catchUp(loop);
    for (;;) {
        // A refresh ticking on while nothing else happens runs once, not at every beat.
        loop.skipRepeatedTicks(t);
        auto due = loop.nextDueTime();
        if (!due || *due > t) break;
        // Overdue work, say due at 3 when the clock reads 5, runs at 5: time never goes back.
        clock->set(std::max(clock->now(), *due));
        catchUp(loop);
    }
    clock->set(std::max(clock->now(), t));
    catchUp(loop);
}

int runScriptHeadless(ScriptRunner& runner) {
    RunLoop& loop = RunLoop::main();
    for (;;) {
        auto next = runner.runDue(loop.now());
        if (!next) return runner.exitStatus();
        advanceHeadlessClock(*next);
    }
}

}  // namespace platform
