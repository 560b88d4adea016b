#pragma once

// A camera's frames and a microphone's sound, encoded into a video file as they come: a frame
// sink of the camera (FrameSink.h) feeding GStreamer (appsrc, the encoders EncoderProbe chose,
// WebM or fragmented MP4), with the sound of an AudioCapture.
//
// Frames keep the camera's size and capture timestamps: the first frame is the file's time 0
// and every later one lies where the camera stamped it, so the file has the camera's own rate.
// Sound is stamped on the same clock (CLOCK_MONOTONIC) and lines up with the picture; sound
// from before the first frame is cut. A frame the encoder cannot take in time is dropped and
// counted (a FrameMailbox of a few frames): nothing queues without bound, and the camera and
// its other sinks never wait for the recorder. A frame is copied as it goes to the encoder, so
// the camera has its buffer back within a frame or two.
//
// The file is written as it goes (clusters or fragments of a second), so a recording cut short
// plays up to where it stopped. finish() ends both streams, lets the muxer write the length
// and index, and gives the file its album name.
//
// A lost camera (streamEnded) or a write that fails (a full disk) is kept as stopReason() for
// the owner, which then calls finish(); a lost microphone ends the sound only, and the picture
// goes on.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/AudioCapture.h"
#include "platform/media/EncoderProbe.h"
#include "platform/media/FrameSink.h"
#include "platform/media/GStreamer.h"
#include "platform/media/RecordingFile.h"

namespace platform {

struct RecorderSettings {
    RecordingSettings recording;
    EncoderChoice encoders;
    // The audio source's node.name; none: no sound.
    std::optional<std::string> microphone;
    // The camera's rate, for the encoder's settings (the frames' own stamps set the file's).
    double framesPerSecond = 30;
    // Metadata: who took it and when (local time, "YYYY-MM-DD HH:MM:SS").
    std::string cameraMake;
    std::string cameraModel;
};

enum class RecorderStop {
    CameraLost,    // the camera stopped sending (unplugged, node removed)
    DiskFull,      // the file system is full, or too nearly full to go on
    WriteFailed,   // another write error
    EncodeFailed,  // the encoder or muxer failed
    LengthLimit,   // RecordingSettings::maxSeconds reached: no frame past it is taken
    SizeLimit,     // RecordingSettings::maxMegabytes reached
};

struct RecordingSummary {
    std::string path;           // where the album keeps it
    double seconds = 0;         // from the first frame to the end of the last
    std::uint64_t frames = 0;   // frames in the file
    std::uint64_t dropped = 0;  // frames dropped because the encoder was behind
    std::int64_t bytes = 0;
    bool hasSound = false;
};

class Recorder final : public FrameSink {
public:
    // Opens the file and, when one is named, the microphone; the picture starts with the first
    // frame. An error when the file cannot be made.
    static ErrorOr<std::shared_ptr<Recorder>> start(RecorderSettings settings,
                                                    std::unique_ptr<RecordingFile> file);
    ~Recorder() override;

    void frameArrived(const VideoFrameRef& frame) override;
    void streamEnded(const std::string& why) override;
    std::uint64_t framesDropped() const override { return m_mailbox.dropped(); }

    // Why the recording has to end, once it must; any thread.
    std::optional<RecorderStop> stopReason() const;
    // What went wrong, in a person's words, with stopReason(); any thread.
    std::string stopDetail() const;
    // Why the sound ended early (microphone lost) or never started; empty otherwise.
    std::string soundProblem() const;

    // The file's length so far, and its size. Any thread.
    double recordedSeconds() const;
    std::int64_t bytesWritten() const;
    std::int64_t freeSpace() const;
    bool hasSound() const { return m_soundStarted.load(); }

    // Ends the recording: what was sent is encoded, the file finished and named. Blocking
    // (a fraction of a second); once only. An error when nothing could be kept (no frame ever
    // came, or the file could not be named).
    ErrorOr<RecordingSummary> finish();

private:
    Recorder(RecorderSettings settings, std::unique_ptr<RecordingFile> file);
    void run();
    ErrorOr<void> build(const VideoFrame& first);
    void push(const VideoFrameRef& frame);
    void pushAudio(const AudioBlock& block);
    void pushAudioBuffer(GstBuffer* buffer);
    // Whether the file may take another frame: the limits and the room left on the disk.
    bool roomFor(GstClockTime pts);
    void stopWith(RecorderStop reason, std::string detail);
    void soundEnded(const std::string& why);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstPadProbeReturn countEncodedVideo(GstPad*, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn countEncodedSound(GstPad*, GstPadProbeInfo* info, gpointer self);
    // The file's size once what was pushed so far is in it.
    std::int64_t expectedBytes() const;

    RecorderSettings m_settings;
    std::unique_ptr<RecordingFile> m_file;
    FrameMailbox m_mailbox{4};
    std::thread m_worker;
    std::unique_ptr<AudioCapture> m_audio;

    // The worker's, and finish()'s once the worker has ended.
    GstRef<GstElement> m_pipeline;
    GstRef<GstElement> m_videoSource;
    int m_width = 0, m_height = 0;
    CameraPixelFormat m_format = CameraPixelFormat::YUY2;
    GstClockTime m_lastVideoTime = GST_CLOCK_TIME_NONE;

    std::atomic<bool> m_soundStarted{false};
    std::atomic<std::uint64_t> m_framesWritten{0};
    std::atomic<std::uint64_t> m_lastEnd{0};  // nanoseconds: the end of the last frame
    std::atomic<std::uint64_t> m_encodedBytes{0};
    std::atomic<std::uint64_t> m_encodedFrames{0};

    mutable std::mutex m_mutex;  // what follows
    std::condition_variable m_ended;
    bool m_eos = false;
    std::optional<double> m_origin;  // the first frame's stamp: the file's time 0
    GstRef<GstElement> m_audioSource;
    std::deque<GstMiniRef<GstBuffer>> m_earlySound;  // before the pipeline runs
    bool m_soundEnded = false;
    // When finish() was called: sound after it is not the recording's.
    std::optional<double> m_soundUntil;
    std::string m_soundProblem;
    std::optional<RecorderStop> m_stop;
    std::string m_stopDetail;
    bool m_finished = false;
};

}  // namespace platform
