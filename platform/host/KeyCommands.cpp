#include "platform/host/KeyCommands.h"

#include <algorithm>

#include "platform/core/UIDevice.h"
#include "platform/host/DeviceTurns.h"
#include "platform/host/HostSession.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

namespace platform {

namespace {

// Zoom steps of + and -: four presses double the size.
constexpr double kZoomStep = 1.189207115;  // 2^(1/4)

bool textHasFocus(HostSession& session) {
    auto w = session.window();
    return w && (w->focusedTextField() || UITextView::focusedTextView(*w));
}

// The point a tap on the named view goes to, when a click there would reach the view (it
// shows and nothing covers it there).
std::optional<CGPoint> reachablePoint(HostSession& session, const std::string& name) {
    auto w = session.window();
    auto view = session.findVisibleView(name);
    if (!w || !view) return std::nullopt;
    auto at = session.centreOfView(name);
    if (!at) return std::nullopt;
    auto hit = w->hitTest(*at);
    if (!hit || (hit != view && !hit->isDescendantOfView(view.get()))) return std::nullopt;
    if (auto* control = dynamic_cast<UIControl*>(view.get()); control && !control->isEnabled())
        return std::nullopt;
    return at;
}

void tap(HostSession& session, CGPoint at, double now) {
    session.touch(TouchPhase::Began, at, now);
    session.settle();
    session.touch(TouchPhase::Ended, at, now);
}

// Taps the first of the named controls that a click would reach.
KeyResult tapFirstReachable(HostSession& session, std::initializer_list<const char*> names,
                            double now) {
    for (const char* name : names) {
        if (auto at = reachablePoint(session, name)) {
            tap(session, *at, now);
            return KeyResult::Done;
        }
    }
    return KeyResult::Ignored;
}

// The control the camera on screen names as its shutter, tapped where a click would reach it.
KeyResult shutter(HostSession& session, double now) {
    if (textHasFocus(session)) return KeyResult::Ignored;  // the key is typed text
    auto picker = UIImagePickerController::shownCamera();
    auto control = picker ? picker->shutterControl() : nullptr;
    auto w = session.window();
    if (!control || !w || !control->isEnabled() || control->window() != w)
        return KeyResult::Ignored;
    w->layoutIfNeeded();
    const CGRect b = control->bounds();
    const CGPoint at =
        control->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr);
    auto hit = w->hitTest(at);
    if (!hit || (hit != control && !hit->isDescendantOfView(control.get())))
        return KeyResult::Ignored;
    tap(session, at, now);
    return KeyResult::Done;
}

KeyResult returnKey(HostSession& session, double now) {
    if (auto w = session.window(); w && handleKeyInWindow(*w, UIKey::Return))
        return KeyResult::Done;
    return shutter(session, now);
}

// The screen's own way back: an alert's OK, the Cancel of an action sheet or the mail
// composer, the viewer's back button (to the album list), the roll's camera button (to the
// camera). Only one of them is ever reachable but for the viewer's two, where back wins.
KeyResult escape(HostSession& session, double now) {
    return tapFirstReachable(session, {"OK", "Cancel", "back", "camera"}, now);
}

// The zoomable scroll view a click at the screen's middle reaches (the photo viewer's).
std::shared_ptr<UIScrollView> zoomableView(HostSession& session) {
    auto w = session.window();
    if (!w) return nullptr;
    w->layoutIfNeeded();
    for (auto v = w->hitTest(CGPointMake(160, 240)); v; v = v->superview()) {
        auto scroll = std::dynamic_pointer_cast<UIScrollView>(v);
        if (scroll && scroll->maximumZoomScale() > scroll->minimumZoomScale()) return scroll;
    }
    return nullptr;
}

KeyResult zoomBy(HostSession& session, double factor, double now) {
    if (textHasFocus(session)) return KeyResult::Ignored;
    auto scroll = zoomableView(session);
    if (!scroll) return KeyResult::Ignored;
    const CGRect b = scroll->bounds();
    const CGPoint centre = scroll->convertPointToView(
        CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr);
    session.pinch(centre, factor, now);
    return KeyResult::Done;
}

KeyResult zoomReset(HostSession& session, double) {
    if (textHasFocus(session)) return KeyResult::Ignored;
    auto scroll = zoomableView(session);
    if (!scroll) return KeyResult::Ignored;
    scroll->setZoomScale(scroll->minimumZoomScale(), true);
    return KeyResult::Done;
}

// C: the next camera, when the camera screen shows; a letter typed into a text field stays
// a letter.
KeyResult nextCamera(HostSession& session, double) {
    if (textHasFocus(session)) return KeyResult::Ignored;
    auto picker = UIImagePickerController::shownCamera();
    if (!picker) return KeyResult::Ignored;
    picker->switchToNextCamera();
    return KeyResult::Done;
}

KeyResult turn(TurnDirection direction) {
    auto device = UIDevice::currentDevice();
    device->setOrientation(turnedOrientation(device->orientation(), direction));
    return KeyResult::Done;
}

KeyResult lay(UIDeviceOrientation orientation) {
    UIDevice::currentDevice()->setOrientation(orientation);
    return KeyResult::Done;
}

}  // namespace

const std::vector<KeyBinding>& keyBindings() {
    static const std::vector<KeyBinding> bindings = {
        {"Space", shutter},
        {"Return", returnKey},
        {"Escape", escape},
        {"Plus", [](HostSession& s, double now) { return zoomBy(s, kZoomStep, now); }},
        {"Minus", [](HostSession& s, double now) { return zoomBy(s, 1 / kZoomStep, now); }},
        {"0", zoomReset},
        {"F11", [](HostSession&, double) { return KeyResult::Fullscreen; }},
        {"C", nextCamera},
        {"Ctrl+Q", [](HostSession&, double) { return KeyResult::Quit; }},
        {"Ctrl+Left", [](HostSession&, double) { return turn(TurnDirection::Left); }},
        {"Ctrl+Right", [](HostSession&, double) { return turn(TurnDirection::Right); }},
        {"Ctrl+Up", [](HostSession&, double) { return lay(UIDeviceOrientationFaceUp); }},
        {"Ctrl+Down", [](HostSession&, double) { return lay(UIDeviceOrientationFaceDown); }},
    };
    return bindings;
}

bool isKeyName(std::string_view name) {
    const auto& all = keyBindings();
    return std::any_of(all.begin(), all.end(), [&](const KeyBinding& b) { return name == b.name; });
}

KeyResult performKey(HostSession& session, std::string_view name, double now) {
    for (const KeyBinding& binding : keyBindings())
        if (name == binding.name) return binding.perform(session, now);
    return KeyResult::Unknown;
}

}  // namespace platform
