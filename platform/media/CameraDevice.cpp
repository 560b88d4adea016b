/*
 * The behaviour camera kinds share: shots, passing frames to sinks, counting unreadable frames,
 * and default refusals for offers and controls. A shot's callback waits in m_still, which gets its
 * picture as a sink of the stream or, for a camera that draws stills apart, from deliverStill()
 * after requestStill(). Subclasses feed the sinks through deliver() and finish with endStream().
 */
#include "platform/media/CameraDevice.h"

#include <thread>

#include "platform/core/Localization.h"
#include "platform/media/StillCapture.h"

namespace platform {

void CameraDevice::Readings::unreadable(const std::string& why) {
    {
        // Only the text needs the lock, as the counters are atomic. It is stored before they rise,
        // so whoever sees the new count finds this reason or a later one.
        std::lock_guard lock(mutex);
        last = why;
    }
    ++unreadableInARow;
    ++total;
}

// m_readings has to be declared before m_still, whose callback copies it. The callback captures
// that pointer and not the camera, so it stays valid without one.
CameraDevice::CameraDevice(StillSource stills)
    : m_stills(stills),
      m_readings(std::make_shared<Readings>()),
      m_still(std::make_shared<StillCapture>(
          [readings = m_readings](const std::string& why) { readings->unreadable(why); },
          stills == StillSource::NextFrame ? StillCapture::Takes::StreamFrames
                                           : StillCapture::Takes::StillsOnly)) {}

CameraDevice::~CameraDevice() { m_still->close("the camera was stopped"); }

void CameraDevice::capture(CaptureCallback callback) {
    if (auto failed = failure()) {
        // Still from a worker, as the interface promises.
        std::thread([callback = std::move(callback), why = *failed] {
            callback(Error(why));
        }).detach();
        return;
    }
    // Added straight to m_sinks, so sinkAdded() does not run for it.
    if (m_stills == StillSource::NextFrame)
        std::call_once(m_stillAttached, [this] { m_sinks.add(m_still); });
    // Queued before the camera resumes or starts, so the first frame to come can already serve
    // this shot.
    m_still->add(std::move(callback));
    if (isPaused()) resume();
    if (!isRunning()) {
        if (auto started = start(); started.isError()) {
            // The callback has moved into m_still, so the error has to reach it from there.
            m_still->fail(started.error().message());
            return;
        }
    }
    requestStill();
}

bool CameraDevice::awaitsStill() const { return m_still->waiting(); }

ErrorOr<void> CameraDevice::chooseOffer(const CameraOffer& offer) {
    // Choosing the offer already in use succeeds without a restart, so restartAt() is given only a
    // listed offer that differs from the current one.
    for (const CameraOffer& offered : offers())
        if (offered == offer) return offered == this->offer() ? ErrorOr<void>() : restartAt(offer);
    return Error(ErrorCode::Invalid,
                 formatText(_("the camera does not offer %s"), describeCameraOffer(offer).c_str()),
                 name());
}

ErrorOr<void> CameraDevice::restartAt(const CameraOffer& offer) {
    return Error(ErrorCode::Unsupported,
                 formatText(_("sends only %s, not %s"), describeCameraOffer(this->offer()).c_str(),
                            describeCameraOffer(offer).c_str()),
                 name());
}

ErrorOr<void> CameraDevice::setPictureControl(PictureControlKind kind, std::int64_t) {
    return Error(ErrorCode::Unsupported,
                 formatText(_("no %s control"), std::string(pictureControlKey(kind)).c_str()),
                 name());
}

void CameraDevice::setSettingsObserver(std::function<void()> observer) {
    std::lock_guard lock(m_observerMutex);
    m_settingsObserver = std::move(observer);
}

void CameraDevice::settingsChanged() const {
    // Called from a copy outside the lock, so the observer may itself call setSettingsObserver()
    // without a deadlock. One replaced at that moment may still run once more.
    std::function<void()> observer;
    {
        std::lock_guard lock(m_observerMutex);
        observer = m_settingsObserver;
    }
    if (observer) observer();
}

void CameraDevice::addSink(std::shared_ptr<FrameSink> sink) {
    if (!sink || m_sinks.contains(sink)) return;
    m_sinks.add(std::move(sink));
    sinkAdded();
}

void CameraDevice::removeSink(const std::shared_ptr<FrameSink>& sink) { m_sinks.remove(sink); }

bool CameraDevice::hasSink(const std::shared_ptr<FrameSink>& sink) const {
    return m_sinks.contains(sink);
}

void CameraDevice::frameRead() {
    // Only the run is reset, not the total: 29 unreadable frames, one read and 29 more leave a run
    // of 29, under kUnreadableInARow, and a total of 58.
    m_readings->unreadableInARow = 0;
    frameWasRead();
}

void CameraDevice::frameUnreadable(const std::string& why) { m_readings->unreadable(why); }

int CameraDevice::unreadableInARow() const { return m_readings->unreadableInARow.load(); }

std::uint64_t CameraDevice::framesUnreadable() const { return m_readings->total.load(); }

std::string CameraDevice::lastUnreadable() const {
    std::lock_guard lock(m_readings->mutex);
    return m_readings->last;
}

void CameraDevice::deliver(const VideoFrameRef& frame) const { m_sinks.deliver(frame); }

// Goes past the sinks, so a picture made for a shot does not turn up in the viewfinder or a
// recording.
void CameraDevice::deliverStill(const VideoFrameRef& frame) const { m_still->stillArrived(frame); }

void CameraDevice::failStills(const std::string& why) const { m_still->fail(why); }

void CameraDevice::endStream(const std::string& why) const {
    m_sinks.endStream(why);
    // Shots wait in the still capture whether or not it is attached yet.
    if (!m_sinks.contains(m_still)) m_still->streamEnded(why);
}

}  // namespace platform
