/*
 * Captures from a V4L2 device and lends its mapped buffers to sinks as frames. open() probes the
 * device, and configure() sets a format and maps the buffers into a shared Device;
 * startStreaming() queues them and starts the thread in run(). That thread takes a buffer in
 * nextBuffer(), wraps it in lend() and delivers it; when the last reference to the frame goes,
 * giveBack() wakes the thread to queue the buffer again. Frames share the Device, so its mappings
 * outlast a stop or a change of format. m_mutex guards offer, controls and failure; Device::mutex
 * guards lending.
 */
#include "platform/media/V4L2Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/core/Localization.h"
#include "platform/media/V4L2Controls.h"

namespace platform {

namespace {

// The longest gap run() allows between frames once one has come.
constexpr double kSilenceSeconds = 3.0;
// The longest wait for the first frame, counted from the start of the capture thread.
constexpr double kFirstFrameSeconds = 6.0;
// How long choosing another size waits, on a kernel that cannot orphan buffers still mapped,
// for the sinks to give back the frames of the old one.
constexpr double kReleaseSeconds = 1.0;
// O_NONBLOCK makes VIDIOC_DQBUF answer EAGAIN instead of waiting, which nextBuffer() relies on.
// O_CLOEXEC keeps the device from staying open in programs this one starts.
constexpr int kOpenFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;

// Null means there is no conversion: probe() then leaves the format out and names it in its error,
// and configure() refuses a driver that switched to it.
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
        // The older code does not say what its fourth byte holds, so it is read as having no
        // alpha.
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

// Formats without colour, depth included. v4l2CameraClass() takes a device that has nothing else
// for an infrared one.
bool isGrey(std::uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_GREY:
        case V4L2_PIX_FMT_Y4:
        case V4L2_PIX_FMT_Y6:
        case V4L2_PIX_FMT_Y10:
        case V4L2_PIX_FMT_Y12:
        case V4L2_PIX_FMT_Y14:
        case V4L2_PIX_FMT_Y16:
        case V4L2_PIX_FMT_Y16_BE:
        case V4L2_PIX_FMT_Y10BPACK:
        case V4L2_PIX_FMT_Y10P:
        case V4L2_PIX_FMT_Y8I:
        case V4L2_PIX_FMT_Y12I:
        case V4L2_PIX_FMT_Z16:
            return true;
        default:
            return false;
    }
}

// V4L2 states seconds per frame, so the rate is the inverse: 1/30 gives 30 and 1001/30000 about
// 29.97. A zero numerator gives 0, read as unknown, instead of a division by zero.
double rateOf(const v4l2_fract& interval) {
    return interval.numerator > 0 ? static_cast<double>(interval.denominator) / interval.numerator
                                  : 0;
}

// Every rate the device sends `fourcc` at `size`, fastest first; 0 alone when it does not say.
std::vector<double> frameRates(V4L2Io& io, int fd, std::uint32_t fourcc, PixelSize size) {
    v4l2_frmivalenum e{};
    e.pixel_format = fourcc;
    e.width = static_cast<std::uint32_t>(size.width);
    e.height = static_cast<std::uint32_t>(size.height);
    std::vector<double> rates;
    // The driver ends the list by failing the call; the bound stops one that does not.
    for (e.index = 0; e.index < 64 && v4l2Ioctl(io, fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) == 0;
         ++e.index) {
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (const double r = rateOf(e.discrete); r > 0) rates.push_back(r);
            continue;
        }
        // A range: the fastest rate is the shortest interval.
        auto more = ratesInRange(rateOf(e.stepwise.max), rateOf(e.stepwise.min));
        rates.insert(rates.end(), more.begin(), more.end());
        // A range is described by a single entry, so there is nothing more to ask.
        break;
    }
    // std::unique removes equal neighbours only, so the sort has to come first.
    std::ranges::sort(rates, std::greater<>());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    // probe() makes one format per rate; an empty list would drop this size altogether.
    if (rates.empty()) rates.push_back(0);
    return rates;
}

