#include "platform/host/KeyCommands.h"

#include <algorithm>

#include "platform/core/Localization.h"
#include "platform/core/UIDevice.h"
#include "platform/host/DesktopPanel.h"
#include "platform/host/DeviceTurns.h"
#include "platform/host/HostSession.h"
#include "platform/host/KeyListView.h"
#include "platform/media/RecordingSession.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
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

// A tap on the middle of the view, where a click there would reach it.
bool click(HostSession& session, const std::shared_ptr<UIView>& view, double now) {
    const CGRect b = view->bounds();
    auto at = reachablePoint(
        session, view,
        view->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr));
    if (!at) return false;
    tap(session, *at, now);
    return true;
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

KeyResult toScreen(HostSession& session, const std::string& name);

std::shared_ptr<UIView> focused(HostSession& session) {
    auto w = session.window();
    return w ? w->focusedView() : nullptr;
}

// Space and Return on the focused control: a click on it. A slider takes no click; it
// keeps the key from meaning anything else.
std::optional<KeyResult> pressFocused(HostSession& session, double now) {
    auto view = focused(session);
    if (!view) return std::nullopt;
    if (std::dynamic_pointer_cast<UISlider>(view)) return KeyResult::Done;
    if (!click(session, view, now)) return KeyResult::Ignored;
    // A click moves no keyboard focus: the ring stays on what was pressed, where it still is.
    if (auto w = session.window(); w && w->isFocusable(view)) w->setFocusedView(view);
    return KeyResult::Done;
}

// A control the camera on screen names (its shutter, its roll or settings button), tapped where
// a click would reach it.
KeyResult pressCameraControl(HostSession& session, CameraControl which, double now) {
    if (textHasFocus(session)) return KeyResult::Ignored;  // the key is typed text
    auto picker = UIImagePickerController::shownCamera();
    std::shared_ptr<UIView> control = picker ? picker->cameraControl(which) : nullptr;
    if (!control) return KeyResult::Ignored;
    if (auto w = session.window()) w->layoutIfNeeded();
    return click(session, control, now) ? KeyResult::Done : KeyResult::Ignored;
}

KeyResult shutter(HostSession& session, double now) {
    if (textHasFocus(session)) return KeyResult::Ignored;  // the key is typed text
    if (auto pressed = pressFocused(session, now)) return *pressed;
    return pressCameraControl(session, CameraControl::Shutter, now);
}

// Space: the focused control, else the screen's own (the viewer of a video plays and pauses
// it), else the shutter.
KeyResult space(HostSession& session, double now) {
    if (textHasFocus(session)) return KeyResult::Ignored;
    if (auto pressed = pressFocused(session, now)) return *pressed;
    if (toScreen(session, "Space") == KeyResult::Done) return KeyResult::Done;
    return shutter(session, now);
}

KeyResult returnKey(HostSession& session, double now) {
    if (auto w = session.window(); w && handleKeyInWindow(*w, UIKey::Return))
        return KeyResult::Done;
    return space(session, now);
}

KeyResult moveFocus(HostSession& session, UIWindow::FocusDirection direction) {
    auto w = session.window();
    if (!w || !w->moveFocus(direction)) return KeyResult::Ignored;
    // A control of the panel below or above what its page shows comes into sight.
    if (auto focused = w->focusedView()) session.panel().reveal(*focused);
    return KeyResult::Done;
}

// One step of a slider: a whole unit on a range of five or more (an aspect-ratio index, a
// percentage), a twentieth of a smaller one.
float sliderStep(const UISlider& slider) {
    const float range = slider.maximumValue() - slider.minimumValue();
    return range >= 5 ? 1.0f : range / 20;
}

