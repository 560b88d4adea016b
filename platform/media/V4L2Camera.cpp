#include "platform/media/V4L2Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace platform {

namespace {

constexpr double kSilenceSeconds = 3.0;
constexpr double kFirstFrameSeconds = 6.0;

int xioctl(int fd, unsigned long request, void* argument) {
    int r;
    do {
        r = ::ioctl(fd, request, argument);
    } while (r < 0 && errno == EINTR);
    return r;
}

std::string reason() { return std::strerror(errno); }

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

// What a device is, asked without streaming.
struct Capabilities {
    std::string card;
    bool capturesVideo = false;
    bool streams = false;
};

ErrorOr<Capabilities> capabilities(int fd) {
    v4l2_capability caps{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &caps) != 0)
        return Error::fromErrno(errno, {}, "not a V4L2 device");
    const std::uint32_t c =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    Capabilities got;
    got.card = std::string(reinterpret_cast<const char*>(caps.card),
                           strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
    got.capturesVideo = (c & V4L2_CAP_VIDEO_CAPTURE) != 0;
    got.streams = (c & V4L2_CAP_STREAMING) != 0;
    return got;
}

struct Probe {
    std::string card;
    std::vector<Format> formats;
    std::optional<Format> best;
};

ErrorOr<Probe> probe(int fd, const Capabilities& caps) {
    if (!caps.capturesVideo) return Error(ErrorCode::Unsupported, "not a video capture device");
    if (!caps.streams) return Error(ErrorCode::Unsupported, "the device cannot stream frames");
    Probe p;
    p.card = caps.card;
    std::string others;
    p.formats = offeredFormats(fd, others);
    std::vector<CameraOffer> offers;
    for (const Format& f : p.formats) offers.push_back(f.offer);
    auto chosen = chooseCameraOffer(offers);
    if (!chosen)
        return Error(ErrorCode::Unsupported,
                     "offers no picture format Snapora can convert" +
                         (others.empty() ? std::string() : " (it offers " + others + ")"));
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
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return sorted;
}

}  // namespace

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
    if (max.width > 0 && max.height > 0 &&
        static_cast<std::int64_t>(max.width) * max.height <= 4096LL * 3072)
        sizes.push_back(max);
    return sizes;
}

V4L2DeviceNames v4l2DeviceNames(const std::string& device, const std::string& sysfs) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path node = fs::canonical(device, ec);
    if (ec) node = device;
    const fs::path interface =
        fs::canonical(fs::path(sysfs) / "class/video4linux" / node.filename() / "device", ec);
    if (ec) return {};
    auto read = [](const fs::path& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        return line;
    };
    // The interface's parent is the USB device; one that is not USB has no such strings.
    const fs::path usb = interface.parent_path();
    return {read(usb / "manufacturer"), read(usb / "product")};
}

std::vector<V4L2DeviceInfo> listV4L2Devices() {
    std::vector<V4L2DeviceInfo> devices;
    for (const std::string& path : candidateDevices()) {
        V4L2DeviceInfo info;
        info.device = path;
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            info.problem = reason();
            devices.push_back(std::move(info));
            continue;
        }
        auto caps = capabilities(fd);
        // Metadata nodes beside a webcam's capture node are not cameras: left out.
        if (!caps.isError() && !caps.value().capturesVideo) {
            ::close(fd);
            continue;
        }
        auto p = caps.isError() ? ErrorOr<Probe>(caps.error()) : probe(fd, caps.value());
        ::close(fd);
        if (p.isError()) {
            info.problem = p.error().message();
        } else {
            info.card = p.value().card;
            info.best = p.value().best->offer;
        }
        devices.push_back(std::move(info));
    }
    return devices;
}

