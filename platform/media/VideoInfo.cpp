/*
 * Reads a video's length, size and sound with GstDiscoverer, decodes single frames through a
 * short-lived pipeline, and keeps known lengths in a process-wide table. A successful
 * readVideoInfo() also stores the length, which rememberedVideoLength() gives back while the
 * file's size and modification time stay the same. decodeVideoFrame() reads the info itself when
 * it has to work out a reduced size. The table has its own mutex; the other work uses objects
 * local to the call.
 */
#include "platform/media/VideoInfo.h"

#include <gst/app/gstappsink.h>
#include <gst/pbutils/pbutils.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/core/Localization.h"
#include "platform/media/GStreamer.h"

namespace platform {

namespace {

constexpr GstClockTime kDiscoverTimeout = 5 * GST_SECOND;
constexpr GstClockTime kFrameTimeout = 5 * GST_SECOND;

// Identifies a file's state by size and modification time. A size of -1 stands for a file that
// stat() could not reach, as no real file has it.
struct Stamp {
    long long size = -1;
    long long mtime = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    // Seconds and nanoseconds are joined into one number, so 1.5 s becomes 1,500,000,000 and two
    // changes within the same second can still differ.
    return {static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// The mutex guards byPath; hold it for lookups as well as for changes.
struct Lengths {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<Stamp, double>> byPath;
};
Lengths& lengths() {
    static auto* made = new Lengths;  // never destroyed: workers may use it at exit
    return *made;
}

}  // namespace

ErrorOr<VideoInfo> readVideoInfo(const std::string& path) {
    initGStreamer();
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(kDiscoverTimeout, &error);
    if (!discoverer) return Error(ErrorCode::Failed, takeMessage(error), path);
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (!uri) {
        g_object_unref(discoverer);
        return Error(ErrorCode::Invalid, takeMessage(error), path);
    }
    GstDiscovererInfo* found = gst_discoverer_discover_uri(discoverer, uri, &error);
    g_free(uri);
    g_object_unref(discoverer);
    // An info may come back together with an error, so it is released here too.
    if (error) {
        if (found) gst_discoverer_info_unref(found);
        return Error(ErrorCode::Corrupt, takeMessage(error), path);
    }
    if (!found) return Error(ErrorCode::Corrupt, _("it cannot be read"), path);
    VideoInfo info;
    info.seconds = double(gst_discoverer_info_get_duration(found)) / GST_SECOND;
    // The list and its references belong to the caller and must be freed. It is null when there is
    // no such stream; with several, the first one gives the size.
    GList* videos = gst_discoverer_info_get_video_streams(found);
    if (videos) {
        auto* video = static_cast<GstDiscovererVideoInfo*>(videos->data);
        info.width = int(gst_discoverer_video_info_get_width(video));
        info.height = int(gst_discoverer_video_info_get_height(video));
    }
    gst_discoverer_stream_info_list_free(videos);
    GList* audios = gst_discoverer_info_get_audio_streams(found);
    info.hasSound = audios != nullptr;
    gst_discoverer_stream_info_list_free(audios);
    gst_discoverer_info_unref(found);
    // A file with sound alone ends here, before its length is remembered.
    if (info.width <= 0) return Error(ErrorCode::Unsupported, _("it has no picture"), path);
    rememberVideoLength(path, info.seconds);
    return info;
}

// Brings a pipeline to PAUSED, which decodes one frame as far as the sink without playing, then
// seeks if asked and copies out the frame waiting there. The result holds its own pixels, so the
// pipeline can be torn down before returning.
ErrorOr<CGImageRef> decodeVideoFrame(const std::string& path, double seconds, int longest) {
    // The size is asked of videoscale in caps that keep the picture's shape.
    auto made = parsePipeline(
        "filesrc name=source ! decodebin ! videoconvert ! videoscale ! "
        "video/x-raw,format=BGRx,pixel-aspect-ratio=1/1 ! appsink name=sink sync=false");
    if (made.isError()) return made.releaseError();
    GstElement* pipeline = made.value().get();
    auto source = childNamed(pipeline, "source");
    auto sink = childNamed(pipeline, "sink");
    g_object_set(source.get(), "location", path.c_str(), nullptr);
    if (longest > 0) {
        // If the info cannot be read, decoding goes on at the video's own size and the pipeline
        // reports what is wrong.
        auto info = readVideoInfo(path);
        if (!info.isError() && std::max(info.value().width, info.value().height) > longest) {
            // For 1920x1080 and a longest side of 480 the scale is 0.25, which gives 480x270. The
            // lower bound of 1 keeps the short side of a very thin picture from rounding to 0.
            const double scale =
                double(longest) / std::max(info.value().width, info.value().height);
            GstMiniRef<GstCaps> caps(gst_caps_new_simple(
                "video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                std::max(1, int(std::lround(info.value().width * scale))), "height", G_TYPE_INT,
                std::max(1, int(std::lround(info.value().height * scale))), "pixel-aspect-ratio",
                GST_TYPE_FRACTION, 1, 1, nullptr));
            g_object_set(sink.get(), "caps", caps.get(), nullptr);
        }
    }
    // A pipeline must be in the NULL state before its last reference goes, so each return below
    // this point calls stop() first.
    auto stop = [&] { gst_element_set_state(pipeline, GST_STATE_NULL); };
    // The change to PAUSED usually completes in the background, so its result has to be waited
    // for. Running out of time counts as failure here.
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline, nullptr, nullptr, kFrameTimeout) !=
            GST_STATE_CHANGE_SUCCESS) {
        stop();
        return Error(ErrorCode::Corrupt, _("it does not decode"), path);
    }
    // At 0 the frame already waiting is the first one. Otherwise the flush discards it, and the
    // accurate flag makes the seek land at the time itself and not at a nearby key frame.
    if (seconds > 0) {
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                GstClockTime(seconds * GST_SECOND));
        // Waits for the frame at the new position. The result is not looked at, because the pull
        // below fails if no frame came.
        gst_element_get_state(pipeline, nullptr, nullptr, kFrameTimeout);
    }
    GstMiniRef<GstSample> sample(
        gst_app_sink_try_pull_preroll(GST_APP_SINK(sink.get()), kFrameTimeout));
    if (!sample) {
        stop();
        return Error(ErrorCode::Corrupt, _("it has no frame there"), path);
    }
    GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
    int width = 0, height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (width <= 0 || height <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        stop();
        return Error(ErrorCode::Corrupt, _("its frame cannot be read"), path);
    }
    auto picture = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    if (!picture.image) {
        gst_buffer_unmap(buffer, &map);
        stop();
        return Error(ErrorCode::TooLarge, _("its frame is too large"), path);
    }
    // BGRx takes four bytes a pixel. Rows are copied singly because the image may have longer rows
    // than the buffer, and the loop stops before a row that would pass the end of the mapped data.
    // At 480x270 a row is 1920 bytes and the last one ends at byte 518,400.
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (int y = 0; y < height && (std::size_t(y) + 1) * rowBytes <= map.size; ++y)
        std::copy_n(map.data + std::size_t(y) * rowBytes, rowBytes,
                    picture.pixels + std::size_t(y) * picture.image->bytesPerRow());
    gst_buffer_unmap(buffer, &map);
    stop();
    return CGImageRef(picture.image);
}

// Rounds before splitting, so 59.6 gives 60 and then "1:00", not "0:60". Hours appear from 3600
// on: 3723 gives "1:02:03". Negative lengths show as "0:00".
std::string videoLengthText(double seconds) {
    const long whole = std::max(0L, std::lround(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::optional<double> rememberedVideoLength(const std::string& path) {
    auto& l = lengths();
    std::lock_guard lock(l.mutex);
    auto it = l.byPath.find(path);
    // A changed file counts as unknown; its old entry stays until rememberVideoLength() replaces
    // it.
    if (it == l.byPath.end() || !(it->second.first == stampOf(path))) return std::nullopt;
    return it->second.second;
}

void rememberVideoLength(const std::string& path, double seconds) {
    auto& l = lengths();
    // Taken before the lock, so that a slow disk does not hold up other threads here.
    const Stamp stamp = stampOf(path);
    std::lock_guard lock(l.mutex);
    l.byPath[path] = {stamp, seconds};
}

}  // namespace platform
