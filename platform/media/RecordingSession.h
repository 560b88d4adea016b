#pragma once

// The camera screen's recording: R starts and stops it (the shutter keeps taking photos
// meanwhile). While it runs, the indicators over the live picture show a red dot and the time
// recorded, and the time left on the disk when that is under ten minutes. It stops, its file
// kept whole in the album, when R is pressed again; when the app quits (finishAll); when the
// camera is lost or another one is chosen; at the length or size limit of the settings; and
// when the disk is nearly full or a write fails (an alert says so, what was recorded is kept).
//
// Frames come from the camera the camera screen offers while it shows (setSource): the
// recorder is attached to it as a frame sink. Sound comes from the run's microphone
// (MicrophoneChoice); without one the video is recorded without sound, which is said once.
// Finishing a file runs off the main loop; finishAll waits for it.
//
// Every change (started, stopped) is posted as kRecordingDidChangeNotification.
// Main thread only.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/FrameSink.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/Recorder.h"

class RecordingIndicatorView;

namespace platform {

inline constexpr const char* kRecordingDidChangeNotification = "SnaporaRecordingDidChange";

// A camera to record from, as the camera screen offers it.
struct RecordingSource {
    // Adds the recorder to the camera's sinks; an error when this camera cannot record.
    std::function<ErrorOr<void>(const std::shared_ptr<FrameSink>&)> attach;
    std::function<void(const std::shared_ptr<FrameSink>&)> detach;
    std::string cameraSource;  // its --camera value: another value is another camera
    ShotRecord identity;       // make and model, for the file's metadata
    double framesPerSecond = 30;
};

enum class RecordingEnd {
    Pressed,        // R again
    Quit,           // the window closed, Ctrl+Q, the end of a script
    CameraChanged,  // another camera, or the camera screen went
    Recorder,       // the recorder's own reason (RecorderStop)
};

class RecordingSession {
public:
    static RecordingSession& shared();

    void setSource(std::optional<RecordingSource> source);
    // A camera as a source: the recorder is one of its sinks while it records, at the rate
    // the camera offers now (0, not yet known: 30).
    static RecordingSource sourceFor(const std::shared_ptr<CameraDevice>& camera);
    bool hasSource() const { return m_source.has_value(); }

    // R: starts a recording, or stops the one running. False when there is nothing to record
    // from (no camera screen shows).
    bool toggle();
    ErrorOr<void> start();
    void stop(RecordingEnd end = RecordingEnd::Pressed);
    bool isRecording() const { return m_recorder != nullptr; }

    // What the indicators show: "00:03", "00:03 · 07:41 left", a notice's line; empty when
    // there is nothing to say.
    std::string indicatorText() const;

    // Views that show indicatorText(); kept weakly, in every window that has one.
    void addIndicator(const std::shared_ptr<RecordingIndicatorView>& view);

    // Stops a recording and waits until every file is finished and named (at exit).
    void finishAll();

    // The last finished recording's summary (tests, benchmarks); nothing before one.
    const std::optional<RecordingSummary>& lastSummary() const { return m_lastSummary; }

private:
    RecordingSession() = default;
    void tick();
    void scheduleTick();
    void refreshIndicators();
    // finishedAt: when the file was whole (CLOCK_MONOTONIC).
    void finished(ErrorOr<RecordingSummary> summary, RecordingEnd end,
                  std::optional<RecorderStop> stop, std::string detail, double finishedAt);
    void say(std::string notice, double seconds);
    void changed();

    std::optional<RecordingSource> m_source;
    std::shared_ptr<Recorder> m_recorder;
    std::string m_recordingCamera;
    std::function<void(const std::shared_ptr<FrameSink>&)> m_detach;
    std::string m_soundLine;  // "Recording without sound" and the like, while recording
    bool m_saidNoSound = false;
    std::optional<RunLoop::TimerId> m_tick;
    std::optional<RunLoop::TimerId> m_noticeTimer;
    std::string m_notice;
    std::vector<std::weak_ptr<RecordingIndicatorView>> m_indicators;
    std::vector<std::thread> m_finishing;
    std::optional<RecordingSummary> m_lastSummary;
};

}  // namespace platform
