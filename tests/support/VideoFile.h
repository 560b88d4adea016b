/*
 * Reads a media file by two separate routes. discoverVideo() asks GstDiscoverer for facts about
 * the file, while decodeFrames() and decodeSound() run a real pipeline through decodeInto(), which
 * owns it and lends them one sample at a time to turn into plain numbers. dominantFrequency() then
 * works on such numbers alone and needs no GStreamer. A file that cannot be read shows as readable
 * being false, or as an empty vector, so a caller looks at these before using the other values.
 */
#pragma once

// What a recorded file holds, read back with GStreamer as a player would: its container and
// streams (GstDiscoverer, as gst-discoverer-1.0 shows them), every decoded frame's time and
// colours, and its sound as mono samples.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/media/GStreamer.h"

namespace test_support {

// Everything but error keeps its default unless readable is true. The two are set independently,
// from the discoverer's result and from its GError, so test readable rather than whether error is
// empty.
struct VideoFileInfo {
    bool readable = false;
    std::string error;
    double seconds = 0;
    std::string container;   // the container's caps name: "video/webm", "video/quicktime"
    std::string videoCodec;  // "video/x-vp8", "video/x-h264"
    std::string audioCodec;  // "audio/x-opus", "audio/mpeg"; empty without sound
    int width = 0;
    int height = 0;
    double framesPerSecond = 0;
    int audioRate = 0;
    std::string tags;  // every tag of the file, serialised
};

inline VideoFileInfo discoverVideo(const std::string& path) {
    platform::initGStreamer();
    VideoFileInfo info;
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) {
        info.error = platform::takeMessage(error);
        return info;
    }
    // The discoverer takes URIs, not paths. The string is newly allocated, hence the g_free()
    // after the call.
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    GstDiscovererInfo* found = gst_discoverer_discover_uri(discoverer, uri, &error);
    g_free(uri);
    if (error) info.error = platform::takeMessage(error);
    if (found && gst_discoverer_info_get_result(found) == GST_DISCOVERER_OK) {
        info.readable = true;
        info.seconds = double(gst_discoverer_info_get_duration(found)) / GST_SECOND;
        // The name belongs to the caps structure, so it is copied into a std::string before the
        // caps are released. A stream without caps gives an empty name.
        auto capsName = [](GstDiscovererStreamInfo* stream) {
            std::string name;
            if (GstCaps* caps = gst_discoverer_stream_info_get_caps(stream)) {
                name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
                gst_caps_unref(caps);
            }
            return name;
        };
        if (GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(found)) {
            info.container = capsName(top);
            gst_discoverer_stream_info_unref(top);
        }
        GList* videos = gst_discoverer_info_get_video_streams(found);
        // Only the first video stream is described, and below only the first audio stream. The
        // list holds the references, so `video` is valid just until the list is freed.
        if (videos) {
            auto* video = static_cast<GstDiscovererVideoInfo*>(videos->data);
            info.videoCodec = capsName(GST_DISCOVERER_STREAM_INFO(video));
            info.width = int(gst_discoverer_video_info_get_width(video));
            info.height = int(gst_discoverer_video_info_get_height(video));
            // A rate is a fraction, such as 30000/1001 for 29.97; a denominator of 0 leaves
            // framesPerSecond at 0 instead of dividing by it.
            const guint denominator = gst_discoverer_video_info_get_framerate_denom(video);
            if (denominator)
                info.framesPerSecond =
                    double(gst_discoverer_video_info_get_framerate_num(video)) / denominator;
        }
        gst_discoverer_stream_info_list_free(videos);
        GList* audios = gst_discoverer_info_get_audio_streams(found);
        if (audios) {
            auto* audio = static_cast<GstDiscovererAudioInfo*>(audios->data);
            info.audioCodec = capsName(GST_DISCOVERER_STREAM_INFO(audio));
            info.audioRate = int(gst_discoverer_audio_info_get_sample_rate(audio));
        }
        gst_discoverer_stream_info_list_free(audios);
        // The tag list is borrowed from `found`: it is not freed here, and it has to be read
        // before `found` is released below. Only the serialised text is ours to free.
        if (const GstTagList* tags = gst_discoverer_info_get_tags(found)) {
            gchar* text = gst_tag_list_to_string(tags);
            info.tags = text ? text : "";
            g_free(text);
        }
    }
    if (found) gst_discoverer_info_unref(found);
    g_object_unref(discoverer);
    return info;
}

