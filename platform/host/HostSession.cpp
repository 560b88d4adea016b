/*
 * Stands between a host or a script and the application: touches, keys, text and turns go in, and
 * pictures, JSON dumps and points to tap come out. The key window is looked up anew for each call,
 * so the code has to cope with there being none. Finding a view by name walks the tree in paint
 * order with a shrinking clip, and centreOfView() and sliderDrag() turn what it finds into window
 * coordinates for the touches that follow. The desktop panel is shared by all of this:
 * refreshPanel() attaches it and updates it after turns of the run loop and before most lookups.
 */
#include "platform/host/HostSession.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/host/DesktopPanel.h"
#include "platform/host/KeyCommands.h"
#include "platform/host/WindowMemory.h"
#include "platform/services/FileOpener.h"
#include "platform/services/UIPasteboard.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/ClassDescription.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Screenshot.h"

namespace platform {

namespace {

// Dumps show coordinates as the float they are, without the binary noise of widening it.
double tidy(double v) {
    // Three decimals: a float 0.1 widens to 0.10000000149 and comes back as 0.1.
    const double r = std::round(v * 1000) / 1000;
    // -0.0001 rounds to a negative zero, which compares equal to 0 and would be written as "-0.0";
    // this makes it a plain 0.
    return r == 0 ? 0 : r;
}

// Looks at this view alone; the views above it are covered by findVisible(), which does not go
// below a view that fails here.
bool showsItself(const UIView& view) { return !view.isHidden() && view.alpha() > 0.01f; }

// An explicit name shuts out the implicit one: a button named "shutter" with the title "OK" does
// not answer to "OK".
bool answersTo(const UIView& view, const std::string& name) {
    if (view.name() == name) return true;
    if (!view.name().empty()) return false;
    const auto* implicit = ClassDescription::find<ImplicitName>(view.objectClass());
    return implicit && (*implicit)(view) == name;
}

// A null view means that nothing was found. When there is a view, shown is not empty.
struct Visible {
    std::shared_ptr<UIView> view;
    CGRect frame;  // on screen
    CGRect shown;  // the part of it the screen and the clipping views above it let show
};

// Paint order: later matches are drawn over earlier ones. clip is what the views above let
// show, in window coordinates.
template <class Predicate>
void findVisible(const std::shared_ptr<UIView>& view, const Predicate& matches, CGRect clip,
                 Visible& found) {
    if (!showsItself(*view)) return;
    // A null target converts to window coordinates, the same ones clip is in.
    const CGRect frame = view->convertRectToView(view->bounds(), nullptr);
    if (matches(*view)) {
        const CGRect shown = CGRectIntersection(frame, clip);
        // Overwrites an earlier match, so the last one drawn wins, and a matching subview wins
        // over its matching parent. A match with nothing left to show does not replace one that
        // shows.
        if (!CGRectIsEmpty(shown)) found = {view, frame, shown};
    }
    // Narrowed after the view's own test, because its bounds cut its subviews and not itself.
    // Under a clipping view that covers y 0 to 100, a subview from 80 to 120 keeps 80 to 100.
    if (view->clipsToBounds()) clip = CGRectIntersection(clip, frame);
    if (CGRectIsEmpty(clip)) return;
    const auto* window = dynamic_cast<const UIWindow*>(view.get());
    for (const auto& subview : view->subviews()) {
        // The screen's views show on the screen, the panel's beside it.
        const bool side = window && subview == window->sideView();
        // The panel starts from its own frame, which as a direct subview's is in the window's
        // coordinates; the screen's clip would cut it away.
        findVisible(subview, matches, side ? subview->frame() : clip, found);
    }
}

// The top-most visible view of type T that answers to name.
template <class T>
Visible visibleNamed(const std::shared_ptr<UIWindow>& window, const std::string& name) {
    Visible found;
    if (!window) return found;
    // Frames are read next, and without this they could be from before the last change.
    window->layoutIfNeeded();
    findVisible(
        window,
        [&](const UIView& v) {
            // Views of another type are passed over, so a label drawn on top with the same name
            // does not hide the slider sought. Callers may cast the result to T.
            if constexpr (!std::is_same_v<T, UIView>)
                if (!dynamic_cast<const T*>(&v)) return false;
            return answersTo(v, name);
        },
        window->bounds(), found);
    return found;
}

// Parents come before their subviews, and hidden views are included.
void collectControllers(const UIView& view, nlohmann::json& out) {
    if (auto controller = view.viewController()) out.push_back(controller->className());
    for (const auto& subview : view.subviews()) collectControllers(*subview, out);
}

}  // namespace

// Unlike the search by name, this leaves out nothing: hidden and clipped views are written too,
// with their frames in window coordinates.
nlohmann::json dumpView(const UIView& view) {
    nlohmann::json j = nlohmann::json::object();
    j["class"] = view.className();
    j["name"] = view.name();
    const CGRect frame = view.convertRectToView(view.bounds(), nullptr);
    j["frame"] = {tidy(frame.origin.x), tidy(frame.origin.y), tidy(frame.size.width),
                  tidy(frame.size.height)};
    j["hidden"] = view.isHidden();
    j["alpha"] = tidy(view.alpha());
    // What the view's class and its superclasses show of it.
    ClassDescription::dumpFields(view, j);
    // Written for the focused view alone; in the others the key is missing rather than false.
    if (auto window = view.window(); window && window->focusedView().get() == &view)
        j["focused"] = true;
    // Made as an array from the start, so that a view without subviews gets [] and not null.
    nlohmann::json subviews = nlohmann::json::array();
    for (const auto& subview : view.subviews()) subviews.push_back(dumpView(*subview));
    j["subviews"] = std::move(subviews);
    return j;
}

// Members are initialised in the order the header declares them, and m_keptFolded reads m_panel:
// the panel has to stay declared before it.
HostSession::HostSession(int scale, HostClock clock)
    : m_scale(scale),
      m_clock(clock),
      m_panel(DesktopPanel::create(WindowMemory::panelFolded() ? DesktopPanel::Fold::Folded
                                                               : DesktopPanel::Fold::Open)),
      m_keptFolded(m_panel->fold() == DesktopPanel::Fold::Folded),
      m_keptPage(WindowMemory::panelPage()) {
    m_panel->choosePage(m_keptPage);
    m_renderer.installTransitionSnapshotter(scale);
    // The callback uses this and the panel. m_panelTurns is the last member and so is destroyed
    // first, while the panel still exists.
    m_panelTurns = RunLoop::main().observeTurns([this] { refreshPanel(); });
}

// Runs after each turn of the loop and before lookups, so it has to be cheap and repeatable:
// preferences are written just when something differs from the kept values.
void HostSession::refreshPanel() {
    auto w = window();
    if (!w) return;
    // The key window may have changed since the last call; the panel moves to the new one.
    if (w->sideView() != m_panel) w->setSideView(m_panel);
    m_panel->show(DesktopPanel::sectionsOffered(*w));
    // Folded or opened by a click, or another page chosen: so it is at the next launch.
    const bool folded = m_panel->fold() == DesktopPanel::Fold::Folded;
    // The assignment in the argument updates the kept value along with the preference, so the next
    // turn finds no difference.
    if (folded != m_keptFolded) WindowMemory::setPanelFolded(m_keptFolded = folded);
    if (m_panel->chosenPage() != m_keptPage)
        WindowMemory::setPanelPage(m_keptPage = m_panel->chosenPage());
}

// Takes off this session's own panel; one that another session has put on the window stays.
HostSession::~HostSession() {
    // The window may outlive the session (tests): it keeps no panel of a session gone.
    if (auto w = window(); w && w->sideView() == m_panel) w->setSideView(nullptr);
}

// Null while there is no key window; callers have to check.
std::shared_ptr<UIWindow> HostSession::window() const {
    return UIApplication::sharedApplication()->keyWindow();
}

cairo_surface_t* HostSession::render(double time) {
    return m_renderer.renderScreen(window(), time, m_scale);
}

void HostSession::renderInto(cairo_surface_t* target, double time, double scale, CGPoint offset,
                             const std::optional<cairo_rectangle_int_t>& only) {
    m_renderer.renderScreenInto(target, window(), time, scale, offset, only);
}

// A key that exists but does nothing at the moment counts as done, so a script is told Unknown
// just for a name missing from the table.
ScriptKeyResult HostSession::pressKey(const std::string& name, double timestamp) {
    switch (performKey(*this, name, timestamp)) {
        case KeyResult::Done:
        case KeyResult::Ignored:
        case KeyResult::Fullscreen:  // a headless screen has no window to fill the display
            return ScriptKeyResult::Done;
        case KeyResult::Quit:
            return ScriptKeyResult::Quit;
        case KeyResult::Unknown:
            break;
    }
    return ScriptKeyResult::Unknown;
}

bool HostSession::isAnimating(double time) const {
    return AnimationLog::shared().hasRunningAnimations(time) ||
           !AnimationLog::shared().runningTransitions(time).empty();
}

std::shared_ptr<UIView> HostSession::findVisibleView(const std::string& name) {
    refreshPanel();
    return visibleNamed<UIView>(window(), name).view;
}

nlohmann::json HostSession::dumpJSON() {
    refreshPanel();
    nlohmann::json j = nlohmann::json::object();
    // The enumerator's number, the same that rotate() takes.
    j["orientation"] = int(UIDevice::currentDevice()->orientation());
    nlohmann::json controllers = nlohmann::json::array();
    nlohmann::json views = nlohmann::json::array();
    // Without a window both arrays are still written, empty.
    if (auto w = window()) {
        w->layoutIfNeeded();
        collectControllers(*w, controllers);
        views.push_back(dumpView(*w));
    }
    j["controllers"] = std::move(controllers);
    j["views"] = std::move(views);
    if (auto image = UIPasteboard::generalPasteboard()->image()) {
        const CGSize size = image->size();
        j["pasteboard"] = {{"image", {tidy(size.width), tidy(size.height)}}};
    } else {
        j["pasteboard"] = nullptr;
    }
    j["openedURLs"] = URLOpener::shared().openedURLs();
    j["openedFiles"] = FileOpener::shared().openedFiles();
    j["shownInFolder"] = FileOpener::shared().shownInFolder();
    return j;
}

// Without a key window the touch is dropped.
void HostSession::touch(TouchPhase phase, CGPoint point, double timestamp) {
    auto w = window();
    if (!w) return;
    UITouchPhase p = UITouchPhaseBegan;
    switch (phase) {
        case TouchPhase::Began:
            p = UITouchPhaseBegan;
            break;
        case TouchPhase::Moved:
            p = UITouchPhaseMoved;
            break;
        case TouchPhase::Ended:
            p = UITouchPhaseEnded;
            break;
        case TouchPhase::Cancelled:
            p = UITouchPhaseCancelled;
            break;
    }
    w->handleTouch(p, point, timestamp);
}

// The whole gesture is one call with its final factor; handlePinch() takes no time, so the
// timestamp goes unused.
void HostSession::pinch(CGPoint point, double scale, double) {
    if (auto w = window()) w->handlePinch(point, CGFloat(scale));
}

bool HostSession::typeText(const std::string& text) {
    auto w = window();
    return w && platform::insertTextInWindow(*w, text);
}

// The number is cast unchecked: the caller has to pass a value of UIDeviceOrientation.
void HostSession::rotate(int orientation) {
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientation(orientation));
}

