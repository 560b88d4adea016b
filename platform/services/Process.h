#pragma once

// Starting helper programs (xdg-open, xclip, wl-copy) with an argument vector: never a shell,
// so nothing in an argument (a URL, a file name) can change what runs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"

namespace platform {

struct ProcessResult {
    int exitStatus = 0;  // 128 + signal number when the program was killed
    std::string output;  // standard output, when asked for
};

enum class CaptureOutput { No, Yes };

// The full path of an executable found on $PATH (or the name itself when it holds a '/' and
// is executable); nothing when there is none.
std::optional<std::string> findExecutable(std::string_view name);

// Runs argv[0], looked up on $PATH, with exactly argv as its arguments; input goes to its
// standard input, then the call waits for it to end. Its standard error is ours. Blocks: call
// it from a worker thread.
ErrorOr<ProcessResult> runProcess(const std::vector<std::string>& argv,
                                  std::span<const std::uint8_t> input = {},
                                  CaptureOutput capture = CaptureOutput::No);

// Starts argv without waiting (its standard input and output are /dev/null); the child is
// reaped by a thread of its own.
ErrorOr<void> startProcess(const std::vector<std::string>& argv);

}  // namespace platform
