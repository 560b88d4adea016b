#include "platform/host/KeyCommands.h"

#include <algorithm>

#include "platform/core/UIDevice.h"
#include "platform/host/DeviceTurns.h"
#include "platform/host/HostSession.h"
#include "platform/media/RecordingSession.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/UIButton.h"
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

// The point a tap on the view goes to, when a click there would reach it (it shows and
// nothing covers it there).
std::optional<CGPoint> reachablePoint(HostSession& session, const std::shared_ptr<UIView>& view,
                                      std::optional<CGPoint> at) {
    auto w = session.window();
    if (!w || !view || !at) return std::nullopt;
    auto hit = w->hitTest(*at);
    if (!hit || (hit != view && !hit->isDescendantOfView(view.get()))) return std::nullopt;
    if (auto* control = dynamic_cast<UIControl*>(view.get()); control && !control->isEnabled())
        return std::nullopt;
    return at;
}

std::optional<CGPoint> reachablePoint(HostSession& session, const std::string& name) {
    return reachablePoint(session, session.findVisibleView(name), session.centreOfView(name));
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

// A control the camera on screen names (its shutter, its roll or settings button), tapped where
// a click would reach it.
KeyResult pressCameraControl(HostSession& session, CameraControl which, double now) {
    if (textHasFocus(session)) return KeyResult::Ignored;  // the key is typed text
    auto picker = UIImagePickerController::shownCamera();
    std::shared_ptr<UIView> control = picker ? picker->cameraControl(which) : nullptr;
    if (!control) return KeyResult::Ignored;
    if (auto w = session.window()) w->layoutIfNeeded();
    const CGRect b = control->bounds();
    auto at = reachablePoint(
        session, control,
        control->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr));
    if (!at) return KeyResult::Ignored;
    tap(session, *at, now);
    return KeyResult::Done;
}

KeyResult shutter(HostSession& session, double now) {
    return pressCameraControl(session, CameraControl::Shutter, now);
}

KeyResult toScreen(HostSession& session, const std::string& name);

// Space: the screen's own first (the viewer of a video plays and pauses it), else the shutter.
KeyResult space(HostSession& session, double now) {
    if (toScreen(session, "Space") == KeyResult::Done) return KeyResult::Done;
    return shutter(session, now);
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
    if (tapFirstReachable(session, {"OK", "Cancel", "back", "camera"}, now) == KeyResult::Done)
        return KeyResult::Done;
    // Else the screen's own: the camera ends a countdown or a burst.
    return toScreen(session, "Escape");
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

// R: starts a recording on the camera screen (its shutter shows, enabled or not, where a
// click would reach it) and stops a running one from anywhere.
KeyResult record(HostSession& session, double) {
    if (textHasFocus(session)) return KeyResult::Ignored;
    auto& recording = RecordingSession::shared();
    if (!recording.isRecording()) {
        auto picker = UIImagePickerController::shownCamera();
        std::shared_ptr<UIView> shutter =
            picker ? picker->cameraControl(CameraControl::Shutter) : nullptr;
        auto w = session.window();
        if (!w || !shutter) return KeyResult::Ignored;
        w->layoutIfNeeded();
        const CGRect b = shutter->bounds();
        auto hit = w->hitTest(
            shutter->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr));
        if (!hit || (hit != shutter && !hit->isDescendantOfView(shutter.get())))
            return KeyResult::Ignored;
    }
    return recording.toggle() ? KeyResult::Done : KeyResult::Ignored;
}

// A key of the screen itself, offered to the responders from the view a click in the middle
// of the screen reaches: a covering screen (an alert, a sheet, the composer) takes it first.
KeyResult toScreen(HostSession& session, const std::string& name) {
    if (textHasFocus(session)) return KeyResult::Ignored;
    auto w = session.window();
    if (!w) return KeyResult::Ignored;
    w->layoutIfNeeded();
    for (std::shared_ptr<UIResponder> r = w->hitTest(CGPointMake(160, 240)); r;
         r = r->nextResponder())
        if (r->keyCommand(name)) return KeyResult::Done;
    return KeyResult::Ignored;
}

