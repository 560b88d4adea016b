// The process entry: the platform's application loop does everything else. The main layout
// creates the application delegate, the window and the screens.

#include "app/AppClasses.h"
#include "platform/host/UIApplicationMain.h"

int main(int argc, char** argv) {
    // Layouts create the application's classes by name.
    registerAppClasses();
    return UIApplicationMain(argc, argv);
}
