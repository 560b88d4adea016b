#pragma once

// Forward declarations of the UI toolkit, and the platform's integer types.

#include <memory>
#include <set>

using NSInteger = long;
using NSUInteger = unsigned long;

class UIActionSheet;
class UIActionSheetDelegate;
class UIApplication;
class UIApplicationDelegate;
class UIBarButtonItem;
class UIButton;
class UIColor;
class UIControl;
class UIEvent;
class UIImageView;
class UILabel;
class UINavigationBar;
class UINavigationBarDelegate;
class UINavigationController;
class UINavigationControllerDelegate;
class UINavigationItem;
class UIResponder;
class UIScrollView;
class UIScrollViewDelegate;
class UISlider;
class UISwitch;
class UITextField;
class UITextView;
class UIToolbar;
class UITouch;
class UIView;
class UIViewController;
class UIWindow;

namespace platform {
class Painter;
struct ViewPresentation;
}  // namespace platform

using UITouchSet = std::set<std::shared_ptr<UITouch>>;

namespace platform {

struct AnimationRecord;
struct TransitionRecord;
struct ViewPresentation;
class AnimationLog;
class Layout;
class LayoutLoader;

// Makes sure every class of the toolkit is in the binary, registered (each in its own file:
// ClassRegistration.h), so layouts can create them by name. Safe to call more than once.
void registerUIClasses();

}  // namespace platform
