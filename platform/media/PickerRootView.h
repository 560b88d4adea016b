#pragma once

// The root view of the picker's screen: laying it out lays out the picker's content.

#include <memory>

#include "platform/ui/UIView.h"

class UIImagePickerController;

namespace platform {

class PickerRootView final : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<PickerRootView> create(CGRect frame,
                                                  std::weak_ptr<UIImagePickerController> picker);
    void layoutSubviews() override;

private:
    explicit PickerRootView(CGRect frame) : UIView(frame) {}
    std::weak_ptr<UIImagePickerController> m_picker;
};

}  // namespace platform
