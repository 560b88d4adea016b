/*
 * Records 16-bit sound from a named PipeWire node and hands it on in time-stamped blocks. start()
 * builds the loop, context, core, registry and stream, and starts the loop's thread last; from
 * then on each buffer goes through process() and deliver() to the block handler. Errors, the
 * node's removal and a watchdog timer all end in lose(), which reports the first loss and ignores
 * later ones. stop() ends the thread before it takes the objects down.
 */
#include "platform/media/AudioCapture.h"

#include <time.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/core/Localization.h"
#include "platform/media/FrameSink.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

namespace platform {

namespace {

// A source that sends nothing for this long, once it has sent, or that never starts within
// the longer time, is lost.
constexpr double kSilenceSeconds = 1.5;
constexpr double kStartSeconds = 3.0;
// Stamps closer than this to where the last block ended are taken as continuing it, so the
// jitter of the graph's wakeups does not reach the file; further off, the stream is re-timed.
constexpr double kContinuitySeconds = 0.03;

}  // namespace

// The address of this struct is the data pointer of every listener and of the timer, so it must
// not move or go away before stop() has removed them. That is why AudioCapture holds it by
// pointer.
struct AudioCapture::Stream {
    std::string node;
    BlockHandler onBlock;
    LostHandler onLost;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_source* watchdog = nullptr;
    // PipeWire links these hooks into its own listener lists, so they live as long as the objects
    // they listen to.
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};

    // PipeWire thread.
    std::uint32_t nodeId = SPA_ID_INVALID;
    double startedAt = 0;
    // 0 until the first block, which is how watch() tells a late start from a silence.
    double lastBlockAt = 0;
    std::optional<double> nextTimestamp;  // where the last block ended
    bool lost = false;

    void lose(const std::string& why) {
        if (lost) return;
        // Set before the handler runs; process() also reads it and delivers nothing more after a
        // loss.
        lost = true;
        if (onLost) onLost(why);
    }

    // With PW_STREAM_FLAG_RT_PROCESS PipeWire calls this on its realtime data thread, not on the
    // loop's thread. The block handler runs there too, so it must be quick and must not wait.
    void process() {
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b) return;
        const spa_buffer* buffer = b->buffer;
        if (!lost && buffer->n_datas > 0 && buffer->datas[0].data && buffer->datas[0].chunk) {
            const spa_data& d = buffer->datas[0];
            // Offset and size are held within the mapped memory: with maxsize 4096, an offset of
            // 1024 and a size of 4096 leave 3072 bytes.
            const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
            // The division drops an incomplete last frame. A buffer without one whole frame is not
            // delivered, so it does not count as sound for the watchdog.
            const std::size_t frames = size / (sizeof(std::int16_t) * kChannels);
            if (frames > 0) deliver(static_cast<const std::uint8_t*>(d.data) + offset, frames);
        }
        // Every buffer taken goes back, used or not; otherwise the stream would run out of them.
        pw_stream_queue_buffer(stream, b);
    }

    // The block points straight into PipeWire's buffer, which is queued again after the handler
    // returns, so a handler must copy the samples it wants to keep.
    void deliver(const std::uint8_t* bytes, std::size_t frames) {
        const double now = captureClockNow();
        lastBlockAt = now;
        // The block's last sample was taken at the cycle's start less the capture delay.
        double end = now;
        pw_time time{};
        if (pw_stream_get_time_n(stream, &time, sizeof time) == 0 && time.now > 0 &&
            time.rate.denom > 0) {
            // The delay is counted in ticks of time.rate: 480 ticks at 1/48000 are 10 ms. Without
            // a usable time from the stream, the moment of arrival stands for the end.
            const double delay =
                double(time.delay) * double(time.rate.num) / double(time.rate.denom);
            end = double(time.now) * 1e-9 - std::max(0.0, delay);
        }
        double start = end - double(frames) / kRate;
        // If the last block ended at 10.000 s, a start worked out as 10.012 becomes 10.000, while
        // 10.050 is kept and leaves a gap. A slow drift is therefore absorbed until it reaches the
        // limit, then corrected in one step.
        if (nextTimestamp && std::abs(start - *nextTimestamp) < kContinuitySeconds)
            start = *nextTimestamp;
        nextTimestamp = start + double(frames) / kRate;
        AudioBlock block;
        block.samples = reinterpret_cast<const std::int16_t*>(bytes);
        block.frames = frames;
        block.timestamp = start;
        if (onBlock) onBlock(block);
    }

    // Called by the timer every quarter of a second, so a loss is reported up to that much after
    // its limit.
    void watch() {
        const double now = captureClockNow();
        if (lastBlockAt == 0 && now - startedAt > kStartSeconds)
            lose("the microphone sends no sound");
        else if (lastBlockAt > 0 && now - lastBlockAt > kSilenceSeconds)
            lose("the microphone stopped sending sound");
    }
};

