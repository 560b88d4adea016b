/*
 * Turns touch-downs into delayed tap reports by queueing selectors by name, so that a later tap of
 * the same series can take back the report an earlier one queued. touchesBegan chooses the step
 * from the touch's tap count, the named methods run once the delay is over, and report passes the
 * count on to the delegate. The strings used there must match the selector names in classInfo. The
 * rest registers the class for layouts and describes it to accessibility.
 */
#include "app/TapImageView.h"

#include <mutex>

#include "app/TapView.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

const ClassInfo& TapImageView::classInfo() {
    static const ClassInfo info = ClassBuilder<TapImageView, UIImageView>("TapImageView")
                                      .selector("singleTap", &TapImageView::singleTap)
                                      .selector("doubleTap", &TapImageView::doubleTap)
                                      .selector("tripleTap", &TapImageView::tripleTap)
                                      .outlet("delegate", &TapImageView::setDelegate)
                                      .creatable()
                                      .build();
    return info;
}

TapImageView::TapImageView(CGRect frame) : UIImageView(frame) {}

std::shared_ptr<TapImageView> TapImageView::create() {
    // The constructors are protected, so std::make_shared could not reach them.
    return std::shared_ptr<TapImageView>(new TapImageView);
}

std::shared_ptr<TapImageView> TapImageView::create(CGRect frame) {
    return std::shared_ptr<TapImageView>(new TapImageView(frame));
}

void TapImageView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    auto touch = anyObject(touches);
    if (!touch) return;
    // The touch stops here: it goes neither to the base class nor up the chain.
    switch (touch->tapCount()) {
        case 1:
            performSelectorAfterDelay("singleTap", {}, kReportDelay);
            break;
        case 2:
            // With touch-downs at 0 s and 0.2 s, the singleTap due at 0.4 s is dropped and
            // doubleTap runs at 0.6 s.
            cancelPreviousPerformRequests(this, "singleTap");
            performSelectorAfterDelay("doubleTap", {}, kReportDelay);
            break;
        case 3:
            cancelPreviousPerformRequests(this, "doubleTap");
            performSelectorAfterDelay("tripleTap", {}, kReportDelay);
            break;
        case 4:
            cancelPreviousPerformRequests(this, "tripleTap");
            quadrupleTap();
            break;
        default:
            break;
    }
}

void TapImageView::report(unsigned count) {
    // The locked pointer keeps the delegate alive until its call returns.
    if (auto delegate = m_delegate.lock()) delegate->tapImageView(this, count);
}

void TapImageView::singleTap() { report(1); }
void TapImageView::doubleTap() { report(2); }
// Empty, but the third tap has already cancelled doubleTap, so a quick triple tap reports nothing.
void TapImageView::tripleTap() {}
void TapImageView::quadrupleTap() {}

void registerTapViewClasses() {
    // Repeated calls add the two classes only once.
    static std::once_flag once;
    std::call_once(once, [] {
        ClassRegistry::add(TapImageView::classInfo());
        ClassRegistry::add(TapView::classInfo());
    });
}

template <>
const platform::ClassRegistration<TapImageView> platform::ClassRegistration<TapImageView>::entry =
    platform::ClassRegistration<TapImageView>()
        .trait<platform::AccessibilityFacts>([](const TapImageView& v, platform::AccessibleDescription& d) {
            // It counts taps: one is pressed as a tap would be.
            d.role = platform::AccessibleRole::Image;
            d.pressable = v.isUserInteractionEnabled();
        });
