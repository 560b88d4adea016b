#pragma once

// The one main loop. Everything the application does runs on it; platform services that
// work on threads of their own hand their reports back with post().
//
// The clock comes from outside: the real clock in the window, a manual clock in tests and
// headless runs. With a manual clock, runUntil(t) moves time forward one due timer at a time,
// so a callback sees now() equal to the moment it was due.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

class ManualClock final : public Clock {
public:
    double now() const override { return m_now; }
    void set(double t) { m_now = t; }
    void advance(double dt) { m_now += dt; }

private:
    double m_now = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    double now() const override;

private:
    double m_origin;
};

class RunLoop;

// One piece of work done off the main loop and reported back. It counts as background work
// (headless runs wait for it before moving time on) from startBackgroundWork() until it is
// reported, or until it goes unreported (a job dropped at exit): the count is owned, so there
// is no begin to pair by hand with an end. Copies share the one piece of work.
//
//   std::thread([work = RunLoop::main().startBackgroundWork(), ...]() mutable {
//       auto result = compute();
//       work.report([result] { use(result); });   // on the main loop
//   }).detach();
class [[nodiscard]] BackgroundWork {
public:
    // Thread-safe: runs fn on the main loop; the work ends once fn has run. Once only: the
    // token is spent, so the worker keeps nothing that holds the work open.
    void report(std::function<void()> fn);

private:
    friend class RunLoop;
    struct Count {
        explicit Count(RunLoop* l) : loop(l) {}
        Count(const Count&) = delete;
        Count& operator=(const Count&) = delete;
        ~Count();
        RunLoop* loop;
    };
    explicit BackgroundWork(std::shared_ptr<Count> count) : m_count(std::move(count)) {}
    std::shared_ptr<Count> m_count;
};

class RunLoop {
public:
    using TimerId = std::uint64_t;

    static RunLoop& main();

    void setClock(std::shared_ptr<Clock> clock);
    // The clock as a ManualClock, or null when the loop runs on real time.
    ManualClock* manualClock() const;
    double now() const { return m_clock->now(); }

    // Runs fn on the loop no earlier than delay seconds from now; among timers due at the
    // same moment, the first scheduled runs first.
    TimerId schedule(double delay, std::function<void()> fn);
    // Runs fn every interval seconds from now, until cancelled (platform::Timer owns one). Ticks
    // are never owed: a tick that runs late is followed by the next one due after it, not by
    // the ones it missed; and a headless wait moving the manual clock past several ticks with
    // nothing else due between them runs only the last of them (skipRepeatedTicks; runUntil
    // runs every tick, for tests that count them). For refreshes of what is shown, whose tick
    // does the same whenever it runs.
    TimerId scheduleRepeating(double interval, std::function<void()> fn);
    void cancel(TimerId id);
    bool isScheduled(TimerId id) const;

    void performSelectorAfterDelay(Id target, std::string selector, Value object, double delay);
    // Removes every pending perform of that selector on that target with an equal object.
    void cancelPreviousPerformRequests(const Object* target, std::string_view selector,
                                       const Value& object);

    // Thread-safe: fn runs on the loop at its next turn.
    void post(std::function<void()> fn);

    // Runs the posted work, then every timer due at now(), in due order; again until nothing
    // is left to do at this moment. Returns the number of callbacks run.
    std::size_t runDue();
    // Runs only what was posted before the call (work those calls post waits for the next
    // call); no timers. Returns the number of calls run.
    std::size_t runPosted();
    // Manual clock only: runs everything due up to t, setting the clock to each due time
    // first, and leaves the clock at t.
    void runUntil(double t);

    // fn runs at the end of every runDue, after all the work it ran, for as long as the
    // handle lives: one look at what a whole turn changed (the accessibility tree is built
    // there while a screen reader listens). Without observers a turn costs nothing more.
    class [[nodiscard]] TurnObserver {
    public:
        TurnObserver() = default;
        TurnObserver(TurnObserver&& other) noexcept;
        TurnObserver& operator=(TurnObserver&& other) noexcept;
        TurnObserver(const TurnObserver&) = delete;
        TurnObserver& operator=(const TurnObserver&) = delete;
        ~TurnObserver();

    private:
        friend class RunLoop;
        TurnObserver(RunLoop* loop, std::uint64_t id) : m_loop(loop), m_id(id) {}
        RunLoop* m_loop = nullptr;
        std::uint64_t m_id = 0;
    };
    TurnObserver observeTurns(std::function<void()> fn);

    std::optional<double> nextDueTime() const;
    // Manual clocks, before moving to t: moves each repeating timer to the last of its ticks
    // due before anything else is (another timer, or t itself), so the ticks in between are
    // skipped.
    void skipRepeatedTicks(double t);
    std::size_t pendingTimerCount() const { return m_timers.size(); }

    // Work a service starts on another thread and will report back (see BackgroundWork).
    // Headless runs wait for all of it before moving time on, so a script sees the same
    // order every time.
    BackgroundWork startBackgroundWork();
    std::size_t backgroundWorkCount() const;
    // Blocks, running posted work, until no background work is left.
    void drainBackgroundWork();
    // Blocks until work is posted or timeout seconds pass (real-time hosts).
    void waitForPost(double timeout);

    // Drops every timer and posted call; tests start from an empty loop.
    void reset();

    // Whether the caller is the process's main thread, which the main loop runs on.
    static bool isMainThread();

private:
    friend class BackgroundWork;
    void beginBackgroundWork();
    void endBackgroundWork();

    struct Timer {
        double due;
        std::uint64_t sequence;
        TimerId id = 0;
        std::function<void()> fn;
        double interval = 0;  // repeating when above 0
        // Set for delayed performs, so they can be cancelled by (target, selector, object).
        Id target;
        std::string selector;
        Value object;
    };

    TimerId insert(Timer timer);
    void sortTimers();
    void runTick(Timer& timer);

    std::shared_ptr<Clock> m_clock = std::make_shared<ManualClock>();
    std::vector<Timer> m_timers;  // sorted by (due, sequence)
    std::vector<std::pair<std::uint64_t, std::function<void()>>> m_turnObservers;
    std::uint64_t m_nextSequence = 1;
    // The repeating timer whose tick runs, and whether it was cancelled meanwhile.
    TimerId m_ticking = 0;
    bool m_tickCancelled = false;

    mutable std::mutex m_postMutex;
    std::condition_variable m_postCondition;
    std::vector<std::function<void()>> m_posted;
    std::size_t m_backgroundWork = 0;
};

namespace platform {
[[noreturn]] void offMainThread(const char* what, const char* file, int line);
}

// Timers, delayed performs and views belong to the main loop's thread; a call from another
// thread is a race that shows up only now and then. With SNAPORA_DEBUG_CHECKS it stops at once.
#if SNAPORA_DEBUG_CHECKS_ON
#define VERIFY_MAIN_THREAD(what) \
    (RunLoop::isMainThread() ? (void)0 : ::platform::offMainThread(what, __FILE__, __LINE__))
#else
#define VERIFY_MAIN_THREAD(what) ((void)0)
#endif