std::vector<PixelSize> frameSizes(V4L2Io& io, int fd, std::uint32_t fourcc) {
    std::vector<PixelSize> sizes;
    v4l2_frmsizeenum e{};
    e.pixel_format = fourcc;
    for (e.index = 0; e.index < 256 && v4l2Ioctl(io, fd, VIDIOC_ENUM_FRAMESIZES, &e) == 0;
         ++e.index) {
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.push_back(
                {static_cast<int>(e.discrete.width), static_cast<int>(e.discrete.height)});
            continue;
        }
        // Stepwise and continuous ranges are both described here; a continuous one has steps of 1,
        // which sizesInRange() takes as every size.
        const auto& s = e.stepwise;
        auto more = sizesInRange({static_cast<int>(s.min_width), static_cast<int>(s.min_height)},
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
        f.fmt.pix.pixelformat = fourcc;
        // VIDIOC_TRY_FMT leaves the device's setting alone. A driver may answer with another pixel
        // format, and its size then says nothing about this one.
        if (v4l2Ioctl(io, fd, VIDIOC_TRY_FMT, &f) == 0 && f.fmt.pix.pixelformat == fourcc)
            sizes.push_back(
                {static_cast<int>(f.fmt.pix.width), static_cast<int>(f.fmt.pix.height)});
    }
    return sizes;
}

// What a device is, asked without streaming.
struct Capabilities {
    std::string driver;
    std::string card;
    std::string bus;
    std::uint32_t deviceCaps = 0;
    bool capturesVideo = false;
    bool streams = false;
};

// These fields have a fixed length, and strnlen keeps the read inside the array even if the
// terminator is absent.
template <std::size_t N>
std::string text(const __u8 (&field)[N]) {
    return std::string(reinterpret_cast<const char*>(field),
                       strnlen(reinterpret_cast<const char*>(field), N));
}

ErrorOr<Capabilities> capabilities(V4L2Io& io, int fd) {
    v4l2_capability caps{};
    if (v4l2Ioctl(io, fd, VIDIOC_QUERYCAP, &caps) != 0)
        return Error(ErrorCode::Unsupported, _("not a V4L2 device"));
    // The general flags cover the whole physical device, the device_caps those of this node. A
    // webcam's metadata node would otherwise pass for a capture node.
    const std::uint32_t c =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    Capabilities got;
    got.driver = text(caps.driver);
    got.card = text(caps.card);
    got.bus = text(caps.bus_info);
    got.deviceCaps = c;
    got.capturesVideo = (c & V4L2_CAP_VIDEO_CAPTURE) != 0;
    got.streams = (c & V4L2_CAP_STREAMING) != 0;
    return got;
}

struct Probe {
    std::vector<V4L2Camera::Format> formats;  // every convertible way, each rate apart
    std::optional<V4L2Camera::Format> best;
};

// Lists the formats that can be converted, one entry for each size and rate (2 sizes with 3 rates
// each make 6), and picks the best. Fails if the node cannot capture or stream, or if nothing it
// sends can be read.
ErrorOr<Probe> probe(V4L2Io& io, int fd, const Capabilities& caps) {
    if (!caps.capturesVideo) return Error(ErrorCode::Unsupported, _("not a video capture device"));
    if (!caps.streams) return Error(ErrorCode::Unsupported, _("the device cannot stream frames"));
    Probe p;
    std::string others;
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (d.index = 0; d.index < 64 && v4l2Ioctl(io, fd, VIDIOC_ENUM_FMT, &d) == 0; ++d.index) {
        auto format = pixelFormat(d.pixelformat);
        if (!format) {
            if (!others.empty()) others += ", ";
            others += text(d.description);
            continue;
        }
        for (PixelSize size : frameSizes(io, fd, d.pixelformat))
            for (double rate : frameRates(io, fd, d.pixelformat, size))
                p.formats.push_back({d.pixelformat, {*format, size, rate}});
    }
    std::vector<CameraOffer> offers;
    for (const auto& f : p.formats) offers.push_back(f.offer);
    auto chosen = chooseCameraOffer(offers);
    if (!chosen)
        return Error(ErrorCode::Unsupported,
                     others.empty()
                         ? std::string(_("offers no picture format Snapora can read"))
                         : formatText(_("offers no picture format Snapora can read (it offers %s)"),
                                      others.c_str()));
    // Matched back to its Format because the offer lacks the fourcc. Callers dereference best
    // without a check, so chooseCameraOffer() has to return one of the offers it was given.
    for (const auto& f : p.formats)
        if (f.offer == *chosen) {
            p.best = f;
            break;
        }
    return p;
}

// Finds a whole word in any case; the word itself must be given in lower case. "ir" is found in
// "HD IR Camera" but not in "AirCam", where a letter stands before it.
bool containsWord(std::string haystack, std::string_view word) {
    std::ranges::transform(haystack, haystack.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::size_t at = haystack.find(word); at != std::string::npos;
         at = haystack.find(word, at + 1)) {
        const bool startsWord =
            at == 0 || !std::isalnum(static_cast<unsigned char>(haystack[at - 1]));
        const std::size_t end = at + word.size();
        const bool endsWord =
            end == haystack.size() || !std::isalnum(static_cast<unsigned char>(haystack[end]));
        if (startsWord && endsWord) return true;
    }
    return false;
}

