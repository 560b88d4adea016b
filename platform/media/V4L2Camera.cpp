/*
 * Lists the video nodes in /dev and runs one of them as a camera. Listing and opening share
 * probe(), which reads a node's formats, sizes and rates and lets chooseCameraOffer() pick one.
 * open() sets that format and maps the driver's buffers; start() queues them and starts a worker
 * that takes each filled buffer, converts it and hands it back. m_mutex guards the preview, the
 * waiting captures, the failure text and the frame handler, and callbacks are called with it
 * released. The first failure is kept for the life of the object.
 */
#include "platform/media/V4L2Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

namespace platform {

namespace {

// Seconds without a good frame before run() gives up. The longer limit holds until the first
// frame, since a camera may need time to start.
constexpr double kSilenceSeconds = 3.0;
constexpr double kFirstFrameSeconds = 6.0;
// Counted in a row, not in total: one good frame sets the count back to zero. At 30 frames a
// second the limit is reached after one second.
constexpr int kBrokenInARow = 30;

// A signal can interrupt an ioctl before it has done its work, so EINTR is tried again here. Other
// errors leave errno set for reason().
int xioctl(int fd, unsigned long request, void* argument) {
    int r;
    do {
        r = ::ioctl(fd, request, argument);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Reads errno, so it has to be called before another system call can change it. In open() the
// message is built before fail() closes the descriptor.
std::string reason() { return std::strerror(errno); }

// Goes by the byte order in memory, which is why several driver codes share one result. For
// nullopt, offeredFormats() only notes the format's name and open() refuses it.
std::optional<CameraPixelFormat> pixelFormat(std::uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
            return CameraPixelFormat::YUY2;
        case V4L2_PIX_FMT_UYVY:
            return CameraPixelFormat::UYVY;
        case V4L2_PIX_FMT_NV12:
            return CameraPixelFormat::NV12;
        case V4L2_PIX_FMT_YUV420:
            return CameraPixelFormat::I420;
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG:
            return CameraPixelFormat::MJPEG;
        // Memory order B, G, R, X / A.
        case V4L2_PIX_FMT_XBGR32:
        case V4L2_PIX_FMT_BGR32:
            return CameraPixelFormat::BGRx;
        case V4L2_PIX_FMT_ABGR32:
            return CameraPixelFormat::BGRA;
        // Memory order R, G, B, X / A.
        case V4L2_PIX_FMT_RGBX32:
            return CameraPixelFormat::RGBx;
        case V4L2_PIX_FMT_RGBA32:
            return CameraPixelFormat::RGBA;
        default:
            return std::nullopt;
    }
}

// The rate is the inverse of the interval the driver lists: 1/30 s gives 30, 1001/30000 s about
// 29.97. A range comes as one entry whose min is the shortest interval, so that entry alone gives
// the highest rate. Returns 0 when no interval is listed, and open() then leaves the driver's rate
// alone.
double fastestRate(int fd, std::uint32_t fourcc, PixelSize size) {
    v4l2_frmivalenum e{};
    e.pixel_format = fourcc;
    e.width = static_cast<std::uint32_t>(size.width);
    e.height = static_cast<std::uint32_t>(size.height);
    double best = 0;
    for (e.index = 0; e.index < 64 && xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) == 0; ++e.index) {
        const v4l2_fract f = e.type == V4L2_FRMIVAL_TYPE_DISCRETE ? e.discrete : e.stepwise.min;
        if (f.numerator > 0)
            best = std::max(best, static_cast<double>(f.denominator) / f.numerator);
        if (e.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    return best;
}

struct Format {
    std::uint32_t fourcc;
    CameraOffer offer;
};

// Every convertible way the device can send frames, and the names of the formats it has that
// cannot be converted (for the error).
std::vector<Format> offeredFormats(int fd, std::string& others) {
    std::vector<Format> formats;
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The index limit ends the loop even with a driver that never reports the end of its list.
    for (d.index = 0; d.index < 64 && xioctl(fd, VIDIOC_ENUM_FMT, &d) == 0; ++d.index) {
        auto format = pixelFormat(d.pixelformat);
        if (!format) {
            if (!others.empty()) others += ", ";
            others += reinterpret_cast<const char*>(d.description);
            continue;
        }
        std::vector<PixelSize> sizes;
        v4l2_frmsizeenum e{};
        e.pixel_format = d.pixelformat;
        for (e.index = 0; e.index < 256 && xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &e) == 0; ++e.index) {
            if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.push_back(
                    {static_cast<int>(e.discrete.width), static_cast<int>(e.discrete.height)});
                continue;
            }
            // One entry describes the whole range, so it is turned into candidate sizes and the
            // loop ends.
            const auto& s = e.stepwise;
            auto more =
                sizesInRange({static_cast<int>(s.min_width), static_cast<int>(s.min_height)},
                             {static_cast<int>(s.max_width), static_cast<int>(s.max_height)},
                             {static_cast<int>(s.step_width), static_cast<int>(s.step_height)});
            sizes.insert(sizes.end(), more.begin(), more.end());
            break;
        }
        if (sizes.empty()) {
            // No list: ask for a large picture and take what the driver answers.
            v4l2_format f{};
            f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            f.fmt.pix.width = 4096;
            f.fmt.pix.height = 3072;
            f.fmt.pix.pixelformat = d.pixelformat;
            // VIDIOC_TRY_FMT leaves the device's settings as they are. The driver may answer with
            // another pixel format, and a size given for that one says nothing about this one.
            if (xioctl(fd, VIDIOC_TRY_FMT, &f) == 0 && f.fmt.pix.pixelformat == d.pixelformat)
                sizes.push_back(
                    {static_cast<int>(f.fmt.pix.width), static_cast<int>(f.fmt.pix.height)});
        }
        for (PixelSize size : sizes)
            formats.push_back(
                {d.pixelformat, {*format, size, fastestRate(fd, d.pixelformat, size)}});
    }
    return formats;
}

struct Probe {
    std::string card;
    std::vector<Format> formats;
    std::optional<Format> best;
};

ErrorOr<Probe> probe(int fd) {
    v4l2_capability caps{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &caps) != 0)
        return Error("not a V4L2 device (" + reason() + ")");
    // capabilities covers the whole physical device, device_caps just the node that was opened.
    // Without the second, a webcam's metadata node would pass for a capture node.
    const std::uint32_t c =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    // listV4L2Devices() recognises this error by its opening words, so the text has to change in
    // both places.
    if (!(c & V4L2_CAP_VIDEO_CAPTURE)) return Error("not a video capture device");
    if (!(c & V4L2_CAP_STREAMING)) return Error("the device cannot stream frames");
    Probe p;
    p.card = std::string(reinterpret_cast<const char*>(caps.card),
                         strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
    std::string others;
    p.formats = offeredFormats(fd, others);
    std::vector<CameraOffer> offers;
    for (const Format& f : p.formats) offers.push_back(f.offer);
    auto chosen = chooseCameraOffer(offers);
    if (!chosen)
        return Error("offers no picture format Snapora can convert" +
                     (others.empty() ? std::string() : " (it offers " + others + ")"));
    // The offer holds no driver code, so it is matched back to its Format to recover the fourcc
    // that VIDIOC_S_FMT needs. Where two codes give equal offers, the first one listed wins.
    for (const Format& f : p.formats)
        if (f.offer == *chosen) {
            p.best = f;
            break;
        }
    return p;
}

std::vector<std::string> candidateDevices() {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("video")) names.insert(it->path().string());
    }
    // Under pw-v4l2 the devices are PipeWire's and have no file in /dev.
    if (names.empty() && std::getenv("LD_PRELOAD") &&
        std::strstr(std::getenv("LD_PRELOAD"), "v4l2"))
        names.insert("/dev/video0");
    std::vector<std::string> sorted(names.begin(), names.end());
    // Shorter names first, so that the numbers sort by value: /dev/video2 (11 characters) comes
    // before /dev/video10 (12), which plain text order would reverse.
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return sorted;
}

}  // namespace

