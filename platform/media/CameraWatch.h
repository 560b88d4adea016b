#pragma once

// The cameras there are, followed as they come and go: listed (listCameras) on a thread of the
// watch's own, and again a moment after PipeWire's registry adds or removes a video source
// node or a video device appears in, leaves or changes its rights in /dev (inotify), so a
// camera plugged in shows without a key press. Each new list is handed to the main loop, where
// CameraSettings tells its observers.
//
// A camera that was listed usable but then failed to open or start keeps the reason it gave
// ("in use by another program") until a listing finds it can be used again or it goes.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/media/CameraKind.h"

namespace platform {

class CameraWatch {
public:
    static CameraWatch& shared();
    ~CameraWatch();

    // What is watched; a test gives its own list and folder.
    struct Sources {
        std::function<std::vector<CameraListing>()> list;
        std::string deviceFolder;  // empty: V4L2Io's (/dev)
        bool pipeWire = true;      // follow PipeWire's registry
    };
    // Stops a watch that runs; the next start() watches these.
    void setSources(Sources sources);

    // Starts watching, once; a listing follows at once. Main thread.
    void start();
    // Ends the watch's thread (at exit, tests).
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    // The latest list, with the reasons cameras gave when they failed; empty before the first
    // listing is in. Main thread.
    std::vector<CameraListing> cameras() const;
    // How many lists have come in (tests wait on it). Main thread.
    std::uint64_t listings() const { return m_listings; }

    // A camera that failed to open or start and why, in a person's words; or one that
    // started, which drops what it failed for before. Any thread.
    void noteFailure(const std::string& source, const std::string& why);
    void noteStarted(const std::string& source);

private:
    CameraWatch() = default;
    void run(const Sources& sources, int stop, std::optional<BackgroundWork> first);
    void listed(std::vector<CameraListing> cameras);

    Sources m_sources;
    std::thread m_thread;
    int m_stop = -1;  // an eventfd that ends the thread

    // Main thread.
    std::vector<CameraListing> m_cameras;
    std::uint64_t m_listings = 0;

    mutable std::mutex m_mutex;                                   // guards m_failures
    std::vector<std::pair<std::string, std::string>> m_failures;  // source, why
};

}  // namespace platform
