/*
 * Keeps the saving screen's view turned to the device. The first appearance and every later
 * orientation notification both end in turnToDevice, which combines the layout bounds kept by
 * viewDidLoad with the rotation for the device's current orientation. The layout name given to the
 * constructor settles which orientations the layout fills as made. Notifications are watched only
 * from viewWillAppear to viewDidDisappear.
 */
#include "app/ExplodingViewController.h"

#include "app/OrientationRotation.h"
#include "platform/core/UIDevice.h"
#include "platform/ui/UIView.h"

namespace {
constexpr CGSize kPortraitScreen{320, 480};
constexpr CGSize kLandscapeScreen{480, 320};
}  // namespace

const ClassInfo& ExplodingViewController::classInfo() {
    static const ClassInfo info =
        ClassBuilder<ExplodingViewController, UIViewController>("ExplodingViewController")
            .selector("rotate_screen:", &ExplodingViewController::rotate_screen)
            .creatable()
            .build();
    return info;
}

std::shared_ptr<ExplodingViewController> ExplodingViewController::create() { return create({}); }

std::shared_ptr<ExplodingViewController> ExplodingViewController::create(std::string layoutName) {
    return std::shared_ptr<ExplodingViewController>(
        new ExplodingViewController(std::move(layoutName)));
}

// The name goes to the base without a move, because the comparison that follows still reads it.
ExplodingViewController::ExplodingViewController(std::string layoutName)
    : UIViewController(layoutName), m_isLandscape(layoutName == kLandscapeExplodingLayout) {}

// The observation's own destructor only gives back the device's notifications; the registration at
// the centre is removed here.
ExplodingViewController::~ExplodingViewController() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

bool ExplodingViewController::shouldAutorotateToInterfaceOrientation(
    UIInterfaceOrientation orientation) {
    if (m_isLandscape)
        return orientation == UIInterfaceOrientationLandscapeRight ||
               orientation == UIInterfaceOrientationLandscapeLeft;
    return orientation == UIInterfaceOrientationPortrait ||
           orientation == UIInterfaceOrientationPortraitUpsideDown;
}

void ExplodingViewController::cancel() { dismissModalViewControllerAnimated(true); }

void ExplodingViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Kept apart because turnToDevice overwrites the view's bounds; each turn is worked out from
    // this copy, so turns never build on one another.
    m_layoutBounds = view()->bounds();
}

void ExplodingViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // A turn made before the watch begins sends this screen nothing, so the present orientation is
    // applied directly.
    turnToDevice(Turn::AtOnce);
    m_orientation.begin(shared_from_this(), "rotate_screen:");
}

void ExplodingViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    m_orientation.end(this);
}

void ExplodingViewController::rotate_screen(std::shared_ptr<NSNotification>) {
    turnToDevice(Turn::Animated);
}

void ExplodingViewController::turnToDevice(Turn turn) {
    auto orientation = UIDevice::currentDevice()->orientation();
    if (!orientationRotation(orientation)) {
        if (m_turned) return;
        orientation = UIDeviceOrientationPortrait;
    }
    const CGAffineTransform rotation = *orientationRotation(orientation);
    // The cast is harmless to the answer: both landscape values are accepted or refused together,
    // and so are both portrait ones.
    const bool madeForIt =
        shouldAutorotateToInterfaceOrientation(static_cast<UIInterfaceOrientation>(orientation));
    const CGSize size = madeForIt ? m_layoutBounds.size
                        : UIDeviceOrientationIsLandscape(orientation) ? kLandscapeScreen
                                                                      : kPortraitScreen;
    // The new bounds share the layout's centre. A 320 x 480 layout held sideways has its centre at
    // (160, 240), so a 480 x 320 size gives the origin (-80, 80).
    const CGRect bounds{{CGRectGetMidX(m_layoutBounds) - size.width / 2,
                         CGRectGetMidY(m_layoutBounds) - size.height / 2},
                        size};
    auto screen = view();
    if (turn == Turn::Animated) {
        UIView::beginAnimations();
        UIView::setAnimationDuration(kTurnDuration);
    }
    screen->setBounds(bounds);
    screen->setTransform(rotation);
    if (turn == Turn::Animated) UIView::commitAnimations();
    m_turned = true;
}
