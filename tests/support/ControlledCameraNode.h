#pragma once

// A PipeWire camera node of the test's own that offers what a webcam node offers: BGRx
// pictures in several sizes and rates (EnumFormat; the largest only slowly), picture controls
// (PropInfo, with the property ids PipeWire's v4l2 source gives them: brightness and contrast
// by name, white balance and power-line frequency as the V4L2 control ids past
// SPA_PROP_START_CUSTOM) and their values (Props). It records every control set on it and the
// size it was asked for, says its new values in Props as a device node does, and sends frames
// of that size 30 times a second, each pixel as bright as its brightness control. Connects to
// the PipeWire of a PipeWireSession through its runtime folder.

#include <linux/videodev2.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <spa/param/props.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#pragma GCC diagnostic pop

#include "tests/support/SourceNodeStream.h"

namespace test_support {

class ControlledCameraNode {
public:
    static constexpr std::uint32_t kWhiteBalanceAuto =
        SPA_PROP_START_CUSTOM + V4L2_CID_AUTO_WHITE_BALANCE;
    static constexpr std::uint32_t kWhiteBalanceTemperature =
        SPA_PROP_START_CUSTOM + V4L2_CID_WHITE_BALANCE_TEMPERATURE;
    static constexpr std::uint32_t kPowerLine =
        SPA_PROP_START_CUSTOM + V4L2_CID_POWER_LINE_FREQUENCY;

    struct Size {
        std::uint32_t width, height;
        std::vector<std::uint32_t> rates;  // frames a second
    };

    ControlledCameraNode(const std::string& runtime, const std::string& name,
                         const std::string& description)
        : m_sizes({{1920, 1080, {10}}, {1280, 720, {30, 15}}, {640, 480, {30}}}),
          m_values(kStartValues) {
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
                auto* self = static_cast<ControlledCameraNode*>(data);
                if (id == SPA_PARAM_Format && param) self->formatSet(param);
                if (id == SPA_PARAM_Props && param) self->propsSet(param);
            };
            e.process = [](void* data) { static_cast<ControlledCameraNode*>(data)->send(); };
            return e;
        }();
        std::vector<std::uint8_t> bytes(16384);
        spa_pod_builder b =
            SPA_POD_BUILDER_INIT(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::vector<const spa_pod*> params;
        for (const Size& s : m_sizes) params.push_back(formatOf(b, s));
        for (const spa_pod* p : controlInfo(b)) params.push_back(p);
        params.push_back(props(b));
        m_node.emplace(runtime, name, description, events, this, params);
        m_node->start();
    }

    ~ControlledCameraNode() { m_node.reset(); }

    ControlledCameraNode(const ControlledCameraNode&) = delete;
    ControlledCameraNode& operator=(const ControlledCameraNode&) = delete;

    // Every control set on the node, in order: (property id, value).
    std::vector<std::pair<std::uint32_t, std::int64_t>> setControls() const {
        std::lock_guard lock(m_mutex);
        return m_set;
    }
    std::int64_t value(std::uint32_t id) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.find(id);
        return it == m_values.end() ? -1 : it->second;
    }
    // The size a consumer asked for last; 0 x 0 before one did.
    std::pair<std::uint32_t, std::uint32_t> formatAsked() const {
        std::lock_guard lock(m_mutex);
        return {m_width, m_height};
    }
    std::uint64_t framesSent() const { return m_sent; }
    // How many times a consumer settled a format with it: once a connection.
    int formatsSet() const {
        std::lock_guard lock(m_mutex);
        return m_formatsSet;
    }

    // Back to the values it started with, as a camera unplugged and plugged in again.
    void reset() {
        pw_thread_loop_lock(m_node->loop());
        {
            std::lock_guard lock(m_mutex);
            m_values = kStartValues;
            m_set.clear();
        }
        sayProps();
        pw_thread_loop_unlock(m_node->loop());
    }

