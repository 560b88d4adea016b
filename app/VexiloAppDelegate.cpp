/*
 * Registers the delegate's class so that a layout can create it by name and fill its outlets, then
 * puts the camera on screen when launching ends. The window and the camera arrive through the two
 * setters, so both have to be connected before applicationDidFinishLaunching runs. The delegate
 * shares ownership of both until its destructor lets them go.
 */
#include "app/VexiloAppDelegate.h"

#include "app/VXImagePickerController.h"

const ClassInfo& VexiloAppDelegate::classInfo() {
    // Built once, on the first call. The strings are the names looked up at run time, so renaming
    // a C++ method alone does not change them.
    static const ClassInfo info = ClassBuilder<VexiloAppDelegate, Object>("VexiloAppDelegate")
                                      .selector("prepareForAd", &VexiloAppDelegate::prepareForAd)
                                      .selector("hideAds", &VexiloAppDelegate::hideAds)
                                      .selector("showAds", &VexiloAppDelegate::showAds)
                                      .outlet("window", &VexiloAppDelegate::setWindow)
                                      .outlet("camera", &VexiloAppDelegate::setCamera)
                                      .creatable()
                                      .build();
    return info;
}

std::shared_ptr<VexiloAppDelegate> VexiloAppDelegate::create() {
    return std::shared_ptr<VexiloAppDelegate>(new VexiloAppDelegate());
}

VexiloAppDelegate::~VexiloAppDelegate() {
    // The camera goes before the window it is shown in.
    m_camera.reset();
    m_window.reset();
}

void VexiloAppDelegate::setWindow(std::shared_ptr<UIWindow> window) {
    if (m_window == window) return;
    m_window = std::move(window);
}

void VexiloAppDelegate::setCamera(std::shared_ptr<VXImagePickerController> camera) {
    if (m_camera == camera) return;
    m_camera = std::move(camera);
}

void VexiloAppDelegate::applicationDidFinishLaunching(std::shared_ptr<UIApplication>) {
    // A layout that left either unconnected gives an empty screen rather than a crash.
    if (m_camera) m_camera->setDelegate(m_camera);
    if (m_window) m_window->makeKeyAndVisible();
    // Asking for the view loads it, so the delegate set above is already in place by then.
    if (m_window && m_camera) m_window->addSubview(m_camera->view());
    prepareForAd();
}

void VexiloAppDelegate::prepareForAd() {}
void VexiloAppDelegate::hideAds() {}
void VexiloAppDelegate::showAds() {}

std::optional<std::string> VexiloAppDelegate::publisherId() { return std::nullopt; }
