/*
 * Runs one recording at a time on the main thread, from the offered camera through a Recorder to a
 * file in the album. start picks encoders and microphone, creates the file and attaches the
 * recorder to the camera; a repeating tick then refreshes the indicators and notices when the
 * recorder has stopped by itself. stop detaches the recorder and hands it to a thread that
 * finishes the file and reports back to finished on the main loop. finishAll has to run before the
 * process ends, as it joins those threads and runs their reports.
 */
#include "platform/media/RecordingSession.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "platform/core/Localization.h"
#include "platform/media/FrameSink.h"
#include "platform/core/NSNotificationCenter.h"
#include "platform/media/EncoderProbe.h"
#include "platform/media/Microphones.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/RecordingFile.h"
#include "platform/media/RecordingIndicatorView.h"
#include "platform/ui/UIAlertView.h"

namespace platform {

namespace {

constexpr double kTickSeconds = 0.25;
constexpr double kNoticeSeconds = 4;
// Below this much recording time left on the disk, the indicator says how much.
constexpr double kShowTimeLeftBelow = 600;

// Drops fractions and treats negative times as zero: 75.9 gives "01:15". Minutes are not split
// into hours, so 3725 gives "62:05".
std::string minutesAndSeconds(double seconds) {
    const long whole = std::max(0L, static_cast<long>(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

void alert(const std::string& title, const std::string& message) {
    UIAlertView::create(title, message)->show();
}

}  // namespace

RecordingSession& RecordingSession::shared() {
    static RecordingSession session;
    return session;
}

void RecordingSession::setSource(std::optional<RecordingSource> source) {
    // Offering the same camera again leaves a running recording alone. The stop comes before
    // m_source is replaced, and it uses m_detach, not the new source.
    if (m_recorder && (!source || source->cameraSource != m_recordingCamera))
        stop(RecordingEnd::CameraChanged);
    m_source = std::move(source);
}

RecordingSource RecordingSession::sourceFor(const std::shared_ptr<CameraDevice>& camera) {
    RecordingSource source;
    // The closures hold the camera weakly, so an offered source does not keep a device alive.
    // Attaching to one that is gone is an error; detaching from it does nothing.
    std::weak_ptr<CameraDevice> weak = camera;
    source.attach = [weak](const std::shared_ptr<FrameSink>& sink) -> ErrorOr<void> {
        auto device = weak.lock();
        if (!device) return Error(ErrorCode::Failed, _("the camera is gone"), "recording");
        device->addSink(sink);
        return {};
    };
    source.detach = [weak](const std::shared_ptr<FrameSink>& sink) {
        if (auto device = weak.lock()) device->removeSink(sink);
    };
    source.cameraSource = camera->source();
    source.identity = MediaConfiguration::shotOf(*camera);
    const double rate = camera->offer().framesPerSecond;
    source.framesPerSecond = rate > 0 ? rate : 30;
    return source;
}

bool RecordingSession::toggle() {
    if (m_recorder) {
        stop(RecordingEnd::Pressed);
        // True means there was something to act on, not that a recording is now running: a failed
        // start also gives true, with its error on stderr.
        return true;
    }
    if (!m_source) return false;
    if (auto started = start(); started.isError())
        std::fprintf(stderr, "snapora: recording: %s\n", started.error().message().c_str());
    return true;
}

ErrorOr<void> RecordingSession::start() {
    if (m_recorder) return {};
    if (!m_source) return Error(ErrorCode::Invalid, _("no camera to record from"), "recording");
    RecordingSettings settings = RecordingSettings::load();
    // A pointer, so that it can be moved to the WebM result below. Settings are loaded on each
    // start, so a change applies from the next recording on.
    const ErrorOr<EncoderChoice>* encoders = &encodersFor(settings.container);
    if (encoders->isError() && settings.container == VideoContainer::MP4) {
        std::fprintf(stderr, _("snapora: recording: %s; recording WebM instead\n"),
                     encoders->error().message().c_str());
        say(_("No H.264 encoder: recording WebM"), kNoticeSeconds);
        // Changed before the file is created, so that its extension, the recorder's settings and
        // the encoders all agree. Only MP4 has this fallback; when WebM has no encoder either, the
        // start fails.
        settings.container = VideoContainer::WebM;
        encoders = &encodersFor(settings.container);
    }
    if (encoders->isError()) {
        say(_("This computer cannot record videos"), kNoticeSeconds);
        return encoders->error();
    }

    const MicrophoneChoice choice = MicrophoneChoice::current();
    std::string noSound;
    // Stays empty when sound is off or no microphone could be resolved. That is no failure: the
    // recording goes on without sound, and noSound holds the reason for stderr.
    std::optional<MicrophoneInfo> microphone;
    if (choice.kind == MicrophoneChoice::Kind::Off)
        noSound = _("no microphone was asked for");
    else
        microphone = resolveMicrophone(choice, listMicrophones(), &noSound);

    auto file = RecordingFile::create(PhotoAlbum::current(), settings.container);
    if (file.isError()) {
        alert(_("Cannot Record"), file.error().message());
        return file.releaseError();
    }
    // Copied now for the log line below, because the file itself is handed over to the recorder.
    const std::string temporary = file.value()->path();
    RecorderSettings recorderSettings;
    recorderSettings.recording = settings;
    recorderSettings.encoders = encoders->value();
    if (microphone) recorderSettings.microphone = microphone->name;
    recorderSettings.framesPerSecond = m_source->framesPerSecond;
    recorderSettings.cameraMake = m_source->identity.make;
    recorderSettings.cameraModel = m_source->identity.model;
    auto recorder = TRY(Recorder::start(recorderSettings, file.releaseValue()));
    // The session's members are set only after attaching worked. On a failure the recorder is
    // finished here, and the session still counts as not recording.
    if (auto attached = m_source->attach(recorder); attached.isError()) {
        (void)recorder->finish();
        say(_("This camera cannot record"), kNoticeSeconds);
        return attached.releaseError();
    }
    m_recorder = std::move(recorder);
    m_recordingCamera = m_source->cameraSource;
    // Kept apart from m_source, which setSource may replace while the recording runs; stop must
    // detach from the camera that was attached here.
    m_detach = m_source->detach;
    m_soundLine.clear();
    if (!microphone) {
        // Said once a run: on the viewfinder, and why on stderr.
        if (!m_saidNoSound) {
            std::fprintf(stderr, _("snapora: recording: without sound: %s\n"), noSound.c_str());
            say(_("Recording without sound"), kNoticeSeconds);
        }
        m_saidNoSound = true;
    }
    const auto& chosen = encoders->value();
    // The temporary string behind c_str() lives until the end of this whole call, so its pointer
    // is good for as long as fprintf reads it.
    std::fprintf(
        stderr, "snapora: recording: started at %.3f: %s, %s%s%s%s, from %s into %s\n",
        captureClockNow(), RecordingSettings::nameOf(settings.container), chosen.video->element,
        chosen.video->kind == EncoderKind::Hardware ? " (hardware)" : "",
        microphone && chosen.audio ? " and " : ", no sound",
        microphone && chosen.audio
            ? (std::string(chosen.audio->element) + " from pipewire:" + microphone->name).c_str()
            : "",
        m_recordingCamera.c_str(), temporary.c_str());
    scheduleTick();
    refreshIndicators();
    changed();
    return {};
}

void RecordingSession::stop(RecordingEnd end) {
    if (!m_recorder) return;
    // Taken out of m_recorder first, so isRecording is already false and another stop returns at
    // once while the rest runs. The local pointer keeps the recorder alive for the thread.
    auto recorder = std::exchange(m_recorder, nullptr);
    // Detached before finish is called, so that the camera no longer has the recorder among its
    // sinks while the file is completed.
    if (m_detach) m_detach(recorder);
    m_detach = nullptr;
    if (m_tick) RunLoop::main().cancel(*m_tick);
    m_tick.reset();
    // Read before the thread starts and passed along by value, as finished needs them after the
    // recorder is gone from the session.
    const std::optional<RecorderStop> stop = recorder->stopReason();
    const std::string detail = recorder->stopDetail();
    std::fprintf(stderr, "snapora: recording: stopping at %.3f%s%s\n", captureClockNow(),
                 detail.empty() ? "" : ": ", detail.c_str());
    // The file is finished off the main loop; a headless run waits for it before moving on.
    m_finishing.emplace_back(
        [recorder, end, stop, detail, work = RunLoop::main().startBackgroundWork()]() mutable {
            auto summary = recorder->finish();
            const double at = captureClockNow();
            work.report([summary = std::move(summary), end, stop, detail, at]() mutable {
                RecordingSession::shared().finished(std::move(summary), end, stop, detail, at);
            });
        });
    refreshIndicators();
    changed();
}

void RecordingSession::finished(ErrorOr<RecordingSummary> summary, RecordingEnd end,
                                std::optional<RecorderStop> stop, std::string detail,
                                double finishedAt) {
    if (summary.isError()) {
        std::fprintf(stderr, _("snapora: recording: nothing was kept: %s\n"),
                     summary.error().message().c_str());
        // With Quit there is nobody left to read a notice, so only stderr gets the outcome; the
        // same holds for a saved file below.
        if (end != RecordingEnd::Quit) say(_("Nothing was recorded"), kNoticeSeconds);
        return;
    }
    const auto& s = summary.value();
    std::fprintf(stderr,
                 "snapora: recording: saved %s (%.2f s, %llu frames, %llu dropped, %s) at %.3f\n",
                 s.path.c_str(), s.seconds, static_cast<unsigned long long>(s.frames),
                 static_cast<unsigned long long>(s.dropped),
                 s.hasSound ? "with sound" : "without sound", finishedAt);
    // s refers into summary, so the name is copied out before releaseValue and s is not used after
    // it.
    const std::string name = fileName(s.path);
    m_lastSummary = summary.releaseValue();
    if (end == RecordingEnd::Quit) return;
    // The recorder's own reason says most (a camera lost is also a camera changed).
    if (!stop) {
        say(formatText(_("Saved %s"), name.c_str()), kNoticeSeconds);
        return;
    }
    // Failures that need the user's attention open an alert, which stays until it is dismissed; a
    // lost camera or a reached limit gets a notice for kNoticeSeconds.
    switch (*stop) {
        case RecorderStop::DiskFull:
            alert(_("Disk Full"),
                  formatText(_("The disk is full, so the recording was stopped. What was "
                               "recorded is kept as %s."),
                             name.c_str()));
            break;
        case RecorderStop::WriteFailed:
        case RecorderStop::EncodeFailed:
            alert(_("Recording Stopped"), formatText(_("%s. What was recorded is kept as %s."),
                                                     detail.c_str(), name.c_str()));
            break;
        case RecorderStop::CameraLost:
            say(formatText(_("Camera lost: the recording is saved as %s"), name.c_str()),
                kNoticeSeconds);
            break;
        case RecorderStop::LengthLimit:
        case RecorderStop::SizeLimit:
            say(formatText(_("Recording limit reached: saved as %s"), name.c_str()),
                kNoticeSeconds);
            break;
    }
}

void RecordingSession::finishAll() {
    // Does nothing when no recording runs, but threads of recordings stopped earlier are still
    // waited for. Those keep the end they were stopped with.
    stop(RecordingEnd::Quit);
    for (auto& thread : m_finishing)
        if (thread.joinable()) thread.join();
    // The order matters: once the threads are joined their reports have been posted, so running
    // the posted work now also brings m_lastSummary up to date.
    m_finishing.clear();
    // The reports the threads posted (names on stderr, the summary) run now.
    RunLoop::main().runPosted();
}

void RecordingSession::scheduleTick() {
    m_tick = RunLoop::main().schedule(kTickSeconds, [] {
        auto& session = RecordingSession::shared();
        // The timer has fired, so its id is cleared before tick runs; otherwise a stop from inside
        // tick would cancel a timer that is already spent.
        session.m_tick.reset();
        session.tick();
    });
}

void RecordingSession::tick() {
    if (!m_recorder) return;
    // The recorder can end by itself, for instance on a full disk, but does not call the session.
    // This poll finds it within about a quarter of a second, and returning without scheduling ends
    // the ticking.
    if (m_recorder->stopReason()) {
        stop(RecordingEnd::Recorder);
        return;
    }
    // An empty m_soundLine means the loss was not reported yet, so it goes to stderr once a
    // recording. start clears the line for the next one.
    if (m_soundLine.empty() && m_recorder->hasSound() && !m_recorder->soundProblem().empty()) {
        m_soundLine = _("Microphone lost: no sound from here");
        std::fprintf(stderr, _("snapora: recording: %s; the picture goes on without sound\n"),
                     m_recorder->soundProblem().c_str());
    }
    refreshIndicators();
    scheduleTick();
}

std::string RecordingSession::indicatorText() const {
    std::string text;
    if (m_recorder) {
        const double seconds = m_recorder->recordedSeconds();
        text = minutesAndSeconds(seconds);
        const auto written = m_recorder->bytesWritten();
        if (seconds >= 1 && written > 0) {
            // Divides the free space by the average rate so far: 5 MB in 10 seconds is 0.5 MB a
            // second, so 230.5 MB free leaves 461 seconds, shown as "07:41 left". The checks above
            // avoid dividing by zero and skip the first second, when the average says little.
            const double left = double(m_recorder->freeSpace()) / (double(written) / seconds);
            if (left < kShowTimeLeftBelow)
                // TRANSLATORS: the recording's time left on the disk, as 12:34.
                text += " \u00b7 " + formatText(_("%s left"), minutesAndSeconds(left).c_str());
        }
        // There is room for one line below the time, and a lost microphone takes it ahead of any
        // notice until the recording ends.
        if (!m_soundLine.empty())
            text += "\n" + m_soundLine;
        else if (!m_notice.empty())
            text += "\n" + m_notice;
        return text;
    }
    return m_notice;
}

void RecordingSession::addIndicator(const std::shared_ptr<RecordingIndicatorView>& view) {
    // Views that are gone are removed only here; refreshIndicators just skips them. The new view
    // gets the current text at once instead of waiting for a tick.
    std::erase_if(m_indicators, [](const auto& weak) { return weak.expired(); });
    m_indicators.push_back(view);
    refreshIndicators();
}

void RecordingSession::refreshIndicators() {
    const std::string text = indicatorText();
    for (const auto& weak : m_indicators)
        if (auto view = weak.lock()) view->show(text, m_recorder != nullptr);
}

void RecordingSession::say(std::string notice, double seconds) {
    m_notice = std::move(notice);
    // A new notice replaces the old one and gets its full time: with 4 seconds each, one said at 0
    // and another at 3 leave the second up until 7. Without the cancel, the first timer would
    // clear it at 4.
    if (m_noticeTimer) RunLoop::main().cancel(*m_noticeTimer);
    m_noticeTimer = RunLoop::main().schedule(seconds, [] {
        auto& session = RecordingSession::shared();
        session.m_noticeTimer.reset();
        session.m_notice.clear();
        session.refreshIndicators();
    });
    refreshIndicators();
}

void RecordingSession::changed() {
    NSNotificationCenter::defaultCenter()->postNotificationName(kRecordingDidChangeNotification,
                                                                nullptr);
}

}  // namespace platform
