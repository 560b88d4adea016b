#pragma once

// What the end-to-end tests share about the programs they start: the app of the build tree,
// a process ended within a time, and node names used once.

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "tests/support/PipeWireSession.h"

namespace test_support {

inline const std::string kSnapora = SNAPORA_BINARY_DIR "/snapora";

// CLOCK_MONOTONIC in seconds, the clock of the app's own timings.
inline double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Waits for the process at most `seconds`, then ends its group (anything it left behind too):
// a hang fails the test, it never holds the suite up. Its exit status, 128 + the signal when a
// signal ended it, -1 when it had to be killed.
inline int finish(pid_t pid, double seconds = 30) {
    int status = 0;
    const bool done =
        PipeWireSession::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!done) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    kill(-pid, SIGKILL);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A fresh node name for each use (a node serves only a few clients).
inline std::string freshName(const std::string& stem) {
    static int serial = 0;
    return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

}  // namespace test_support
