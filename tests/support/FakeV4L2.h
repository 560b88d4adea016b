/*
 * Imitates V4L2 video devices in memory, so that camera code can run its usual open, ioctl, poll
 * and mmap sequence without hardware. A test adds devices, and each open() makes a file whose
 * buffers travel from `queued`, where the client puts them, to `done`, where a ticker thread
 * leaves them once filled. The eventfd behind a file gains one count for each filled buffer, and a
 * dequeue takes one off. Client calls and the ticker share the devices, files and call record
 * under one mutex. A client sets a format before it asks for buffers, since their length comes
 * from the size set.
 */
#pragma once

// V4L2 devices of a test's own, answering the calls a V4L2 camera makes (platform::V4L2Io) as
// a driver would: capabilities, formats with their sizes and frame intervals, format and rate
// setting, buffers to map, queue and dequeue, streaming, and controls (extended, or one at a
// time only, as pw-v4l2 answers them), with menus and automatic/manual pairs. A streaming
// device fills a queued buffer 30 times a second with a YUYV picture whose brightness is its
// brightness control's value, so a control shows in the very next frame. Every call that sets
// something is recorded. Files are eventfds, so poll() waits on them as on a device.

#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/V4L2Io.h"

namespace test_support {

// The overridden calls take m_mutex themselves and hold it to their end; the private helpers
// expect it held and must not lock it again, as std::mutex is not recursive.
class FakeV4L2 final : public platform::V4L2Io {
public:
    struct Size {
        std::uint32_t width, height;
        // Frames a second, each a discrete interval; {slowest, fastest} as a continuous range
        // when the format's `intervalRange`.
        std::vector<std::uint32_t> rates = {30};
    };
    // The order of `sizes` matters: the first is where setFormat starts its search, so a format
    // needs at least one. Likewise the first format of a device stands in for a pixel format it
    // lacks.
    struct Format {
        std::uint32_t fourcc;
        std::string description;
        std::vector<Size> sizes;
        bool intervalRange = false;
    };
    // The limits are enforced by set(), but `step` is only reported: with a step of 10, a value of
    // 4605 is still taken if it lies in range.
    struct Control {
        std::uint32_t id;
        std::uint32_t type;  // V4L2_CTRL_TYPE_*
        std::string name;
        std::int64_t minimum, maximum, step, defaultValue;
        std::int64_t value;
        // The fixed part of the flags; flagsOf adds the read-only and inactive ones at each query.
        std::uint32_t flags = 0;
        std::map<std::uint32_t, std::string> menu;  // index: name (an integer menu: its number)
    };
    struct Device {
        std::string path;
        std::string driver = "uvcvideo";
        std::string card = "Fake Webcam";
        std::string bus = "usb-0000:00:14.0-1";
        std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        std::vector<Format> formats;
        std::vector<Control> controls;
        // Only VIDIOC_QUERYCTRL, G_CTRL and S_CTRL, every control marked read-only: pw-v4l2.
        bool extendedControls = true;
        int openError = 0;           // open() fails with this errno
        // Opening and querying still work then, but setting a format and requesting buffers fail
        // with EBUSY.
        bool busyElsewhere = false;  // another program streams from it
    };

    // The thread starts in the initializer list, which runs in the order the members are declared.
    // m_ticker is declared last so that the mutex, the maps and the stop flag exist before tick()
    // first uses them.
    explicit FakeV4L2(std::string folder = "/nonexistent-snapora-devices")
        : m_folder(std::move(folder)), m_ticker([this] { tick(); }) {}
    // The ticker must have ended before the descriptors are closed, as it writes to them. Files
    // that the client left open are closed here; memory it mapped stays its own to unmap.
    ~FakeV4L2() override {
        m_stop = true;
        m_ticker.join();
        for (auto& [fd, file] : m_files) ::close(fd);
    }

    // A device added at a path already in use replaces the one there and starts afresh: no size
    // set, no owner. Files open on that path then talk to the new device, because they find it by
    // path at each call.
    void addDevice(Device device) {
        std::lock_guard lock(m_mutex);
        // Copied first, since the move on the next line may empty device.path.
        const std::string path = device.path;
        m_devices[path] = std::move(device);
    }
    // As a camera pulled out: files open on it stay in m_files, their ioctls fail with ENODEV and
    // the ticker passes them over, but they can still be closed.
    void removeDevice(const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_devices.erase(path);
    }