// The grid counts from min, not from zero. With min 160x120 and steps of 16, 800x600 fits because
// 640 and 480 are multiples of 16, while 640x480 does not, as 480 - 120 = 360 leaves 8. A step of
// 0 or 1 accepts any value between the limits.
std::vector<PixelSize> sizesInRange(PixelSize min, PixelSize max, PixelSize step) {
    static constexpr PixelSize kCommon[] = {{3840, 2160}, {2592, 1944}, {2048, 1536}, {1920, 1080},
                                            {1600, 1200}, {1280, 960},  {1280, 720},  {1024, 768},
                                            {800, 600},   {640, 480},   {320, 240}};
    auto onGrid = [](int value, int lo, int hi, int stride) {
        if (value < lo || value > hi) return false;
        return stride <= 1 || (value - lo) % stride == 0;
    };
    std::vector<PixelSize> sizes;
    for (const PixelSize& s : kCommon)
        if (onGrid(s.width, min.width, max.width, step.width) &&
            onGrid(s.height, min.height, max.height, step.height))
            sizes.push_back(s);
    // The product is taken in 64 bits because a driver may report a maximum too large for int. A
    // maximum with more pixels than 4096x3072 is left out, while the common sizes inside the range
    // stay.
    if (max.width > 0 && max.height > 0 &&
        static_cast<std::int64_t>(max.width) * max.height <= 4096LL * 3072)
        sizes.push_back(max);
    return sizes;
}

