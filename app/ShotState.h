#pragma once

// A shot's life on the camera screen, and the bookkeeping of the buttons that goes with it,
// written once for everything that takes a picture: the shutter button, a tap on the screen
// when it is a button, the shutter key, Try Again, and (to come) a countdown's end and each
// picture of a burst.
//
//   release()        the shutter: the shutter button off, the picture asked for, one more shot
//                    counted (exposuresBuffered), the roll button off       -> WaitingForPicture
//   pictureArrived() the picture (or the report that none came) is there    -> Enlarging
//   saving()         the album write started                                -> Saving
//   saved()          the album reported: enableRoll in 0.2 s                -> Done
//   enableRoll()     the shutter on, one shot less, the roll on at zero     -> Idle at zero
//
// The roll button is enabled exactly when no shot is counted. A shot whose picture has not
// come kPictureTimeout after its release is given up as if it had been saved; a picture that
// comes after that is counted again, so the buttons wait for its save too.
//
// A Hold keeps buttons disabled for as long as it lives, whatever the shots do meanwhile (a
// recording holds the roll and settings buttons for its whole length: a photo saved during it
// does not enable them); when the last hold of a button goes, the button shows the
// bookkeeping's state again. While any hold lives the camera streams, seen or not (a countdown
// or a recording running behind a hidden window).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Timer.h"
#include "platform/media/CameraDemand.h"

class Object;
class UIButton;

class ShotState {
public:
    enum class Phase { Idle, WaitingForPicture, Enlarging, Saving, Done };
    // The buttons a hold keeps disabled, as a mask.
    enum Button : unsigned { Shutter = 1, Roll = 2, Settings = 4 };

    static constexpr double kEnableDelay = 0.2;
    static constexpr double kPictureTimeout = 5.0;

    // `controller` answers "enableRoll", which saved() schedules on it and which calls
    // enableRoll() here; it owns the shot state.
    explicit ShotState(Object& controller) : m_controller(controller) {}
    ShotState(const ShotState&) = delete;
    ShotState& operator=(const ShotState&) = delete;

    void setShutter(std::weak_ptr<UIButton> button) { m_shutter = std::move(button); }
    void setRoll(std::weak_ptr<UIButton> button) { m_roll = std::move(button); }
    void setSettings(std::weak_ptr<UIButton> button) { m_settings = std::move(button); }

    // No shot counted (the camera screen loads its view).
    void reset();
    int exposuresBuffered() const { return m_count; }
    Phase phase() const { return m_phase; }
    // Whether the shutter button is there and enabled: a tap on the screen shoots only then.
    bool shutterEnabled() const;
    // Whether the bookkeeping has given the shutter back since its last release, whatever
    // holds keep the button itself: what a burst waits for between its photos.
    bool isShutterBack() const { return m_shutterOn; }
    // Called each time enableRoll() gives the shutter back (one handler; null for none).
    void setShutterBackHandler(std::function<void()> handler) {
        m_shutterBack = std::move(handler);
    }

    // The shutter's release, in its order; `takePicture` asks the camera.
    void release(const std::function<void()>& takePicture);
    // One more shot for a picture already there (Try Again): the buttons wait for its save.
    void retry();
    void pictureArrived();
    // A shot with no picture to save gives its buttons back as a save does.
    void nothingToSave();
    void enlarging() { m_phase = Phase::Enlarging; }
    void saving() { m_phase = Phase::Saving; }
    void saved();
    void enableRoll();

    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept
            : m_state(std::move(other.m_state)), m_buttons(other.m_buttons) {}
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        // Lets go early.
        void release();
        bool isHeld() const { return !m_state.expired(); }

    private:
        friend class ShotState;
        Hold(std::weak_ptr<ShotState*> state, unsigned buttons)
            : m_state(std::move(state)), m_buttons(buttons) {}
        std::weak_ptr<ShotState*> m_state;
        unsigned m_buttons = 0;
    };
    // Keeps `buttons` (a mask of Button) disabled while the hold lives.
    [[nodiscard]] Hold hold(unsigned buttons);
    bool isHeld(Button button) const;

private:
    void pictureNeverCame();
    void letGo(unsigned buttons);
    // Each button as the bookkeeping and the holds say.
    void show(unsigned buttons);

    Object& m_controller;
    std::weak_ptr<UIButton> m_shutter, m_roll, m_settings;
    int m_count = 0;
    bool m_shutterOn = true;
    Phase m_phase = Phase::Idle;
    int m_picturesAwaited = 0;
    platform::Timer m_pictureWatch;
    std::function<void()> m_shutterBack;
    // How many holds keep each button, by its bit's index.
    int m_held[3] = {0, 0, 0};
    int m_holds = 0;
    platform::CameraDemand::Hold m_cameraOn;
    // What a hold refers to: gone with the shot state, so a hold that outlives it is inert.
    std::shared_ptr<ShotState*> m_self = std::make_shared<ShotState*>(this);
};