// Every format the device has, convertible or not.
std::vector<std::uint32_t> formatCodes(V4L2Io& io, int fd) {
    std::vector<std::uint32_t> codes;
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (d.index = 0; d.index < 64 && v4l2Ioctl(io, fd, VIDIOC_ENUM_FMT, &d) == 0; ++d.index)
        codes.push_back(d.pixelformat);
    return codes;
}

// The devices this process has open: busy, but with Snapora itself. Never destroyed: a camera
// kept by a static may close its device after other statics are gone.
std::mutex& openedMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// A multiset, because one path can be open twice: after restartAt() a sink's frame may still hold
// the old Device while the new one is in use.
std::multiset<std::string>& openedDevices() {
    static auto* devices = new std::multiset<std::string>;
    return *devices;
}

bool openedHere(const std::string& device) {
    std::lock_guard lock(openedMutex());
    return openedDevices().contains(device);
}

// Where a device is busy with another program, asking for no buffers says so.
bool inUseByAnother(V4L2Io& io, int fd) {
    v4l2_requestbuffers none{};
    none.count = 0;
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    // Only EBUSY counts as in use; a driver that refuses the request for another reason is not
    // called busy.
    return v4l2Ioctl(io, fd, VIDIOC_REQBUFS, &none) != 0 && errno == EBUSY;
}

}  // namespace

std::vector<PixelSize> sizesInRange(PixelSize min, PixelSize max, PixelSize step) {
    static constexpr PixelSize kCommon[] = {{3840, 2160}, {2592, 1944}, {2048, 1536}, {1920, 1080},
                                            {1600, 1200}, {1280, 960},  {1280, 720},  {1024, 768},
                                            {800, 600},   {640, 480},   {320, 240}};
    // Steps count from the minimum, not from zero: with lo 32 and stride 16, 720 fits (688 is 43 *
    // 16) while 1080 does not (1048 leaves 8). A stride of 0 or 1 takes every value in range.
    auto onGrid = [](int value, int lo, int hi, int stride) {
        if (value < lo || value > hi) return false;
        return stride <= 1 || (value - lo) % stride == 0;
    };
    std::vector<PixelSize> sizes;
    for (const PixelSize& s : kCommon)
        if (onGrid(s.width, min.width, max.width, step.width) &&
            onGrid(s.height, min.height, max.height, step.height))
            sizes.push_back(s);
    // The device's own largest size is added when it is not a common one, up to the area of 4096 x
    // 3072. The 64-bit product keeps a huge maximum from overflowing.
    if (max.width > 0 && max.height > 0 &&
        static_cast<std::int64_t>(max.width) * max.height <= 4096LL * 3072 &&
        std::ranges::find(sizes, max) == sizes.end())
        sizes.push_back(max);
    return sizes;
}

// Gives the fastest rate and the common ones below it: 5 to 30 yields 30, 25, 24, 20, 15, 10, 5.
// The margin of 0.01 keeps 30 from being listed again beside a fastest rate of 30.00003. An
// unknown fastest rate gives an empty list.
std::vector<double> ratesInRange(double slowest, double fastest) {
    static constexpr double kCommon[] = {60, 50, 30, 25, 24, 20, 15, 10, 5};
    std::vector<double> rates;
    if (fastest <= 0) return rates;
    rates.push_back(fastest);
    for (double r : kCommon)
        if (r < fastest - 0.01 && r >= slowest - 0.01) rates.push_back(r);
    return rates;
}

V4L2DeviceNames v4l2DeviceNames(const std::string& device, const std::string& sysfs) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves links, so a device given by another name is looked up in sysfs under its real node
    // name. If that fails the given path is used.
    fs::path node = fs::canonical(device, ec);
    if (ec) node = device;
    const fs::path interface =
        fs::canonical(fs::path(sysfs) / "class/video4linux" / node.filename() / "device", ec);
    // A node without a device behind it in sysfs gets empty names.
    if (ec) return {};
    // A file that cannot be read gives an empty string, so callers see a missing name and not an
    // error.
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

