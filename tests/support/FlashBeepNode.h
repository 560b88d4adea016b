#pragma once

// A camera node and a microphone node fed by one GStreamer pipeline on one clock: black
// frames and silence, but every second, at the half second, 100 ms of white frames and of a
// 1 kHz beep, stamped with the same running time, so they leave at the same moment. Run in a
// child process of its own (fork, then run()), so the test's own process has not started
// GStreamer before.
//
// The sound node joins the group of PipeWire's dummy driver, which runs it on the system's
// clock at the rate its reader asks for, as a sound card drives a microphone. Left alone it
// would follow the only other driver, the camera node, one block per frame: two thirds of the
// sound lost. Its sink does not wait to preroll, else no frame leaves until it is read.

#include <gst/gst.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class FlashBeepNode {
public:
    static constexpr double kPeriod = 1.0;       // a flash and a beep each second ...
    static constexpr double kOffset = 0.5;       // ... at the half second
    static constexpr double kBeepSeconds = 0.1;  // and of white frames

    static constexpr int kBeepHertz = 1000;

    // Never returns; ends when its process is killed.
    [[noreturn]] static void run(
        const std::string& camera, const std::string& microphone,
        const std::vector<std::pair<std::string, std::string>>& environment) {
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        gst_init(nullptr, nullptr);
        const std::string description =
            "videotestsrc is-live=true pattern=black ! "
            "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1 ! identity name=flash ! "
            "pipewiresink mode=provide stream-properties=\"props,media.class=Video/Source,"
            "node.name=" +
            camera +
            ",node.description=Flash\" "
            "audiotestsrc is-live=true wave=silence samplesperbuffer=240 ! "
            "audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! "
            "identity name=beep ! pipewiresink async=false stream-properties=\"props,"
            "media.class=Audio/Source,node.group=pipewire.dummy,node.name=" +
            microphone + ",node.description=Beep\"";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        if (!pipeline) _exit(3);
        GstElement* flash = gst_bin_get_by_name(GST_BIN(pipeline), "flash");
        GstElement* beep = gst_bin_get_by_name(GST_BIN(pipeline), "beep");
        GstPad* flashPad = gst_element_get_static_pad(flash, "src");
        GstPad* beepPad = gst_element_get_static_pad(beep, "src");
        gst_pad_add_probe(flashPad, GST_PAD_PROBE_TYPE_BUFFER, whiten, nullptr, nullptr);
        gst_pad_add_probe(beepPad, GST_PAD_PROBE_TYPE_BUFFER, sound, nullptr, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop);
        _exit(0);
    }

private:
    static double phase(GstClockTime pts) {
        const double t = double(pts) / GST_SECOND;
        return t - std::floor(t / kPeriod) * kPeriod;
    }

    // The frames from the half second on, for 100 ms, are white.
    static GstPadProbeReturn whiten(GstPad*, GstPadProbeInfo* info, gpointer) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        const double p = phase(GST_BUFFER_PTS(buffer));
        if (p < kOffset || p >= kOffset + kBeepSeconds) return GST_PAD_PROBE_OK;
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            for (gsize i = 0; i + 1 < map.size; i += 2) {
                map.data[i] = 235;      // Y
                map.data[i + 1] = 128;  // U or V
            }
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }

    // The samples from the half second on, for 100 ms, are a beep.
    static GstPadProbeReturn sound(GstPad*, GstPadProbeInfo* info, gpointer) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
        auto* samples = reinterpret_cast<gint16*>(map.data);
        const gsize frames = map.size / 4;
        for (gsize i = 0; i < frames; ++i) {
            const GstClockTime at = pts + GstClockTime(i) * GST_SECOND / 48000;
            const double p = phase(at);
            const double t = double(at) / GST_SECOND;
            const bool on = p >= kOffset && p < kOffset + kBeepSeconds;
            const auto value =
                on ? gint16(20000 * std::sin(2 * std::numbers::pi * kBeepHertz * t)) : gint16(0);
            samples[2 * i] = samples[2 * i + 1] = value;
        }
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }
};

}  // namespace test_support
