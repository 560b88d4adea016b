#pragma once

// What the camera benchmarks read: with SNAPORA_CAMERA_STATS set, the live pictures drawn
// (their rate, the first one's moment after the process started, and how long each took from
// its capture to being drawn), and each camera's frames when it stops, said on stderr at exit.
// Without it every call costs one test of a flag.

#include <cstdint>
#include <string>

namespace platform {

class CameraStats {
public:
    static bool enabled();
    // A live picture was drawn; `captured` is its frame's timestamp (CLOCK_MONOTONIC seconds).
    static void pictureDrawn(double captured);
    // A camera stopped after lending `frames` frames to its sinks.
    static void cameraStopped(const std::string& name, std::uint64_t frames,
                              std::uint64_t unreadable);
};

}  // namespace platform
