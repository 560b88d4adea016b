#include "platform/media/V4L2Camera.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/graphics/Resampler.h"

namespace platform {

namespace {

bool isFourByThree(PixelSize s) {
    return static_cast<long long>(s.width) * 3 == static_cast<long long>(s.height) * 4;
}

long long area(PixelSize s) { return static_cast<long long>(s.width) * s.height; }

int xioctl(int fd, unsigned long request, void* argument) {
    int r;
    do {
        r = v4l2_ioctl(fd, request, argument);
    } while (r < 0 && errno == EINTR);
    return r;
}

std::string reason() { return std::strerror(errno); }

std::vector<PixelSize> offeredSizes(int fd, std::uint32_t pixelFormat) {
    std::vector<PixelSize> sizes;
    v4l2_frmsizeenum e{};
    e.pixel_format = pixelFormat;
    for (e.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &e) == 0 && e.index < 256; ++e.index) {
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.push_back(
                {static_cast<int>(e.discrete.width), static_cast<int>(e.discrete.height)});
        } else {
            const auto& s = e.stepwise;
            auto more =
                sizesInRange({static_cast<int>(s.min_width), static_cast<int>(s.min_height)},
                             {static_cast<int>(s.max_width), static_cast<int>(s.max_height)},
                             {static_cast<int>(s.step_width), static_cast<int>(s.step_height)});
            sizes.insert(sizes.end(), more.begin(), more.end());
            break;
        }
    }
    return sizes;
}

}  // namespace

std::optional<PixelSize> chooseCaptureSize(const std::vector<PixelSize>& offered, PixelSize limit) {
    std::optional<PixelSize> best43, bestAny, smallest;
    for (const PixelSize& s : offered) {
        if (s.width <= 0 || s.height <= 0) continue;
        if (!smallest || area(s) < area(*smallest)) smallest = s;
        if (s.width > limit.width || s.height > limit.height) continue;
        if (!bestAny || area(s) > area(*bestAny)) bestAny = s;
        if (isFourByThree(s) && (!best43 || area(s) > area(*best43))) best43 = s;
    }
    if (best43) return best43;
    if (bestAny) return bestAny;
    return smallest;
}

std::vector<PixelSize> sizesInRange(PixelSize min, PixelSize max, PixelSize step) {
    static constexpr PixelSize kCommon[] = {{2048, 1536}, {1600, 1200}, {1280, 960}, {1024, 768},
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
    if (max.width > 0 && max.height > 0) sizes.push_back(max);
    return sizes;
}

void convertBGR24ToBGRX(const std::uint8_t* source, std::size_t sourceBytesPerRow,
                        std::uint8_t* destination, std::size_t destinationBytesPerRow, int width,
                        int height) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = source + sourceBytesPerRow * y;
        std::uint8_t* d = destination + destinationBytesPerRow * y;
        for (int x = 0; x < width; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0xFF;
        }
    }
}

ErrorOr<std::shared_ptr<V4L2Camera>> V4L2Camera::open(const std::string& device) {
    const std::string prefix = "v4l2: " + device + ": ";
    int fd = v4l2_open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Error(prefix + reason());
    auto fail = [&](std::string why) -> ErrorOr<std::shared_ptr<V4L2Camera>> {
        v4l2_close(fd);
        return Error(prefix + why);
    };

    v4l2_capability caps{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &caps) != 0)
        return fail("not a V4L2 device (" + reason() + ")");
    const std::uint32_t c =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(c & V4L2_CAP_VIDEO_CAPTURE)) return fail("not a video capture device");
    if (!(c & V4L2_CAP_STREAMING)) return fail("the device cannot stream frames");

    std::optional<PixelSize> size = chooseCaptureSize(offeredSizes(fd, V4L2_PIX_FMT_BGR24));
    if (!size) size = PixelSize{2048, 1536};  // let the driver pick the nearest it has

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(size->width);
    format.fmt.pix.height = static_cast<std::uint32_t>(size->height);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd, VIDIOC_S_FMT, &format) != 0)
        return fail("cannot set the format (" + reason() + ")");
    if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24)
        return fail("the device gives no RGB frames");
    const PixelSize got{static_cast<int>(format.fmt.pix.width),
                        static_cast<int>(format.fmt.pix.height)};
    if (got.width <= 0 || got.height <= 0 || area(got) > kMaxImagePixels)
        return fail("the device answers an unusable frame size");
    std::size_t bytesPerRow = format.fmt.pix.bytesperline;
    if (bytesPerRow < static_cast<std::size_t>(got.width) * 3)
        bytesPerRow = static_cast<std::size_t>(got.width) * 3;

    auto camera = std::shared_ptr<V4L2Camera>(new V4L2Camera(device, fd, got, bytesPerRow));

    v4l2_requestbuffers request{};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_REQBUFS, &request) != 0 || request.count < 1)
        return Error(prefix + "cannot get frame buffers (" + reason() + ")");
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0)
            return Error(prefix + "cannot get frame buffers (" + reason() + ")");
        void* start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                buffer.m.offset);
        if (start == MAP_FAILED)
            return Error(prefix + "cannot map frame buffers (" + reason() + ")");
        camera->m_buffers.push_back({start, buffer.length});
    }
    return camera;
}

