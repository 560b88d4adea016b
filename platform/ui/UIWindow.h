#pragma once

// The root of a view tree on the screen. Windows start hidden; makeKeyAndVisible shows one
// and makes it the application's key window.
//
// Input from hosts arrives here. handleTouch hit-tests on touch-down (only visible,
// interaction-enabled views with alpha above 0.01 are picked) and delivers every later phase
// of that touch to the same view, even if it has left the tree meanwhile. The tap count is
// counted here: a touch-down within 0.35 s and 20 points of the previous touch-down counts
// one more than it, else 1.
//
// Appearance: a controller's root view added as a subview of a visible window gets the
// controller's viewWillAppear/viewDidAppear around the change, and removing it gets
// viewWillDisappear/viewDidDisappear; showing the window does the same for the controller
// views it already holds.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/UITouch.h"
#include "platform/ui/UIView.h"

class UITextField;

enum class UIKey { Backspace, Return, Tab, Escape };

class UIWindow : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr double kTapInterval = 0.35;
    static constexpr CGFloat kTapDistance = 20;

    // A window of the screen's size, 320 x 480.
    static std::shared_ptr<UIWindow> create();
    static std::shared_ptr<UIWindow> create(CGRect frame);
    ~UIWindow() override;

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    // Host input. Points are in window coordinates. Returns whether a view took the touch.
    // A touch-down while another touch is down ends the earlier one first (one finger).
    bool handleTouch(UITouchPhase phase, CGPoint windowPoint, double timestamp);
    // A pinch by scale (> 1 spreads) about a point: the top-most visible scroll view under
    // the point that zooms takes it. Returns whether one did.
    bool handlePinch(CGPoint windowPoint, CGFloat scale);
    // Keys and typed text for the focused text field; false when no field is focused.
    bool handleKey(UIKey key);
    bool insertText(std::string_view text);

    // The focused text field (first responder), if any.
    std::shared_ptr<UITextField> focusedTextField() const { return m_focused.lock(); }
    void setFocusedTextField(const std::shared_ptr<UITextField>& field);

    // The keyboard's focus, which Tab and Shift+Tab move and the renderer rings. Focusable are
    // the controls (buttons, switches, sliders, text fields) and text views that show, are
    // enabled and take touches, and that a click on the middle of their part on the screen
    // would reach: a screen that covers another takes the focus with its clicks. They follow
    // in reading order of their frames on the screen (rows top to bottom, each left to right).
    // Moving starts from the focus, else from the text field or text view being edited, else
    // from before the first (after the last, going back), and wraps. A text field or text view
    // that takes the focus begins editing; one that loses it ends. A touch-down drops the
    // focus, and so does its view's ceasing to be focusable.
    enum class FocusDirection { Forward, Backward };
    // False when nothing on the screen is focusable.
    bool moveFocus(FocusDirection direction);
    // The focused view while it is still focusable, else null.
    std::shared_ptr<UIView> focusedView();
    void setFocusedView(const std::shared_ptr<UIView>& view);
    void dropFocus();
    std::vector<std::shared_ptr<UIView>> focusableViews();
    bool isFocusable(const std::shared_ptr<UIView>& view);

    // Forgets the last touch-down, so the next one counts 1.
    void resetTapCount();

    std::shared_ptr<UIResponder> nextResponder() const override;

    // A view beside the 320 x 480 screen, outside the window's bounds (the desktop's panel):
    // one of the window's subviews, always the top-most, which takes touches, shows to scripts
    // and is drawn where it lies, also while the screen flips. Null: none.
    const std::shared_ptr<UIView>& sideView() const { return m_sideView; }
    void setSideView(std::shared_ptr<UIView> view);
    // The screen's bounds and the side view's frame together.
    CGRect shownArea() const;
    bool pointInside(CGPoint point, UIEvent* event = nullptr) const override;

    // Controllers that move views themselves (modal presentation, navigation) send the
    // appearance calls in their own order; between these the window sends none.
    void beginAppearanceSuppression() { ++m_appearanceSuppressed; }
    void endAppearanceSuppression() { --m_appearanceSuppressed; }

protected:
    UIWindow();
    explicit UIWindow(CGRect frame);

    void didAddSubview(UIView* subview) override;
    void willRemoveSubview(UIView* subview) override;

private:
    friend class UIView;
    friend class UIViewController;
    void setVisible(bool visible);

    std::shared_ptr<UIView> m_sideView;
    std::weak_ptr<UITextField> m_focused;
    std::weak_ptr<UIView> m_keyFocus;
    std::shared_ptr<UITouch> m_touch;  // the touch that is down
    std::shared_ptr<UIView> m_touchView;
    bool m_hasLastDown = false;
    CGPoint m_lastDownPoint;
    double m_lastDownTime = 0;
    unsigned m_lastTapCount = 0;
    // Nonzero while a controller moves views itself (modal presentation, navigation), so
    // the automatic appearance calls stay out of the way.
    int m_appearanceSuppressed = 0;
};
