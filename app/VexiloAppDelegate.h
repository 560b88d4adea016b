#pragma once

// The application delegate. The main layout creates it, connects the window and the camera
// controller and makes it the application's delegate; at the end of launching it puts the
// camera on screen. The three ad hooks mark the moments a banner would be prepared, hidden
// and shown; no advertisement exists, so they do nothing (tests override them to count).

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

class VXImagePickerController;

// The advertising network's delegate interface: its one required query.
class AdNetworkDelegate {
public:
    virtual ~AdNetworkDelegate() = default;
    // The publisher identifier; empty for none.
    virtual std::optional<std::string> publisherId() = 0;
};

class VexiloAppDelegate : public Object, public UIApplicationDelegate, public AdNetworkDelegate {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<VexiloAppDelegate> create();
    ~VexiloAppDelegate() override;

    const std::shared_ptr<UIWindow>& window() const { return m_window; }
    void setWindow(std::shared_ptr<UIWindow> window);
    const std::shared_ptr<VXImagePickerController>& camera() const { return m_camera; }
    void setCamera(std::shared_ptr<VXImagePickerController> camera);

    // The camera becomes its own picker delegate, the window is shown, the camera's view goes
    // into it (which loads the view and builds the overlay), then prepareForAd.
    void applicationDidFinishLaunching(std::shared_ptr<UIApplication> application) override;

    virtual void prepareForAd();
    virtual void hideAds();
    virtual void showAds();

    std::optional<std::string> publisherId() override;

protected:
    VexiloAppDelegate() = default;

private:
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<VXImagePickerController> m_camera;
};