CameraClass v4l2CameraClass(const std::string& driver, const std::string& card,
                            std::uint32_t deviceCaps, const std::vector<std::uint32_t>& fourccs) {
    // The word is looked for in the driver's name, whereas akvcam has to be the whole name.
    const bool loopbackDriver = containsWord(driver, "loopback") || driver == "akvcam";
    // A loopback device made without exclusive_caps takes frames in and gives them out.
    const bool outputsToo = (deviceCaps & (V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_M2M)) != 0;
    // Tested before the grey formats, so a loopback device that carries a grey picture still
    // counts as virtual.
    if (loopbackDriver || outputsToo || containsWord(card, "virtual") ||
        containsWord(card, "loopback") || containsWord(card, "dummy video device"))
        return CameraClass::Virtual;
    // all_of is true for an empty list, so a device that names no formats has to be ruled out
    // first.
    const bool allGrey = !fourccs.empty() && std::ranges::all_of(fourccs, isGrey);
    if (allGrey || containsWord(card, "ir") || containsWord(card, "infrared"))
        return CameraClass::Infrared;
    return CameraClass::Real;
}

// Names a camera by where it is plugged in and its card, since the number of a /dev/video node can
// change. A webcam's colour and infrared nodes may share both, hence the suffix. Without bus
// information the result is empty, and identity() falls back to source().
std::string v4l2Identity(const std::string& busInfo, const std::string& card,
                         CameraClass cameraClass) {
    if (busInfo.empty()) return {};
    std::string identity = "v4l2-bus:" + busInfo + " " + card;
    if (cameraClass == CameraClass::Infrared) identity += " (infrared)";
    return identity;
}

std::vector<V4L2DeviceInfo> listV4L2Devices() {
    const auto io = V4L2Io::current();
    std::vector<V4L2DeviceInfo> devices;
    for (const std::string& path : io->devices()) {
        V4L2DeviceInfo info;
        info.device = path;
        const int fd = io->open(path, kOpenFlags);
        if (fd < 0) {
            // The node went away between listing and opening. Other failures, such as a denied
            // permission, stay in the list with their reason.
            if (errno == ENOENT) continue;
            info.problem = describeCameraProblem(errno);
            devices.push_back(std::move(info));
            continue;
        }
        auto caps = capabilities(*io, fd);
        // Metadata nodes beside a webcam's capture node are not cameras: left out.
        if (!caps.isError() && !caps.value().capturesVideo) {
            io->close(fd);
            continue;
        }
        // A failed query takes the place of the probe's result, so both kinds of error are handled
        // in one spot below.
        auto p = caps.isError() ? ErrorOr<Probe>(caps.error()) : probe(*io, fd, caps.value());
        // Asked while the descriptor is still open, and not for a device this process holds, which
        // would look just as busy.
        const bool busy = !p.isError() && !openedHere(path) && inUseByAnother(*io, fd);
        if (!caps.isError()) {
            info.card = caps.value().card;
            info.cameraClass = v4l2CameraClass(caps.value().driver, caps.value().card,
                                               caps.value().deviceCaps, formatCodes(*io, fd));
        }
        io->close(fd);
        if (p.isError()) {
            info.problem = describeCameraProblem(p.error());
        } else {
            info.best = p.value().best->offer;
            // A busy device keeps its best offer and carries the problem beside it.
            if (busy) info.problem = describeCameraProblem(EBUSY);
        }
        devices.push_back(std::move(info));
    }
    return devices;
}

// The open device and its buffers, mapped once. Frames lent to sinks hold it: the memory of a
// buffer stays mapped until the last frame over it is gone, even after the camera closed or
// moved on to another format.
struct V4L2Camera::Device {
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
        bool lent = false;  // with the sinks, not with the driver
    };

    std::shared_ptr<V4L2Io> io;
    std::string path;
    int fd = -1;
    int wake = -1;  // an eventfd: a buffer came back
    std::vector<Buffer> buffers;

    // Owns the descriptor from here on; the destructor closes it.
    Device(std::shared_ptr<V4L2Io> with, std::string device, int opened)
        : io(std::move(with)), path(std::move(device)), fd(opened) {
        std::lock_guard lock(openedMutex());
        openedDevices().insert(path);
    }
    // A copy would unmap the buffers and close the descriptors a second time.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::mutex mutex;  // guards what follows and the buffers' lent flags
    std::vector<std::uint32_t> givenBack;
    bool streaming = false;

    // Runs on whichever thread drops the last reference, possibly a sink's. It also cleans up
    // after a configure() that failed halfway: the list then holds just the buffers mapped so far,
    // and wake may still be -1.
    ~Device() {
        for (const Buffer& b : buffers) io->munmap(b.start, b.length);
        if (fd >= 0) io->close(fd);
        if (wake >= 0) ::close(wake);
        std::lock_guard lock(openedMutex());
        // Erasing by iterator takes out one entry; erasing by path would also remove that of
        // another Device on the same node.
        if (auto it = openedDevices().find(path); it != openedDevices().end())
            openedDevices().erase(it);
    }

    // From the sink that let go of the frame, any thread: the capture thread queues it.
    void giveBack(std::uint32_t index) {
        std::lock_guard lock(mutex);
        // Cleared before the streaming test, so that startStreaming() finds the buffer free to
        // queue.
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
        return v4l2Ioctl(*io, fd, VIDIOC_QBUF, &buffer);
    }

    void queueGivenBack() {
        // The event is reset before the list is taken. An index added after the read signals
        // again, at worst for a list already emptied; in the other order its signal could be
        // swallowed while the index still waits.
        std::uint64_t count = 0;
        (void)!::read(wake, &count, sizeof count);
        std::vector<std::uint32_t> indices;
        {
            std::lock_guard lock(mutex);
            indices.swap(givenBack);
        }
        // Queued outside the lock, so sinks letting go of frames do not wait for the driver.
        for (std::uint32_t i : indices) queue(i);
    }
};

