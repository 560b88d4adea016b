/*
 * Counts the shots in progress and the holds on each button, and derives the buttons' enabled
 * state from both. Events change the counters first and then call show(), which alone touches the
 * buttons. One timer watches over the awaited pictures, and the delayed enableRoll comes back
 * through the controller.
 */
#include "app/ShotState.h"

#include "platform/core/Object.h"
#include "platform/ui/UIButton.h"

namespace {

// Takes a single bit, not a mask; callers with a mask loop over the three buttons.
int indexOf(unsigned button) {
    return button == ShotState::Shutter ? 0 : button == ShotState::Roll ? 1 : 2;
}

void setEnabled(const std::weak_ptr<UIButton>& button, bool enabled) {
    if (auto b = button.lock()) b->setEnabled(enabled);
}

}  // namespace

void ShotState::reset() {
    m_count = 0;
    m_phase = Phase::Idle;
}

bool ShotState::shutterEnabled() const {
    auto shutter = m_shutter.lock();
    return shutter && shutter->isEnabled();
}

bool ShotState::isHeld(Button button) const { return m_held[indexOf(button)] > 0; }

void ShotState::release(const std::function<void()>& takePicture) {
    m_shutterOn = false;
    show(Shutter);
    m_phase = Phase::WaitingForPicture;
    if (takePicture) takePicture();
    ++m_count;
    ++m_picturesAwaited;
    m_pictureWatch.start(kPictureTimeout, [this] { pictureNeverCame(); });
    show(Roll);
}

void ShotState::retry() {
    m_shutterOn = false;
    show(Shutter);
    ++m_count;
    show(Roll);
}

void ShotState::pictureArrived() {
    m_phase = Phase::Enlarging;
    if (m_picturesAwaited > 0) {
        // With two shots awaited, the first picture leaves the watch running for the second.
        if (--m_picturesAwaited == 0) m_pictureWatch.stop();
        return;
    }
    // After its shot was given up: counted again, so the buttons wait for it.
    retry();
}

void ShotState::nothingToSave() { saved(); }

void ShotState::saved() {
    m_phase = Phase::Done;
    m_controller.performSelectorAfterDelay("enableRoll", {}, kEnableDelay);
}

void ShotState::enableRoll() {
    m_shutterOn = true;
    show(Shutter);
    // With two shots counted, the first save brings the shutter back but leaves the count at 1, so
    // the roll button stays off until the second.
    --m_count;
    if (m_count <= 0) m_phase = Phase::Idle;
    show(Roll);
    // Last: the handler may release the shutter again (a burst's next photo).
    if (m_shutterBack) {
        // The call runs on a copy, so a handler that replaces or clears itself through
        // setShutterBackHandler() does not destroy the function being executed.
        auto handler = m_shutterBack;
        handler();
    }
}

void ShotState::pictureNeverCame() {
    if (m_picturesAwaited == 0) return;
    --m_picturesAwaited;
    enableRoll();
    // Tested after enableRoll(), because its handler may have released the shutter and added an
    // awaited picture.
    if (m_picturesAwaited > 0)
        m_pictureWatch.start(kPictureTimeout, [this] { pictureNeverCame(); });
}

void ShotState::show(unsigned buttons) {
    if (buttons & Shutter) setEnabled(m_shutter, m_shutterOn && !isHeld(Shutter));
    if (buttons & Roll) setEnabled(m_roll, m_count == 0 && !isHeld(Roll));
    // Nothing but a hold disables the settings button.
    if (buttons & Settings) setEnabled(m_settings, !isHeld(Settings));
}

ShotState::Hold ShotState::hold(unsigned buttons) {
    for (unsigned b : {Shutter, Roll, Settings})
        if (buttons & b) ++m_held[indexOf(b)];
    // m_holds counts Hold objects, not buttons, so a hold on two buttons adds one here and the
    // camera demand is taken once for overlapping holds.
    if (m_holds++ == 0) m_cameraOn = platform::CameraDemand::shared().keepOn();
    show(buttons);
    return Hold(m_self, buttons);
}

void ShotState::letGo(unsigned buttons) {
    for (unsigned b : {Shutter, Roll, Settings})
        if ((buttons & b) && m_held[indexOf(b)] > 0) --m_held[indexOf(b)];
    if (m_holds > 0 && --m_holds == 0) m_cameraOn.release();
    show(buttons);
}

ShotState::Hold& ShotState::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // Lets go of the buttons held so far before taking over the other's. The moved-from hold
        // is left with an empty pointer, so its destructor changes no count.
        release();
        m_state = std::move(other.m_state);
        m_buttons = other.m_buttons;
    }
    return *this;
}

void ShotState::Hold::release() {
    auto state = m_state.lock();
    // Cleared before letGo(), so a second release(), such as the destructor's after an early one,
    // finds nothing and the counts drop once per hold.
    m_state.reset();
    if (state) (*state)->letGo(m_buttons);
}
