#pragma once

// An on/off switch, 94 x 27 points. A tap (touch up inside) toggles it and sends
// ValueChanged; setOn sends nothing.

#include <memory>

#include "platform/ui/UIControl.h"

class UISwitch : public UIControl {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UISwitch> create();
    static std::shared_ptr<UISwitch> create(CGRect frame);

    bool isOn() const { return m_on; }
    bool on() const { return m_on; }
    void setOn(bool on, bool animated = false);

    void endTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;

protected:
    UISwitch();
    explicit UISwitch(CGRect frame);

private:
    bool m_on = false;
};
