/*
 * Fills the ClassRegistry in one pass: the platform's UI classes go in first, then the tap views,
 * then the application delegate, the alert and the screens, each as the ClassInfo its own
 * classInfo() returns.
 */
#include "app/AppClasses.h"

#include "app/ExplodingViewController.h"
#include "app/SaveFailedAlert.h"
#include "app/SettingsViewController.h"
#include "app/TapImageView.h"
#include "app/VXImagePickerController.h"
#include "app/VXSlideshowViewController.h"
#include "app/VexiloAppDelegate.h"
#include "platform/ui/Forward.h"

void registerAppClasses() {
    platform::registerUIClasses();
    registerTapViewClasses();
    ClassRegistry::add(VexiloAppDelegate::classInfo());
    ClassRegistry::add(VXImagePickerController::classInfo());
    ClassRegistry::add(ExplodingViewController::classInfo());
    ClassRegistry::add(SaveFailedAlert::classInfo());
    ClassRegistry::add(SettingsViewController::classInfo());
    ClassRegistry::add(VXSlideshowViewController::classInfo());
}