// Decodes one kind of stream of a file through `tail` (caps after decodebin) into an appsink;
// each sample goes to `take`. False when the file does not decode.
template <typename Take>
bool decodeInto(const std::string& path, const std::string& tail, Take take) {
    // sync=false hands samples over as fast as they are decoded instead of at playing speed.
    auto made = platform::parsePipeline("filesrc name=source ! decodebin ! " + tail +
                                        " ! appsink name=sink sync=false");
    if (made.isError()) return false;
    GstElement* pipeline = made.value().get();
    auto source = platform::childNamed(pipeline, "source");
    auto sink = platform::childNamed(pipeline, "sink");
    g_object_set(source.get(), "location", path.c_str(), nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    bool any = false;
    // The pull returns null at the end of the stream, on an error, or after ten seconds without a
    // sample, and each of these ends the loop. The result therefore says that at least one sample
    // came, not that the whole file was decoded.
    while (GstSample* sample =
               gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND)) {
        any = true;
        // The sample is released right after this call, so `take` has to copy what it wants to
        // keep.
        take(sample);
        gst_sample_unref(sample);
    }
    // GStreamer wants a pipeline back in the NULL state before its last reference goes, which
    // happens when `made` leaves scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return any;
}

struct DecodedFrame {
    double time = 0;
    double red = 0, green = 0, blue = 0;  // the mean of the middle tenth of the picture, 0..255
    double luma = 0;                      // the mean of the whole picture, 0..255
    // The colour at the middle of each seventh of the picture's width, a third down (where
    // the SMPTE bars' top row is), as red, green, blue.
    std::array<std::array<int, 3>, 7> bars{};
};

inline std::vector<DecodedFrame> decodeFrames(const std::string& path) {
    std::vector<DecodedFrame> frames;
    decodeInto(path, "videoconvert ! video/x-raw,format=RGB", [&](GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        int width = 0, height = 0;
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        // GStreamer pads RGB rows to a multiple of four bytes: a width of 10 needs 30 bytes and
        // takes (30 + 3) & ~3 = 32. Without this the rows of such a picture would be read ever
        // further askew.
        const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
        DecodedFrame frame;
        frame.time = double(GST_BUFFER_PTS(buffer)) / GST_SECOND;
        double sum[3] = {}, all = 0;
        std::size_t middle = 0, every = 0;
        // Every second pixel of every second row is enough for a mean and costs a quarter of the
        // work.
        for (int y = 0; y < height; y += 2)
            for (int x = 0; x < width; x += 2) {
                const std::uint8_t* p = map.data + std::size_t(y) * stride + std::size_t(x) * 3;
                all += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                ++every;
                // At a width of 640 this takes columns less than 32 from column 320. Below 20
                // pixels either way the integer division gives 0, nothing matches, and the frame's
                // red, green and blue stay 0.
                if (std::abs(x - width / 2) < width / 20 &&
                    std::abs(y - height / 2) < height / 20) {
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    ++middle;
                }
            }
        for (int i = 0; i < 7; ++i) {
            // The middle of each seventh: at a width of 640, bar 0 is read at column 45 and bar 6
            // at column 594.
            const int x = static_cast<int>((i + 0.5) * width / 7);
            const std::uint8_t* p =
                map.data + std::size_t(height / 3) * stride + std::size_t(x) * 3;
            frame.bars[std::size_t(i)] = {p[0], p[1], p[2]};
        }
        gst_buffer_unmap(buffer, &map);
        if (middle) {
            frame.red = sum[0] / double(middle);
            frame.green = sum[1] / double(middle);
            frame.blue = sum[2] / double(middle);
        }
        if (every) frame.luma = all / double(every);
        frames.push_back(frame);
    });
    return frames;
}

struct DecodedSound {
    int rate = 48000;
    // Stays -1 when no sound was decoded, which also marks that the first buffer is still to come.
    double start = -1;           // the first sample's time in the file
    std::vector<float> samples;  // mono
};

inline DecodedSound decodeSound(const std::string& path) {
    DecodedSound sound;
    decodeInto(path,
               "audioconvert ! audioresample ! audio/x-raw,format=F32LE,channels=1,rate=48000",
               [&](GstSample* sample) {
                   GstBuffer* buffer = gst_sample_get_buffer(sample);
                   if (sound.start < 0) sound.start = double(GST_BUFFER_PTS(buffer)) / GST_SECOND;
                   GstMapInfo map;
                   if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
                   const auto* f = reinterpret_cast<const float*>(map.data);
                   sound.samples.insert(sound.samples.end(), f, f + map.size / sizeof(float));
                   gst_buffer_unmap(buffer, &map);
               });
    return sound;
}

// The strongest frequency of a stretch of sound, to the nearest hertz between low and high
// (Goertzel's power at each one).
inline double dominantFrequency(const std::vector<float>& samples, std::size_t from,
                                std::size_t count, int rate, int low = 100, int high = 4000) {
    double best = 0, bestPower = -1;
    // Clips the stretch to the samples there are. With none left every power is 0, and the result
    // is `low`, not an error.
    count = std::min(count, samples.size() > from ? samples.size() - from : 0);
    for (int f = low; f <= high; ++f) {
        // `w` is the phase step per sample and `k` the filter's only coefficient: 1000 Hz at a
        // rate of 48000 gives w = 0.1309 and k = 1.983.
        const double w = 2 * std::numbers::pi * f / rate, k = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const double s = samples[from + i] + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        // Strictly greater, so the lowest of equally strong frequencies wins; bestPower starts
        // below 0 so that the first one is taken even in silence.
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

}  // namespace test_support
