/*
 * Holds callbacks until a frame comes, then converts that frame and answers them on a work queue.
 * A waiting callback is moved out of the list under the mutex before it is answered, so a frame
 * and a failure cannot both claim it. The mutex guards the list and the converting, closed and
 * ended state, and is released before callbacks run. An unreadable frame puts its shots back
 * unless the capture closed or the stream ended meanwhile.
 */
#include "platform/media/StillCapture.h"

#include "platform/core/Localization.h"
#include "platform/media/FrameConverter.h"

namespace platform {

StillCapture::StillCapture(std::function<void(const std::string&)> unreadable, Takes takes)
    : m_unreadable(std::move(unreadable)), m_takes(takes) {}

// m_queue is declared last and so is destroyed first, while the members its jobs use still exist.
StillCapture::~StillCapture() { close("the camera was stopped"); }

void StillCapture::add(Callback callback) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            m_waiting.push_back(std::move(callback));
            return;
        }
    }
    m_queue.add([callback = std::move(callback)] { callback(Error(_("the camera was stopped"))); });
}

bool StillCapture::waiting() const {
    std::lock_guard lock(m_mutex);
    return !m_waiting.empty();
}

void StillCapture::fail(const std::string& why) {
    std::vector<Callback> failed;
    {
        std::lock_guard lock(m_mutex);
        failed.swap(m_waiting);
    }
    if (failed.empty()) return;
    m_queue.add([failed = std::move(failed), why] {
        for (const auto& callback : failed) callback(Error(why));
    });
}

void StillCapture::close(const std::string& why) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        m_closed = true;
    }
    // With m_closed already set, a racing add() either got in before and is failed here, or is
    // turned away.
    fail(why);
}

void StillCapture::frameArrived(const VideoFrameRef& frame) {
    if (m_takes == Takes::StreamFrames) take(frame);
}

void StillCapture::stillArrived(const VideoFrameRef& frame) { take(frame); }

void StillCapture::streamEnded(const std::string& why) {
    if (why.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        // Kept for shots already taken into a conversion, which fail() cannot reach because they
        // have left m_waiting.
        m_ended = why;
    }
    fail(why);
}

void StillCapture::take(const VideoFrameRef& frame) {
    std::vector<Callback> shots;
    {
        std::lock_guard lock(m_mutex);
        // One conversion at a time: frames meanwhile are not wanted.
        m_ended.clear();
        // m_ended is cleared even when the frame goes unused, because its arrival shows that the
        // stream runs again.
        if (m_waiting.empty() || m_converting || m_closed) return;
        m_converting = true;
        shots.swap(m_waiting);
    }
    m_queue.add([this, frame = frame, shots = std::move(shots)]() mutable {
        auto picture = convertFrame(frame->raw(), 0);
        const auto orientation = frame->orientation;
        frame.reset();  // the camera's buffer goes back before the shots are told
        if (picture.isError()) {
            if (m_unreadable) m_unreadable(picture.error().message());
            std::string ended;
            {
                std::lock_guard lock(m_mutex);
                m_converting = false;
                ended = m_closed ? std::string("the camera was stopped") : m_ended;
                // The shots wait for the next frame, ahead of any asked for since.
                if (ended.empty())
                    m_waiting.insert(m_waiting.begin(), std::make_move_iterator(shots.begin()),
                                     std::make_move_iterator(shots.end()));
            }
            if (!ended.empty())
                for (const auto& callback : shots) callback(Error(ended));
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            // Cleared before the callbacks, so a frame arriving while they run can serve newer
            // shots.
            m_converting = false;
        }
        const CameraFrame made{picture.releaseValue(), orientation};
        for (const auto& callback : shots) callback(made);
    });
}

}  // namespace platform
