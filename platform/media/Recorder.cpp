#include "platform/media/Recorder.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/Localization.h"
#include "platform/media/CameraOffer.h"

namespace platform {

namespace {

// Frames the encoder's input holds; beyond them the recorder waits a little, and the mailbox
// drops the oldest frames meanwhile.
constexpr guint kQueuedFrames = 3;
// Sound held while the picture's first frame is awaited.
constexpr std::size_t kEarlySoundBlocks = 200;
// What the encoded streams may hold before the muxer, each: the sound's head start on the
// picture fits in it many times over.
constexpr const char* kMuxerQueue =
    "queue max-size-time=3000000000 max-size-buffers=0 max-size-bytes=0";
// How long finish() gives the muxer to write the end of the file.
constexpr double kFinishSeconds = 5;
// Below this much room a failed write is the disk being full; and a recording stops, whole,
// before the disk has less than this or two seconds of its own writing left.
constexpr std::int64_t kFullDiskBytes = 1 << 20;
constexpr double kReserveSeconds = 2;
// Kept free under the size limit for what the muxer writes at the end (the index).
constexpr std::int64_t kIndexBytes = 64 * 1024;
// What a container adds to the encoded streams, at most (block and cluster headers).
constexpr double kContainerOverhead = 1.02;

// GStreamer's raw video formats are named as ours are; an MJPEG frame is no raw format.
const char* gstFormat(CameraPixelFormat format) {
    return format == CameraPixelFormat::MJPEG ? nullptr : cameraPixelFormatName(format);
}

std::string muxerFor(VideoContainer container) {
    if (container == VideoContainer::MP4)
        // Fragments of a second: a file cut short plays up to its last fragment.
        return "mp4mux name=mux fragment-duration=1000";
    // A cluster at most a second long (a key frame starts each one).
    return "webmmux name=mux writing-app=Snapora min-cluster-duration=500000000 "
           "max-cluster-duration=1000000000";
}

GstClockTime nanoseconds(double seconds) {
    return static_cast<GstClockTime>(std::llround(seconds * 1e9));
}

}  // namespace

ErrorOr<std::shared_ptr<Recorder>> Recorder::start(RecorderSettings settings,
                                                   std::unique_ptr<RecordingFile> file) {
    if (!settings.encoders.video)
        return Error(ErrorCode::Invalid, _("no video encoder was chosen"), "recording");
    if (!file) return Error(ErrorCode::Invalid, _("no file to record into"), "recording");
    initGStreamer();
    std::shared_ptr<Recorder> recorder(new Recorder(std::move(settings), std::move(file)));
    Recorder* self = recorder.get();
    if (self->m_settings.microphone && !self->m_settings.encoders.audio) {
        self->m_soundProblem = "no audio encoder works here";
    } else if (self->m_settings.microphone) {
        // The capture is stopped before the recorder goes, so its handlers may hold `self`.
        auto audio = AudioCapture::start(
            *self->m_settings.microphone,
            [self](const AudioBlock& block) { self->pushAudio(block); },
            [self](const std::string& why) { self->soundEnded(why); });
        if (audio.isError())
            self->m_soundProblem = audio.error().message();
        else
            self->m_audio = audio.releaseValue();
    }
    self->m_worker = std::thread([self] { self->run(); });
    return recorder;
}

Recorder::Recorder(RecorderSettings settings, std::unique_ptr<RecordingFile> file)
    : m_settings(std::move(settings)), m_file(std::move(file)) {}

Recorder::~Recorder() {
    // A recorder dropped unfinished leaves its file for the next start's recovery.
    m_mailbox.close();
    if (m_worker.joinable()) m_worker.join();
    if (m_audio) m_audio->stop();
    if (m_pipeline) {
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        GstRef<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
}

void Recorder::frameArrived(const VideoFrameRef& frame) {
    if (frame) m_mailbox.put(frame);
}

void Recorder::streamEnded(const std::string& why) {
    // A plain stop (empty) is the owner's own doing.
    if (!why.empty()) stopWith(RecorderStop::CameraLost, why);
}

std::optional<RecorderStop> Recorder::stopReason() const {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

std::string Recorder::stopDetail() const {
    std::lock_guard lock(m_mutex);
    return m_stopDetail;
}

std::string Recorder::soundProblem() const {
    std::lock_guard lock(m_mutex);
    return m_soundProblem;
}

double Recorder::recordedSeconds() const { return double(m_lastEnd.load()) * 1e-9; }
std::int64_t Recorder::bytesWritten() const { return m_file ? m_file->size() : 0; }
std::int64_t Recorder::freeSpace() const { return m_file ? m_file->freeSpace() : INT64_MAX; }

void Recorder::stopWith(RecorderStop reason, std::string detail) {
    std::lock_guard lock(m_mutex);
    if (m_stop) return;
    m_stop = reason;
    m_stopDetail = std::move(detail);
}

void Recorder::run() {
    while (auto frame = m_mailbox.take()) push(frame);
}

ErrorOr<void> Recorder::build(const VideoFrame& first) {
    const char* raw = gstFormat(first.format);
    if (!raw && first.format != CameraPixelFormat::MJPEG)
        return Error(ErrorCode::Unsupported, _("the camera's format cannot be recorded"),
                     "recording");
    EncodeTarget target{first.width, first.height, m_settings.framesPerSecond,
                        m_settings.recording.quality};
    gint rateNumerator = 30, rateDenominator = 1;
    gst_util_double_to_fraction(std::max(1.0, m_settings.framesPerSecond), &rateNumerator,
                                &rateDenominator);
    const bool sound = m_audio != nullptr;

    std::string description = "appsrc name=video format=time ! ";
    if (!raw) description += "jpegdec ! ";
    // The conversion to the encoder's I420 (from YUY2, 4:2:2 JPEG, ...) on two threads: at
    // 1080p it takes about as long as the encoding.
    description +=
        "videoconvert n-threads=2 ! queue max-size-buffers=2 max-size-bytes=0 "
        "max-size-time=0 ! " +
        m_settings.encoders.video->describe(target) + " name=videoencoder ! ";
    if (*m_settings.encoders.video->parser)
        description += std::string(m_settings.encoders.video->parser) + " ! ";
    description += std::string(kMuxerQueue) + " ! " + muxerFor(m_settings.recording.container) +
                   " ! filesink name=sink buffer-mode=unbuffered async=false";
    if (sound) {
        description +=
            " appsrc name=audio format=time leaky-type=downstream max-bytes=384000 "
            "caps=audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved "
            "! audioconvert ! " +
            m_settings.encoders.audio->describe(m_settings.recording.quality) +
            " name=audioencoder ! ";
        if (*m_settings.encoders.audio->parser)
            description += std::string(m_settings.encoders.audio->parser) + " ! ";
        description += std::string(kMuxerQueue) + " ! mux.";
    }
    auto pipeline = TRY(parsePipeline(description));
    // The file begins with this frame: its capture time is the recording's own start.
    std::fprintf(stderr,
                 "snapora: recording: first frame at %.3f: %dx%d %s at %.4g frames a second, "
                 "as %s\n",
                 first.timestamp, first.width, first.height, cameraPixelFormatName(first.format),
                 m_settings.framesPerSecond, m_settings.encoders.video->describe(target).c_str());
    auto video = childNamed(pipeline.get(), "video");
    auto sink = childNamed(pipeline.get(), "sink");
    auto mux = childNamed(pipeline.get(), "mux");
    g_object_set(sink.get(), "location", m_file->path().c_str(), nullptr);
    // What leaves the encoders is what the file will hold soon: the limits look at it, not
    // at the file, which lags behind by what the queues hold.
    for (const char* name : {"videoencoder", "audioencoder"}) {
        auto encoder = childNamed(pipeline.get(), name);
        if (!encoder) continue;
        GstRef<GstPad> pad(gst_element_get_static_pad(encoder.get(), "src"));
        const bool video = std::strcmp(name, "videoencoder") == 0;
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
                          video ? &Recorder::countEncodedVideo : &Recorder::countEncodedSound, this,
                          nullptr);
    }

    GstMiniRef<GstCaps> caps(
        raw ? gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, raw, "width", G_TYPE_INT,
                                  first.width, "height", G_TYPE_INT, first.height, "framerate",
                                  GST_TYPE_FRACTION, rateNumerator, rateDenominator, nullptr)
            : gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, first.width, "height",
                                  G_TYPE_INT, first.height, "framerate", GST_TYPE_FRACTION,
                                  rateNumerator, rateDenominator, nullptr));
    gst_app_src_set_caps(GST_APP_SRC(video.get()), caps.get());
    gst_app_src_set_max_buffers(GST_APP_SRC(video.get()), 0);

