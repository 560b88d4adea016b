/*
 * Passes the screen's life cycle on to the picker: loading makes a black, clipping root view that
 * carries the same weak picker reference, and appearing or disappearing calls the picker's
 * matching method. The picker is locked anew for each call, so once it is gone these calls do
 * nothing.
 */
#include "platform/media/PickerContentController.h"

#include "platform/media/PickerRootView.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UIColor.h"

namespace platform {

const ClassInfo& PickerContentController::classInfo() {
    static const ClassInfo info =
        ClassBuilder<PickerContentController, UIViewController>("PickerContentController").build();
    return info;
}

std::shared_ptr<PickerContentController> PickerContentController::create(
    std::weak_ptr<UIImagePickerController> picker) {
    auto controller = std::shared_ptr<PickerContentController>(new PickerContentController);
    controller->m_picker = std::move(picker);
    return controller;
}

void PickerContentController::loadView() {
    auto root = PickerRootView::create(CGRectMake(0, 0, 320, 480), m_picker);
    root->setBackgroundColor(UIColor::blackColor());
    root->setClipsToBounds(true);
    // Installed last, so the view has its picker, colour and clipping by the time the controller
    // takes it.
    setView(root);
}

void PickerContentController::viewWillAppear(bool) {
    if (auto picker = m_picker.lock()) picker->contentWillAppear();
}

void PickerContentController::viewDidDisappear(bool) {
    if (auto picker = m_picker.lock()) picker->contentDidDisappear();
}

}  // namespace platform
