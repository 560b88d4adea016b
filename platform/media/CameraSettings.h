#pragma once

// The camera's settings as a panel shows them, for the camera in use: its offers (sizes and
// rates, largest first) and the one chosen, its picture controls, whether its preview is
// mirrored, and the cameras there are to choose from, each usable or with the reason it is
// not. Every change made here is remembered for that camera (CameraMemory) and applied again
// whenever it opens. Observers hear of every change, whoever made it (this object, the camera
// itself, a camera plugged in or unplugged, another camera taken into use), on the main loop.
//
//   auto& settings = platform::CameraSettings::shared();
//   auto watching = settings.observe([&] { panel.reload(); });  // until `watching` is dropped
//   for (const auto& offer : settings.offers()) ...            // "1280 x 720, 30 fps"
//   settings.chooseOffer(offer);                               // the stream restarts at it
//   settings.setControl(PictureControlKind::Brightness, 160);
//   settings.resetControls();
//   settings.setMirrored(!settings.mirrored());
//   for (const auto& entry : settings.cameras()) ...           // entry.problem says why not
//
// Choosing another camera is the camera screen's, which knows what to stop and what to say:
// UIImagePickerController::shownCamera()->switchToCamera(source).
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/CameraKind.h"

namespace platform {

class CameraSettings {
public:
    static CameraSettings& shared();

    // One camera of the list, in the list's order: real cameras, then infrared and virtual
    // ones (never taken by default), then the test scene.
    struct Entry {
        std::string source;  // what --camera and switchToCamera take
        std::string name;    // what the camera calls itself
        CameraClass cameraClass = CameraClass::Real;
        // Why it cannot be used, in a person's words ("in use by another program"); empty
        // when it can.
        std::string problem;
        bool inUse = false;  // the camera in use now
        bool usable() const { return problem.empty(); }
    };

    // Held for as long as the observer should hear of changes.
    class Observation {
    public:
        Observation() = default;
        ~Observation();
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;

    private:
        friend class CameraSettings;
        explicit Observation(std::uint64_t id) : m_id(id) {}
        std::uint64_t m_id = 0;
    };
    [[nodiscard]] Observation observe(std::function<void()> changed);

    // The camera in use; null before one is opened (asking does not open one).
    std::shared_ptr<CameraDevice> camera() const;

    // The camera in use's offers, largest first, and the one it sends.
    std::vector<CameraOffer> offers() const;
    std::optional<CameraOffer> chosenOffer() const;
    // Restarts the stream at `offer`; the next photo is that size times the square root of two
    // per side, a recording that size.
    ErrorOr<void> chooseOffer(const CameraOffer& offer);

    std::vector<PictureControl> controls() const;
    ErrorOr<void> setControl(PictureControlKind kind, std::int64_t value);
    // The camera's own defaults, the automatic ones first; nothing is remembered from then on.
    ErrorOr<void> resetControls();

    // The preview mirrored (as a mirror shows its user): a webcam's by default.
    bool mirrored() const;
    void setMirrored(bool mirrored);

    std::vector<Entry> cameras() const;

    // From MediaConfiguration when the camera in use changes.
    void cameraInUseChanged();
    // From the camera list when cameras come and go.
    void camerasChanged();

private:
    CameraSettings() = default;
    void changed();
    void watchCamera(const std::shared_ptr<CameraDevice>& camera);

    struct Observer {
        std::uint64_t id;
        std::function<void()> changed;
    };
    std::vector<Observer> m_observers;
    std::uint64_t m_nextObserver = 1;
    bool m_changePosted = false;
    std::weak_ptr<CameraDevice> m_watched;
};

}  // namespace platform
