/*
 * Plays a video through GStreamer's playbin and offers its newest picture as an image that shares
 * the decoder's memory. New pictures reach take() through the appsink's callbacks, which stores
 * them under m_mutex and then calls the frame handler. The end and errors call the same handler,
 * but their messages stay on the bus until poll() takes them and updates the playing state. open()
 * returns a player once it has a first picture, and the destructor stops the pipeline before the
 * object goes.
 */
#include "platform/media/VideoPlayer.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <atomic>

#include "platform/core/Localization.h"

namespace platform {

namespace {

// How long open() waits for the first picture.
constexpr GstClockTime kPrerollTimeout = 5 * GST_SECOND;
// Bounds the wait in seek(), which returns after this time even if the new picture is not ready.
constexpr GstClockTime kSeekTimeout = GST_SECOND;

// Shared by all players but read in open(), so a change does not touch players that are already
// open.
std::atomic<SoundOutput>& soundOutput() {
    static std::atomic<SoundOutput> output{SoundOutput::Speakers};
    return output;
}

// Frees a picture's sample when the last holder of its pixels lets go.
struct MappedSample {
    MappedSample(GstSample* s, const GstMapInfo& m) : sample(s), map(m) {}
    // The object owns one mapping and one sample reference; a copy would release both twice.
    MappedSample(const MappedSample&) = delete;
    MappedSample& operator=(const MappedSample&) = delete;
    GstSample* sample;
    GstMapInfo map;
    ~MappedSample() {
        // The unmapping comes first, because the sample's reference is what keeps the buffer
        // alive.
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        gst_sample_unref(sample);
    }
};

}  // namespace

void VideoPlayer::setSoundOutput(SoundOutput output) { soundOutput() = output; }

ErrorOr<std::unique_ptr<VideoPlayer>> VideoPlayer::open(const std::string& uri) {
    initGStreamer();
    std::unique_ptr<VideoPlayer> player(new VideoPlayer);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) return Error(ErrorCode::Unsupported, _("GStreamer has no playbin"), uri);
    // A new element has a floating reference; ref_sink turns it into one that m_pipeline owns and
    // releases.
    player->m_pipeline.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));
    GstElement* videoSink = gst_element_factory_make("appsink", "frames");
    GstMiniRef<GstCaps> caps(
        gst_caps_from_string("video/x-raw,format=BGRx,pixel-aspect-ratio=1/1"));
    // When pictures are taken too slowly, the oldest of the two waiting is dropped and decoding
    // does not stall. With sync on, pictures arrive at their time on the clock and not as fast as
    // they decode.
    g_object_set(videoSink, "caps", caps.get(), "max-buffers", 2, "drop", TRUE, "sync", TRUE,
                 nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer self) {
        return newSample(GST_ELEMENT(sink), self);
    };
    // While paused, the picture after opening or seeking arrives as a preroll and not as a sample,
    // so this callback is what refreshes the frame then.
    callbacks.new_preroll = [](GstAppSink* sink, gpointer self) {
        GstSample* sample = gst_app_sink_pull_preroll(sink);
        if (sample) static_cast<VideoPlayer*>(self)->take(sample);
        return GST_FLOW_OK;
    };
    // The callbacks keep a bare pointer to the player. It stays valid when the unique_ptr is moved
    // to the caller, since the object itself does not move.
    gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &callbacks, player.get(), nullptr);
    GstElement* audioSink = soundOutput() == SoundOutput::None
                                ? gst_element_factory_make("fakesink", nullptr)
                                : gst_element_factory_make("autoaudiosink", nullptr);
    // Without sync a fakesink would swallow the sound as fast as it comes; with it, the sound is
    // used up at playing speed.
    if (audioSink && soundOutput() == SoundOutput::None)
        g_object_set(audioSink, "sync", TRUE, nullptr);
    g_object_set(playbin, "uri", uri.c_str(), "video-sink", videoSink, nullptr);
    if (audioSink) g_object_set(playbin, "audio-sink", audioSink, nullptr);

    // The end and errors are heard at once, as a new picture is: the handler posts to the loop,
    // whose poll() takes them.
    GstRef<GstBus> watched(gst_element_get_bus(playbin));
    // This handler runs on the thread that posts the message, often one of GStreamer's own, so it
    // must not touch the state that poll() changes.
    gst_bus_set_sync_handler(
        watched.get(),
        [](GstBus*, GstMessage* message, gpointer self) {
            const auto type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
                auto* player = static_cast<VideoPlayer*>(self);
                std::function<void()> handler;
                {
                    // The handler is copied under the lock and called after it is released, so it
                    // can itself call frame() or setFrameHandler().
                    std::lock_guard lock(player->m_mutex);
                    handler = player->m_frameHandler;
                }
                if (handler) handler();
            }
            // PASS leaves the message on the bus, where poll() finds it; dropping it here would
            // lose the end or the error.
            return GST_BUS_PASS;
        },
        player.get(), nullptr);
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    // Running out of time is not a failure in itself: what counts is that a picture has arrived. A
    // file with sound alone has none and is turned down here.
    if (gst_element_get_state(playbin, nullptr, nullptr, kPrerollTimeout) ==
            GST_STATE_CHANGE_FAILURE ||
        !player->frame()) {
        GstRef<GstBus> bus(gst_element_get_bus(playbin));
        std::string why = _("it does not play");
        if (GstMiniRef<GstMessage> message{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)}) {
            GError* error = nullptr;
            gst_message_parse_error(message.get(), &error, nullptr);
            why = takeMessage(error);
        }
        // Stops the callbacks before the player they point to is destroyed on return.
        gst_element_set_state(playbin, GST_STATE_NULL);
        return Error(ErrorCode::Corrupt, why, uri);
    }
    return player;
}