std::vector<V4L2DeviceInfo> listV4L2Devices() {
    std::vector<V4L2DeviceInfo> devices;
    for (const std::string& path : candidateDevices()) {
        V4L2DeviceInfo info;
        info.device = path;
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // The node may have gone since the directory was read, or be the name
            // candidateDevices() adds without a file.
            if (errno == ENOENT) continue;
            info.problem = reason();
            devices.push_back(std::move(info));
            continue;
        }
        auto p = probe(fd);
        ::close(fd);
        if (p.isError()) {
            // Metadata nodes beside a webcam's capture node are not cameras: left out.
            if (p.error().message().starts_with("not a video capture device")) continue;
            info.problem = p.error().message();
        } else {
            info.card = p.value().card;
            info.best = p.value().best->offer;
        }
        devices.push_back(std::move(info));
    }
    return devices;
}

// The format is set before the buffers are requested, because it decides how large they are and a
// driver refuses to change it once they are allocated. No frame flows until start().
ErrorOr<std::shared_ptr<V4L2Camera>> V4L2Camera::open(const std::string& device) {
    const std::string prefix = "v4l2: " + device + ": ";
    // O_NONBLOCK makes VIDIOC_DQBUF return EAGAIN when no frame is ready, so run() cannot hang in
    // it and miss a stop request.
    int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Error(prefix + reason());
    // For errors while this function still owns fd. Once the camera object exists, its destructor
    // closes fd and unmaps the buffers, so later errors return directly; using this there would
    // close fd twice.
    auto fail = [&](std::string why) -> ErrorOr<std::shared_ptr<V4L2Camera>> {
        ::close(fd);
        return Error(prefix + why);
    };
    auto probed = probe(fd);
    if (probed.isError()) return fail(probed.error().message());
    const Format chosen = *probed.value().best;

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(chosen.offer.size.width);
    format.fmt.pix.height = static_cast<std::uint32_t>(chosen.offer.size.height);
    format.fmt.pix.pixelformat = chosen.fourcc;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd, VIDIOC_S_FMT, &format) != 0)
        return fail("cannot set the format (" + reason() + ")");
    // VIDIOC_S_FMT may succeed with other values than those asked for, so format, size and row
    // length are taken from what the driver wrote back.
    auto got = pixelFormat(format.fmt.pix.pixelformat);
    if (!got) return fail("the device changed the format to one that cannot be converted");
    CameraOffer offer{
        *got,
        {static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height)},
        chosen.offer.framesPerSecond};
    if (offer.size.width <= 0 || offer.size.height <= 0 ||
        static_cast<std::int64_t>(offer.size.width) * offer.size.height > kMaxImagePixels)
        return fail("the device answers an unusable frame size");
    if (offer.framesPerSecond > 0) {
        // The fastest rate at this size; a driver that cannot set it keeps its own.
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // timeperframe is seconds per frame, held as a fraction: 7.5 frames a second become
        // 1000/7500. The 0.5 rounds to the nearest integer.
        parm.parm.capture.timeperframe.numerator = 1000;
        parm.parm.capture.timeperframe.denominator =
            static_cast<std::uint32_t>(offer.framesPerSecond * 1000 + 0.5);
        (void)xioctl(fd, VIDIOC_S_PARM, &parm);
    }

    auto camera = std::shared_ptr<V4L2Camera>(
        new V4L2Camera(device, probed.value().card, fd, offer, format.fmt.pix.bytesperline));

    v4l2_requestbuffers request{};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_REQBUFS, &request) != 0 || request.count < 1)
        return Error(prefix + "cannot get frame buffers (" + reason() + ")");
    // The driver may grant another number of buffers than the four asked for; request.count now
    // holds what it gave.
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0)
            return Error(prefix + "cannot get frame buffers (" + reason() + ")");
        void* start =
            ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (start == MAP_FAILED)
            return Error(prefix + "cannot map frame buffers (" + reason() + ")");
        camera->m_buffers.push_back({start, buffer.length});
    }
    return camera;
}