// The arrows step a focused slider; Left and Right are else the screen's (the viewer's). On
// the panel beside the screen they go from control to control, but for Left and Right on a
// slider there.
KeyResult arrow(HostSession& session, const std::string& name, int direction) {
    if (textHasFocus(session)) return KeyResult::Ignored;
    auto slider = std::dynamic_pointer_cast<UISlider>(focused(session));
    const bool vertical = name == "Up" || name == "Down";
    if (slider && vertical && slider->isDescendantOfView(&session.panel())) slider.reset();
    if (slider) {
        const float before = slider->value();
        slider->setValue(before + static_cast<float>(direction) * sliderStep(*slider));
        if (slider->value() != before)
            slider->sendActionsForControlEvents(UIControlEventValueChanged);
        return KeyResult::Done;
    }
    if (auto w = session.window();
        w && session.panel().moveFocusWithin(*w, name == "Up" || name == "Left" ? -1 : 1))
        return KeyResult::Done;
    if (vertical) return KeyResult::Ignored;
    return toScreen(session, name);
}

// The screen's own way back: the list of keys' Close, an alert's OK, the Cancel of an action
// sheet or the mail composer, the viewer's back button (to the album list), the roll's camera
// button (to the camera). Only one of them is ever reachable but for the viewer's two, where
// back wins. A focus ring goes first.
KeyResult escape(HostSession& session, double now) {
    if (auto w = session.window(); w && w->focusedView()) {
        w->dropFocus();
        return KeyResult::Done;
    }
    if (tapFirstReachable(session, {KeyListView::kCloseTitle, "OK", "Cancel", "back", "camera"},
                          now) == KeyResult::Done)
        return KeyResult::Done;
    // Else the panel's open menu, else the screen's own: the camera ends a countdown or a burst.
    if (session.panel().closeMenu()) return KeyResult::Done;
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
    return click(session, button, now) ? KeyResult::Done : KeyResult::Ignored;
}