// More than a question: it may scroll the panel's page to bring the control into sight.
std::optional<CGPoint> HostSession::centreOfView(const std::string& name) {
    refreshPanel();
    // A control of the panel is tapped where its page is scrolled to show it.
    if (auto w = window(); w && m_panel->fold() == DesktopPanel::Fold::Open)
        if (auto inPanel = m_panel->findDescendantOfTypeNamed<UIView>(name))
            m_panel->reveal(*inPanel);
    // Searched after reveal(), so that the frames are those of the scrolled page. A button 40 high
    // at y = 460 shows 20 points of a screen 480 high, and its tap goes to y = 470.
    const Visible found = visibleNamed<UIView>(window(), name);
    if (!found.view) return std::nullopt;
    // A view partly off screen or clipped is tapped in the middle of what shows of it.
    if (found.shown != found.frame)
        return CGPointMake(CGRectGetMidX(found.shown), CGRectGetMidY(found.shown));
    const CGRect b = found.view->bounds();
    return found.view->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr);
}

namespace {

// A number as the script would write it.
std::string scriptNumber(double value) {
    char text[32];
    // Gives the shortest text that reads back as the same number, whatever the locale. It writes
    // no terminating zero, hence the end pointer below.
    const auto written = std::to_chars(text, text + sizeof text, value);
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("?");
}

}  // namespace

