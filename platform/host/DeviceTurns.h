#pragma once

#include "platform/core/UIDevice.h"

namespace platform {

enum class TurnDirection { Left, Right };

// The window's turn keys step through portrait (1), landscape left (3), upside down (2) and
// landscape right (4): Ctrl+Right forwards, Ctrl+Left back. A device lying face up or down
// (or unknown) turns as if it stood in portrait: Right gives 3, Left gives 4.
UIDeviceOrientation turnedOrientation(UIDeviceOrientation current, TurnDirection direction);

}  // namespace platform
