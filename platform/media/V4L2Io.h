#pragma once

// The calls a V4L2 camera makes of the system: open, close, ioctl, mmap and munmap on device
// files, and which device files there are. The system's own by default (plain libc calls, so
// pw-v4l2's preloaded library answers them too); a test puts a device of its own in their
// place (this kernel has no V4L2).

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class V4L2Io {
public:
    virtual ~V4L2Io() = default;

    // As the system calls: -1 (or MAP_FAILED) with errno set on failure. ioctl is tried again
    // on EINTR by its callers.
    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // Shared, readable and writable.
    virtual void* mmap(std::size_t length, int fd, off_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    // The device files that may be cameras, in order (/dev/video0, /dev/video1, ..., video10).
    virtual std::vector<std::string> devices() const = 0;
    // The folder a new device appears in.
    virtual std::string deviceFolder() const = 0;

    // What V4L2 cameras use now: the system's unless a test set its own (null: the system's).
    static std::shared_ptr<V4L2Io> current();
    static void setCurrent(std::shared_ptr<V4L2Io> io);
    static std::shared_ptr<V4L2Io> system();
};

// ioctl through io, again while it is interrupted.
int v4l2Ioctl(V4L2Io& io, int fd, unsigned long request, void* argument);

}  // namespace platform
