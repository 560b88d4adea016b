/*
 * Finds out which GStreamer encoders work on this machine by running each candidate in a tiny
 * pipeline instead of trusting that it is installed. The two tables list candidates in order of
 * preference, each with a function that writes its pipeline text from a target or a quality.
 * probeEncoders takes the first video and the first audio encoder that reach the end of their
 * test, and collects why others were refused. encodersFor runs it once per container and keeps the
 * result for the life of the process.
 */
#include "platform/media/EncoderProbe.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/core/Localization.h"
#include "platform/media/GStreamer.h"

namespace platform {

namespace {

// Long enough for a VA-API driver to open its device, short enough that a broken one does
// not hold a recording's start for long.
constexpr double kProbeSeconds = 3;

// The cores this process may run on (taskset, a container's share), not the machine's.
int availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // hardware_concurrency may return 0 when it does not know, hence the floor of 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int encoderThreads() { return std::clamp(availableCores(), 1, 4); }

// A key frame a second: a stream cut anywhere (a crash) decodes from at most a second back.
int keyFrameDistance(const EncodeTarget& target) {
    // 29.97 frames a second gives 30; a rate under half a frame rounds to 0 and is raised to 1.
    return std::max(1, static_cast<int>(std::lround(target.framesPerSecond)));
}

std::string vp8(const EncodeTarget& t) {
    // libvpx in real-time mode: cpu-used trades quality for speed; 1080p at 30 frames a second
    // needs the fastest setting to keep up on two cores.
    const double pixelRate = double(t.width) * t.height * t.framesPerSecond;
    // On two cores or fewer, 720p at 30 frames a second needs it too (the live picture takes
    // its share of them).
    const bool fewCores = availableCores() <= 2;
    // 1080p at 30 is 62.2 million pixels a second and gets 16. 720p at 30 is 27.6 million: 8, or
    // 16 on two cores. 640x480 at 30 is 9.2 million: 4, or 8 on two cores.
    const int cpuUsed = pixelRate >= 50e6 || (fewCores && pixelRate >= 20e6) ? 16
                        : pixelRate >= 20e6 || fewCores                      ? 8
                                                                             : 4;
    return "vp8enc deadline=1 cpu-used=" + std::to_string(cpuUsed) +
           " threads=" + std::to_string(encoderThreads()) +
           " end-usage=cbr lag-in-frames=0 target-bitrate=" + std::to_string(videoBitRate(t)) +
           " keyframe-max-dist=" + std::to_string(keyFrameDistance(t));
}
std::string vaapiVp8(const EncodeTarget& t) {
    // This encoder takes kilobits a second, as do the other VA ones and x264enc, while vp8enc and
    // openh264enc take bits. A rate of 4976640 is written as 4976.
    return "vaapivp8enc rate-control=cbr bitrate=" + std::to_string(videoBitRate(t) / 1000) +
           " keyframe-period=" + std::to_string(keyFrameDistance(t));
}
std::string vaH264(const char* element, const EncodeTarget& t) {
    return std::string(element) + " bitrate=" + std::to_string(videoBitRate(t) / 1000) +
           " key-int-max=" + std::to_string(keyFrameDistance(t));
}
// The table holds functions of the target alone, so each element name gets its own wrapper.
std::string vah264(const EncodeTarget& t) { return vaH264("vah264enc", t); }
std::string vah264lp(const EncodeTarget& t) { return vaH264("vah264lpenc", t); }
std::string vaapiH264(const EncodeTarget& t) {
    return "vaapih264enc rate-control=cbr bitrate=" + std::to_string(videoBitRate(t) / 1000) +
           " keyframe-period=" + std::to_string(keyFrameDistance(t));
}
std::string x264(const EncodeTarget& t) {
    return "x264enc tune=zerolatency speed-preset=veryfast bitrate=" +
           std::to_string(videoBitRate(t) / 1000) +
           " key-int-max=" + std::to_string(keyFrameDistance(t)) +
           " threads=" + std::to_string(encoderThreads());
}
std::string openh264(const EncodeTarget& t) {
    return "openh264enc rate-control=bitrate bitrate=" + std::to_string(videoBitRate(t)) +
           " gop-size=" + std::to_string(keyFrameDistance(t));
}

long audioBitRate(VideoQuality quality) {
    switch (quality) {
        case VideoQuality::Low:
            return 64000;
        case VideoQuality::High:
            return 160000;
        case VideoQuality::Standard:
            break;
    }
    return 96000;
}
std::string opus(VideoQuality q) { return "opusenc bitrate=" + std::to_string(audioBitRate(q)); }
std::string avAac(VideoQuality q) {
    // The AAC encoders get 32000 more than Opus at the same quality: 128000 instead of 96000 at
    // Standard.
    return "avenc_aac bitrate=" + std::to_string(audioBitRate(q) + 32000);
}
std::string voAac(VideoQuality q) {
    return "voaacenc bitrate=" + std::to_string(audioBitRate(q) + 32000);
}
std::string fdkAac(VideoQuality q) {
    return "fdkaacenc bitrate=" + std::to_string(audioBitRate(q) + 32000);
}

// Order is preference: within a container the hardware encoders come first and software is the
// fallback. The name in an entry must match the element its function writes, since the name is
// what is looked up and the text is what is run.
constexpr VideoEncoderEntry kVideoEncoders[] = {
    {"vaapivp8enc", VideoContainer::WebM, EncoderKind::Hardware, vaapiVp8, ""},
    {"vp8enc", VideoContainer::WebM, EncoderKind::Software, vp8, ""},
    {"vah264enc", VideoContainer::MP4, EncoderKind::Hardware, vah264, "h264parse"},
    {"vah264lpenc", VideoContainer::MP4, EncoderKind::Hardware, vah264lp, "h264parse"},
    {"vaapih264enc", VideoContainer::MP4, EncoderKind::Hardware, vaapiH264, "h264parse"},
    {"x264enc", VideoContainer::MP4, EncoderKind::Software, x264, "h264parse"},
    {"openh264enc", VideoContainer::MP4, EncoderKind::Software, openh264, "h264parse"},
};

// Opus in MP4 comes last, so it is used only when none of the AAC encoders works.
constexpr AudioEncoderEntry kAudioEncoders[] = {
    {"opusenc", VideoContainer::WebM, opus, ""},
    {"avenc_aac", VideoContainer::MP4, avAac, "aacparse"},
    {"voaacenc", VideoContainer::MP4, voAac, "aacparse"},
    {"fdkaacenc", VideoContainer::MP4, fdkAac, "aacparse"},
    {"opusenc", VideoContainer::MP4, opus, ""},
};

// Runs a short pipeline to its end; the reason it did not get there.
std::optional<std::string> tryPipeline(const std::string& description) {
    auto pipeline = parsePipeline(description);
    if (pipeline.isError()) return pipeline.error().detail();
    GstElement* p = pipeline.value().get();
    std::optional<std::string> why;
    // The start may still be under way when this returns; a failure after that is caught by
    // waitForEnd.
    if (gst_element_set_state(p, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        why = _("it does not start");
    else if (auto ended = waitForEnd(p, kProbeSeconds); ended.isError())
        why = ended.error().detail();
    // Reached on failure too: GStreamer wants an element back in the NULL state before its last
    // reference goes.
    gst_element_set_state(p, GST_STATE_NULL);
    return why;
}

}  // namespace

std::span<const VideoEncoderEntry> videoEncoders() { return kVideoEncoders; }
std::span<const AudioEncoderEntry> audioEncoders() { return kAudioEncoders; }

long videoBitRate(const EncodeTarget& target) {
    // Bits a pixel of each frame: 1080p at 30 frames a second is 5 Mbit/s at the standard
    // quality.
    double bitsPerPixel = 0.08;
    if (target.quality == VideoQuality::Low) bitsPerPixel = 0.04;
    if (target.quality == VideoQuality::High) bitsPerPixel = 0.16;
    // 1080p at 30 and Standard gives 0.08 * 1920 * 1080 * 30 = 4976640. Rates below one frame a
    // second count as one.
    const double rate =
        bitsPerPixel * target.width * target.height * std::max(1.0, target.framesPerSecond);
    // Small pictures are held at 200000: the probe's own 320x240 at 30 works out at 184320 and is
    // raised.
    return std::max(200'000L, std::lround(rate));
}

// The choice points into the spans it was given, so the tables behind them have to outlive it.
ErrorOr<EncoderChoice> probeEncoders(VideoContainer container,
                                     std::span<const VideoEncoderEntry> video,
                                     std::span<const AudioEncoderEntry> audio) {
    initGStreamer();
    EncoderChoice choice;
    const EncodeTarget test{320, 240, 30, VideoQuality::Standard};
    for (const VideoEncoderEntry& entry : video) {
        if (entry.container != container) continue;
        if (!hasElement(entry.element)) {
            choice.refused.push_back(std::string(entry.element) + ": not installed");
            continue;
        }
        // An installed element can still fail for want of a device or driver, so two small frames
        // are really encoded. The source ends the stream after them, which is what tryPipeline
        // waits for.
        const std::string description =
            "videotestsrc num-buffers=2 ! video/x-raw,format=I420,width=320,height=240,"
            "framerate=30/1 ! videoconvert ! " +
            entry.describe(test) + " ! fakesink";
        if (auto why = tryPipeline(description)) {
            choice.refused.push_back(std::string(entry.element) + ": " + *why);
            continue;
        }
        choice.video = &entry;
        break;
    }
    // Audio has not been probed yet, so the reasons joined here concern video only, as in "vp8enc:
    // not installed".
    if (!choice.video) {
        std::string reasons;
        for (const auto& r : choice.refused) reasons += (reasons.empty() ? "" : "; ") + r;
        return Error(
            ErrorCode::Unsupported,
            formatText(_("no %s encoder works here (%s)"),
                       container == VideoContainer::MP4 ? "H.264" : "VP8", reasons.c_str()),
            RecordingSettings::nameOf(container));
    }
    for (const AudioEncoderEntry& entry : audio) {
        if (entry.container != container) continue;
        if (!hasElement(entry.element)) {
            choice.refused.push_back(std::string(entry.element) + ": not installed");
            continue;
        }
        const std::string description =
            "audiotestsrc num-buffers=4 ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! " +
            entry.describe(VideoQuality::Standard) + " ! fakesink";
        if (auto why = tryPipeline(description)) {
            choice.refused.push_back(std::string(entry.element) + ": " + *why);
            continue;
        }
        choice.audio = &entry;
        break;
    }
    // Finding no audio encoder is not an error, unlike video; the reasons are left in refused for
    // the caller.
    return choice;
}

const ErrorOr<EncoderChoice>& encodersFor(VideoContainer container) {
    static std::mutex mutex;
    static std::optional<ErrorOr<EncoderChoice>> webm, mp4;
    // Held during the probe, so a second caller waits for the result instead of probing as well,
    // even if it asks for the other container.
    std::lock_guard lock(mutex);
    auto& slot = container == VideoContainer::MP4 ? mp4 : webm;
    // An error is kept like a success, so an encoder installed later is not noticed until the
    // program restarts. The slot is never reset, which keeps the returned reference valid.
    if (!slot) slot.emplace(probeEncoders(container));
    return *slot;
}

}  // namespace platform