ErrorOr<std::shared_ptr<V4L2Camera>> V4L2Camera::open(const std::string& device) {
    const std::string subject = "v4l2: " + device;
    auto io = V4L2Io::current();
    const int fd = io->open(device, kOpenFlags);
    if (fd < 0) return Error::fromErrno(errno, subject);
    // Closed by the camera's device once configured, here before that.
    struct Closer {
        V4L2Io& io;
        int fd;
        bool kept = false;
        ~Closer() {
            if (!kept) io.close(fd);
        }
    } closer{*io, fd};
    auto caps = capabilities(*io, fd);
    if (caps.isError()) return caps.releaseError().about(subject);
    auto probed = probe(*io, fd, caps.value());
    if (probed.isError()) return probed.releaseError().about(subject);
    auto camera = std::shared_ptr<V4L2Camera>(
        new V4L2Camera(io, device, caps.value().card, std::move(probed.value().formats)));
    camera->m_bus = caps.value().bus;
    // Makes readControls() disregard the read-only flags.
    camera->m_throughPipeWire = caps.value().driver == "PipeWire";
    camera->m_class = v4l2CameraClass(caps.value().driver, caps.value().card,
                                      caps.value().deviceCaps, formatCodes(*io, fd));
    // Set before configure(), which gives the descriptor to a Device at once. That Device closes
    // it on failure, and a second close here could hit a descriptor reused by someone else.
    closer.kept = true;
    TRY(camera->configure(fd, *probed.value().best));
    camera->m_names = v4l2DeviceNames(device);
    camera->readControls();
    return camera;
}

V4L2Camera::V4L2Camera(std::shared_ptr<V4L2Io> io, std::string device, std::string card,
                       std::vector<Format> formats)
    : m_io(std::move(io)),
      m_device(std::move(device)),
      m_card(std::move(card)),
      m_formats(std::move(formats)) {
    // The offers leave out the fourcc; restartAt() finds it again by looking an offer up in
    // m_formats.
    std::vector<CameraOffer> offers;
    for (const Format& f : m_formats) offers.push_back(f.offer);
    m_offers = cameraOfferList(std::move(offers));
}

// stop() joins the capture thread, which works on this object; destroying a thread not yet joined
// would end the program.
V4L2Camera::~V4L2Camera() { stop(); }

