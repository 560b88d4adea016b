#pragma once

// The device the app runs on. Hosts set the orientation (a window's rotate keys, a script);
// while generation is on, a change is posted as UIDeviceOrientationDidChangeNotification.

#include <memory>

#include "platform/core/Object.h"

enum UIDeviceOrientation : int {
    UIDeviceOrientationUnknown = 0,
    UIDeviceOrientationPortrait = 1,
    UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3,
    UIDeviceOrientationLandscapeRight = 4,
    UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};

enum UIInterfaceOrientation : int {
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeRight = 3,
    UIInterfaceOrientationLandscapeLeft = 4,
};

inline constexpr const char* UIDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";

inline bool UIDeviceOrientationIsPortrait(UIDeviceOrientation o) {
    return o == UIDeviceOrientationPortrait || o == UIDeviceOrientationPortraitUpsideDown;
}
inline bool UIDeviceOrientationIsLandscape(UIDeviceOrientation o) {
    return o == UIDeviceOrientationLandscapeLeft || o == UIDeviceOrientationLandscapeRight;
}
inline bool UIDeviceOrientationIsValidInterfaceOrientation(UIDeviceOrientation o) {
    return UIDeviceOrientationIsPortrait(o) || UIDeviceOrientationIsLandscape(o);
}

class UIDevice : public Object {
public:
    static std::shared_ptr<UIDevice> currentDevice();
    static std::shared_ptr<UIDevice> create();
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    UIDeviceOrientation orientation() const;

    // Counted: generation stays on until every begin has had its end.
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return m_generationCount > 0; }

    // For hosts. Values outside the enumeration are ignored.
    void setOrientation(UIDeviceOrientation orientation);

    // Tests: back to portrait, generation off.
    void reset();

protected:
    UIDevice() = default;

private:
    UIDeviceOrientation m_orientation = UIDeviceOrientationPortrait;
    int m_generationCount = 0;
};
