#pragma once

// The camera controller: the platform camera under an overlay of its own (viewfinder mask,
// flash, shutter, roll and settings buttons), the saving pipeline of each picture, and the
// camera-roll browser. It is its own picker delegate, the roll picker's delegate and the
// delegate of the viewfinder's tap view.
//
// Road of one photo: expose() disables the shutter and the roll button, takes a picture,
// counts it and flashes (alpha 1 -> 0 over 0.5 s). The picture comes back through
// imagePickerController(); it is enlarged by √2 per side (or, when it is too large for that,
// over 50 megapixels, kept as it is and said so on the viewfinder), the saving screen for its
// orientation is presented (up and down: landscape) and the album write starts.
// saved_to_album() dismisses the screen, shows the ads, says so when the write failed, and 0.2 s
// later enableRoll() gives the shutter back, lowers the count and enables the roll button once
// the count is zero. The buttons' bookkeeping is the shot state's (ShotState.h), which also
// gives up a shot whose picture never comes (a camera that fails reports nothing).
//
// Roll browser: roll() slides a second picker (the album) up from (160, 720) to (160, 240)
// over 0.3 s under a black translucent "Snapora" title bar with a camera button; closing
// slides it back down and takes its view away 0.5 s after the close began.

#include <memory>
#include <optional>
#include <string>

#include "app/OrientationObservation.h"
#include "app/SaveFailedAlert.h"
#include "app/ShotSequence.h"
#include "app/ShotState.h"
#include "app/TapImageView.h"
#include "platform/core/NSDictionary.h"
#include "platform/core/NSError.h"
#include "platform/core/NSNotificationCenter.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationBar.h"

class ExplodingViewController;
class SettingsViewController;