// Returns the start and end of a drag that sets the slider to value, or an error where no drag
// could. Nothing is scrolled here, so the slider has to show already.
ErrorOr<std::pair<CGPoint, CGPoint>> HostSession::sliderDrag(const std::string& name,
                                                             double value) {
    // The search took just views that pass a dynamic_cast to UISlider, so the static cast holds;
    // null stays null.
    auto slider = std::static_pointer_cast<UISlider>(visibleNamed<UISlider>(window(), name).view);
    if (!slider)
        return Error(ErrorCode::Invalid,
                     formatText(_("no visible slider named \"%s\""), name.c_str()));
    // The float the slider would hold.
    const float named = static_cast<float>(value);
    // Compared as floats, like the limits: a minimum of 0.1f is slightly above the double 0.1,
    // which would be refused at the slider's own end. The negated form refuses NaN as well.
    if (!(named >= slider->minimumValue() && named <= slider->maximumValue()))
        return Error(ErrorCode::Invalid,
                     formatText(_("slide value %s is outside the range of \"%s\", %s to %s"),
                                scriptNumber(value).c_str(), name.c_str(),
                                scriptNumber(slider->minimumValue()).c_str(),
                                scriptNumber(slider->maximumValue()).c_str()));
    // Where a drag to value would really land. With steps of 5 from 0, a 12 comes back as another
    // number and is refused, so a script does not end up beside the value it named.
    const float target = slider->dragValue(value);
    if (target != named)
        return Error(ErrorCode::Invalid,
                     formatText(_("slide value %s falls between \"%s\"'s steps of %s"),
                                scriptNumber(value).c_str(), name.c_str(),
                                scriptNumber(slider->dragStep()).c_str()));
    // The drag starts on the thumb where it is now; if the slider already has the value, both
    // points are the same.
    const CGPoint from =
        slider->convertPointToView(slider->thumbCenterForValue(slider->value()), nullptr);
    const CGPoint to = slider->convertPointToView(slider->thumbCenterForValue(target), nullptr);
    return std::pair{from, to};
}

ErrorOr<void> HostSession::screenshot(const std::string& path) {
    // Drawn at the loop's own time, which on the manual clock is the script's.
    return writeSurfacePNG(render(RunLoop::main().now()), path);
}

ErrorOr<void> HostSession::dump(const std::string& path) {
    return writeFileAtomically(path, dumpJSON().dump(2) + "\n");
}

void HostSession::settle() {
    RunLoop& loop = RunLoop::main();
    // What is due runs first, so that background work it starts is drained below as well.
    loop.runDue();
    if (m_clock == HostClock::Manual) {
        // Just on the manual clock, where a script needs the same order each time. The finished
        // work's reports wait on the main loop, hence the second runDue().
        loop.drainBackgroundWork();
        loop.runDue();
    }
    // Comes last because the callbacks above may have changed views, and the next step reads their
    // frames.
    if (auto w = window()) w->layoutIfNeeded();
}

}  // namespace platform