// The open device and its buffers, mapped once. Frames lent to sinks hold it: the memory of a
// buffer stays mapped until the last frame over it is gone, even after the camera closed.
struct V4L2Camera::Device {
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
        bool lent = false;  // with the sinks, not with the driver
    };

    int fd = -1;
    int wake = -1;  // an eventfd: a buffer came back
    std::vector<Buffer> buffers;

    std::mutex mutex;  // guards what follows and the buffers' lent flags
    std::vector<std::uint32_t> givenBack;
    bool streaming = false;

    ~Device() {
        for (const Buffer& b : buffers) ::munmap(b.start, b.length);
        if (fd >= 0) ::close(fd);
        if (wake >= 0) ::close(wake);
    }

    // From the sink that let go of the frame, any thread: the capture thread queues it.
    void giveBack(std::uint32_t index) {
        std::lock_guard lock(mutex);
        buffers[index].lent = false;
        if (!streaming) return;  // queued again when the stream starts
        givenBack.push_back(index);
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    // Capture thread.
    int queue(std::uint32_t index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        return xioctl(fd, VIDIOC_QBUF, &buffer);
    }

    void queueGivenBack() {
        std::uint64_t count = 0;
        (void)!::read(wake, &count, sizeof count);
        std::vector<std::uint32_t> indices;
        {
            std::lock_guard lock(mutex);
            indices.swap(givenBack);
        }
        for (std::uint32_t i : indices) queue(i);
    }
};

ErrorOr<std::shared_ptr<V4L2Camera>> V4L2Camera::open(const std::string& device) {
    const std::string prefix = "v4l2: " + device + ": ";
    auto opened = std::make_shared<Device>();
    opened->fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (opened->fd < 0) return Error(prefix + reason());
    const int fd = opened->fd;
    auto fail = [&](const std::string& why) -> ErrorOr<std::shared_ptr<V4L2Camera>> {
        return Error(prefix + why);
    };
    auto caps = capabilities(fd);
    if (caps.isError()) return fail(caps.error().message());
    auto probed = probe(fd, caps.value());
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
    auto got = pixelFormat(format.fmt.pix.pixelformat);
    if (!got) return fail("the device changed the format to one that cannot be converted");
    CameraOffer offer{
        *got,
        {static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height)},
        chosen.offer.framesPerSecond};
    if (offer.size.width <= 0 || offer.size.height <= 0 ||
        static_cast<std::int64_t>(offer.size.width) * offer.size.height > kMaxCameraPixels)
        return fail("the device answers an unusable frame size");
    if (offer.framesPerSecond > 0) {
        // The fastest rate at this size; a driver that cannot set it keeps its own.
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = 1000;
        parm.parm.capture.timeperframe.denominator =
            static_cast<std::uint32_t>(offer.framesPerSecond * 1000 + 0.5);
        (void)xioctl(fd, VIDIOC_S_PARM, &parm);
    }

    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_REQBUFS, &request) != 0 || request.count < 1)
        return fail("cannot get frame buffers (" + reason() + ")");
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0)
            return fail("cannot get frame buffers (" + reason() + ")");
        void* start =
            ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (start == MAP_FAILED) return fail("cannot map frame buffers (" + reason() + ")");
        opened->buffers.push_back({start, buffer.length, false});
    }
    opened->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (opened->wake < 0) return fail("cannot make an event (" + reason() + ")");
    auto camera = std::shared_ptr<V4L2Camera>(new V4L2Camera(
        device, probed.value().card, std::move(opened), offer, format.fmt.pix.bytesperline));
    camera->m_names = v4l2DeviceNames(device);
    return camera;
}

V4L2Camera::V4L2Camera(std::string device, std::string card, std::shared_ptr<Device> opened,
                       CameraOffer offer, std::size_t bytesPerRow)
    : m_device(std::move(device)),
      m_card(std::move(card)),
      m_opened(std::move(opened)),
      m_offer(offer),
      m_bytesPerRow(bytesPerRow) {}

V4L2Camera::~V4L2Camera() { stop(); }

ErrorOr<void> V4L2Camera::start() {
    if (m_running) return {};
    if (auto f = failure()) return Error(*f);
    {
        std::lock_guard lock(m_opened->mutex);
        m_opened->givenBack.clear();
        for (std::uint32_t i = 0; i < m_opened->buffers.size(); ++i) {
            // A buffer a sink still holds from before is queued when it comes back.
            if (m_opened->buffers[i].lent) continue;
            if (m_opened->queue(i) != 0)
                return Error(prefix() + "cannot queue a frame buffer (" + reason() + ")");
        }
        m_opened->streaming = true;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_opened->fd, VIDIOC_STREAMON, &type) != 0) {
        std::lock_guard lock(m_opened->mutex);
        m_opened->streaming = false;
        return Error(prefix() + "cannot start streaming (" + reason() + ")");
    }
    m_stopRequested = false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return {};
}