private:
    const spa_pod* formatOf(spa_pod_builder& b, const Size& size) {
        spa_pod_frame object, rates;
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
        spa_pod_builder_rectangle(&b, size.width, size.height);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
        if (size.rates.size() == 1) {
            spa_pod_builder_fraction(&b, size.rates[0], 1);
        } else {
            // An enumeration, its default first, as PipeWire's v4l2 source lists a size's rates.
            spa_pod_builder_push_choice(&b, &rates, SPA_CHOICE_Enum, 0);
            spa_pod_builder_fraction(&b, size.rates[0], 1);
            for (std::uint32_t r : size.rates) spa_pod_builder_fraction(&b, r, 1);
            spa_pod_builder_pop(&b, &rates);
        }
        return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
    }

    static const spa_pod* intInfo(spa_pod_builder& b, std::uint32_t id, const char* name,
                                  std::int32_t def, std::int32_t min, std::int32_t max,
                                  std::int32_t step) {
        if (step > 1)
            return static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id, SPA_POD_Id(id),
                SPA_PROP_INFO_description, SPA_POD_String(name), SPA_PROP_INFO_type,
                SPA_POD_CHOICE_STEP_Int(def, min, max, step)));
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id, SPA_POD_Id(id),
            SPA_PROP_INFO_description, SPA_POD_String(name), SPA_PROP_INFO_type,
            SPA_POD_CHOICE_RANGE_Int(def, min, max)));
    }

    std::vector<const spa_pod*> controlInfo(spa_pod_builder& b) {
        std::vector<const spa_pod*> info;
        // What a device node lists first: not a picture control.
        info.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id,
            SPA_POD_Id(SPA_PROP_device), SPA_PROP_INFO_description,
            SPA_POD_String("The V4L2 device"), SPA_PROP_INFO_type, SPA_POD_String("/dev/video0"))));
        info.push_back(intInfo(b, SPA_PROP_brightness, "Brightness", 128, 0, 255, 1));
        info.push_back(intInfo(b, SPA_PROP_contrast, "Contrast", 32, 0, 64, 1));
        info.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id,
            SPA_POD_Id(kWhiteBalanceAuto), SPA_PROP_INFO_description,
            SPA_POD_String("White Balance, Automatic"), SPA_PROP_INFO_type,
            SPA_POD_CHOICE_Bool(true))));
        info.push_back(intInfo(b, kWhiteBalanceTemperature, "White Balance Temperature", 4600, 2800,
                               6500, 10));
        // A menu: an enumeration with its labels, as a device node gives it.
        spa_pod_frame object, labels;
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo);
        spa_pod_builder_add(&b, SPA_PROP_INFO_id, SPA_POD_Id(kPowerLine), SPA_PROP_INFO_type,
                            SPA_POD_CHOICE_ENUM_Int(1, 1), SPA_PROP_INFO_description,
                            SPA_POD_String("Power Line Frequency"), 0);
        spa_pod_builder_prop(&b, SPA_PROP_INFO_labels, 0);
        spa_pod_builder_push_struct(&b, &labels);
        const std::pair<int, const char*> entries[] = {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}};
        for (const auto& [v, label] : entries) {
            spa_pod_builder_int(&b, v);
            spa_pod_builder_string(&b, label);
        }
        spa_pod_builder_pop(&b, &labels);
        info.push_back(static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object)));
        return info;
    }

    // The values now; under m_mutex or before the loop runs.
    const spa_pod* props(spa_pod_builder& b) {
        spa_pod_frame object;
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
        for (const auto& [id, value] : m_values) {
            spa_pod_builder_prop(&b, id, 0);
            if (id == kWhiteBalanceAuto)
                spa_pod_builder_bool(&b, value != 0);
            else
                spa_pod_builder_int(&b, static_cast<std::int32_t>(value));
        }
        return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
    }

    // Loop thread.
    void propsSet(const spa_pod* param) {
        {
            std::lock_guard lock(m_mutex);
            const auto* object = reinterpret_cast<const spa_pod_object*>(param);
            const spa_pod_prop* prop;
            SPA_POD_OBJECT_FOREACH(object, prop) {
                std::int32_t i = 0;
                bool flag = false;
                std::int64_t value;
                if (spa_pod_get_int(&prop->value, &i) == 0)
                    value = i;
                else if (spa_pod_get_bool(&prop->value, &flag) == 0)
                    value = flag;
                else
                    continue;
                m_set.emplace_back(prop->key, value);
                m_values[prop->key] = value;
            }
        }
        sayProps();
    }

    // The values now in the node's Props, as a device node's say what it holds. Loop thread,
    // or under the loop's lock.
    void sayProps() {
        std::uint8_t bytes[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        const spa_pod* params[1];
        {
            std::lock_guard lock(m_mutex);
            params[0] = props(b);
        }
        pw_stream_update_params(m_node->stream(), params, 1);
    }

    void formatSet(const spa_pod* param) {
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        {
            std::lock_guard lock(m_mutex);
            m_width = info.size.width;
            m_height = info.size.height;
            ++m_formatsSet;
        }
        std::uint8_t bytes[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        const auto stride = static_cast<std::int32_t>(info.size.width * 4);
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(8, 2, 32), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * static_cast<std::int32_t>(info.size.height)),
            SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
        pw_stream_update_params(m_node->stream(), params, 1);
        m_node->setStreaming(true);
    }

    void send() {
        pw_stream* stream = m_node->stream();
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b) return;
        spa_data& d = b->buffer->datas[0];
        std::uint32_t width, height;
        std::uint8_t level;
        {
            std::lock_guard lock(m_mutex);
            width = m_width;
            height = m_height;
            level = static_cast<std::uint8_t>(m_values[SPA_PROP_brightness]);
        }
        const std::uint32_t size = width * height * 4;
        if (d.data && d.chunk && size > 0 && size <= d.maxsize) {
            std::memset(d.data, level, size);
            d.chunk->offset = 0;
            d.chunk->size = size;
            d.chunk->stride = static_cast<std::int32_t>(width * 4);
            ++m_sent;
        }
        pw_stream_queue_buffer(stream, b);
    }

    inline static const std::map<std::uint32_t, std::int64_t> kStartValues = {
        {SPA_PROP_brightness, 100},
        {SPA_PROP_contrast, 32},
        {kWhiteBalanceAuto, 1},
        {kWhiteBalanceTemperature, 4600},
        {kPowerLine, 1}};

    const std::vector<Size> m_sizes;
    mutable std::mutex m_mutex;  // guards what follows
    std::map<std::uint32_t, std::int64_t> m_values;
    std::vector<std::pair<std::uint32_t, std::int64_t>> m_set;
    std::uint32_t m_width = 0, m_height = 0;

    std::optional<SourceNodeStream> m_node;
    std::atomic<std::uint64_t> m_sent{0};
    int m_formatsSet = 0;  // under m_mutex
};

}  // namespace test_support