VideoPlayer::~VideoPlayer() {
    // The pipeline is null when open() found no playbin.
    if (!m_pipeline) return;
    // Going to NULL ends the streaming threads, so no callback can reach the object while its
    // members are destroyed.
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    GstRef<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

GstFlowReturn VideoPlayer::newSample(GstElement* sink, gpointer self) {
    if (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink)))
        static_cast<VideoPlayer*>(self)->take(sample);
    return GST_FLOW_OK;
}

// Takes over the sample's reference: it is dropped directly if the mapping fails, and by
// MappedSample after that.
void VideoPlayer::take(GstSample* sample) {
    GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0, height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    GstMapInfo map;
    if (width <= 0 || height <= 0 ||
        !gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
        gst_sample_unref(sample);
        return;
    }
    const std::size_t stride = std::size_t(width) * 4;
    auto mapped = std::make_shared<MappedSample>(sample, map);
    // A buffer too short for its rows is let go and the previous picture stays. At 1280x720 the
    // stride is 5120 and 3,686,400 bytes are needed.
    if (map.size < stride * std::size_t(height)) return;
    // The picture points into the decoder's buffer; no copy.
    std::shared_ptr<const std::uint8_t> pixels(mapped, mapped->map.data);
    CGImageRef picture = CGImage::create(width, height, CGPixelFormat::BGRX, pixels, stride);
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        m_frame = std::move(picture);
        handler = m_frameHandler;
    }
    if (handler) handler();
}

// Returns a reference of the caller's own, so the picture stays valid after take() stores a newer
// one. It is null until the first has come.
CGImageRef VideoPlayer::frame() const {
    std::lock_guard lock(m_mutex);
    return m_frame;
}

void VideoPlayer::setFrameHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_frameHandler = std::move(handler);
}

void VideoPlayer::play() {
    // m_ended is set in poll(), so playing starts over once poll() has seen the end.
    if (m_ended) {
        m_ended = false;
        seek(0);
    }
    m_playing = true;
    gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
}

void VideoPlayer::pause() {
    m_playing = false;
    gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
}

// Gives 0 when the length is not known; seek() then sets no upper limit.
double VideoPlayer::duration() const {
    gint64 nanoseconds = 0;
    if (!gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &nanoseconds)) return 0;
    return double(nanoseconds) / GST_SECOND;
}

double VideoPlayer::position() const {
    gint64 nanoseconds = 0;
    if (!gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &nanoseconds)) return 0;
    return std::max(0.0, double(nanoseconds) / GST_SECOND);
}

void VideoPlayer::seek(double seconds) {
    const double end = duration();
    seconds = std::clamp(seconds, 0.0, end > 0 ? end : seconds);
    // Moving away from the end cancels the restart that play() would otherwise make.
    m_ended = false;
    gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            static_cast<gint64>(seconds * GST_SECOND));
    // The picture there is decoded before this returns (a few milliseconds), so what shows
    // and the time said next are the new position's.
    gst_element_get_state(m_pipeline.get(), nullptr, nullptr, kSeekTimeout);
}

void VideoPlayer::setVolume(double volume) {
    m_volume = std::clamp(volume, 0.0, 1.0);
    g_object_set(m_pipeline.get(), "volume", m_volume, nullptr);
}

// Empties the bus of end and error messages; other messages are discarded on the way. The first
// error is kept and returned by later calls too, while further ones are taken off the bus without
// being stored.
std::optional<std::string> VideoPlayer::poll() {
    GstRef<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    while (GstMiniRef<GstMessage> message{
        gst_bus_pop_filtered(bus.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))}) {
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
            // The last picture stays; the next play() starts over.
            m_ended = true;
            m_playing = false;
            gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
        } else if (!m_error) {
            GError* error = nullptr;
            gst_message_parse_error(message.get(), &error, nullptr);
            m_error = takeMessage(error);
            m_playing = false;
        }
    }
    return m_error;
}

}  // namespace platform
