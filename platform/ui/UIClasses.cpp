// The toolkit's classes, known to layouts by name.

#include <mutex>

#include "platform/ui/Forward.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/layout/LayoutProperties.h"

namespace platform {

// Fills ClassRegistry with the toolkit's class descriptions, then registers the layout properties.
// It may be called repeatedly and from several threads: the first call does the work, and a caller
// that arrives meanwhile waits for it to finish.
void registerUIClasses() {
    static std::once_flag once;
    // If the work throws, the flag stays unset, so the next call runs the whole block again from
    // the first class.
    std::call_once(once, [] {
        // Each classInfo() is called here and its description is passed on by reference. A class
        // absent from this list, such as UIEvent, is not registered by this function.
        for (const ClassInfo* info :
             {&UIResponder::classInfo(),      &UIView::classInfo(),
              &UIImageView::classInfo(),      &UIControl::classInfo(),
              &UIButton::classInfo(),         &UILabel::classInfo(),
              &UISlider::classInfo(),         &UISwitch::classInfo(),
              &UITextField::classInfo(),      &UIScrollView::classInfo(),
              &UINavigationBar::classInfo(),  &UINavigationItem::classInfo(),
              &UIBarButtonItem::classInfo(),  &UIToolbar::classInfo(),
              &UIActionSheet::classInfo(),    &UIWindow::classInfo(),
              &UIViewController::classInfo(), &UINavigationController::classInfo(),
              &UIColor::classInfo(),          &UIApplication::classInfo(),
              &UITextView::classInfo(),       &UIActivityIndicatorView::classInfo()})
            ClassRegistry::add(*info);
        // Runs after the loop, so the classes above are already in the registry when the
        // properties are registered.
        registerUILayoutProperties();
    });
}

}  // namespace platform
