#pragma once

// What the camera benchmarks read, on stderr, with SNAPORA_CAMERA_STATS set: the moment the
// first live picture was drawn (on CLOCK_MONOTONIC, and after the process started) as soon as
// it is; at exit the live pictures drawn, their rate and how long they took from their capture
// to being drawn; each camera's frames when it stops; when a paused camera's picture is back.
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
    // The camera nobody saw paused, or streams again: the next picture drawn says how long
    // after the resume it came.
    static void cameraPaused();
    static void cameraResumed();
};

}  // namespace platform
