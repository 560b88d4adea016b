#pragma once

// The alert shown after an album write failed: it says the photo could not be saved and why,
// and offers "Try Again" (the same picture once more) and "OK". It covers the window with a
// dimmed view and keeps the picture until a button is tapped; the window keeps the alert while
// it is shown. Its buttons are named by their titles.

#include <memory>
#include <string>

#include "platform/core/Translatable.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

class SaveFailedAlert;

class SaveFailedAlertDelegate {
public:
    virtual ~SaveFailedAlertDelegate() = default;
    virtual void saveFailedAlertTryAgain(SaveFailedAlert& alert) = 0;
};

class SaveFailedAlert : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr const char* kTitle = N_("Photo Not Saved");
    static constexpr const char* kTryAgainTitle = N_("Try Again");
    static constexpr const char* kOKTitle = N_("OK");

    // reason is the error's description; landscape says which saving screen the picture had.
    static std::shared_ptr<SaveFailedAlert> create(std::shared_ptr<UIImage> image, bool landscape,
                                                   std::string reason,
                                                   std::weak_ptr<SaveFailedAlertDelegate> delegate);

    const std::shared_ptr<UIImage>& image() const { return m_image; }
    bool isLandscape() const { return m_landscape; }
    const std::string& message() const;
    const std::shared_ptr<UIButton>& tryAgainButton() const { return m_tryAgain; }
    const std::shared_ptr<UIButton>& okButton() const { return m_ok; }

    // Puts the alert over the whole window, in front.
    void show(const std::shared_ptr<UIWindow>& window);
    bool isShown() const { return superview() != nullptr; }

    // The buttons' actions: the alert leaves the screen first.
    void tryAgain();
    void dismiss();

protected:
    SaveFailedAlert(std::shared_ptr<UIImage> image, bool landscape,
                    std::weak_ptr<SaveFailedAlertDelegate> delegate);

private:
    void build(const std::string& reason);

    std::shared_ptr<UIImage> m_image;
    bool m_landscape;
    std::weak_ptr<SaveFailedAlertDelegate> m_delegate;
    std::shared_ptr<UILabel> m_messageLabel;
    std::shared_ptr<UIButton> m_tryAgain;
    std::shared_ptr<UIButton> m_ok;
};