ErrorOr<void> V4L2Camera::configure(int fd, const Format& wanted) {
    // Takes over fd first, so each early return below closes it. m_opened, the row length and the
    // offer are assigned at the very end: a failure leaves them as they were.
    auto opened = std::make_shared<Device>(m_io, m_device, fd);
    // Reads errno, so it has to follow the failed call directly.
    auto fail = [&](const std::string& doing) -> ErrorOr<void> {
        return Error::fromErrno(errno, subject(), doing);
    };
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(wanted.offer.size.width);
    format.fmt.pix.height = static_cast<std::uint32_t>(wanted.offer.size.height);
    format.fmt.pix.pixelformat = wanted.fourcc;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (v4l2Ioctl(*m_io, fd, VIDIOC_S_FMT, &format) != 0) return fail("cannot set the format");
    // VIDIOC_S_FMT also succeeds when the driver adjusts the request, so format, size and row
    // length are taken from its answer.
    auto got = pixelFormat(format.fmt.pix.pixelformat);
    if (!got)
        return Error(ErrorCode::Unsupported,
                     _("the device changed the format to one that cannot be converted"), subject());
    CameraOffer offer{
        *got,
        {static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height)},
        wanted.offer.framesPerSecond};
    if (offer.size.width <= 0 || offer.size.height <= 0 ||
        static_cast<std::int64_t>(offer.size.width) * offer.size.height > kMaxCameraPixels)
        return Error(ErrorCode::Unsupported, _("the device answers an unusable frame size"),
                     subject());
    // A rate of 0 means the device named none, so there is nothing to set. Otherwise the interval
    // is written in thousandths: 29.97 becomes 1000/29970.
    if (offer.framesPerSecond > 0) {
        // The rate chosen at this size; a driver that cannot set it keeps its own.
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = 1000;
        parm.parm.capture.timeperframe.denominator =
            static_cast<std::uint32_t>(std::lround(offer.framesPerSecond * 1000));
        if (v4l2Ioctl(*m_io, fd, VIDIOC_S_PARM, &parm) == 0) {
            // A near answer keeps the exact value wanted, because restartAt() finds the current
            // format again by equality. Wanted 30 and answered 29.97 stays 30; answered 25 becomes
            // 25.
            if (const double r = rateOf(parm.parm.capture.timeperframe); r > 0)
                offer.framesPerSecond = std::abs(r - wanted.offer.framesPerSecond) < 0.05
                                            ? wanted.offer.framesPerSecond
                                            : r;
        }
    }

    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (v4l2Ioctl(*m_io, fd, VIDIOC_REQBUFS, &request) != 0)
        return fail("cannot get frame buffers");
    // The driver may grant another number than asked for; the loop below goes by its answer.
    if (request.count < 1)
        return Error(ErrorCode::Unsupported, _("the device gives no frame buffers"), subject());
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (v4l2Ioctl(*m_io, fd, VIDIOC_QUERYBUF, &buffer) != 0)
            return fail("cannot get frame buffers");
        void* start = m_io->mmap(buffer.length, fd, buffer.m.offset);
        if (start == MAP_FAILED) return fail("cannot map frame buffers");
        // Added as soon as it is mapped, so that a failure at a later buffer still unmaps this
        // one.
        opened->buffers.push_back({start, buffer.length, false});
    }
    opened->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (opened->wake < 0) return fail("cannot make an event");
    // Nothing can fail from here on, so the camera takes over the new device.
    m_opened = std::move(opened);
    m_bytesPerRow = format.fmt.pix.bytesperline;
    std::lock_guard lock(m_mutex);
    m_offer = offer;
    return {};
}

CameraOffer V4L2Camera::offer() const {
    std::lock_guard lock(m_mutex);
    return m_offer;
}

std::string V4L2Camera::identity() const {
    const std::string id = v4l2Identity(m_bus, m_card, m_class);
    return id.empty() ? source() : id;
}

void V4L2Camera::readControls() {
    // The device is asked outside the lock; readers of the list wait just for the swap.
    auto controls =
        readV4L2Controls(*m_io, m_opened->fd,
                         m_throughPipeWire ? V4L2ReadOnlyFlags::Ignored : V4L2ReadOnlyFlags::Kept);
    std::lock_guard lock(m_mutex);
    m_controls = std::move(controls);
}

std::vector<PictureControl> V4L2Camera::pictureControls() const {
    std::lock_guard lock(m_mutex);
    return m_controls;
}

ErrorOr<void> V4L2Camera::setPictureControl(PictureControlKind kind, std::int64_t value) {
    // control points into this copy, so readControls() replacing m_controls does not invalidate
    // it.
    const auto controls = pictureControls();
    const PictureControl* control = findPictureControl(controls, kind);
    if (!control) return CameraDevice::setPictureControl(kind, value);
    if (control->readOnly)
        return Error(ErrorCode::Unsupported,
                     formatText(_("%s cannot be set"), control->name.c_str()), subject());
    if (control->inactive)
        return Error(ErrorCode::Unsupported,
                     formatText(_("%s is the camera's own while its automatic mode is on"),
                                control->name.c_str()),
                     subject());
    if (!m_opened) return Error(ErrorCode::Failed, _("the device is not open"), subject());
    auto written = writeV4L2Control(*m_io, m_opened->fd, *control, value);
    // What the device holds now, and which manual controls that frees or binds.
    readControls();
    // Reported after reading back, so the list shows what the device holds even when the write
    // failed.
    if (written.isError()) return written.releaseError().about(subject());
    return {};
}