    // What the file says of itself: when it was taken, and by which camera.
    GDateTime* now = g_date_time_new_now_utc();
    GstDateTime* taken = gst_date_time_new_from_g_date_time(g_date_time_ref(now));
    GstTagList* tags = gst_tag_list_new(GST_TAG_APPLICATION_NAME, "Snapora", nullptr);
    // mp4mux writes its own creation time (now), and GStreamer 1.22's XMP writer, which it
    // passes a date to, aborts on one.
    if (m_settings.recording.container == VideoContainer::WebM)
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, taken, nullptr);
    gst_date_time_unref(taken);
    if (!m_settings.cameraMake.empty())
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DEVICE_MANUFACTURER,
                         m_settings.cameraMake.c_str(), nullptr);
    if (!m_settings.cameraModel.empty())
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DEVICE_MODEL,
                         m_settings.cameraModel.c_str(), GST_TAG_TITLE,
                         m_settings.cameraModel.c_str(), nullptr);
    if (GST_IS_TAG_SETTER(mux.get()))
        gst_tag_setter_merge_tags(GST_TAG_SETTER(mux.get()), tags, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(tags);
    if (m_settings.recording.container == VideoContainer::WebM)
        g_object_set(mux.get(), "creation-time", now, nullptr);
    g_date_time_unref(now);

    GstRef<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &Recorder::onBusMessage, this, nullptr);
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return Error(ErrorCode::Failed, _("the encoder does not start"), "recording");
    }
    m_width = first.width;
    m_height = first.height;
    m_format = first.format;
    m_videoSource = std::move(video);
    m_pipeline = std::move(pipeline);

    // The sound waiting for the picture goes in now, cut to start with it.
    std::lock_guard lock(m_mutex);
    m_origin = first.timestamp;
    if (sound) {
        m_audioSource = childNamed(m_pipeline.get(), "audio");
        if (m_soundEnded) gst_app_src_end_of_stream(GST_APP_SRC(m_audioSource.get()));
        auto early = std::move(m_earlySound);
        for (auto& buffer : early) pushAudioBuffer(buffer.release());
    }
    return {};
}

