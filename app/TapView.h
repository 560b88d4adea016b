#pragma once

// A plain view that reports each first tap (tap count 1) to its delegate 0.4 s after the
// touch-down. Nothing is cancelled: the first tap of a double tap is still reported, once.

#include <memory>

#include "platform/ui/UIView.h"

class TapView;

class TapViewDelegate {
public:
    virtual ~TapViewDelegate() = default;
    // singleTap:
    virtual void singleTap(TapView* view) = 0;
};

class TapView : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr double kReportDelay = 0.4;

    static std::shared_ptr<TapView> create();
    static std::shared_ptr<TapView> create(CGRect frame);

    std::shared_ptr<TapViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TapViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void singleTap();

protected:
    TapView() = default;
    explicit TapView(CGRect frame);

private:
    std::weak_ptr<TapViewDelegate> m_delegate;
};