// F1 and ?: the list of keys opens, or closes again. Typed into a text field, ? is a ?.
KeyResult keyList(HostSession& session) {
    if (textHasFocus(session)) return KeyResult::Ignored;
    KeyListView::toggle();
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
        {"P", nullptr, N_("On the camera screen"), N_("the camera roll"),
         [](HostSession& s, double now) {
             return pressCameraControl(s, CameraControl::Roll, now);
         }},
        {"S", nullptr, N_("On the camera screen"), N_("the settings"),
         [](HostSession& s, double now) {
             return pressCameraControl(s, CameraControl::Settings, now);
         }},
        {"C", nullptr, N_("On the camera screen"), N_("the next camera"), nextCamera},
        {"T", nullptr, N_("On the camera screen"), N_("countdown: off, 3, 5, 10 s"),
         [](HostSession& s, double) { return toScreen(s, "T"); }},
        {"B", nullptr, N_("On the camera screen"), N_("burst: off, 3, 5, 10 photos"),
         [](HostSession& s, double) { return toScreen(s, "B"); }},
        {"M", nullptr, N_("On the camera screen"), N_("mirror the live picture"),
         [](HostSession& s, double) { return toScreen(s, "M"); }},
        {"R", nullptr, N_("On the camera screen"), N_("record a video, or stop"), record},
        {NC_("key", "Left"), nullptr, N_("In the photo viewer"),
         N_("previous photo; video: 5 s back"),
         [](HostSession& s, double) { return arrow(s, "Left", -1); }},
        {"PageUp", NC_("key", "Page Up"), N_("In the photo viewer"), N_("the previous photo"),
         [](HostSession& s, double) { return toScreen(s, "PageUp"); }},
        {NC_("key", "Right"), nullptr, N_("In the photo viewer"), N_("next photo; video: 5 s on"),
         [](HostSession& s, double) { return arrow(s, "Right", 1); }},
        {"PageDown", NC_("key", "Page Down"), N_("In the photo viewer"), N_("the next photo"),
         [](HostSession& s, double) { return toScreen(s, "PageDown"); }},
        {"Plus", "+", N_("In the photo viewer"), N_("zoom in"),
         [](HostSession& s, double now) { return zoomBy(s, kZoomStep, now); }},
        {"Minus", "-", N_("In the photo viewer"), N_("zoom out"),
         [](HostSession& s, double now) { return zoomBy(s, 1 / kZoomStep, now); }},
        {"0", nullptr, N_("In the photo viewer"), N_("the whole photo again"), zoomReset},
        {NC_("key", "Delete"), nullptr, N_("In the photo viewer"), N_("the photo to the trash"),
         [](HostSession& s, double) { return toScreen(s, "Delete"); }},
        {"O", nullptr, N_("In the photo viewer"), N_("open in the image viewer"),
         [](HostSession& s, double) { return toScreen(s, "O"); }},
        {"F", nullptr, N_("In the photo viewer"), N_("show in its folder"),
         [](HostSession& s, double) { return toScreen(s, "F"); }},
        {NC_("key", "Space"), nullptr, N_("On any screen"), N_("focused control, video, shutter"),
         space},
        {NC_("key", "Return"), nullptr, N_("On any screen"), N_("focused control, video, shutter"),
         returnKey},
        {NC_("key", "Tab"), nullptr, N_("On any screen"), N_("focus the next control"),
         [](HostSession& s, double) { return moveFocus(s, UIWindow::FocusDirection::Forward); }},
        {NC_("key", "Shift+Tab"), nullptr, N_("On any screen"), N_("focus the previous control"),
         [](HostSession& s, double) { return moveFocus(s, UIWindow::FocusDirection::Backward); }},
        {NC_("key", "Up"), nullptr, N_("On any screen"), N_("step a slider; panel: control before"),
         [](HostSession& s, double) { return arrow(s, "Up", 1); }},
        {NC_("key", "Down"), nullptr, N_("On any screen"), N_("step a slider; panel: next control"),
         [](HostSession& s, double) { return arrow(s, "Down", -1); }},
        {NC_("key", "Escape"), nullptr, N_("On any screen"),
         N_("drop the focus, else back/Cancel, else end a countdown or burst"), escape},
        {NC_("key", "Ctrl+Z"), nullptr, N_("On any screen"), N_("undo, while a notice offers it"),
         noticeAction},
        {"F1", nullptr, N_("On any screen"), N_("this list of keys"),
         [](HostSession& s, double) { return keyList(s); }},
        {"?", nullptr, N_("On any screen"), N_("this list of keys"),
         [](HostSession& s, double) { return keyList(s); }},
        {"F11", nullptr, N_("On any screen"), N_("fullscreen on and off"),
         [](HostSession&, double) { return KeyResult::Fullscreen; }},
        {NC_("key", "Ctrl+Q"), nullptr, N_("On any screen"), N_("quit; saves under way finish"),
         [](HostSession&, double) { return KeyResult::Quit; }},
        {NC_("key", "Ctrl+Left"), nullptr, N_("On any screen"),
         N_("turn the device a quarter turn"),
         [](HostSession&, double) { return turn(TurnDirection::Left); }},
        {NC_("key", "Ctrl+Right"), nullptr, N_("On any screen"),
         N_("turn the device a quarter turn"),
         [](HostSession&, double) { return turn(TurnDirection::Right); }},
        {NC_("key", "Ctrl+Up"), nullptr, N_("On any screen"), N_("lay the device face up or down"),
         [](HostSession&, double) { return lay(UIDeviceOrientationFaceUp); }},
        {NC_("key", "Ctrl+Down"), nullptr, N_("On any screen"),
         N_("lay the device face up or down"),
         [](HostSession&, double) { return lay(UIDeviceOrientationFaceDown); }},
    };
    return bindings;
}

std::vector<KeyHelpLine> keyHelpLines() {
    std::vector<KeyHelpLine> lines;
    for (const KeyBinding& b : keyBindings()) {
        const std::string label = translateInContext("key", b.label ? b.label : b.name);
        const std::string where = translate(b.where), does = translate(b.does);
        if (!lines.empty() && lines.back().does == does && lines.back().where == where) {
            lines.back().keys += ", " + label;
            continue;
        }
        lines.push_back({label, where, does});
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