void Recorder::push(const VideoFrameRef& frame) {
    if (stopReason()) return;
    if (!m_pipeline) {
        if (auto built = build(*frame); built.isError()) {
            stopWith(RecorderStop::EncodeFailed, built.error().message());
            return;
        }
    }
    // A camera that changes its format mid-way (renegotiated) is not followed.
    if (frame->format != m_format || frame->width != m_width || frame->height != m_height) return;
    const double origin = *m_origin;
    if (frame->timestamp < origin) return;
    const GstClockTime pts = nanoseconds(frame->timestamp - origin);
    if (GST_CLOCK_TIME_IS_VALID(m_lastVideoTime) && pts <= m_lastVideoTime) return;
    if (!roomFor(pts)) return;

    // The encoder's input is full: wait a little for room; meanwhile newer frames push the
    // oldest out of the mailbox, which counts them.
    auto* source = GST_APP_SRC(m_videoSource.get());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (gst_app_src_get_current_level_buffers(source) >= kQueuedFrames) {
        if (stopReason() || std::chrono::steady_clock::now() > giveUp) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Copied, not lent: the encoder holds a frame for several frames' time, and a camera's
    // buffers are few (the stream waits for them) and go with the stream when it is lost.
    const std::size_t size = frame->totalSize();
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    gst_buffer_fill(buffer, 0, frame->planes[0].data, size);
    if (const char* raw = gstFormat(frame->format)) {
        gsize offsets[GST_VIDEO_MAX_PLANES] = {};
        gint strides[GST_VIDEO_MAX_PLANES] = {};
        for (int i = 0; i < frame->planeCount; ++i) {
            const auto& plane = frame->planes[static_cast<std::size_t>(i)];
            offsets[i] = static_cast<gsize>(plane.data - frame->planes[0].data);
            strides[i] = static_cast<gint>(plane.stride);
        }
        gst_buffer_add_video_meta_full(
            buffer, GST_VIDEO_FRAME_FLAG_NONE, gst_video_format_from_string(raw),
            guint(frame->width), guint(frame->height), guint(frame->planeCount), offsets, strides);
    }
    const GstClockTime duration = nanoseconds(1.0 / std::max(1.0, m_settings.framesPerSecond));
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    m_lastVideoTime = pts;
    if (gst_app_src_push_buffer(source, buffer) != GST_FLOW_OK) return;
    ++m_framesWritten;
    m_lastEnd = pts + duration;
}

GstPadProbeReturn Recorder::countEncodedVideo(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* recorder = static_cast<Recorder*>(self);
    recorder->m_encodedBytes += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
    ++recorder->m_encodedFrames;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn Recorder::countEncodedSound(GstPad*, GstPadProbeInfo* info, gpointer self) {
    static_cast<Recorder*>(self)->m_encodedBytes +=
        gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
}

std::int64_t Recorder::expectedBytes() const {
    // The encoded bytes, the frames still on their way to the encoder at the average size so
    // far, and what the container adds.
    const auto encoded = static_cast<double>(m_encodedBytes.load());
    const auto frames = m_encodedFrames.load();
    const auto pushed = m_framesWritten.load();
    const double average = frames ? encoded / double(frames) : 0;
    const double coming = pushed > frames ? average * double(pushed - frames) : 0;
    return std::llround((encoded + coming) * kContainerOverhead);
}

bool Recorder::roomFor(GstClockTime pts) {
    const auto& limits = m_settings.recording;
    if (limits.maxSeconds > 0 && pts >= nanoseconds(double(limits.maxSeconds))) {
        stopWith(RecorderStop::LengthLimit, "the recording reached its length limit");
        return false;
    }
    // A statvfs and an fstat a frame: microseconds.
    const std::int64_t onDisk = m_file->size();
    const std::int64_t written = std::max(onDisk, expectedBytes());
    if (limits.maxMegabytes > 0 && written >= limits.maxMegabytes * 1'000'000 - kIndexBytes) {
        stopWith(RecorderStop::SizeLimit, "the recording reached its size limit");
        return false;
    }
    const double seconds = double(pts) * 1e-9;
    const double byteRate = double(written) / std::max(seconds, 0.5);
    const auto reserve =
        std::max<std::int64_t>(kFullDiskBytes, std::llround(byteRate * kReserveSeconds));
    if (m_file->freeSpace() - (written - onDisk) < reserve) {
        stopWith(RecorderStop::DiskFull, "the disk is full");
        return false;
    }
    return true;
}

void Recorder::pushAudio(const AudioBlock& block) {
    std::size_t frames = block.frames;
    {
        std::lock_guard lock(m_mutex);
        if (m_soundUntil) {
            const double room = (*m_soundUntil - block.timestamp) * AudioCapture::kRate;
            frames = std::min(frames, room > 0 ? static_cast<std::size_t>(room) : 0);
        }
    }
    if (frames == 0) return;
    const gsize bytes = frames * AudioCapture::kChannels * sizeof(std::int16_t);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, block.samples, bytes);
    // Stamped on the camera's clock for now; made relative to the first frame once it came.
    GST_BUFFER_PTS(buffer) = nanoseconds(block.timestamp);
    GST_BUFFER_DURATION(buffer) = nanoseconds(double(frames) / AudioCapture::kRate);
    std::lock_guard lock(m_mutex);
    m_soundStarted = true;
    if (m_soundEnded) {
        gst_buffer_unref(buffer);
        return;
    }
    if (!m_origin) {
        m_earlySound.emplace_back(buffer);
        if (m_earlySound.size() > kEarlySoundBlocks) m_earlySound.pop_front();
        return;
    }
    pushAudioBuffer(buffer);
}

// Under m_mutex, with the origin known.
void Recorder::pushAudioBuffer(GstBuffer* buffer) {
    if (!m_audioSource) {
        gst_buffer_unref(buffer);
        return;
    }
    const GstClockTime origin = nanoseconds(*m_origin);
    const GstClockTime start = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (start + duration <= origin) {
        gst_buffer_unref(buffer);
        return;
    }
    if (start < origin) {
        // Cut the samples from before the first frame.
        constexpr gsize frameBytes = AudioCapture::kChannels * sizeof(std::int16_t);
        const auto cut = static_cast<gsize>(double(origin - start) * 1e-9 * AudioCapture::kRate);
        const gsize keep =
            gst_buffer_get_size(buffer) - std::min(gst_buffer_get_size(buffer), cut * frameBytes);
        if (keep == 0) {
            gst_buffer_unref(buffer);
            return;
        }
        GstBuffer* tail = gst_buffer_copy_region(buffer, GST_BUFFER_COPY_MEMORY,
                                                 gst_buffer_get_size(buffer) - keep, keep);
        gst_buffer_unref(buffer);
        buffer = tail;
        GST_BUFFER_PTS(buffer) = 0;
        GST_BUFFER_DURATION(buffer) = nanoseconds(double(keep / frameBytes) / AudioCapture::kRate);
    } else {
        GST_BUFFER_PTS(buffer) = start - origin;
    }
    gst_app_src_push_buffer(GST_APP_SRC(m_audioSource.get()), buffer);
}

void Recorder::soundEnded(const std::string& why) {
    std::lock_guard lock(m_mutex);
    if (m_soundEnded) return;
    m_soundEnded = true;
    if (m_soundProblem.empty()) m_soundProblem = why;
    m_earlySound.clear();
    if (m_audioSource) gst_app_src_end_of_stream(GST_APP_SRC(m_audioSource.get()));
}

GstBusSyncReply Recorder::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Recorder*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const bool noSpace = error && error->domain == GST_RESOURCE_ERROR &&
                             error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
        const bool writing = error && error->domain == GST_RESOURCE_ERROR;
        const std::string text = takeMessage(error);
        if (noSpace || (writing && self->freeSpace() < kFullDiskBytes))
            self->stopWith(RecorderStop::DiskFull, "the disk is full");
        else if (writing)
            self->stopWith(RecorderStop::WriteFailed, text);
        else
            self->stopWith(RecorderStop::EncodeFailed, text);
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ||
        GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        std::lock_guard lock(self->m_mutex);
        self->m_eos = true;
        self->m_ended.notify_all();
    }
    return GST_BUS_DROP;
}

