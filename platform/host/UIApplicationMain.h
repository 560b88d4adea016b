#pragma once

// The process's application loop. Parses the command line
//   snapora [--headless] [--script FILE] [--camera SOURCE] [--album DIR] [--preferences FILE]
//           [--outbox DIR] [--no-mail] [--scale N]
// configures the platform services, loads the main layout "MainWindow" (which creates the
// application delegate, the window and the screens), calls the delegate's
// applicationDidFinishLaunching, and runs the loop: in a window (SDL2, real time) or headless
// (manual clock, driven by a script). At the end it saves the preferences.
//
// Exit status: 0 at the end (the window closed, the script ended or quit); 2 for bad usage or
// a bad script line (one line on standard error, with the line number); 1 when the
// application cannot start or a script cannot write its files.
//
// Without a display ($DISPLAY and $WAYLAND_DISPLAY unset, or a window that cannot open) and
// without --headless, it says so in one line and runs headless: the --script if given, else
// the bundled demo script (resources/scripts/demo.txt).
//
// $SNAPORA_LAYOUTS_DIR, when set, is the folder the layouts are loaded from.

int UIApplicationMain(int argc, char** argv);