    // What was set, in order: "S_FMT /dev/video0 640x480 YUYV", "S_PARM /dev/video0 30",
    // "S_EXT_CTRLS /dev/video0 0x00980900 200", "S_CTRL ...", "STREAMON ...".
    std::vector<std::string> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Gives -1 for a control the device lacks; an unknown path makes at() throw std::out_of_range.
    std::int64_t value(const std::string& path, std::uint32_t id) const {
        std::lock_guard lock(m_mutex);
        for (const Control& c : m_devices.at(path).controls)
            if (c.id == id) return c.value;
        return -1;
    }
    // The size the device was last set to.
    Size format(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        return m_devices.at(path).current;
    }
    // Counts the frames of all files together; atomic, so it is read without the mutex.
    std::size_t framesMade() const { return m_framesMade; }

    // platform::V4L2Io
    int open(const std::string& path, int) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(path);
        if (it == m_devices.end()) return fail(ENOENT);
        if (it->second.openError) return fail(it->second.openError);
        // With EFD_SEMAPHORE a read takes one off the counter instead of clearing it, so after
        // three filled buffers and one dequeue poll() still reports the file readable.
        // EFD_NONBLOCK makes a read at zero fail at once, which the draining in STREAMOFF relies
        // on to end.
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
        if (fd < 0) return -1;
        m_files[fd] = File{path};
        return fd;
    }
    int close(int fd) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(fd);
        if (it == m_files.end()) return fail(EBADF);
        // Closing the owning file frees the device for others, even if the client never gave its
        // buffers back with a REQBUFS of 0.
        if (auto d = m_devices.find(it->second.path); d != m_devices.end() && d->second.owner == fd)
            d->second.owner = -1;
        m_files.erase(it);
        return ::close(fd);
    }
    void* mmap(std::size_t length, int fd, off_t offset) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(fd);
        if (it == m_files.end()) {
            errno = EBADF;
            return MAP_FAILED;
        }
        // Undoes the offset queryBuffer gave: 33554432 / 16777216 is buffer 2.
        const auto index = static_cast<std::size_t>(offset) / kBufferSpacing;
        if (index >= it->second.buffers.size() || length > it->second.buffers[index].length) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        // Plain anonymous memory stands in for the driver's. Its address is kept in the buffer,
        // which is how the ticker finds where to write the picture.
        void* at =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at != MAP_FAILED) it->second.buffers[index].memory = static_cast<std::uint8_t*>(at);
        return at;
    }
    int munmap(void* address, std::size_t length) override {
        std::lock_guard lock(m_mutex);
        // The address is forgotten before the memory goes, under the mutex the ticker fills
        // buffers with, so no frame is written into unmapped pages. A buffer dropped earlier by
        // REQBUFS 0 is simply not found here, and its memory is still unmapped.
        for (auto& [fd, file] : m_files)
            for (Buffer& b : file.buffers)
                if (b.memory == address) b.memory = nullptr;
        return ::munmap(address, length);
    }
    std::vector<std::string> devices() const override {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> paths;
        for (const auto& [path, device] : m_devices) paths.push_back(path);
        return paths;
    }
    std::string deviceFolder() const override { return m_folder; }

    // Finds the file, then its device, anew at each call: EBADF for a descriptor not open here,
    // ENODEV for a device removed since. Requests not listed fail with ENOTTY, the errno Linux
    // gives for an ioctl a device does not know.
    int ioctl(int fd, unsigned long request, void* argument) override {
        std::lock_guard lock(m_mutex);
        const auto f = m_files.find(fd);
        if (f == m_files.end()) return fail(EBADF);
        File& file = f->second;
        const auto d = m_devices.find(file.path);
        if (d == m_devices.end()) return fail(ENODEV);
        DeviceState& device = d->second;
        switch (request) {
            case VIDIOC_QUERYCAP:
                return queryCap(device, *static_cast<v4l2_capability*>(argument));
            case VIDIOC_ENUM_FMT:
                return enumFormat(device, *static_cast<v4l2_fmtdesc*>(argument));
            case VIDIOC_ENUM_FRAMESIZES:
                return enumSizes(device, *static_cast<v4l2_frmsizeenum*>(argument));
            case VIDIOC_ENUM_FRAMEINTERVALS:
                return enumIntervals(device, *static_cast<v4l2_frmivalenum*>(argument));
            case VIDIOC_S_FMT:
                return setFormat(fd, device, *static_cast<v4l2_format*>(argument));
            case VIDIOC_S_PARM:
                return setRate(device, *static_cast<v4l2_streamparm*>(argument));
            case VIDIOC_REQBUFS:
                return requestBuffers(fd, file, device,
                                      *static_cast<v4l2_requestbuffers*>(argument));
            case VIDIOC_QUERYBUF:
                return queryBuffer(file, *static_cast<v4l2_buffer*>(argument));
            case VIDIOC_QBUF:
                return queueBuffer(file, *static_cast<v4l2_buffer*>(argument));
            case VIDIOC_DQBUF:
                return dequeueBuffer(fd, file, *static_cast<v4l2_buffer*>(argument));
            case VIDIOC_STREAMON:
                file.streaming = true;
                record("STREAMON " + file.path);
                return 0;
            case VIDIOC_STREAMOFF:
                file.streaming = false;
                // Stopping hands back no buffers: both queues are emptied, so the client must
                // queue its buffers again before the next start.
                file.queued.clear();
                file.done.clear();
                // Each read takes one count, so this runs once for each frame not dequeued and
                // ends when the counter is zero. Counts left over would wake poll() with nothing
                // in `done`.
                for (eventfd_t drained = 0; ::eventfd_read(fd, &drained) == 0;) {
                }
                record("STREAMOFF " + file.path);
                return 0;
            case VIDIOC_QUERY_EXT_CTRL:
                // Refusing the extended calls with ENOTTY leaves a client only the one-at-a-time
                // controls to fall back on.
                if (!device.extendedControls) return fail(ENOTTY);
                return queryExtControl(device, *static_cast<v4l2_query_ext_ctrl*>(argument));
            case VIDIOC_QUERYCTRL:
                return queryControl(device, *static_cast<v4l2_queryctrl*>(argument));
            case VIDIOC_QUERYMENU:
                return queryMenu(device, *static_cast<v4l2_querymenu*>(argument));
            case VIDIOC_G_EXT_CTRLS:
            case VIDIOC_S_EXT_CTRLS:
                if (!device.extendedControls) return fail(ENOTTY);
                return extControls(device, request == VIDIOC_S_EXT_CTRLS,
                                   *static_cast<v4l2_ext_controls*>(argument));
            case VIDIOC_G_CTRL:
            case VIDIOC_S_CTRL:
                return plainControl(device, request == VIDIOC_S_CTRL,
                                    *static_cast<v4l2_control*>(argument));
            default:
                return fail(ENOTTY);
        }
    }

