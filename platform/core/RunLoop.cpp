/*
 * Runs the main thread's work: functions posted from other threads, and timers kept sorted by due
 * time. runDue() runs both and then the turn observers. Scheduling and cancelling check for the
 * main thread and take no lock, while the posted queue and the count of background work share
 * m_postMutex and its condition. A worker's result comes back through BackgroundWork::report(),
 * and drainBackgroundWork() waits until the count is zero and the queue empty. With a manual
 * clock, runUntil() moves the time itself.
 */
#include "platform/core/RunLoop.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/core/Error.h"

namespace {
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

SystemClock::SystemClock() : m_origin(steadySeconds()) {}

double SystemClock::now() const { return steadySeconds() - m_origin; }

RunLoop& RunLoop::main() {
    static RunLoop loop;
    return loop;
}

// The process's first thread, on Linux the one whose id is the process id; asked once per
// thread, as views ask on every change.
bool RunLoop::isMainThread() {
    static thread_local const bool isMain = ::gettid() == ::getpid();
    return isMain;
}

namespace platform {
void offMainThread(const char* what, const char* file, int line) {
    std::fprintf(stderr, "snapora: %s called off the main thread (%s:%d)\n", what, file, line);
    std::abort();
}
}  // namespace platform

// Runs when the last holder lets go, so work dropped without a report still ends and a drain does
// not wait for it forever.
BackgroundWork::Count::~Count() { loop->endBackgroundWork(); }

void BackgroundWork::report(std::function<void()> fn) {
    VERIFY(m_count != nullptr);
    // Read before the next line moves m_count away.
    RunLoop* loop = m_count->loop;
    // The closure takes the count with it, so the work still counts as running until fn has run
    // and the closure is destroyed.
    loop->post([fn = std::move(fn), count = std::move(m_count)] { fn(); });
}

BackgroundWork RunLoop::startBackgroundWork() {
    beginBackgroundWork();
    return BackgroundWork(std::make_shared<BackgroundWork::Count>(this));
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }

ManualClock* RunLoop::manualClock() const { return dynamic_cast<ManualClock*>(m_clock.get()); }

// Keeps m_timers sorted by due time and then by sequence, so timers due at the same moment run in
// the order they were inserted. The other methods rely on the front being the earliest.
RunLoop::TimerId RunLoop::insert(Timer timer) {
    timer.sequence = m_nextSequence++;
    // A repeating timer keeps its id from tick to tick.
    if (timer.id == 0) timer.id = timer.sequence;
    auto at = std::upper_bound(
        m_timers.begin(), m_timers.end(), timer, [](const Timer& a, const Timer& b) {
            return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
    TimerId id = timer.id;
    m_timers.insert(at, std::move(timer));
    return id;
}

RunLoop::TimerId RunLoop::schedule(double delay, std::function<void()> fn) {
    VERIFY_MAIN_THREAD("RunLoop::schedule");
    Timer t;
    // A negative delay counts as zero, and so does NaN, as max() keeps its first argument when the
    // comparison is false.
    t.due = now() + std::max(0.0, delay);
    t.fn = std::move(fn);
    return insert(std::move(t));
}

RunLoop::TimerId RunLoop::scheduleRepeating(double interval, std::function<void()> fn) {
    VERIFY_MAIN_THREAD("RunLoop::scheduleRepeating");
    // A tick at least every microsecond: a zero interval would run at once forever.
    constexpr double kShortest = 1e-6;
    Timer t;
    t.interval = std::isfinite(interval) ? std::max(kShortest, interval) : kShortest;
    t.due = now() + t.interval;
    t.fn = std::move(fn);
    return insert(std::move(t));
}

void RunLoop::cancel(TimerId id) {
    VERIFY_MAIN_THREAD("RunLoop::cancel");
    // A repeating timer is out of m_timers while its callback runs, so the erase below cannot find
    // it; the flag tells runTick() not to put it back.
    if (id != 0 && id == m_ticking) m_tickCancelled = true;
    std::erase_if(m_timers, [id](const Timer& t) { return t.id == id; });
}

bool RunLoop::isScheduled(TimerId id) const {
    if (id != 0 && id == m_ticking) return !m_tickCancelled;
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [id](const Timer& t) { return t.id == id; });
}

void RunLoop::sortTimers() {
    std::stable_sort(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
        return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
    });
}

// Moves repeating timers on by whole intervals, up to t or the first one-shot if that comes
// sooner, so they keep their beat but lose the ticks between. With t 10, a one-shot due at 7.2 and
// a timer due at 1 every 2 seconds, floor(6.2 / 2) = 3 intervals are skipped and the timer is due
// at 7.
void RunLoop::skipRepeatedTicks(double t) {
    // The timers are in due order, so the first one-shot is the next thing due but ticks.
    double limit = t;
    for (const Timer& timer : m_timers)
        if (timer.interval == 0) {
            limit = std::min(limit, timer.due);
            break;
        }
    bool moved = false;
    for (Timer& timer : m_timers) {
        if (timer.interval == 0 || timer.due + timer.interval > limit) continue;
        double skipped = std::floor((limit - timer.due) / timer.interval);
        // Never past the limit, whatever the rounding.
        while (skipped > 0 && timer.due + skipped * timer.interval > limit) --skipped;
        if (skipped <= 0) continue;
        timer.due += skipped * timer.interval;
        moved = true;
    }
    if (moved) sortTimers();
}

void RunLoop::performSelectorAfterDelay(Id target, std::string selector, Value object,
                                        double delay) {
    VERIFY_MAIN_THREAD("performSelectorAfterDelay");
    if (!target) return;
    Timer t;
    t.due = now() + std::max(0.0, delay);
    // Copies for cancelPreviousPerformRequests() to compare, since it cannot look inside the
    // closure, which holds its own.
    t.target = target;
    t.selector = selector;
    t.object = object;
    t.fn = [target, selector = std::move(selector), object = std::move(object)] {
        target->performSelector(selector, object);
    };
    insert(std::move(t));
}

void RunLoop::cancelPreviousPerformRequests(const Object* target, std::string_view selector,
                                            const Value& object) {
    VERIFY_MAIN_THREAD("cancelPreviousPerformRequests");
    std::erase_if(m_timers, [&](const Timer& t) {
        // Plain timers have no target; the second test keeps a null target from matching them.
        return t.target.get() == target && t.target && t.selector == selector &&
               valuesEqual(t.object, object);
    });
}

void RunLoop::post(std::function<void()> fn) {
    // Notified under the lock, so a waiter cannot return and tear the loop down in between.
    std::lock_guard lock(m_postMutex);
    m_posted.push_back(std::move(fn));
    m_postCondition.notify_all();
}

std::size_t RunLoop::runPosted() {
    VERIFY_MAIN_THREAD("RunLoop::runPosted");
    // The whole queue is taken at once and run without the lock, so a callback may post; what it
    // posts waits for the next call.
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(m_postMutex);
        batch.swap(m_posted);
    }
    for (auto& fn : batch) fn();
    return batch.size();
}

