#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/core/RunLoop.h"
#include "platform/media/CameraDevice.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TmpfsMount.h"

namespace media_test {

struct TemporaryDirectory : test_support::TemporaryFolder {
    TemporaryDirectory() : TemporaryFolder("snapora-media") {}
};

inline std::string fixture(const std::string& name) {
    return std::string(SNAPORA_FIXTURES_DIR) + "/" + name;
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for a capture delivered on a worker thread.
inline platform::ErrorOr<platform::CameraFrame> captureNow(platform::CameraDevice& camera) {
    auto promise = std::make_shared<std::promise<platform::ErrorOr<platform::CameraFrame>>>();
    auto future = promise->get_future();
    camera.capture([promise](platform::ErrorOr<platform::CameraFrame> frame) {
        promise->set_value(std::move(frame));
    });
    return future.get();
}

// A main run loop on a manual clock, emptied before and after each test.
class ManualRunLoop {
public:
    ManualRunLoop() {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
    }
    ~ManualRunLoop() {
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().reset();
    }
};

// A small tmpfs mounted on a folder for the test's length; only root can mount.
using test_support::TmpfsMount;

}  // namespace media_test
