#pragma once

// A horizontal slider. The thumb (23 points wide) runs along the bounds' width: its centre is
// at x = 11.5 for minimumValue and at width - 11.5 for maximumValue. Only a touch that begins
// on the thumb (give or take 10 points) drags it; the value follows the finger's movement,
// clamped to the range, and ValueChanged is sent at each change while dragging when continuous
// (the default), else once at the end if the value changed.
//
// A drag moves the value in decimal steps of a ten-thousandth of the range's order of
// magnitude (0.001 for a range of 10 up to 100): far finer than a finger or a pixel, and coarse
// enough that a drag to where the thumb of 6.5 sits lands on 6.5 itself, not on a float beside
// it that the point's rounding gives.

#include <memory>

#include "platform/ui/UIControl.h"

class UISlider : public UIControl {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UISlider> create();
    static std::shared_ptr<UISlider> create(CGRect frame);

    static constexpr CGFloat kThumbWidth = 23;

    float value() const { return m_value; }
    // Clamped to the range; sends nothing.
    void setValue(float value, bool animated = false);
    float minimumValue() const { return m_minimum; }
    // Moving a limit past the other moves both; the value is clamped again.
    void setMinimumValue(float value);
    float maximumValue() const { return m_maximum; }
    void setMaximumValue(float value);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }

    // Where the thumb's centre is for a value, in bounds coordinates (vertically centred).
    CGPoint thumbCenterForValue(float value) const;
    CGRect thumbRect() const;
    // The step of a drag (above), and the value a drag towards value lands on: on a step,
    // within the range.
    double dragStep() const;
    float dragValue(double value) const;

    bool beginTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void cancelTrackingWithEvent(UIEvent* event) override;

    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;

protected:
    UISlider();
    explicit UISlider(CGRect frame);

private:
    float valueForThumbX(CGFloat x) const;
    void setRange(float minimum, float maximum, float value);

    float m_value = 0;
    float m_minimum = 0;
    float m_maximum = 1;
    bool m_continuous = true;
    bool m_dragging = false;
    CGFloat m_grabOffset = 0;
    float m_valueAtStart = 0;
};
