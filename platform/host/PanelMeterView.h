#pragma once

// A level as a bar filling from the left (0 empty, 1 full): green, yellow from 0.7, red from
// 0.9. A new level redraws the bar alone.

#include <memory>

#include "platform/ui/UIView.h"

namespace platform {

class PanelMeterView final : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<PanelMeterView> create(CGRect frame);

    double level() const { return m_level; }
    // Clamped to 0..1; a level that is not a number reads as 0.
    void setLevel(double level);

    void draw(Painter& painter, const ViewPresentation& shown) const override;

private:
    explicit PanelMeterView(CGRect frame) : UIView(frame) {}

    double m_level = 0;
};

}  // namespace platform