std::size_t RunLoop::runDue() {
    VERIFY_MAIN_THREAD("RunLoop::runDue");
    std::size_t ran = 0;
    // A callback may schedule more work due at once; a bound keeps a faulty zero-delay
    // cycle from freezing the loop.
    for (int round = 0; round < 10000; ++round) {
        std::size_t before = ran;
        ran += runPosted();
        const double t = now();
        while (!m_timers.empty() && m_timers.front().due <= t) {
            // Taken out before it runs, because the callback may schedule or cancel and so change
            // m_timers.
            Timer timer = std::move(m_timers.front());
            m_timers.erase(m_timers.begin());
            if (timer.interval > 0) {
                runTick(timer);
            } else {
                timer.fn();
            }
            ++ran;
            // Posted work runs between timers, not only after the last one due.
            ran += runPosted();
        }
        if (ran == before) break;
    }
    // Observers run once per call, even when nothing was due.
    if (!m_turnObservers.empty()) {
        // A copy: an observer may stop observing, or start another, as it runs.
        auto observers = m_turnObservers;
        for (auto& [id, fn] : observers) fn();
    }
    return ran;
}

void RunLoop::runTick(Timer& timer) {
    // Saved and put back below, as a callback may run the loop itself and so tick another timer
    // inside this one.
    const TimerId outer = std::exchange(m_ticking, timer.id);
    const bool outerCancelled = std::exchange(m_tickCancelled, false);
    timer.fn();
    const bool cancelled = m_tickCancelled;
    m_ticking = outer;
    m_tickCancelled = outerCancelled;
    if (cancelled) return;
    // The next tick on the timer's own beat, after now: the ones missed are not owed.
    const double t = now();
    double next = timer.due + timer.interval;
    // Due at 1.0 every 0.5 with the time now 2.2: 1.5 has passed, floor(1.2 / 0.5) + 1 = 3
    // intervals are added, and the next tick is at 2.5.
    if (next <= t)
        next = timer.due + timer.interval * (std::floor((t - timer.due) / timer.interval) + 1);
    // Rounding can still leave next no later than now; the beat then starts afresh from now.
    if (next <= t) next = t + timer.interval;
    timer.due = next;
    // The id stays but the sequence is new, so the timer goes behind others already due at that
    // time.
    insert(std::move(timer));
}