private:
    // The distance between the offsets of two buffers, 16 MiB: more than a 1920x1080 YUYV picture,
    // which takes 4147200 bytes. With at most 8 buffers the highest offset is 7 * 16777216 =
    // 117440512, which fits the 32 bits of v4l2_buffer's offset.
    static constexpr std::size_t kBufferSpacing = 1 << 24;

    struct Buffer {
        std::size_t length = 0;
        // Null until the client maps the buffer and again after it unmaps it.
        std::uint8_t* memory = nullptr;
        std::uint32_t bytesUsed = 0;
        std::uint32_t sequence = 0;
    };
    struct File {
        std::string path;
        std::vector<Buffer> buffers;
        // Indexes into `buffers`, oldest first: `queued` waits to be filled, `done` waits to be
        // dequeued. An index in neither is with the client.
        std::deque<std::uint32_t> queued, done;
        bool streaming = false;
        std::uint32_t sequence = 0;
        // Starts at the clock's epoch, so the first queued buffer is due without waiting out an
        // interval.
        std::chrono::steady_clock::time_point lastFrame{};
    };
    // What the test described plus what clients' calls change. Format, rate and owner belong to
    // the device, not to a file, so they outlast a close, except for the owner.
    struct DeviceState : Device {
        DeviceState() = default;
        DeviceState(Device d) : Device(std::move(d)) {}  // NOLINT: a device becomes its state
        // 0 x 0 until the first S_FMT.
        Size current{0, 0};
        std::uint32_t fourcc = 0;
        std::uint32_t rate = 30;
        int owner = -1;  // the file whose buffers the device holds
    };

    static int fail(int error) {
        errno = error;
        return -1;
    }
    void record(std::string call) { m_calls.push_back(std::move(call)); }

    // Into a driver's fixed field of bytes or chars, ended by a zero.
    template <typename Byte, std::size_t N>
    static void copy(Byte (&to)[N], const std::string& from) {
        std::memset(to, 0, N);
        std::memcpy(to, from.data(), std::min(from.size(), N - 1));
    }

    // `capabilities` speaks for the whole device and `device_caps` for the opened node;
    // V4L2_CAP_DEVICE_CAPS tells the client that the second field is filled.
    int queryCap(const Device& device, v4l2_capability& caps) {
        caps = {};
        copy(caps.driver, device.driver);
        copy(caps.card, device.card);
        copy(caps.bus_info, device.bus);
        caps.capabilities = device.caps | V4L2_CAP_DEVICE_CAPS;
        caps.device_caps = device.caps;
        return 0;
    }
    const Format* formatOf(const Device& device, std::uint32_t fourcc) const {
        for (const Format& f : device.formats)
            if (f.fourcc == fourcc) return &f;
        return nullptr;
    }
    int enumFormat(const Device& device, v4l2_fmtdesc& d) {
        // The client counts the index up from 0 until EINVAL ends the list; sizes and discrete
        // intervals are walked the same way.
        if (d.index >= device.formats.size()) return fail(EINVAL);
        const Format& f = device.formats[d.index];
        d.pixelformat = f.fourcc;
        copy(d.description, f.description);
        return 0;
    }
    int enumSizes(const Device& device, v4l2_frmsizeenum& e) {
        const Format* f = formatOf(device, e.pixel_format);
        if (!f || e.index >= f->sizes.size()) return fail(EINVAL);
        e.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        e.discrete = {f->sizes[e.index].width, f->sizes[e.index].height};
        return 0;
    }
    int enumIntervals(const Device& device, v4l2_frmivalenum& e) {
        const Format* f = formatOf(device, e.pixel_format);
        if (!f) return fail(EINVAL);
        const auto size = std::ranges::find_if(
            f->sizes, [&](const Size& s) { return s.width == e.width && s.height == e.height; });
        if (size == f->sizes.end()) return fail(EINVAL);
        const auto& rates = size->rates;
        // A range is one answer at index 0. V4L2 speaks of intervals, the inverse of rates, so
        // rates {5, 30} give a shortest interval of 1/30 s and a longest of 1/5 s.
        if (f->intervalRange) {
            if (e.index > 0 || rates.size() < 2) return fail(EINVAL);
            e.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
            e.stepwise.min = {1, rates[1]};  // the shortest interval: the fastest rate
            e.stepwise.max = {1, rates[0]};
            e.stepwise.step = {1, 1};
            return 0;
        }
        if (e.index >= rates.size()) return fail(EINVAL);
        e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        e.discrete = {1, rates[e.index]};
        return 0;
    }
    int setFormat(int fd, DeviceState& device, v4l2_format& format) {
        // The file that holds the device's buffers owns it, and other files cannot change its
        // format meanwhile. An owner of -1 means the device is free.
        if (device.busyElsewhere || (device.owner >= 0 && device.owner != fd)) return fail(EBUSY);
        auto& pix = format.fmt.pix;
        const Format* f = formatOf(device, pix.pixelformat);
        if (!f) f = &device.formats.front();
        // The nearest size it has, as drivers do.
        Size best = f->sizes.front();
        // Nearness is the sum of the differences in width and height. Asked for 800x600 with
        // 640x480 and 1280x720 on offer, the first is 160 + 120 = 280 off and the second 480 + 120
        // = 600, so 640x480 wins. On a tie the size listed first stays.
        for (const Size& s : f->sizes)
            if (std::abs(int(s.width) - int(pix.width)) +
                    std::abs(int(s.height) - int(pix.height)) <
                std::abs(int(best.width) - int(pix.width)) +
                    std::abs(int(best.height) - int(pix.height)))
                best = s;
        // The answer goes back in the caller's own struct, as with a driver: the client must read
        // what it got, which may differ in format and size from what it asked. YUYV takes two
        // bytes a pixel, hence the factors of 2.
        pix.pixelformat = f->fourcc;
        pix.width = best.width;
        pix.height = best.height;
        pix.bytesperline = best.width * 2;
        pix.sizeimage = best.width * best.height * 2;
        device.current = best;
        device.fourcc = f->fourcc;
        record("S_FMT " + device.path + " " + std::to_string(best.width) + "x" +
               std::to_string(best.height));
        return 0;
    }
    int setRate(DeviceState& device, v4l2_streamparm& parm) {
        auto& t = parm.parm.capture.timeperframe;
        // The interval is turned into a rate and rounded to a whole number: 1001/30000 s is 29.97
        // a second and becomes 30. A numerator of 0 counts as no wish and gives 30. The rate is
        // not compared with those listed for the size.
        const double asked = t.numerator > 0 ? double(t.denominator) / t.numerator : 30;
        device.rate = static_cast<std::uint32_t>(asked + 0.5);
        t = {1, device.rate};
        record("S_PARM " + device.path + " " + std::to_string(device.rate));
        return 0;
    }
    int requestBuffers(int fd, File& file, DeviceState& device, v4l2_requestbuffers& r) {
        if (device.busyElsewhere || (device.owner >= 0 && device.owner != fd)) return fail(EBUSY);
        if (r.count == 0) {
            // Buffers still mapped are orphaned, as Linux does since 4.15: their memory stays
            // until unmapped, and the device is free for another file.
            file.buffers.clear();
            file.queued.clear();
            file.done.clear();
            device.owner = -1;
            record("REQBUFS " + file.path + " 0");
            return 0;
        }
        // At most 8 buffers are given, and the count granted is written back for the client to
        // read. Their length comes from the current size, 614400 bytes at 640x480, and is 0 if no
        // format was set before.
        file.buffers.assign(std::min<std::uint32_t>(r.count, 8), Buffer{});
        for (Buffer& b : file.buffers) b.length = device.current.width * device.current.height * 2;
        r.count = static_cast<std::uint32_t>(file.buffers.size());
        device.owner = fd;
        return 0;
    }
    int queryBuffer(File& file, v4l2_buffer& b) {
        if (b.index >= file.buffers.size()) return fail(EINVAL);
        b.length = static_cast<std::uint32_t>(file.buffers[b.index].length);
        b.m.offset = static_cast<std::uint32_t>(b.index * kBufferSpacing);
        return 0;
    }
    int queueBuffer(File& file, const v4l2_buffer& b) {
        if (b.index >= file.buffers.size()) return fail(EINVAL);
        file.queued.push_back(b.index);
        return 0;
    }
    int dequeueBuffer(int fd, File& file, v4l2_buffer& b) {
        // Never waits: with no filled buffer it fails with EAGAIN, and the client is to poll() the
        // file first.
        if (file.done.empty()) return fail(EAGAIN);
        // Takes off the one count the ticker added for this buffer, keeping the counter in step
        // with the length of `done`.
        eventfd_t one = 0;
        (void)::eventfd_read(fd, &one);
        const std::uint32_t index = file.done.front();
        file.done.pop_front();
        b.index = index;
        b.bytesused = file.buffers[index].bytesUsed;
        b.sequence = file.buffers[index].sequence;
        b.flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The time of the dequeue, not of the filling; a timeval holds microseconds, so the
        // nanoseconds are divided by 1000.
        b.timestamp = {now.tv_sec, now.tv_nsec / 1000};
        return 0;
    }

    Control* controlOf(Device& device, std::uint32_t id) {
        for (Control& c : device.controls)
            if (c.id == id) return &c;
        return nullptr;
    }
    const Control* controlOf(const Device& device, std::uint32_t id) const {
        for (const Control& c : device.controls)
            if (c.id == id) return &c;
        return nullptr;
    }
    // The flags now: a manual control is inactive while its automatic partner is on.
    std::uint32_t flagsOf(const Device& device, const Control& c) const {
        std::uint32_t flags = c.flags;
        // Reported only: set() looks at the inactive flag alone, so S_CTRL still changes such a
        // control.
        if (!device.extendedControls) flags |= V4L2_CTRL_FLAG_READ_ONLY;
        auto automaticOn = [&](std::uint32_t id, auto on) {
            const Control* a = controlOf(device, id);
            return a && on(a->value);
        };
        // A partner the device lacks counts as off. For exposure only aperture priority counts as
        // automatic, so every other mode leaves the manual exposure control active.
        if ((c.id == V4L2_CID_WHITE_BALANCE_TEMPERATURE &&
             automaticOn(V4L2_CID_AUTO_WHITE_BALANCE, [](std::int64_t v) { return v != 0; })) ||
            (c.id == V4L2_CID_FOCUS_ABSOLUTE &&
             automaticOn(V4L2_CID_FOCUS_AUTO, [](std::int64_t v) { return v != 0; })) ||
            (c.id == V4L2_CID_EXPOSURE_ABSOLUTE &&
             automaticOn(V4L2_CID_EXPOSURE_AUTO,
                         [](std::int64_t v) { return v == V4L2_EXPOSURE_APERTURE_PRIORITY; })))
            flags |= V4L2_CTRL_FLAG_INACTIVE;
        return flags;
    }
    // The first control at `id`, or after it with NEXT_CTRL.
    const Control* find(const Device& device, std::uint32_t id) const {
        // With NEXT_CTRL the smallest id above the given one is searched, so the controls may be
        // listed in any order. Starting from 0 and passing back each id found visits them in
        // rising order, until null makes the query fail with EINVAL.
        if (!(id & V4L2_CTRL_FLAG_NEXT_CTRL)) return controlOf(device, id);
        const std::uint32_t after = id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        const Control* next = nullptr;
        for (const Control& c : device.controls)
            if (c.id > after && (!next || c.id < next->id)) next = &c;
        return next;
    }
    int queryExtControl(const Device& device, v4l2_query_ext_ctrl& q) {
        // The control is looked up before `q` is cleared, as q.id carries the question as well as
        // the answer.
        const Control* c = find(device, q.id);
        if (!c) return fail(EINVAL);
        q = {};
        q.id = c->id;
        q.type = c->type;
        copy(q.name, c->name);
        q.minimum = c->minimum;
        q.maximum = c->maximum;
        q.step = static_cast<std::uint64_t>(c->step);
        q.default_value = c->defaultValue;
        q.flags = flagsOf(device, *c);
        q.elem_size = 4;
        q.elems = 1;
        return 0;
    }
    int queryControl(const Device& device, v4l2_queryctrl& q) {
        // pw-v4l2 walks with NEXT_CTRL its own way; the plain form is what is asked of it.
        const Control* c = find(device, q.id);
        if (!c) return fail(EINVAL);
        q = {};
        q.id = c->id;
        q.type = c->type;
        copy(q.name, c->name);
        q.minimum = static_cast<std::int32_t>(c->minimum);
        q.maximum = static_cast<std::int32_t>(c->maximum);
        q.step = static_cast<std::int32_t>(c->step);
        q.default_value = static_cast<std::int32_t>(c->defaultValue);
        q.flags = flagsOf(device, *c);
        return 0;
    }
    int queryMenu(const Device& device, v4l2_querymenu& m) {
        const Control* c = controlOf(device, m.id);
        if (!c) return fail(EINVAL);
        // Menus may have gaps: an index without an entry gives EINVAL, and a client walking from
        // minimum to maximum must go on past it.
        const auto entry = c->menu.find(m.index);
        if (entry == c->menu.end()) return fail(EINVAL);
        // An integer menu answers with a number, parsed from the entry's text, so that text must
        // start with one or std::stoll throws.
        if (c->type == V4L2_CTRL_TYPE_INTEGER_MENU)
            m.value = std::stoll(entry->second);
        else {
            __u8 name[32];
            copy(name, entry->second);
            std::memcpy(m.name, name, sizeof name);
        }
        return 0;
    }
    // Both ways of setting a control end here. An unknown control gives EINVAL, one held by its
    // automatic partner EBUSY, a value out of range ERANGE; a refused call changes nothing and is
    // not recorded.
    int set(Device& device, std::uint32_t id, std::int64_t value, const char* how) {
        Control* c = controlOf(device, id);
        if (!c) return fail(EINVAL);
        if (flagsOf(device, *c) & V4L2_CTRL_FLAG_INACTIVE) return fail(EBUSY);
        if (value < c->minimum || value > c->maximum) return fail(ERANGE);
        c->value = value;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", id);
        record(std::string(how) + " " + device.path + " " + hex + " " + std::to_string(value));
        return 0;
    }
    int extControls(Device& device, bool setting, v4l2_ext_controls& all) {
        // Applied one by one in the order given, so a single call may switch automatic white
        // balance off and then set the temperature; the other way round the temperature meets
        // EBUSY. The first failure ends the call, and controls set before it keep their new
        // values.
        for (std::uint32_t i = 0; i < all.count; ++i) {
            v4l2_ext_control& one = all.controls[i];
            if (setting) {
                if (set(device, one.id, one.value, "S_EXT_CTRLS") != 0) return -1;
            } else {
                const Control* c = controlOf(device, one.id);
                if (!c) return fail(EINVAL);
                one.value = static_cast<std::int32_t>(c->value);
            }
        }
        return 0;
    }
    int plainControl(Device& device, bool setting, v4l2_control& control) {
        if (setting) return set(device, control.id, control.value, "S_CTRL");
        const Control* c = controlOf(device, control.id);
        if (!c) return fail(EINVAL);
        control.value = static_cast<std::int32_t>(c->value);
        return 0;
    }

    // 30 frames a second into each streaming file's queued buffers.
    void tick() {
        while (!m_stop) {
            // The wait comes before the lock, so clients can get in between rounds. It also bounds
            // how late a frame comes, and how long the destructor waits for the thread to see
            // m_stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            for (auto& [fd, file] : m_files) {
                // With nothing queued no frame is made and the sequence number stands still, so a
                // slow client sees no gap in the numbers.
                if (!file.streaming || file.queued.empty()) continue;
                const auto d = m_devices.find(file.path);
                if (d == m_devices.end()) continue;
                // At 30 a second this is 33333 microseconds. The max keeps a rate of 0, which
                // setRate can yield for a very long interval, from dividing by zero.
                const auto interval =
                    std::chrono::microseconds(1'000'000 / std::max(1u, d->second.rate));
                if (now - file.lastFrame < interval) continue;
                // Counted from now rather than from when the frame was due, so a late round is not
                // followed by a burst of frames to catch up.
                file.lastFrame = now;
                const std::uint32_t index = file.queued.front();
                file.queued.pop_front();
                Buffer& b = file.buffers[index];
                const Control* bright = controlOf(d->second, V4L2_CID_BRIGHTNESS);
                // Kept within 16 to 235, the luma range of limited-range video: a brightness of
                // 200 shows as 200, but 255 shows as 235 and 0 as 16. A device without the control
                // gives 128.
                const auto y = static_cast<std::uint8_t>(
                    std::clamp<std::int64_t>(bright ? bright->value : 128, 16, 235));
                const std::size_t size =
                    std::size_t(d->second.current.width) * d->second.current.height * 2;
                if (b.memory) {
                    // YUYV alternates luma and chroma bytes. Chroma of 128 is neutral, so the
                    // picture is an even grey whose level a test can compare with the brightness
                    // it set.
                    for (std::size_t i = 0; i + 1 < std::min(size, b.length); i += 2) {
                        b.memory[i] = y;
                        b.memory[i + 1] = 128;
                    }
                }
                // A buffer keeps the length it was requested with, so a larger format set
                // afterwards cannot make a frame overrun it. A buffer that is not mapped is still
                // handed on as done, with nothing written.
                b.bytesUsed = static_cast<std::uint32_t>(std::min(size, b.length));
                b.sequence = file.sequence++;
                file.done.push_back(index);
                ++m_framesMade;
                (void)::eventfd_write(fd, 1);
            }
        }
    }

    std::string m_folder;
    // Guards the devices, the files and the call record; the two atomics below do without it.
    mutable std::mutex m_mutex;
    std::map<std::string, DeviceState> m_devices;
    std::map<int, File> m_files;
    std::vector<std::string> m_calls;
    std::atomic<std::size_t> m_framesMade{0};
    std::atomic<bool> m_stop{false};
    std::thread m_ticker;
};

}  // namespace test_support
