#pragma once

// The settings screen, flipped in over the camera by the camera controller and flipped out by
// its own save button. Its view comes from the layout named after the class
// (resources/layouts/SettingsViewController.json), which connects the outlets and actions.
//
// What it writes, and when:
// - SCREEN_IS_BUTTON as soon as the switch changes;
// - SLIMMER_PERCENTAGE as soon as the slimmer slider moves, with its sign (-12.5 stays -12.5
//   while the label shows "12.5%" and "Weight Reduction");
// - DEFAULT_ASPECT_RATIO only on save: lroundf of the aspect-ratio slider, so 3.5 stores 4 and
//   3.49 stores 3, the index the preview shows.
// When the view loads, the switch and the aspect-ratio slider (with its preview) start from
// the store, so saving without touching the slider keeps the stored choice.

#include <memory>
#include <optional>
#include <string>

#include "app/StoreSettings.h"
#include "platform/services/MFMailComposeViewController.h"
#include "platform/ui/UIViewController.h"

class UIImageView;
class UILabel;
class UISlider;
class UISwitch;

class SettingsViewController : public UIViewController, public MFMailComposeViewControllerDelegate {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<SettingsViewController> create();
    ~SettingsViewController() override;

    static constexpr const char* kProductName = "Snapora";
    // The product the recommendation mail links to.
    static constexpr const char* kProductId = "1234";
    static constexpr double kFlipDuration = 0.5;

    // The camera controller; not retained.
    std::shared_ptr<UIViewController> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UIViewController> delegate) { m_delegate = std::move(delegate); }

    const std::shared_ptr<UISlider>& aspectRatioSlider() const { return m_aspectRatioSlider; }
    void setAspectRatioSlider(std::shared_ptr<UISlider> slider);
    const std::shared_ptr<UIImageView>& aspectRatioPreview() const { return m_aspectRatioPreview; }
    void setAspectRatioPreview(std::shared_ptr<UIImageView> preview);
    const std::shared_ptr<UISlider>& slimmerSlider() const { return m_slimmerSlider; }
    void setSlimmerSlider(std::shared_ptr<UISlider> slider);
    const std::shared_ptr<UILabel>& isReducingLabel() const { return m_isReducingLabel; }
    void setIsReducingLabel(std::shared_ptr<UILabel> label);
    const std::shared_ptr<UILabel>& slimmerLabel() const { return m_slimmerLabel; }
    void setSlimmerLabel(std::shared_ptr<UILabel> label);
    const std::shared_ptr<UISwitch>& screenIsButton() const { return m_screenIsButton; }
    void setScreenIsButton(std::shared_ptr<UISwitch> control);

    // The store links (the file at StoreSettings::defaultPath(), read on first use).
    const StoreSettings& storeSettings();
    void setStoreSettings(StoreSettings settings) { m_storeSettings = std::move(settings); }

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;
    void viewDidLoad() override;

    // Actions.
    void slimmer(std::shared_ptr<UISlider> sender);
    void screenIsButton(std::shared_ptr<UISwitch> sender);
    void aspectRatioSelected();
    void save();
    void tellFriend();
    void upgrade();
    void moreApps();

    // mailComposeController:didFinishWithResult:error:
    void mailComposeController(std::shared_ptr<MFMailComposeViewController> controller,
                               MFMailComposeResult result, std::shared_ptr<NSError> error) override;

    // The recommendation mail's body: "Hey,\nCheck out Snapora for the iPhone\n\n" and the
    // product page of kProductId.
    std::string recommendationBody();

protected:
    SettingsViewController() = default;

private:
    std::weak_ptr<UIViewController> m_delegate;
    std::shared_ptr<UISlider> m_aspectRatioSlider;
    std::shared_ptr<UIImageView> m_aspectRatioPreview;
    std::shared_ptr<UISlider> m_slimmerSlider;
    std::shared_ptr<UILabel> m_isReducingLabel;
    std::shared_ptr<UILabel> m_slimmerLabel;
    std::shared_ptr<UISwitch> m_screenIsButton;
    std::optional<StoreSettings> m_storeSettings;
};
