#pragma once

// The spinning wheel of twelve bars that says work is under way. While it animates and is in
// a window, the bright bar steps on round the wheel twelve times a second, each step a
// change of what it shows, so the window is drawn again for it; a stopped wheel hides when
// hidesWhenStopped (the default) is set.

#include <memory>
#include <optional>

#include "platform/core/RunLoop.h"
#include "platform/ui/UIView.h"

enum UIActivityIndicatorViewStyle : int {
    UIActivityIndicatorViewStyleWhiteLarge = 0,  // 37 points, white
    UIActivityIndicatorViewStyleWhite = 1,       // 20 points, white
    UIActivityIndicatorViewStyleGray = 2,        // 20 points, grey
};

class UIActivityIndicatorView : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIActivityIndicatorView> create();
    static std::shared_ptr<UIActivityIndicatorView> create(CGRect frame);
    // initWithActivityIndicatorStyle:; the frame is the style's size.
    static std::shared_ptr<UIActivityIndicatorView> create(UIActivityIndicatorViewStyle style);
    ~UIActivityIndicatorView() override;

    // Steps a second the bright bar takes round the wheel.
    static constexpr double kStepsPerSecond = 12;

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return m_style; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    // Layouts: "animating": true starts it.
    void setAnimating(bool animating);

    // Which of the twelve bars is the bright one (0 at the top, clockwise).
    int step() const { return m_step; }

    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;

protected:
    UIActivityIndicatorView();
    explicit UIActivityIndicatorView(CGRect frame);
    void didMoveToWindow() override;

private:
    void updateTimer();
    void scheduleStep();
    void cancelStep();

    UIActivityIndicatorViewStyle m_style = UIActivityIndicatorViewStyleWhite;
    bool m_hidesWhenStopped = true;
    bool m_animating = false;
    int m_step = 0;
    std::optional<RunLoop::TimerId> m_timer;
};
