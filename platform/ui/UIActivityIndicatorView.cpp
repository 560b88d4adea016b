/*
 * Runs the wheel as a chain of single timer steps on the main run loop and paints its bars from
 * the current step. Starting, stopping and a change of window lead to updateTimer(), which
 * schedules a step or cancels the pending one. A step that fires clears m_timer, advances m_step,
 * asks for a redraw and calls updateTimer() again, so the chain goes on just as long as its
 * conditions hold. m_timer has a value while a step is pending, which keeps a second chain from
 * starting.
 */
#include "platform/ui/UIActivityIndicatorView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace {
// Also the modulus of m_step, which therefore stays in 0 to 11. The fade in draw() depends on it:
// the dimmest bar has alpha 0.93 - 0.07 * 10 = 0.23, and from 16 bars on the formula would go
// below zero.
constexpr int kBars = 12;
}

const ClassInfo& UIActivityIndicatorView::classInfo() {
    static const ClassInfo info =
        ClassBuilder<UIActivityIndicatorView, UIView>("UIActivityIndicatorView")
            .selector("startAnimating", &UIActivityIndicatorView::startAnimating)
            .selector("stopAnimating", &UIActivityIndicatorView::stopAnimating)
            .creatable()
            .build();
    return info;
}

template <>
const platform::ClassRegistration<UIActivityIndicatorView>
    platform::ClassRegistration<UIActivityIndicatorView>::entry =
        platform::ClassRegistration<UIActivityIndicatorView>()
            .property("activityIndicatorViewStyle",
                      &UIActivityIndicatorView::setActivityIndicatorViewStyle)
            .property("hidesWhenStopped", &UIActivityIndicatorView::setHidesWhenStopped)
            .property("animating", &UIActivityIndicatorView::setAnimating)
            .trait<platform::AccessibilityFacts>([](const UIActivityIndicatorView& v, platform::AccessibleDescription& d) {
                d.role = platform::AccessibleRole::ProgressBar;
                d.states.set(platform::AccessibleState::Busy, v.isAnimating());
                d.states.set(platform::AccessibleState::Animated, v.isAnimating());
            });

UIActivityIndicatorView::UIActivityIndicatorView() : UIView(CGRectMake(0, 0, 20, 20)) {
    setUserInteractionEnabled(false);
    // A new wheel is stopped and m_hidesWhenStopped starts as true, so it has to start hidden to
    // agree with both.
    setHidden(true);
}

UIActivityIndicatorView::UIActivityIndicatorView(CGRect frame) : UIView(frame) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

// The last owner may let go on another thread (a worker finishing a job that held a
// controller), where the run loop's timers are not to be touched: a step left pending finds
// the wheel gone and ends there.
UIActivityIndicatorView::~UIActivityIndicatorView() = default;

std::shared_ptr<UIActivityIndicatorView> UIActivityIndicatorView::create() {
    return std::shared_ptr<UIActivityIndicatorView>(new UIActivityIndicatorView);
}

std::shared_ptr<UIActivityIndicatorView> UIActivityIndicatorView::create(CGRect frame) {
    return std::shared_ptr<UIActivityIndicatorView>(new UIActivityIndicatorView(frame));
}

std::shared_ptr<UIActivityIndicatorView> UIActivityIndicatorView::create(
    UIActivityIndicatorViewStyle style) {
    const CGFloat side = style == UIActivityIndicatorViewStyleWhiteLarge ? 37 : 20;
    auto view = create(CGRectMake(0, 0, side, side));
    view->setActivityIndicatorViewStyle(style);
    return view;
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    if (style == m_style) return;
    m_style = style;
    setNeedsDisplay();
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    // While the wheel animates the flag is just stored, and stopAnimating() reads it later.
    if (!m_animating) setHidden(hides);
}

void UIActivityIndicatorView::startAnimating() {
    if (m_animating) return;
    m_animating = true;
    setHidden(false);
    updateTimer();
}

void UIActivityIndicatorView::stopAnimating() {
    if (!m_animating) return;
    // Cleared before updateTimer(), which reads it. m_step is left alone, so the next start goes
    // on from the same bar.
    m_animating = false;
    if (m_hidesWhenStopped) setHidden(true);
    updateTimer();
}

void UIActivityIndicatorView::setAnimating(bool animating) {
    if (animating)
        startAnimating();
    else
        stopAnimating();
}

// A wheel started outside a window gets its first step here; one taken out keeps m_animating and
// resumes when it is put back.
void UIActivityIndicatorView::didMoveToWindow() { updateTimer(); }

// The wheel only turns where it can be seen: animating, in a window.
void UIActivityIndicatorView::updateTimer() {
    if (m_animating && window())
        scheduleStep();
    else
        cancelStep();
}

void UIActivityIndicatorView::scheduleStep() {
    if (m_timer) return;
    // The pending step must not keep the wheel alive, as the destructor leaves it uncancelled.
    std::weak_ptr<UIActivityIndicatorView> weak =
        std::static_pointer_cast<UIActivityIndicatorView>(shared_from_this());
    m_timer = RunLoop::main().schedule(1 / kStepsPerSecond, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // This step has fired. Were m_timer still set, scheduleStep() would return early and the
        // wheel would stop after one step.
        self->m_timer.reset();
        self->m_step = (self->m_step + 1) % kBars;
        self->setNeedsDisplay();
        self->updateTimer();
    });
}

void UIActivityIndicatorView::cancelStep() {
    if (!m_timer) return;
    RunLoop::main().cancel(*m_timer);
    m_timer.reset();
}

void UIActivityIndicatorView::draw(platform::Painter& painter,
                                   const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    const CGRect b = shown.bounds;
    const double side = std::min(b.size.width, b.size.height);
    if (side <= 0) return;
    const double cx = b.origin.x + b.size.width / 2, cy = b.origin.y + b.size.height / 2;
    // On a 64-point wheel the bars are 4 x 14 points, 13 to 27 points from the middle;
    // other sizes scale that.
    const double unit = side / 64;
    const double width = 4 * unit, inner = 13 * unit, outer = 27 * unit;
    const double grey = m_style == UIActivityIndicatorViewStyleGray ? 0.5 : 1;
    for (int i = 0; i < kBars; ++i) {
        // The bright bar, then fading the other way round from it.
        const int behind = (m_step - i + kBars) % kBars;
        // Adding kBars keeps the remainder from going negative: with m_step 2, bar 5 is (2 - 5 +
        // 12) % 12 = 9 behind, which gives alpha 0.93 - 0.07 * 8 = 0.37.
        const double alpha = behind == 0 ? 1.0 : 0.93 - 0.07 * (behind - 1);
        // Each bar starts again from the saved transform; without the restore the rotations would
        // add up.
        painter.save();
        painter.translate(CGPointMake(CGFloat(cx), CGFloat(cy)));
        painter.rotate(2 * M_PI * i / kBars);
        painter.fillRect(CGRectMake(CGFloat(-width / 2), CGFloat(-outer), CGFloat(width),
                                    CGFloat(outer - inner)),
                         {grey, grey, grey, alpha});
        painter.restore();
    }
}