class VXImagePickerController : public UIImagePickerController,
                                public UIImagePickerControllerDelegate,
                                public TapImageViewDelegate,
                                public SaveFailedAlertDelegate {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr double kFlashDuration = 0.5;
    // How long the viewfinder says a photo was saved as it came (too large to enlarge).
    static constexpr double kSavedAsTakenSeconds = 4;
    static constexpr double kEnableDelay = ShotState::kEnableDelay;
    static constexpr double kIconTurnDuration = 0.2;
    static constexpr double kSettingsFlipDuration = 0.5;
    static constexpr double kRollSlideDuration = 0.3;
    static constexpr double kRollRemovalDelay = 0.5;
    static constexpr CGPoint kRollShownCenter{160, 240};
    static constexpr CGPoint kRollHiddenCenter{160, 720};

    static std::shared_ptr<VXImagePickerController> create();
    ~VXImagePickerController() override;

    // Outlets, connected by the main layout.
    const std::shared_ptr<UIView>& cameraOverlay() const { return m_cameraOverlay; }
    void setCameraOverlay(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& flash() const { return m_flash; }
    void setFlash(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIImageView>& mask() const { return m_mask; }
    void setMask(std::shared_ptr<UIImageView> view);
    const std::shared_ptr<UIButton>& rollButton() const { return m_rollButton; }
    void setRollButton(std::shared_ptr<UIButton> button);
    const std::shared_ptr<UIButton>& exposeButton() const { return m_exposeButton; }
    void setExposeButton(std::shared_ptr<UIButton> button);
    const std::shared_ptr<UIButton>& settingsButton() const { return m_settingsButton; }
    void setSettingsButton(std::shared_ptr<UIButton> button);
    const std::shared_ptr<SettingsViewController>& settingsViewController() const {
        return m_settingsViewController;
    }
    void setSettingsViewController(std::shared_ptr<SettingsViewController> controller);

    // Camera source, then the base view, then a shot count of zero.
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The mask of the stored aspect ratio ("ratio_mask_%02d.png"; none stored or 0 gives 4),
    // the camera's own controls hidden, the overlay handed to the picker.
    void constructOverlay();
    // The shutter's action: with a countdown or a burst set it starts them (and cancels a
    // countdown under way), else it takes the photo at once.
    void expose();
    // Any report fires the shutter when the screen is a button and the shutter is enabled.
    void tapImageView(TapImageView* view, unsigned count) override;
    // Flips the settings screen in from the left over 0.5 s.
    void settings();
    // Turns the three button icons to the device orientation (1..4 only), from the identity,
    // over 0.2 s. The camera screen's appearance also brings them to it, at once.
    void rotate_toolbar_icons(std::shared_ptr<NSNotification> notification);

    // Camera pictures are saved (pictureTaken); album pictures of the open browser open in the
    // viewer (photoPicked).
    void imagePickerController(std::shared_ptr<UIImagePickerController> picker,
                               const NSDictionary& info) override;
    void saved_to_album(std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error,
                        void* contextInfo);
    void enableRoll();

    void roll();
    void imagePickerControllerDidCancel(std::shared_ptr<UIImagePickerController> picker) override;
    // imagePickerControllerDidCancel: by name: the title bar's camera button sends it with
    // itself as the argument, the viewer with the picker; neither is used.
    void closeRoll(const Id& sender);
    void bringNavBarToFront();
    // kRecordingDidChangeNotification: the roll and settings buttons are held while it records.
    void recordingChanged(std::shared_ptr<NSNotification> notification);

    // The keys of the window press the shutter, roll and settings buttons.
    std::shared_ptr<UIControl> cameraControl(CameraControl control) const override;
    // T cycles the countdown, B the burst; Escape ends a countdown or a burst under way;
    // the picker's own keys (M) besides.
    bool keyCommand(const std::string& name) override;
    // The Shots page of the desktop panel (countdown, burst, its interval, the tick, Stop),
    // before the camera's own pages.
    void addPanelSections(std::vector<platform::PanelSection>& sections) override;

    // Read by tests and the host's dumps.
    int exposuresBuffered() const { return m_shots.exposuresBuffered(); }
    // The shots' bookkeeping, for what drives the shutter besides its button (a countdown,
    // a burst) and what holds the buttons (a recording).
    ShotState& shots() { return m_shots; }
    // The countdown and the burst a press starts.
    ShotSequence& shotSequence() { return m_sequence; }
    const std::shared_ptr<ExplodingViewController>& exploding() const { return m_exploding; }
    const std::shared_ptr<UIImagePickerController>& rollPicker() const { return m_imagePicker; }
    const std::shared_ptr<UINavigationBar>& rootNavBar() const { return m_rootNavBar; }
    // The alert of the last failed save, while it is shown.
    std::shared_ptr<SaveFailedAlert> saveFailedAlert() const {
        auto alert = m_saveFailedAlert.lock();
        return alert && alert->isShown() ? alert : nullptr;
    }

    // "Try Again" on the failed-save alert: the same picture through the same saving screen
    // and album write, as one more shot.
    void saveFailedAlertTryAgain(SaveFailedAlert& alert) override;

protected:
    VXImagePickerController();

private:
    enum class IconTurn { AtOnce, Animated };
    std::vector<platform::PanelItem> shotItems();
    // The shutter's own steps: release, count, flash.
    void shoot();
    void turnIcons(IconTurn turn);
    // The camera's picture (null when the shot failed), and a photo chosen in the roll.
    void pictureTaken(const std::shared_ptr<UIImage>& picture);
    void photoPicked(const std::shared_ptr<UIImagePickerController>& picker,
                     const NSDictionary& info, const std::shared_ptr<UIImage>& picture);
    // The saving screen, the hook and the album write for one (enlarged) picture.
    void save(const std::shared_ptr<UIImage>& picture, bool landscape);
    void sendAdHook(const char* hook);
    std::shared_ptr<VXImagePickerController> self();

    std::shared_ptr<UIView> m_cameraOverlay;
    std::shared_ptr<UIView> m_flash;
    std::shared_ptr<UIImageView> m_mask;
    std::shared_ptr<UIButton> m_rollButton;
    std::shared_ptr<UIButton> m_exposeButton;
    std::shared_ptr<UIButton> m_settingsButton;
    std::shared_ptr<SettingsViewController> m_settingsViewController;
    ShotState m_shots{*this};         // exposuresBuffered and the buttons' bookkeeping
    ShotState::Hold m_recordingHold;  // while a recording runs
    ShotSequence m_sequence{m_shots, [this] { shoot(); }};
    std::shared_ptr<UIImagePickerController> m_imagePicker;
    std::shared_ptr<UINavigationBar> m_rootNavBar;
    std::shared_ptr<ExplodingViewController> m_exploding;

    OrientationObservation m_orientationWatch;
    // Said on the viewfinder once the save under way ends: a picture saved as it came.
    std::string m_savedAsTaken;
    // Not owned: the window keeps the alert while it is shown.
    std::weak_ptr<SaveFailedAlert> m_saveFailedAlert;
};