ErrorOr<void> V4L2Camera::restartAt(const CameraOffer& offer) {
    // Comparing rates exactly works because offers come from this same list. If two fourccs share
    // an offer, the first is taken.
    const auto format = std::ranges::find_if(m_formats, [&](const Format& f) {
        return f.offer.size == offer.size && f.offer.framesPerSecond == offer.framesPerSecond &&
               f.offer.format == offer.format;
    });
    if (format == m_formats.end())
        return Error(
            ErrorCode::Invalid,
            formatText(_("the camera does not offer %s"), describeCameraOffer(offer).c_str()),
            subject());
    // A paused camera counts as not running: it is set to the new format here and starts streaming
    // in resume().
    const bool wasRunning = m_running;
    if (wasRunning) stopStreaming();
    // Read now, since a successful configure() overwrites it.
    const CameraOffer before = this->offer();
    // The device takes another format only once the old buffers are let go of: given up
    // here (a buffer a sink still holds stays mapped, orphaned, until the sink lets go), or
    // on a kernel that does not orphan, once the sinks have given back their last frames.
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    const bool released = v4l2Ioctl(*m_io, m_opened->fd, VIDIOC_REQBUFS, &none) == 0;
    // Watches the old Device without holding it. Once the camera's own reference is gone,
    // expired() means that no frame is left over its buffers and its descriptor is closed.
    std::weak_ptr<Device> old = m_opened;
    m_opened.reset();
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(kReleaseSeconds * 1000));
    // Skipped when the buffers were released. Passing the deadline is no error by itself: the
    // reopen is tried anyway and reports what the driver says.
    while (!released && !old.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto reopen = [&](const Format& wanted) -> ErrorOr<void> {
        const int fd = m_io->open(m_device, kOpenFlags);
        if (fd < 0) return Error::fromErrno(errno, subject());
        auto configured = configure(fd, wanted);
        return configured;  // the fd went with a device that could not be set
    };
    auto configured = reopen(*format);
    if (configured.isError()) {
        // Back to what it sent, so the camera goes on as it was.
        const auto previous =
            std::ranges::find_if(m_formats, [&](const Format& f) { return f.offer == before; });
        if (previous != m_formats.end()) (void)reopen(*previous);
    }
    // The device was opened anew, so its controls are read again.
    if (m_opened) readControls();
    if (wasRunning && m_opened)
        if (auto started = startStreaming(); started.isError()) {
            // The stream was running for its sinks, so they are told through fail() besides the
            // caller getting the error.
            fail(started.error().detail());
            return started;
        }
    // Still the first error when the earlier format was restored, so the caller learns that the
    // change did not happen.
    return configured;
}

ErrorOr<void> V4L2Camera::start() {
    // resume() returns nothing, so its outcome is read from failure().
    if (m_paused) {
        resume();
        if (auto f = failure()) return Error(*f);
        return {};
    }
    if (m_running) return {};
    if (auto f = failure()) return Error(*f);
    if (!m_opened) return Error(ErrorCode::Failed, _("the device is not open"), subject());
    return startStreaming();
}

