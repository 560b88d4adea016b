#include "app/ShotSequence.h"

#include <string>

#include "app/ShotPreferences.h"
#include "platform/core/Localization.h"
#include "platform/media/TickSound.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

namespace {

// Over the middle of the viewfinder (the 426 points above the toolbar), and at its top.
constexpr CGRect kCountdownFrame{{100, 153}, {120, 120}};
constexpr CGRect kBurstFrame{{105, 12}, {110, 30}};

std::shared_ptr<UILabel> makeMark(const char* name, CGRect frame, CGFloat fontSize) {
    auto label = UILabel::create(frame);
    label->setName(name);
    label->setBackgroundColor(UIColor::colorWithWhite(0, 0.5f));
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(UITextAlignmentCenter);
    label->setFontSize(fontSize);
    label->setBold(true);
    label->setUserInteractionEnabled(false);
    label->setHidden(true);
    return label;
}

}  // namespace

void ShotSequence::placeMarks(const std::shared_ptr<UIView>& overlay,
                              const std::shared_ptr<UIView>& above) {
    if (!overlay) return;
    if (!m_countdownMark) {
        m_countdownMark = makeMark("countdownMark", kCountdownFrame, 88);
        m_burstMark = makeMark("burstMark", kBurstFrame, 17);
    }
    for (const auto& mark : {m_countdownMark, m_burstMark}) {
        if (mark->superview().get() == overlay.get()) continue;
        mark->removeFromSuperview();
        if (above && above->superview().get() == overlay.get())
            overlay->insertSubviewBelowSubview(mark, above);
        else
            overlay->addSubview(mark);
    }
}

bool ShotSequence::press() {
    if (isCounting()) {
        cancel();
        return true;
    }
    // A burst holds the shutter: a press that still comes (a script) takes nothing.
    if (isBursting()) return true;
    const long seconds = shot_preferences::storedCountdown();
    const int photos = int(shot_preferences::storedBurst());
    const double interval = shot_preferences::storedBurstInterval();
    if (seconds <= 0 && photos <= 1) return false;
    // The camera streams through the countdown, seen or not, so the shot at its end is ready.
    m_cameraOn = platform::CameraDemand::shared().keepOn();
    m_countdown.start(
        seconds, [this](long left) { counted(left); },
        [this, photos, interval] { countdownEnded(photos, interval); });
    return true;
}

bool ShotSequence::cancel() {
    if (!isRunning()) return false;
    m_countdown.cancel();
    m_cameraOn.release();
    m_burst.cancel();
    hideMarks();
    return true;
}

void ShotSequence::playTick() { platform::TickSound::shared().play(); }

void ShotSequence::counted(long secondsLeft) {
    if (m_countdownMark) {
        m_countdownMark->setText(std::to_string(secondsLeft));
        m_countdownMark->setHidden(false);
    }
    if (m_tick && shot_preferences::storedCountdownTick()) m_tick();
}

void ShotSequence::countdownEnded(int photos, double interval) {
    // From here the shot waiting for its picture, or the burst's hold, keeps the camera on.
    const platform::CameraDemand::Hold counted = std::move(m_cameraOn);
    if (m_countdownMark) m_countdownMark->setHidden(true);
    if (photos <= 1) {
        if (m_shoot) m_shoot();
        return;
    }
    m_burst.start(
        photos, interval, m_shots,
        [this, photos](int n) {
            showBurst(n, photos);
            if (m_shoot) m_shoot();
        },
        [this] { hideMarks(); });
}

void ShotSequence::showBurst(int taken, int count) {
    if (!m_burstMark) return;
    // TRANSLATORS: the photo of a burst being taken, of all it takes: "2 of 5".
    m_burstMark->setText(platform::formatText(_("%d of %d"), taken, count));
    m_burstMark->setHidden(false);
}

void ShotSequence::hideMarks() {
    if (m_countdownMark) m_countdownMark->setHidden(true);
    if (m_burstMark) m_burstMark->setHidden(true);
}
