#pragma once

// The headless host's loop on the manual clock. Time moves only when the script says so,
// and before it moves, work a platform service started on another thread is finished and
// its reports have run, so a script sees the same order every time.

#include "platform/host/ScriptRunner.h"

namespace platform {

// Moves the manual clock of the main run loop to t, one due timer at a time; before each
// move, background work is drained and whatever is due has run. A repeating timer (a
// refresh) runs only its last tick before anything else happens, so a long wait with
// nothing scheduled costs next to nothing.
void advanceHeadlessClock(double t);

// Runs the script to its end on the manual clock and returns its exit status.
int runScriptHeadless(ScriptRunner& runner);

}  // namespace platform