// The action of the notice showing now (Undo of "Moved to Trash"), where a click on its button
// would reach it.
KeyResult noticeAction(HostSession& session, double now) {
    if (textHasFocus(session)) return KeyResult::Ignored;
    auto notice = NoticeView::current();
    auto button = notice ? notice->actionButton() : nullptr;
    if (!button) return KeyResult::Ignored;
    const CGRect b = button->bounds();
    auto at = reachablePoint(
        session, button,
        button->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr));
    if (!at) return KeyResult::Ignored;
    tap(session, *at, now);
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
    // Keys of one deed follow each other: the help and the list of keys join them.
    static const std::vector<KeyBinding> bindings = {
        {"Space", nullptr, "On the camera screen", "the shutter, when it is enabled; in the viewer of "
         "a video, play and pause", space},
        {"Return", nullptr, "On the camera screen", "the shutter, when it is enabled", returnKey},
        {"P", nullptr, "On the camera screen", "the camera roll",
         [](HostSession& s, double now) {
             return pressCameraControl(s, CameraControl::Roll, now);
         }},
        {"S", nullptr, "On the camera screen", "the settings",
         [](HostSession& s, double now) {
             return pressCameraControl(s, CameraControl::Settings, now);
         }},
        {"C", nullptr, "On the camera screen", "the next camera", nextCamera},
        {"T", nullptr, "On the camera screen", "the countdown: off, 3, 5 or 10 s",
         [](HostSession& s, double) { return toScreen(s, "T"); }},
        {"B", nullptr, "On the camera screen", "the burst: off, 3, 5 or 10 photos",
         [](HostSession& s, double) { return toScreen(s, "B"); }},
        {"M", nullptr, "On the camera screen", "mirror the live picture, or not",
         [](HostSession& s, double) { return toScreen(s, "M"); }},
        {"R", nullptr, "On the camera screen",
         "start and stop recording a video (photos can be taken meanwhile)", record},
        {"Left", nullptr, "In the photo viewer", "the previous photo; in a video, 5 s back",
         [](HostSession& s, double) { return toScreen(s, "Left"); }},
        {"PageUp", "Page Up", "In the photo viewer", "the previous photo",
         [](HostSession& s, double) { return toScreen(s, "PageUp"); }},
        {"Right", nullptr, "In the photo viewer", "the next photo; in a video, 5 s on",
         [](HostSession& s, double) { return toScreen(s, "Right"); }},
        {"PageDown", "Page Down", "In the photo viewer", "the next photo",
         [](HostSession& s, double) { return toScreen(s, "PageDown"); }},
        {"Plus", "+", "In the photo viewer", "zoom in",
         [](HostSession& s, double now) { return zoomBy(s, kZoomStep, now); }},
        {"Minus", "-", "In the photo viewer", "zoom out",
         [](HostSession& s, double now) { return zoomBy(s, 1 / kZoomStep, now); }},
        {"0", nullptr, "In the photo viewer", "the whole photo again", zoomReset},
        {"Delete", nullptr, "In the photo viewer", "the photo to the trash",
         [](HostSession& s, double) { return toScreen(s, "Delete"); }},
        {"O", nullptr, "In the photo viewer", "open the photo in the desktop's image viewer",
         [](HostSession& s, double) { return toScreen(s, "O"); }},
        {"F", nullptr, "In the photo viewer", "show the photo in its folder",
         [](HostSession& s, double) { return toScreen(s, "F"); }},
        {"Escape", nullptr, "On any screen",
         "the screen's own back or Cancel (roll, viewer, sheet, mail, alert), else the end of a "
         "countdown or a burst", escape},
        {"Ctrl+Z", nullptr, "On any screen", "Undo, while a notice offers it (Moved to Trash)",
         noticeAction},
        {"F11", nullptr, "On any screen", "fullscreen on and off",
         [](HostSession&, double) { return KeyResult::Fullscreen; }},
        {"Ctrl+Q", nullptr, "On any screen", "quit; a photo being saved is finished first",
         [](HostSession&, double) { return KeyResult::Quit; }},
        {"Ctrl+Left", nullptr, "On any screen", "turn the device a quarter turn",
         [](HostSession&, double) { return turn(TurnDirection::Left); }},
        {"Ctrl+Right", nullptr, "On any screen", "turn the device a quarter turn",
         [](HostSession&, double) { return turn(TurnDirection::Right); }},
        {"Ctrl+Up", nullptr, "On any screen", "lay the device face up or face down",
         [](HostSession&, double) { return lay(UIDeviceOrientationFaceUp); }},
        {"Ctrl+Down", nullptr, "On any screen", "lay the device face up or face down",
         [](HostSession&, double) { return lay(UIDeviceOrientationFaceDown); }},
    };
    return bindings;
}

std::vector<KeyHelpLine> keyHelpLines() {
    std::vector<KeyHelpLine> lines;
    for (const KeyBinding& b : keyBindings()) {
        const std::string label = b.label ? b.label : b.name;
        if (!lines.empty() && lines.back().does == b.does && lines.back().where == b.where) {
            lines.back().keys += ", " + label;
            continue;
        }
        lines.push_back({label, b.where, b.does});
    }
    return lines;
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
