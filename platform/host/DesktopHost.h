#pragma once

// The desktop host's loop: the real clock, SDL input into the key window, and drawing at the
// display's rate while something moves. When nothing moves it sleeps until the next event,
// the next run-loop timer or a post from another thread; it never polls.

#include <optional>

#include "platform/host/DesktopWindow.h"
#include "platform/host/HostSession.h"
#include "platform/host/Script.h"

namespace platform {

// Runs until the window is closed, or, with a script, until the script ends. Returns the
// exit status (the script's, or 0).
int runDesktop(DesktopWindow& window, HostSession& session, std::optional<Script> script,
               const std::string& scriptName);

}  // namespace platform