V4L2Camera::V4L2Camera(std::string device, std::string card, int fd, CameraOffer offer,
                       std::size_t bytesPerRow)
    : m_device(std::move(device)),
      m_card(std::move(card)),
      m_fd(fd),
      m_offer(offer),
      m_bytesPerRow(bytesPerRow) {}

// stop() comes first: the worker reads the mapped buffers, so it must have ended before they are
// unmapped and the descriptor is closed.
V4L2Camera::~V4L2Camera() {
    stop();
    for (const Buffer& b : m_buffers) ::munmap(b.start, b.length);
    if (m_fd >= 0) ::close(m_fd);
}

// Does nothing when already running and refuses after a failure. The buffers are queued before
// VIDIOC_STREAMON so that the driver has somewhere to put the first frames.
ErrorOr<void> V4L2Camera::start() {
    if (m_running) return {};
    if (auto f = failure()) return Error(*f);
    for (std::uint32_t i = 0; i < m_buffers.size(); ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(m_fd, VIDIOC_QBUF, &buffer) != 0)
            return Error(prefix() + "cannot queue a frame buffer (" + reason() + ")");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_STREAMON, &type) != 0)
        return Error(prefix() + "cannot start streaming (" + reason() + ")");
    // Reset before the thread exists: a flag left from the last stop() would end run() at once.
    m_stopRequested = false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return {};
}

// Joins the worker, so it must be called from another thread; that rules out the frame handler and
// capture callbacks that run() calls. Captures still waiting are answered with an error, since no
// frame will come for them.
void V4L2Camera::stop() {
    if (!m_running) return;
    m_stopRequested = true;
    if (m_thread.joinable()) m_thread.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(m_fd, VIDIOC_STREAMOFF, &type);  // also takes every buffer back from the driver
    m_running = false;
    std::vector<CaptureCallback> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
        m_preview = nullptr;
    }
    for (auto& callback : pending) callback(Error(prefix() + "the camera was stopped"));
}

CGImageRef V4L2Camera::previewFrame() {
    std::lock_guard lock(m_mutex);
    return m_preview;
}

std::optional<std::string> V4L2Camera::failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

// run() calls the handler on the worker thread from a copy made for each frame, so the old handler
// may still be called once after this returns.
void V4L2Camera::setFrameHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_frameHandler = std::move(handler);
}

void V4L2Camera::capture(CaptureCallback callback) {
    {
        std::lock_guard lock(m_mutex);
        if (m_failure) {
            // Still from a worker, as the interface promises.
            std::thread([callback = std::move(callback), failure = *m_failure] {
                callback(Error(failure));
            }).detach();
            return;
        }
        // Queued before start() is tried, so that a start that fails finds the callback in
        // m_pending and answers it through fail().
        m_pending.push_back(std::move(callback));
    }
    if (!m_running) {
        if (auto started = start(); started.isError()) fail(started.error().message());
    }
}

