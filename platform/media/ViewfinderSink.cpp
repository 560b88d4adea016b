#include "platform/media/ViewfinderSink.h"

#include "platform/core/RunLoop.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/FrameConverter.h"

namespace platform {

std::shared_ptr<ViewfinderSink> ViewfinderSink::create(std::weak_ptr<CameraDevice> camera,
                                                       PictureHandler shown, EndHandler ended) {
    return std::shared_ptr<ViewfinderSink>(
        new ViewfinderSink(std::move(camera), std::move(shown), std::move(ended)));
}

ViewfinderSink::ViewfinderSink(std::weak_ptr<CameraDevice> camera, PictureHandler shown,
                               EndHandler ended)
    : m_camera(std::move(camera)), m_shown(std::move(shown)), m_ended(std::move(ended)) {}

ViewfinderSink::~ViewfinderSink() {
    m_closed = true;
    m_mailbox.close();
    std::thread worker;
    {
        std::lock_guard lock(m_mutex);
        worker = std::move(m_worker);
    }
    if (worker.joinable()) {
        // The last reference may go on the worker itself (a report it was running).
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

void ViewfinderSink::close() {
    m_closed = true;
    m_shown = nullptr;
    m_ended = nullptr;
    m_mailbox.close();
}

void ViewfinderSink::frameArrived(const VideoFrameRef& frame) {
    if (!frame || m_closed) return;
    if (RunLoop::isMainThread()) {
        if (auto picture = makePicture(*frame)) {
            if (m_shown) m_shown(*picture);
        }
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_worker.joinable()) m_worker = std::thread([this] { run(); });
        if (!m_firstPosted && !m_firstPicture)
            m_firstPicture.emplace(RunLoop::main().startBackgroundWork());
    }
    m_mailbox.put(frame);
}

void ViewfinderSink::streamEnded(const std::string& why) {
    if (m_closed) return;
    // Posted even from the main loop: the camera is in the middle of stopping.
    RunLoop::main().post([weak = weak_from_this(), why] {
        auto self = weak.lock();
        if (self && !self->m_closed && self->m_ended) {
            auto ended = self->m_ended;  // may close the sink
            ended(why);
        }
    });
}

std::optional<ViewfinderSink::Picture> ViewfinderSink::makePicture(const VideoFrame& frame) {
    auto sameStorage = [&] {
        return frame.storage && !m_lastStorage.owner_before(frame.storage) &&
               !frame.storage.owner_before(m_lastStorage);
    };
    {
        std::lock_guard lock(m_mutex);
        if (sameStorage()) return std::nullopt;
    }
    auto camera = m_camera.lock();
    auto picture = convertLiveFrame(frame.raw());
    if (picture.isError()) {
        if (camera) camera->frameUnreadable(picture.error().message());
        return std::nullopt;
    }
    if (camera) camera->frameRead();
    {
        std::lock_guard lock(m_mutex);
        m_lastStorage = frame.storage;
    }
    ++m_made;
    return Picture{picture.releaseValue(), frame.orientation, frame.timestamp, frame.sequence};
}

void ViewfinderSink::run() {
    while (auto frame = m_mailbox.take()) {
        auto picture = makePicture(*frame);
        frame.reset();  // the camera's buffer goes back before the picture is shown
        if (picture) {
            publish(std::move(*picture));
            continue;
        }
        // No picture on its way: the work that waited for one ends.
        std::optional<BackgroundWork> waited;
        {
            std::lock_guard lock(m_mutex);
            if (!m_showPosted) waited.swap(m_firstPicture);
        }
        if (waited) waited->report([] {});
    }
}

void ViewfinderSink::publish(Picture picture) {
    std::lock_guard lock(m_mutex);
    m_latest = std::move(picture);
    if (m_showPosted) return;  // the show already posted takes this newer one
    m_showPosted = true;
    auto show = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showLatest();
    };
    // The first picture ends the work that waited for it once it is shown.
    std::optional<BackgroundWork> waited;
    waited.swap(m_firstPicture);
    m_firstPosted = true;
    if (waited)
        waited->report(std::move(show));
    else
        RunLoop::main().post(std::move(show));
}

void ViewfinderSink::showLatest() {
    std::optional<Picture> picture;
    {
        std::lock_guard lock(m_mutex);
        picture.swap(m_latest);
        m_showPosted = false;
    }
    if (picture && !m_closed && m_shown) {
        auto shown = m_shown;  // may close the sink
        shown(*picture);
    }
}

}  // namespace platform
