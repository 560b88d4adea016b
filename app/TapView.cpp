/*
 * Reports a first tap after a delay: touchesBegan schedules singleTap under the name classInfo
 * registers, and singleTap tells the delegate.
 */
#include "app/TapView.h"

#include "platform/ui/UITouch.h"

const ClassInfo& TapView::classInfo() {
    static const ClassInfo info = ClassBuilder<TapView, UIView>("TapView")
                                      .selector("singleTap", &TapView::singleTap)
                                      .outlet("delegate", &TapView::setDelegate)
                                      .creatable()
                                      .build();
    return info;
}

TapView::TapView(CGRect frame) : UIView(frame) {}

std::shared_ptr<TapView> TapView::create() { return std::shared_ptr<TapView>(new TapView); }

std::shared_ptr<TapView> TapView::create(CGRect frame) {
    return std::shared_ptr<TapView>(new TapView(frame));
}

void TapView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    auto touch = anyObject(touches);
    if (touch && touch->tapCount() == 1) performSelectorAfterDelay("singleTap", {}, kReportDelay);
}

void TapView::singleTap() {
    // The delegate is looked up when the report runs, not at the touch, so one released during the
    // wait is skipped.
    if (auto delegate = m_delegate.lock()) delegate->singleTap(this);
}