// Keeps the first reason and answers each waiting capture with it. The prefix is added only if
// missing, as errors from start() already carry it. When run() fails, m_running stays true, so
// that stop() still joins the ended thread and turns streaming off.
void V4L2Camera::fail(const std::string& why) {
    std::vector<CaptureCallback> pending;
    {
        std::lock_guard lock(m_mutex);
        if (!m_failure) m_failure = why.starts_with("v4l2: ") ? why : prefix() + why;
        m_preview = nullptr;
        pending.swap(m_pending);
    }
    // Outside the lock, because failure() takes the same mutex and a callback may call the camera
    // again.
    for (auto& callback : pending) callback(Error(*failure()));
}

void V4L2Camera::run() {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto lastFrame = started;
    bool sawFrame = false;
    int brokenInARow = 0;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    while (!m_stopRequested) {
        if (sawFrame ? since(lastFrame) > kSilenceSeconds : since(started) > kFirstFrameSeconds)
            return fail(sawFrame ? "stopped sending frames" : "sends no frames");
        fd_set fds;
        // select() overwrites the set and, on Linux, the timeout, so both are made anew each turn.
        FD_ZERO(&fds);
        FD_SET(m_fd, &fds);
        timeval timeout{0, 200'000};
        int ready = ::select(m_fd + 1, &fds, nullptr, nullptr, &timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (ready < 0 || xioctl(m_fd, VIDIOC_DQBUF, &buffer) != 0) {
            if (ready > 0 && errno == EAGAIN) continue;
            return fail(errno == ENODEV ? "the camera went away"
                                        : "cannot read a frame (" + reason() + ")");
        }
        std::string broken;
        CGImageRef shown, full;
        if (buffer.index >= m_buffers.size() || (buffer.flags & V4L2_BUF_FLAG_ERROR)) {
            broken = "a frame the device marked broken";
        } else {
            RawFrame raw;
            raw.format = m_offer.format;
            raw.data = static_cast<const std::uint8_t*>(m_buffers[buffer.index].start);
            // Capped at the mapped length, so that the converter is not given a size that reaches
            // past the mapping.
            raw.size = std::min<std::size_t>(buffer.bytesused, m_buffers[buffer.index].length);
            raw.width = m_offer.size.width;
            raw.height = m_offer.size.height;
            raw.stride = m_offer.format == CameraPixelFormat::MJPEG ? 0 : m_bytesPerRow;
            bool wanted;
            {
                std::lock_guard lock(m_mutex);
                // A capture that arrives after this check shares this frame if another was already
                // waiting, and otherwise gets the next one.
                wanted = !m_pending.empty();
            }
            auto small = convertLiveFrame(raw);
            if (small.isError()) {
                broken = small.error().message();
            } else {
                shown = small.value();
                if (wanted) {
                    auto whole = convertFrame(raw, 0);
                    if (whole.isError())
                        broken = whole.error().message();
                    else
                        full = whole.releaseValue();
                }
            }
        }
        // Handed back only after the conversions, because from here the driver may overwrite the
        // memory raw points to. Frames that failed to convert go back too, or the driver would run
        // out of buffers.
        xioctl(m_fd, VIDIOC_QBUF, &buffer);
        if (!broken.empty()) {
            // Said only if it goes on: a camera may drop a frame now and then.
            if (++brokenInARow >= kBrokenInARow)
                return fail("sends only broken frames (" + broken + ")");
            continue;
        }
        brokenInARow = 0;
        sawFrame = true;
        // Broken frames do not get this far, so they do not put off the silence limit.
        lastFrame = Clock::now();
        std::vector<CaptureCallback> pending;
        std::function<void()> handler;
        {
            std::lock_guard lock(m_mutex);
            m_preview = shown;
            if (full) pending.swap(m_pending);
            handler = m_frameHandler;
        }
        ++m_framesShown;
        for (auto& callback : pending) callback(CameraFrame{full, std::nullopt});
        if (handler) handler();
    }
}

}  // namespace platform