ErrorOr<RecordingSummary> Recorder::finish() {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) return Error(ErrorCode::Invalid, _("already finished"), "recording");
        m_finished = true;
        // The picture ends now (no frame comes after the stop); so does the sound, however
        // long the frames still queued take to encode.
        m_soundUntil = captureClockNow();
    }
    // The frames still in the mailbox go in first.
    m_mailbox.close();
    if (m_worker.joinable()) m_worker.join();
    if (m_audio) m_audio->stop();
    RecordingSummary summary;
    summary.frames = m_framesWritten;
    summary.dropped = m_mailbox.dropped();
    summary.seconds = recordedSeconds();
    if (m_pipeline) {
        {
            std::lock_guard lock(m_mutex);
            if (m_audioSource && !m_soundEnded)
                gst_app_src_end_of_stream(GST_APP_SRC(m_audioSource.get()));
            m_soundEnded = true;
            summary.hasSound = m_audioSource && m_soundStarted;
        }
        gst_app_src_end_of_stream(GST_APP_SRC(m_videoSource.get()));
        std::unique_lock lock(m_mutex);
        m_ended.wait_for(lock, std::chrono::duration<double>(kFinishSeconds),
                         [&] { return m_eos; });
        lock.unlock();
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        GstRef<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    if (summary.frames == 0) {
        m_file->discard();
        const std::string why = stopDetail();
        return Error(ErrorCode::Failed,
                     why.empty() ? std::string(_("no picture came from the camera")) : why,
                     "recording");
    }
    m_file->sync();
    summary.bytes = m_file->size();
    summary.path = TRY(m_file->finish());
    return summary;
}

}  // namespace platform
