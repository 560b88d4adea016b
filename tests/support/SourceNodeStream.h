#pragma once

// The PipeWire side of a camera node made in a test's own process: a thread loop, a connection
// to the PipeWire of a PipeWireSession (through its runtime folder) and an output stream that
// is a Video/Source node and its own driver, asked to process 30 times a second while
// streaming. The node that owns it gives the stream's events and its first params; its events
// run on the loop's thread from start() on.

#include <atomic>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#pragma GCC diagnostic pop

namespace test_support {

class SourceNodeStream {
public:
    SourceNodeStream(const std::string& runtime, const std::string& name,
                     const std::string& description, const pw_stream_events& events, void* data,
                     const std::vector<const spa_pod*>& params) {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("test-camera", nullptr);
        if (!m_loop) return;
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        if (!m_context) return;
        pw_thread_loop_lock(m_loop);
        const std::string remote = runtime + "/pipewire-0";
        m_core = pw_context_connect(
            m_context, pw_properties_new(PW_KEY_REMOTE_NAME, remote.c_str(), nullptr), 0);
        if (m_core)
            m_stream = pw_stream_new(
                m_core, name.c_str(),
                pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME,
                                  name.c_str(), PW_KEY_NODE_DESCRIPTION, description.c_str(),
                                  PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Source",
                                  nullptr));
        if (m_stream) {
            pw_stream_add_listener(m_stream, &m_listener, &events, data);
            std::vector<const spa_pod*> first = params;
            pw_stream_connect(
                m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                first.data(), static_cast<std::uint32_t>(first.size()));
            m_timer = pw_loop_add_timer(
                pw_thread_loop_get_loop(m_loop),
                [](void* self, std::uint64_t) {
                    auto* node = static_cast<SourceNodeStream*>(self);
                    if (node->m_streaming) pw_stream_trigger_process(node->m_stream);
                },
                this);
            timespec value{0, 33'333'333}, interval{0, 33'333'333};
            pw_loop_update_timer(pw_thread_loop_get_loop(m_loop), m_timer, &value, &interval,
                                 false);
        }
        pw_thread_loop_unlock(m_loop);
    }

    ~SourceNodeStream() {
        if (m_loop) pw_thread_loop_stop(m_loop);
        if (m_timer) pw_loop_destroy_source(pw_thread_loop_get_loop(m_loop), m_timer);
        if (m_stream) pw_stream_destroy(m_stream);
        if (m_core) pw_core_disconnect(m_core);
        if (m_context) pw_context_destroy(m_context);
        if (m_loop) pw_thread_loop_destroy(m_loop);
    }

    SourceNodeStream(const SourceNodeStream&) = delete;
    SourceNodeStream& operator=(const SourceNodeStream&) = delete;

    // The events begin.
    void start() {
        if (m_loop) pw_thread_loop_start(m_loop);
    }
    pw_stream* stream() const { return m_stream; }
    pw_thread_loop* loop() const { return m_loop; }
    // Whether the stream is asked for a frame each 30th of a second.
    void setStreaming(bool streaming) { m_streaming = streaming; }

private:
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_source* m_timer = nullptr;
    spa_hook m_listener{};
    std::atomic<bool> m_streaming{false};
};

}  // namespace test_support
