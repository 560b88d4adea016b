/*
 * Times live pictures on their way to the screen and prints the figures to stderr, if
 * SNAPORA_CAMERA_STATS is set and not empty. The first call settles that for the whole run, and
 * without it every entry point returns having done nothing. Drawing a picture updates the counts
 * and latencies under a mutex, a resume leaves a time that the next picture drawn reports and
 * clears, and a summary is printed at normal exit.
 */
#include "platform/media/CameraStats.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/media/FrameSink.h"

namespace platform {

namespace {

struct Stats {
    std::mutex mutex;
    std::uint64_t drawn = 0;
    double first = 0, last = 0;     // CLOCK_MONOTONIC
    double resumed = 0;             // CLOCK_MONOTONIC; 0 unless a picture is awaited after it
    std::vector<double> latencies;  // seconds from capture to drawing, the latest ones
};

// When the process started on CLOCK_MONOTONIC: its start in clock ticks since boot
// (/proc/self/stat, field 22), against the boot-time clock now.
double processStart() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The process name, field 2, stands in parentheses and may itself contain spaces or a ')', so
    // fields are counted from the last one.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields after the name start at 3 (the state); the start time is field 22.
    for (int i = 3; i < 22 && fields >> field;) ++i;
    // The loop has read 19 fields, 3 to 21, so the next one is the start time. A line that is too
    // short gives 0.
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return 0;
    timespec boot{}, monotonic{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    // At 100 ticks a second, 12345 ticks are 123.45 s after boot.
    const double sinceBoot =
        static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    // The boot-time clock runs on during suspend and the monotonic one does not: after 500 s
    // asleep this is about -500.
    const double bootToMonotonic =
        (static_cast<double>(monotonic.tv_sec) + monotonic.tv_nsec * 1e-9) -
        (static_cast<double>(boot.tv_sec) + boot.tv_nsec * 1e-9);
    return sinceBoot + bootToMonotonic;
}

// Declared ahead because stats() registers it and it calls stats() in turn.
void report();

Stats* stats() {
    // A static initializer runs once even with several threads calling, so the variable is read
    // once and the exit handler registered once.
    static Stats* made = [] {
        const char* wanted = std::getenv("SNAPORA_CAMERA_STATS");
        if (!wanted || !*wanted) return static_cast<Stats*>(nullptr);
        auto* s = new Stats;  // never destroyed: read at exit
        std::atexit(report);
        return s;
    }();
    return made;
}

void report() {
    Stats* s = stats();
    std::lock_guard lock(s->mutex);
    // N pictures have N - 1 gaps between them: 61 pictures over 2 s are 30 a second. With one
    // picture or none this is 0, and the rate is printed as 0.0 without dividing.
    const double seconds = s->last - s->first;
    std::fprintf(stderr, "snapora: %llu live pictures in %.2f s: %.1f a second\n",
                 static_cast<unsigned long long>(s->drawn), seconds,
                 seconds > 0 ? static_cast<double>(s->drawn - 1) / seconds : 0.0);
    if (s->drawn == 0) return;
    auto sorted = s->latencies;
    std::sort(sorted.begin(), sorted.end());
    // Empty if no picture came with a capture time. For an even number the median is the upper of
    // the middle two: index 2 of 4.
    if (!sorted.empty())
        std::fprintf(stderr,
                     "snapora: capture to drawing over the last %zu pictures: median %.1f ms, "
                     "slowest %.1f ms\n",
                     sorted.size(), sorted[sorted.size() / 2] * 1000, sorted.back() * 1000);
}

}  // namespace

bool CameraStats::enabled() { return stats() != nullptr; }

void CameraStats::pictureDrawn(double captured) {
    Stats* s = stats();
    if (!s) return;
    // Read before taking the lock, so waiting for it does not count as latency.
    const double now = captureClockNow();
    std::lock_guard lock(s->mutex);
    if (s->drawn++ == 0) {
        s->first = now;
        // Said at once: a launch benchmark waits for it.
        std::fprintf(stderr, "snapora: first live picture drawn at %.6f s, %.0f ms after the start\n",
                     now, (now - processStart()) * 1000);
    }
    if (s->resumed > 0) {
        std::fprintf(stderr, "snapora: live picture back at %.6f s, %.0f ms after the resume\n",
                     now, (now - s->resumed) * 1000);
        s->resumed = 0;
    }
    s->last = now;
    constexpr std::size_t kKept = 300;
    // Makes room first, so the list never grows past 300. A picture with no capture time, 0 or
    // less, is counted as drawn but adds no latency.
    if (s->latencies.size() == kKept) s->latencies.erase(s->latencies.begin());
    if (captured > 0) s->latencies.push_back(now - captured);
}

void CameraStats::cameraStopped(const std::string& name, std::uint64_t frames,
                                std::uint64_t unreadable) {
    if (!stats()) return;
    std::fprintf(stderr, "snapora: %s: %llu frames, %llu unreadable\n", name.c_str(),
                 static_cast<unsigned long long>(frames),
                 static_cast<unsigned long long>(unreadable));
}

void CameraStats::cameraPaused() {
    if (!stats()) return;
    std::fprintf(stderr, "snapora: camera paused at %.6f s\n", captureClockNow());
}

void CameraStats::cameraResumed() {
    Stats* s = stats();
    if (!s) return;
    // One reading for both the message and the mark, so the delay printed later agrees with the
    // times shown.
    const double now = captureClockNow();
    std::fprintf(stderr, "snapora: camera resumed at %.6f s\n", now);
    std::lock_guard lock(s->mutex);
    s->resumed = now;
}

}  // namespace platform