V4L2Camera::V4L2Camera(std::string device, int fd, PixelSize size, std::size_t bytesPerRow)
    : m_device(std::move(device)), m_fd(fd), m_size(size), m_bytesPerRow(bytesPerRow) {}

V4L2Camera::~V4L2Camera() {
    stop();
    for (const Buffer& b : m_buffers) v4l2_munmap(b.start, b.length);
    if (m_fd >= 0) v4l2_close(m_fd);
}

ErrorOr<void> V4L2Camera::start() {
    if (m_running) return {};
    for (std::uint32_t i = 0; i < m_buffers.size(); ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(m_fd, VIDIOC_QBUF, &buffer) != 0)
            return Error("v4l2: " + m_device + ": cannot queue a frame buffer (" + reason() + ")");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_STREAMON, &type) != 0)
        return Error("v4l2: " + m_device + ": cannot start streaming (" + reason() + ")");
    {
        std::lock_guard lock(m_mutex);
        m_failure.clear();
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
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(m_fd, VIDIOC_STREAMOFF, &type);  // also takes every buffer back from the driver
    m_running = false;
    failPending("the camera was stopped");
}

CGImageRef V4L2Camera::previewFrame() {
    std::lock_guard lock(m_mutex);
    return m_preview;
}

void V4L2Camera::capture(CaptureCallback callback) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_failure.empty()) {
            const std::string failure = m_failure;
            m_pending.clear();
            // Still from a worker, as the interface promises.
            std::thread([callback = std::move(callback), failure] {
                callback(Error(failure));
            }).detach();
            return;
        }
        m_pending.push_back(std::move(callback));
    }
    if (!m_running) {
        auto started = start();
        if (started.isError()) failPending(started.error().message());
    }
}

void V4L2Camera::failPending(const std::string& why) {
    std::vector<CaptureCallback> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    for (auto& callback : pending) callback(Error(why));
}

void V4L2Camera::run() {
    while (!m_stopRequested) {
        fd_set fds;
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
            const std::string why = "v4l2: " + m_device + ": " + reason();
            {
                std::lock_guard lock(m_mutex);
                m_failure = why;
            }
            failPending(why);
            return;
        }
        CGImageRef frame;
        if (buffer.index < m_buffers.size() &&
            buffer.bytesused >= m_bytesPerRow * static_cast<std::size_t>(m_size.height - 1) +
                                    static_cast<std::size_t>(m_size.width) * 3) {
            auto target = CGImage::allocate(m_size.width, m_size.height, CGPixelFormat::BGRX);
            if (target.image) {
                convertBGR24ToBGRX(static_cast<const std::uint8_t*>(m_buffers[buffer.index].start),
                                   m_bytesPerRow, target.pixels, target.image->bytesPerRow(),
                                   m_size.width, m_size.height);
                frame = target.image;
            }
        }
        xioctl(m_fd, VIDIOC_QBUF, &buffer);
        if (!frame) continue;  // a short or broken frame: wait for the next

        std::vector<CaptureCallback> pending;
        {
            std::lock_guard lock(m_mutex);
            pending.swap(m_pending);
        }
        for (auto& callback : pending) callback(CameraFrame{frame, std::nullopt});

        const int previewWidth = std::min(640, m_size.width);
        const int previewHeight = std::max(1, previewWidth * m_size.height / m_size.width);
        CGImageRef preview =
            previewWidth == m_size.width
                ? frame
                : resampleImage(frame, previewWidth, previewHeight, ResampleFilter::Bilinear, 1);
        std::lock_guard lock(m_mutex);
        m_preview = std::move(preview);
    }
}

}  // namespace platform
