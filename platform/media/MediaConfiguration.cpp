#include "platform/media/MediaConfiguration.h"

#include <cstdlib>
#include <mutex>

#include "platform/core/FileSystem.h"
#include "platform/media/CameraFactory.h"

namespace platform {

namespace {

struct State {
    std::mutex mutex;
    std::shared_ptr<CameraDevice> camera;
    std::string albumDirectory;
    std::string thumbnailDirectory;
    double displayScale = 2;
};

// The desktop's cache folder by the XDG rules: $XDG_CACHE_HOME when absolute, else ~/.cache.
std::string cacheHome() {
    if (const char* v = std::getenv("XDG_CACHE_HOME"); v && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache";
}

State& state() {
    static State s;
    return s;
}

}  // namespace

void MediaConfiguration::setCamera(std::shared_ptr<CameraDevice> camera) {
    std::lock_guard lock(state().mutex);
    state().camera = std::move(camera);
}

std::shared_ptr<CameraDevice> MediaConfiguration::camera() {
    std::lock_guard lock(state().mutex);
    if (!state().camera) state().camera = openDefaultCamera();
    return state().camera;
}

void MediaConfiguration::setAlbumDirectory(std::string directory) {
    std::lock_guard lock(state().mutex);
    state().albumDirectory = std::move(directory);
}

std::string MediaConfiguration::albumDirectory() {
    std::lock_guard lock(state().mutex);
    if (state().albumDirectory.empty()) return picturesDirectory() + "/Snapora";
    return state().albumDirectory;
}

void MediaConfiguration::setThumbnailDirectory(std::string directory) {
    std::lock_guard lock(state().mutex);
    state().thumbnailDirectory = std::move(directory);
}

std::string MediaConfiguration::thumbnailDirectory() {
    std::lock_guard lock(state().mutex);
    if (state().thumbnailDirectory.empty()) return cacheHome() + "/thumbnails";
    return state().thumbnailDirectory;
}

void MediaConfiguration::setDisplayScale(double scale) {
    std::lock_guard lock(state().mutex);
    if (scale > 0) state().displayScale = scale;
}

double MediaConfiguration::displayScale() {
    std::lock_guard lock(state().mutex);
    return state().displayScale;
}

}  // namespace platform