// On any early return the unique_ptr destroys the capture, whose stop() skips whatever was not
// made yet. The handlers are called on PipeWire's threads, never on the caller's.
ErrorOr<std::unique_ptr<AudioCapture>> AudioCapture::start(const std::string& node,
                                                           BlockHandler onBlock,
                                                           LostHandler onLost) {
    pw_init(nullptr, nullptr);
    std::unique_ptr<AudioCapture> capture(new AudioCapture);
    capture->m_stream = std::make_unique<Stream>();
    Stream* s = capture->m_stream.get();
    s->node = node;
    s->onBlock = std::move(onBlock);
    s->onLost = std::move(onLost);
    s->startedAt = captureClockNow();
    s->loop = pw_thread_loop_new("snapora-microphone", nullptr);
    if (!s->loop) return Error(ErrorCode::Failed, _("cannot make a loop"), "pipewire");
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (!s->context) return Error(ErrorCode::Failed, _("cannot make a context"), "pipewire");

    // Held until everything is set up, so the loop's thread cannot dispatch an event to a
    // half-built Stream. Failures from here on go through unlockWith, because the destructor's
    // stop() must not run with the lock held.
    pw_thread_loop_lock(s->loop);
    auto unlockWith = [&](Error error) {
        pw_thread_loop_unlock(s->loop);
        return error;
    };
    s->core = pw_context_connect(s->context, nullptr, 0);
    if (!s->core) return unlockWith(Error(ErrorCode::Failed, _("no PipeWire answers"), "pipewire"));

    // PipeWire keeps a pointer to the table of events, not a copy, so each table is static.
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = [](void* data, std::uint32_t id, int, int, const char* message) {
            // Errors about other objects carry another id and are not taken as the end of the
            // connection.
            if (id == PW_ID_CORE)
                static_cast<Stream*>(data)->lose(std::string("PipeWire stopped: ") +
                                                 (message ? message : "connection lost"));
        };
        return e;
    }();
    pw_core_add_listener(s->core, &s->coreListener, &coreEvents, s);

    // The source going away (unplugged) is heard at once from the registry.
    s->registry = pw_core_get_registry(s->core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                      const spa_dict* props) {
            auto* self = static_cast<Stream*>(data);
            if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
            const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
            // A removal event carries just the id, so the id is noted when the node is announced.
            // Until then it is SPA_ID_INVALID, which matches no node.
            if (name && self->node == name) self->nodeId = id;
        };
        e.global_remove = [](void* data, std::uint32_t id) {
            auto* self = static_cast<Stream*>(data);
            if (id == self->nodeId) self->lose("the microphone went away");
        };
        return e;
    }();
    pw_registry_add_listener(s->registry, &s->registryListener, &registryEvents, s);

    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
        PW_KEY_APP_NAME, "Snapora", PW_KEY_NODE_NAME, "snapora-recording",
        // Small blocks: their stamps are as fine as a tenth of a frame.
        PW_KEY_NODE_LATENCY, "512/48000", nullptr);
    pw_properties_set(props, PW_KEY_TARGET_OBJECT, node.c_str());
    // The stream takes ownership of props, so no path here frees them.
    s->stream = pw_stream_new(s->core, "Snapora recording", props);
    if (!s->stream)
        return unlockWith(Error(ErrorCode::Failed, _("cannot make a stream"), "pipewire"));
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
            if (state == PW_STREAM_STATE_ERROR)
                static_cast<Stream*>(data)->lose(std::string("the microphone failed: ") +
                                                 (error ? error : "stream error"));
        };
        e.process = [](void* data) { static_cast<Stream*>(data)->process(); };
        return e;
    }();
    pw_stream_add_listener(s->stream, &s->streamListener, &streamEvents, s);

    // The format is built inside this buffer and params points into it, so it must last until
    // pw_stream_connect.
    std::uint8_t buffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    // The one format offered, which PipeWire converts the source to; process() and deliver() count
    // frames on the strength of it.
    info.format = SPA_AUDIO_FORMAT_S16_LE;
    info.rate = kRate;
    info.channels = kChannels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // MAP_BUFFERS gives process() memory it can read. DONT_RECONNECT keeps PipeWire from moving
    // the recording to another microphone when this one goes.
    const auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_DONT_RECONNECT);
    if (pw_stream_connect(s->stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0)
        return unlockWith(Error(ErrorCode::Failed, _("cannot connect to the microphone"), node));

    s->watchdog = pw_loop_add_timer(
        pw_thread_loop_get_loop(s->loop),
        [](void* data, std::uint64_t) { static_cast<Stream*>(data)->watch(); }, s);
    timespec value{0, 250'000'000}, interval{0, 250'000'000};
    pw_loop_update_timer(pw_thread_loop_get_loop(s->loop), s->watchdog, &value, &interval, false);
    if (pw_thread_loop_start(s->loop) < 0)
        return unlockWith(Error(ErrorCode::Failed, _("cannot start its thread"), "pipewire"));
    pw_thread_loop_unlock(s->loop);
    return capture;
}

AudioCapture::~AudioCapture() { stop(); }

// A second call finds no stream and returns, so the destructor may follow an explicit stop(). It
// must not be called from the lost handler: that can run on the loop's thread, which would then
// wait for itself.
void AudioCapture::stop() {
    Stream* s = m_stream.get();
    if (!s) return;
    // First, so that no listener or timer of the loop runs during the rest; this joins the thread.
    if (s->loop) pw_thread_loop_stop(s->loop);
    if (s->stream) {
        // Removed before the stream is destroyed, so that the state changes this causes do not
        // reach lose().
        spa_hook_remove(&s->streamListener);
        pw_stream_destroy(s->stream);
    }
    if (s->registry) {
        spa_hook_remove(&s->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(s->registry));
    }
    // Stream and registry belong to the core, the core to the context, and the context uses the
    // loop, hence this order.
    if (s->core) {
        spa_hook_remove(&s->coreListener);
        pw_core_disconnect(s->core);
    }
    if (s->context) pw_context_destroy(s->context);
    if (s->loop) pw_thread_loop_destroy(s->loop);
    m_stream.reset();
}

}  // namespace platform
