#pragma once

// A PipeWire camera node made in the test's own process, for what GStreamer's nodes cannot do:
// it sends frames of the test's own, 30 a second, in turn: MJPEG frames cut short (the first
// part of a real JPEG, the end missing) as a camera with a bad cable does, or whole ones, each
// stamped with the moment it was sent (CLOCK_MONOTONIC, as its buffer header's time) for a
// benchmark of the time from a frame's capture to its drawing. Connects to the PipeWire of a
// PipeWireSession through its runtime folder.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "tests/support/SourceNodeStream.h"

namespace test_support {

class TestCameraNode {
public:
    enum class Stamp { None, SendTime };

    // Each buffer carries the next of `frames` in turn; width x height is what the node says it
    // sends (MJPEG). No frames: the node offers its format and links, but never sends one.
    TestCameraNode(const std::string& runtime, const std::string& name,
                   const std::string& description, std::vector<std::vector<std::uint8_t>> frames,
                   int width, int height, Stamp stamp = Stamp::None)
        : m_frames(std::move(frames)), m_width(width), m_height(height), m_stamp(stamp) {
        std::erase_if(m_frames, [](const auto& f) { return f.empty(); });
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
                if (id == SPA_PARAM_Format && param)
                    static_cast<TestCameraNode*>(data)->formatSet();
            };
            e.process = [](void* data) { static_cast<TestCameraNode*>(data)->send(); };
            return e;
        }();
        std::uint8_t bytes[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        spa_pod_frame object;
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_mjpg);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
        spa_pod_builder_rectangle(&b, static_cast<std::uint32_t>(m_width),
                                  static_cast<std::uint32_t>(m_height));
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
        spa_pod_builder_fraction(&b, 30, 1);
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
        m_node.emplace(runtime, name, description, events, this,
                       std::vector<const spa_pod*>{format});
        m_node->start();
    }

    // A node that sends one frame, again and again.
    TestCameraNode(const std::string& runtime, const std::string& name,
                   const std::string& description, std::vector<std::uint8_t> frame, int width,
                   int height)
        : TestCameraNode(runtime, name, description,
                         std::vector<std::vector<std::uint8_t>>{std::move(frame)}, width, height) {}

    ~TestCameraNode() { m_node.reset(); }

    TestCameraNode(const TestCameraNode&) = delete;
    TestCameraNode& operator=(const TestCameraNode&) = delete;

    std::uint64_t framesSent() const { return m_sent; }

private:
    void formatSet() {
        std::uint8_t bytes[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        spa_pod_frame object;
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
        spa_pod_builder_int(&b, 8);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_blocks, 0);
        spa_pod_builder_int(&b, 1);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_size, 0);
        spa_pod_builder_int(&b, m_width * m_height * 2);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
        spa_pod_builder_int(&b, (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
        const spa_pod* params[2] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object)),
                                    nullptr};
        std::uint32_t count = 1;
        if (m_stamp == Stamp::SendTime) {
            params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                SPA_POD_Int(sizeof(spa_meta_header))));
        }
        pw_stream_update_params(m_node->stream(), params, count);
        m_node->setStreaming(!m_frames.empty());
    }

    void send() {
        pw_stream* stream = m_node->stream();
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b) return;
        spa_data& d = b->buffer->datas[0];
        if (d.data && d.chunk) {
            const auto& frame = m_frames[m_sent % m_frames.size()];
            const std::uint32_t n =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(frame.size()), d.maxsize);
            std::memcpy(d.data, frame.data(), n);
            d.chunk->offset = 0;
            d.chunk->size = n;
            d.chunk->stride = 0;
            if (auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(
                    b->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                header->pts = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
                header->seq = m_sent;
                header->flags = 0;
                header->offset = 0;
                header->dts_offset = 0;
            }
            ++m_sent;
        }
        pw_stream_queue_buffer(stream, b);
    }

    std::vector<std::vector<std::uint8_t>> m_frames;
    int m_width, m_height;
    Stamp m_stamp;
    std::optional<SourceNodeStream> m_node;
    std::atomic<std::uint64_t> m_sent{0};
};

}  // namespace test_support