void V4L2Camera::stop() {
    if (!m_running) return;
    m_stopRequested = true;
    if (m_thread.joinable()) m_thread.join();
    {
        std::lock_guard lock(m_opened->mutex);
        m_opened->streaming = false;
        m_opened->givenBack.clear();
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(m_opened->fd, VIDIOC_STREAMOFF, &type);  // also takes every buffer back from the driver
    m_running = false;
    failStills(prefix() + "the camera was stopped");
    endStream({});
    std::lock_guard lock(m_mutex);
    m_failure.reset();
}

std::optional<std::string> V4L2Camera::failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void V4L2Camera::fail(const std::string& why) {
    std::string failure;
    {
        std::lock_guard lock(m_mutex);
        if (m_failure) return;
        m_failure = prefix() + why;
        failure = *m_failure;
    }
    endStream(failure);
}

VideoFrameRef V4L2Camera::lend(const v4l2_buffer& buffer,
                               std::optional<std::uint32_t>& firstSequence) {
    Device& device = *m_opened;
    const std::uint32_t index = buffer.index;
    auto frame = std::make_shared<VideoFrame>();
    frame->format = m_offer.format;
    frame->width = m_offer.size.width;
    frame->height = m_offer.size.height;
    // The driver's own count, so a gap says what it dropped.
    if (!firstSequence) firstSequence = buffer.sequence;
    frame->sequence = buffer.sequence - *firstSequence;
    const bool monotonic =
        (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    frame->timestamp =
        captureTimeFrom(monotonic ? static_cast<double>(buffer.timestamp.tv_sec) +
                                        static_cast<double>(buffer.timestamp.tv_usec) * 1e-6
                                  : 0);
    frame->setOneBlock(static_cast<const std::uint8_t*>(device.buffers[index].start),
                       std::min<std::size_t>(buffer.bytesused, device.buffers[index].length),
                       m_offer.format == CameraPixelFormat::MJPEG ? 0 : m_bytesPerRow);
    {
        std::lock_guard lock(device.mutex);
        device.buffers[index].lent = true;
    }
    frame->storage = std::shared_ptr<const void>(
        device.buffers[index].start,
        [opened = m_opened, index](const void*) { opened->giveBack(index); });
    return frame;
}

std::optional<std::string> V4L2Camera::nextBuffer(v4l2_buffer& buffer, bool& got) {
    Device& device = *m_opened;
    got = false;
    pollfd fds[2] = {{device.fd, POLLIN, 0}, {device.wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 200);
    if (ready < 0) {
        if (errno == EINTR) return std::nullopt;
        return "cannot wait for a frame (" + reason() + ")";
    }
    if (fds[1].revents & POLLIN) device.queueGivenBack();
    if (!(fds[0].revents & (POLLIN | POLLERR))) return std::nullopt;
    buffer = {};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (xioctl(device.fd, VIDIOC_DQBUF, &buffer) != 0) {
        if (errno == EAGAIN) return std::nullopt;
        return errno == ENODEV ? "the camera went away" : "cannot read a frame (" + reason() + ")";
    }
    if (buffer.index >= device.buffers.size() || (buffer.flags & V4L2_BUF_FLAG_ERROR) ||
        buffer.bytesused == 0) {
        // Said only if it goes on: a camera may drop a frame now and then.
        frameUnreadable("a frame the device marked broken");
        if (buffer.index < device.buffers.size()) device.queue(buffer.index);
        return std::nullopt;
    }
    got = true;
    return std::nullopt;
}

void V4L2Camera::run() {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto lastFrame = started;
    bool sawFrame = false;
    std::optional<std::uint32_t> firstSequence;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    while (!m_stopRequested) {
        if (sawFrame ? since(lastFrame) > kSilenceSeconds : since(started) > kFirstFrameSeconds)
            return fail(sawFrame ? "stopped sending frames" : "sends no frames");
        if (unreadableInARow() >= kUnreadableInARow)
            return fail("sends only broken frames (" + lastUnreadable() + ")");
        v4l2_buffer buffer{};
        bool got = false;
        if (auto failed = nextBuffer(buffer, got)) return fail(*failed);
        if (!got) continue;
        auto frame = lend(buffer, firstSequence);
        sawFrame = true;
        lastFrame = Clock::now();
        deliver(frame);
        ++m_framesDelivered;
    }
}

}  // namespace platform
