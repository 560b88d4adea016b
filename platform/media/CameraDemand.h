#pragma once

// Whether the camera the viewfinder shows is wanted streaming. Nobody sees it while the window
// is minimised or hidden, or while the viewfinder is wholly covered by opaque views (the roll,
// the settings): then its stream pauses without letting go of the device (CameraDevice::pause),
// so a hidden window costs next to nothing, and resumes as soon as it can be seen again. A
// recording, and anything that holds the camera on (a running countdown: keepOn()), keeps it
// streaming whatever is seen, and so does a shot waiting for its picture.
//
// The viewfinder registers its camera and its picture view while it shows (watch / unwatch);
// coverage and the recording are looked at a few times a second while one is registered, the
// window's visibility as the window says it. Main thread only.

#include <memory>

#include "platform/core/Timer.h"

class UIView;

namespace platform {

class CameraDevice;

class CameraDemand {
public:
    static constexpr double kLookSeconds = 0.1;

    enum class WindowVisibility { Shown, Hidden };

    static CameraDemand& shared();

    void setWindowVisibility(WindowVisibility visibility);
    WindowVisibility windowVisibility() const { return m_window; }

    // The camera the viewfinder shows in `picture`. A camera let go of, or another one
    // watched in its place, streams again if it was paused here.
    void watch(const std::shared_ptr<CameraDevice>& camera, const std::shared_ptr<UIView>& picture);
    void unwatch(const std::shared_ptr<CameraDevice>& camera);

    // Keeps the camera streaming while it lives.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept : m_held(other.m_held) { other.m_held = false; }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        void release();
        bool isHeld() const { return m_held; }

    private:
        friend class CameraDemand;
        explicit Hold(bool held) : m_held(held) {}
        bool m_held = false;
    };
    [[nodiscard]] Hold keepOn();

    // Whether the watched camera should stream now, and making it so.
    bool wanted() const;
    void update();

    // Whether nothing of `view` can be seen: it or an ancestor is hidden or transparent, it is
    // out of a window, or views drawn above it that are opaque and wholly contain it cover it;
    // never while an animation runs, which may show it on its way.
    static bool isFullyCovered(const UIView& view);

private:
    CameraDemand() = default;
    void resumeWatched();

    WindowVisibility m_window = WindowVisibility::Shown;
    std::weak_ptr<CameraDevice> m_camera;
    std::weak_ptr<UIView> m_picture;
    int m_holds = 0;
    Timer m_look;
};

}  // namespace platform