RunLoop::TurnObserver RunLoop::observeTurns(std::function<void()> fn) {
    VERIFY_MAIN_THREAD("RunLoop::observeTurns");
    const std::uint64_t id = m_nextSequence++;
    m_turnObservers.emplace_back(id, std::move(fn));
    // The observation lasts as long as the returned object, which keeps a plain pointer to the
    // loop.
    return TurnObserver(this, id);
}

RunLoop::TurnObserver::TurnObserver(TurnObserver&& other) noexcept
    : m_loop(std::exchange(other.m_loop, nullptr)), m_id(other.m_id) {}

RunLoop::TurnObserver& RunLoop::TurnObserver::operator=(TurnObserver&& other) noexcept {
    if (this != &other) {
        this->~TurnObserver();
        m_loop = std::exchange(other.m_loop, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

RunLoop::TurnObserver::~TurnObserver() {
    // A moved-from observer has no loop, so its end leaves the entry to the new owner.
    if (!m_loop) return;
    std::erase_if(m_loop->m_turnObservers,
                  [this](const auto& entry) { return entry.first == m_id; });
    m_loop = nullptr;
}

// Steps the manual clock from one due time to the next, so callbacks see their own time and not t:
// timers at 1 and 3 with t 5 run at 1 and 3, then the clock goes to 5. Timers scheduled on the way
// run too if due by t.
void RunLoop::runUntil(double t) {
    ManualClock* clock = manualClock();
    VERIFY(clock != nullptr);
    runDue();
    while (!m_timers.empty() && m_timers.front().due <= t) {
        // max() keeps the clock from going back when a callback has already moved it on.
        clock->set(std::max(clock->now(), m_timers.front().due));
        runDue();
    }
    clock->set(std::max(clock->now(), t));
    runDue();
}

std::optional<double> RunLoop::nextDueTime() const {
    if (m_timers.empty()) return std::nullopt;
    return m_timers.front().due;
}

void RunLoop::beginBackgroundWork() {
    std::lock_guard lock(m_postMutex);
    ++m_backgroundWork;
}

void RunLoop::endBackgroundWork() {
    std::lock_guard lock(m_postMutex);
    if (m_backgroundWork > 0) --m_backgroundWork;
    // A drain also waits for the count to reach zero, so it is woken here without any post.
    m_postCondition.notify_all();
}

std::size_t RunLoop::backgroundWorkCount() const {
    std::lock_guard lock(m_postMutex);
    return m_backgroundWork;
}

void RunLoop::drainBackgroundWork() {
    for (;;) {
        runPosted();
        std::unique_lock lock(m_postMutex);
        // Tested under the same lock the wait releases, so a post or an end of work in between
        // cannot be missed.
        if (m_backgroundWork == 0 && m_posted.empty()) return;
        m_postCondition.wait(lock, [this] { return !m_posted.empty() || m_backgroundWork == 0; });
    }
}

void RunLoop::waitForPost(double timeout) {
    std::unique_lock lock(m_postMutex);
    if (!m_posted.empty()) return;
    // The end of background work notifies too, but the wait goes on until something is posted or
    // the time is up.
    m_postCondition.wait_for(lock, std::chrono::duration<double>(std::max(0.0, timeout)),
                             [this] { return !m_posted.empty(); });
}

void RunLoop::reset() {
    m_timers.clear();
    // Reached when a tick calls reset(): its timer is not in m_timers, and this stops runTick()
    // from inserting it again.
    if (m_ticking != 0) m_tickCancelled = true;
    // Dropped outside the lock: a dropped report ends its background work, which locks.
    std::vector<std::function<void()>> dropped;
    // Declared after dropped, so it unlocks before dropped is destroyed; the other order would
    // lock the mutex twice.
    std::lock_guard lock(m_postMutex);
    dropped.swap(m_posted);
}
