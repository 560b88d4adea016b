#include "platform/media/TickSound.h"

#include <cstdio>

#include "platform/media/GStreamer.h"

namespace platform {

struct TickSound::Pipeline {
    GstRef<GstElement> element;
};

TickSound& TickSound::shared() {
    // Never destroyed: a sound still playing at exit needs its pipeline.
    static auto* tick = new TickSound;
    return *tick;
}

void TickSound::play() {
    ++m_ticks;
    if (m_mode != Mode::Play || m_failed) return;
    if (!m_pipeline) {
        initGStreamer();
        // One buffer of 30 ms, then the end: each tick plays it again from its start.
        auto made = parsePipeline(
            "audiotestsrc wave=sine freq=1760 volume=0.12 num-buffers=1 samplesperbuffer=1440 "
            "! audio/x-raw,rate=48000,channels=1 ! audioconvert ! audioresample "
            "! autoaudiosink");
        if (made.isError()) {
            m_failed = true;
            std::fprintf(stderr, "snapora: the countdown's tick cannot play: %s\n",
                         made.error().message().c_str());
            return;
        }
        m_pipeline = std::make_shared<Pipeline>(Pipeline{made.releaseValue()});
    }
    gst_element_set_state(m_pipeline->element.get(), GST_STATE_NULL);
    if (gst_element_set_state(m_pipeline->element.get(), GST_STATE_PLAYING) ==
        GST_STATE_CHANGE_FAILURE) {
        m_failed = true;
        std::fprintf(stderr, "snapora: the countdown's tick cannot play: no sound output\n");
    }
}

}  // namespace platform
