/*
 * Passes V4L2 device calls on to the C library and holds the process-wide choice of the V4L2Io in
 * use. current() gives the object set by setCurrent() or, when that is null, the shared system
 * one; a mutex guards the slot. v4l2Ioctl() works with either and adds the retry after a signal.
 */
#include "platform/media/V4L2Io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

namespace platform {

namespace {

class SystemIo final : public V4L2Io {
public:
    int open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return ::ioctl(fd, request, argument);
    }
    void* mmap(std::size_t length, int fd, off_t offset) override {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
    std::string deviceFolder() const override { return "/dev"; }

    std::vector<std::string> devices() const override {
        std::set<std::string> names;
        // With an error_code the iterator does not throw: a folder that cannot be read ends the
        // loop and leaves the names found so far.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(deviceFolder(), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with("video")) names.insert(it->path().string());
        }
        // Under pw-v4l2 the devices are PipeWire's and have no file in /dev.
        const char* preload = std::getenv("LD_PRELOAD");
        if (names.empty() && preload && std::strstr(preload, "v4l2")) names.insert("/dev/video0");
        std::vector<std::string> sorted(names.begin(), names.end());
        // Shorter names come first, so video2 precedes video10; plain string order would turn them
        // round.
        std::ranges::sort(sorted, [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return sorted;
    }
};

// Never destroyed, as the cameras that use them may outlive other statics.
std::mutex& currentMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<V4L2Io>& currentIo() {
    static auto* io = new std::shared_ptr<V4L2Io>;
    return *io;
}

}  // namespace

std::shared_ptr<V4L2Io> V4L2Io::system() {
    static const auto* io = new std::shared_ptr<V4L2Io>(std::make_shared<SystemIo>());
    return *io;
}

// The caller gets its own shared_ptr, so the object it uses stays alive when setCurrent() puts
// another in the slot.
std::shared_ptr<V4L2Io> V4L2Io::current() {
    std::lock_guard lock(currentMutex());
    return currentIo() ? currentIo() : system();
}

void V4L2Io::setCurrent(std::shared_ptr<V4L2Io> io) {
    std::lock_guard lock(currentMutex());
    currentIo() = std::move(io);
}

int v4l2Ioctl(V4L2Io& io, int fd, unsigned long request, void* argument) {
    int r;
    do {
        // errno counts only after a negative result, since a successful call need not reset it.
        r = io.ioctl(fd, request, argument);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace platform
