#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/FrameSink.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TmpfsMount.h"

namespace platform {
// Offers as gtest prints them when they differ.
inline void PrintTo(const CameraOffer& o, std::ostream* os) { *os << describeCameraOffer(o); }
}  // namespace platform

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

// A sink that only reads: it keeps the latest frame a camera sent and counts them.
class KeepingSink final : public platform::FrameSink {
public:
    void frameArrived(const platform::VideoFrameRef& frame) override {
        std::lock_guard lock(m_mutex);
        m_latest = frame;
        ++m_count;
    }
    void streamEnded(const std::string& why) override {
        std::lock_guard lock(m_mutex);
        m_ended.push_back(why);
    }
    platform::VideoFrameRef latest() const {
        std::lock_guard lock(m_mutex);
        return m_latest;
    }
    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    std::vector<std::string> ended() const {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }
    // The latest frame as a picture of its full size; null before the first.
    CGImageRef picture() const {
        auto frame = latest();
        if (!frame) return nullptr;
        auto converted = platform::convertFrame(frame->raw(), 0);
        return converted.isError() ? nullptr : converted.value();
    }

private:
    mutable std::mutex m_mutex;
    platform::VideoFrameRef m_latest;
    std::size_t m_count = 0;
    std::vector<std::string> m_ended;
};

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
