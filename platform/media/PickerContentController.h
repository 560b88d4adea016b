#pragma once

// The picker's one screen: a plain view (PickerRootView) that the picker fills for its source
// type, whose appearance the picker passes on to its content.

#include <memory>

#include "platform/ui/UIViewController.h"

class UIImagePickerController;

namespace platform {

class PickerContentController final : public UIViewController {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<PickerContentController> create(
        std::weak_ptr<UIImagePickerController> picker);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    PickerContentController() = default;
    std::weak_ptr<UIImagePickerController> m_picker;
};

}  // namespace platform