ErrorOr<void> V4L2Camera::startStreaming() {
    {
        // Held over the whole loop: a buffer coming back meanwhile is either seen here as free or,
        // once streaming is set, put in givenBack. Without the lock it could be missed by both, or
        // queued twice.
        std::lock_guard lock(m_opened->mutex);
        m_opened->givenBack.clear();
        for (std::uint32_t i = 0; i < m_opened->buffers.size(); ++i) {
            // A buffer a sink still holds from before is queued when it comes back.
            if (m_opened->buffers[i].lent) continue;
            // Buffers are queued before VIDIOC_STREAMON so that the driver has room for the first
            // frames.
            if (m_opened->queue(i) != 0)
                return Error::fromErrno(errno, subject(), _("cannot queue a frame buffer"));
        }
        m_opened->streaming = true;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (v4l2Ioctl(*m_io, m_opened->fd, VIDIOC_STREAMON, &type) != 0) {
        // Saved at once, as taking the lock may change errno.
        const int error = errno;
        std::lock_guard lock(m_opened->mutex);
        m_opened->streaming = false;
        return Error::fromErrno(error, subject(), _("cannot start streaming"));
    }
    // Reset before the thread exists, because run() tests it first.
    m_stopRequested = false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return {};
}

void V4L2Camera::stopStreaming() {
    if (!m_running) return;
    // run() sees this after its current wait, at most 200 ms, and the frame in hand. The join
    // below means this must not be called on the capture thread.
    m_stopRequested = true;
    if (m_thread.joinable()) m_thread.join();
    {
        std::lock_guard lock(m_opened->mutex);
        // From now on giveBack() just clears the lent flag, and the next start queues the buffer.
        m_opened->streaming = false;
        m_opened->givenBack.clear();
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Also takes every buffer back from the driver.
    v4l2Ioctl(*m_io, m_opened->fd, VIDIOC_STREAMOFF, &type);
    m_running = false;
}

// Stops the stream but leaves the device open and its buffers mapped, so resume() needs no new
// configuration.
void V4L2Camera::pause() {
    if (!m_running || m_paused) return;
    stopStreaming();
    m_paused = true;
}

void V4L2Camera::resume() {
    if (!m_paused) return;
    m_paused = false;
    if (!m_opened) return;
    if (auto started = startStreaming(); started.isError()) fail(started.error().detail());
}

void V4L2Camera::stop() {
    // A stream that failed in run() still has m_running set, so it passes here and its thread is
    // joined.
    if (!m_running && !m_paused) return;
    m_paused = false;
    stopStreaming();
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
        // The first reason is kept; later ones are mostly its consequences.
        if (m_failure) return;
        m_failure = prefix() + why;
        failure = *m_failure;
    }
    // Called without the lock, since whoever is told may ask failure(), which takes it. This can
    // run on the capture thread, so it does not join; stopStreaming() does that later.
    endStream(failure);
}

VideoFrameRef V4L2Camera::lend(const v4l2_buffer& buffer,
                               std::optional<std::uint32_t>& firstSequence) {
    Device& device = *m_opened;
    const std::uint32_t index = buffer.index;
    const CameraOffer sent = offer();
    auto frame = std::make_shared<VideoFrame>();
    frame->format = sent.format;
    frame->width = sent.size.width;
    frame->height = sent.size.height;
    // The driver's own count, so a gap says what it dropped.
    if (!firstSequence) firstSequence = buffer.sequence;
    // Counts from the first frame of this run: driver numbers 7, 8, 10 become 0, 1, 3. The
    // unsigned difference also holds when the driver's counter wraps.
    frame->sequence = buffer.sequence - *firstSequence;
    // A time from another clock cannot be compared with monotonic ones, so 0 is passed in its
    // place.
    const bool monotonic =
        (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    frame->timestamp =
        captureTimeFrom(monotonic ? static_cast<double>(buffer.timestamp.tv_sec) +
                                        static_cast<double>(buffer.timestamp.tv_usec) * 1e-6
                                  : 0);
    // The length is cut to the mapping, whatever the driver claims to have used. MJPEG data has no
    // rows, hence a row length of 0.
    frame->setOneBlock(static_cast<const std::uint8_t*>(device.buffers[index].start),
                       std::min<std::size_t>(buffer.bytesused, device.buffers[index].length),
                       sent.format == CameraPixelFormat::MJPEG ? 0 : m_bytesPerRow);
    {
        std::lock_guard lock(device.mutex);
        device.buffers[index].lent = true;
    }
    // Frees no memory: when the last copy goes, the deleter hands the buffer back. The captured
    // pointer keeps the Device, and so the mapping, alive until then.
    frame->storage = std::shared_ptr<const void>(
        device.buffers[index].start,
        [opened = m_opened, index](const void*) { opened->giveBack(index); });
    return frame;
}

// A returned text is a failure that ends the stream. Null with got false means nothing usable came
// this time and the caller should try again.
std::optional<std::string> V4L2Camera::nextBuffer(v4l2_buffer& buffer, bool& got) {
    Device& device = *m_opened;
    got = false;
    pollfd fds[2] = {{device.fd, POLLIN, 0}, {device.wake, POLLIN, 0}};
    // The timeout lets run() look at the stop request and the silence limits even when no frame
    // comes.
    const int ready = ::poll(fds, 2, 200);
    if (ready < 0) {
        if (errno == EINTR) return std::nullopt;
        return "cannot wait for a frame (" + std::string(std::strerror(errno)) + ")";
    }
    // Done before reading a frame, so a driver short of buffers gets them back first.
    if (fds[1].revents & POLLIN) device.queueGivenBack();
    // An error state goes on to VIDIOC_DQBUF, whose errno tells what happened.
    if (!(fds[0].revents & (POLLIN | POLLERR))) return std::nullopt;
    buffer = {};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (v4l2Ioctl(*m_io, device.fd, VIDIOC_DQBUF, &buffer) != 0) {
        if (errno == EAGAIN) return std::nullopt;
        return errno == ENODEV ? "the camera went away"
                               : "cannot read a frame (" + std::string(std::strerror(errno)) + ")";
    }
    // The index is checked before it is used on the buffer list. Broken and empty buffers are not
    // lent but go straight back to the driver.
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
    // Local to this run, so frame numbers begin at 0 again after a restart.
    std::optional<std::uint32_t> firstSequence;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    while (!m_stopRequested) {
        // Before the first frame the time counts from the start, afterwards from the latest good
        // frame. Broken frames do not reset it.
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
        // Sinks are called on this thread. If none keeps the frame, it ends with this round and
        // its buffer is queued again at the next wait.
        deliver(frame);
        ++m_framesDelivered;
    }
}

}  // namespace platform
