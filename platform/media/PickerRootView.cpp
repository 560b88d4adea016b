/*
 * Turns a layout pass of the view into a call to the picker's layoutContent, through the weak
 * reference that create stores. Once the picker is gone, layoutSubviews does nothing.
 */
#include "platform/media/PickerRootView.h"

#include "platform/media/UIImagePickerController.h"

namespace platform {

const ClassInfo& PickerRootView::classInfo() {
    static const ClassInfo info = ClassBuilder<PickerRootView, UIView>("PickerRootView").build();
    return info;
}

std::shared_ptr<PickerRootView> PickerRootView::create(
    CGRect frame, std::weak_ptr<UIImagePickerController> picker) {
    auto view = std::shared_ptr<PickerRootView>(new PickerRootView(frame));
    view->m_picker = std::move(picker);
    return view;
}

void PickerRootView::layoutSubviews() {
    if (auto picker = m_picker.lock()) picker->layoutContent();
}

}  // namespace platform
