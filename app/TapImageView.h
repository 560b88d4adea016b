#pragma once

// An image view that counts taps and reports single and double taps to its delegate, each
// 0.4 s after its last touch-down. Triple and quadruple taps are recognised and swallowed.
//
//   tap count   cancels first   then
//   1           nothing         singleTap after 0.4 s
//   2           singleTap       doubleTap after 0.4 s
//   3           doubleTap       tripleTap after 0.4 s
//   4           tripleTap       quadrupleTap at once
//   0, 5+       nothing         nothing
//
// A pending report keeps the view alive (the run loop holds its target) and reaches whatever
// delegate is set when it runs; the delegate is not owned, so a gone delegate hears nothing.

#include <memory>

#include "platform/ui/UIImageView.h"

class TapImageView;

class TapImageViewDelegate {
public:
    virtual ~TapImageViewDelegate() = default;
    // tapImageView:tapCount: with count 1 or 2.
    virtual void tapImageView(TapImageView* view, unsigned count) = 0;
};

class TapImageView : public UIImageView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr double kReportDelay = 0.4;

    static std::shared_ptr<TapImageView> create();
    // initWithFrame:
    static std::shared_ptr<TapImageView> create(CGRect frame);

    std::shared_ptr<TapImageViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TapImageViewDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

    void singleTap();
    void doubleTap();
    void tripleTap();
    void quadrupleTap();

protected:
    TapImageView() = default;
    explicit TapImageView(CGRect frame);

private:
    void report(unsigned count);

    std::weak_ptr<TapImageViewDelegate> m_delegate;
};

// Adds TapImageView and TapView to the ClassRegistry (layouts create them by name).
void registerTapViewClasses();
