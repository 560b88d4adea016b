#pragma once

// The saving screen: it covers the camera while a photo is enlarged and written to the album.
// Its look comes from one of two layouts, "PortraitExplodingViewController" (320 x 480) or
// "LandscapeExplodingViewController" (480 x 320, turned by +pi/2 as a device held with its top
// to the left sees it); a screen made with any other name, or none, is a portrait screen.
//
// It reads upright in whatever orientation the device is held: from viewWillAppear to
// viewDidDisappear its view is turned as a whole by the device's rotation (1 none, 2 pi,
// 3 +pi/2, 4 -pi/2) and given the bounds that fill the screen so turned, at once when it
// appears and over kTurnDuration when the device turns while it is shown. Held in an
// orientation the screen autorotates to (the phone's case: an up picture is taken with the
// device on its side), its layout fills the screen as made. Held in one it refuses (a webcam's
// pictures are always up, whatever the device), the layout's middle is shown in the shape of
// the screen: a 480 x 320 layout upright in portrait shows bounds (80, -80, 320, 480), which
// holds everything centred in it. Unknown, face up and face down keep the last turn (portrait
// before the first).

#include <memory>
#include <string>

#include "app/OrientationObservation.h"
#include "platform/core/NSNotificationCenter.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/ui/UIViewController.h"

inline constexpr const char* kLandscapeExplodingLayout = "LandscapeExplodingViewController";
inline constexpr const char* kPortraitExplodingLayout = "PortraitExplodingViewController";

class ExplodingViewController : public UIViewController {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr double kTurnDuration = 0.2;

    static std::shared_ptr<ExplodingViewController> create();
    // initWithNibName:bundle:
    static std::shared_ptr<ExplodingViewController> create(std::string layoutName);
    ~ExplodingViewController() override;

    bool isLandscape() const { return m_isLandscape; }

    // Landscape screens allow 3 and 4, portrait screens 1 and 2; nothing else.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;
    // Dismisses this screen; a layout may connect a control to it.
    void cancel();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The device turned while the screen is shown.
    void rotate_screen(std::shared_ptr<NSNotification> notification);

protected:
    explicit ExplodingViewController(std::string layoutName);

private:
    enum class Turn { AtOnce, Animated };
    void turnToDevice(Turn turn);

    bool m_isLandscape = false;
    // Between viewWillAppear and viewDidDisappear.
    OrientationObservation m_orientation;
    bool m_turned = false;
    // The layout's own bounds, before any turn.
    CGRect m_layoutBounds{};
};
