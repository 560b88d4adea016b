/*
 * Finds an orientation's neighbour in a fixed ring of four, wrapping at either end.
 */
#include "platform/host/DeviceTurns.h"

namespace platform {

UIDeviceOrientation turnedOrientation(UIDeviceOrientation current, TurnDirection direction) {
    static constexpr UIDeviceOrientation order[] = {
        UIDeviceOrientationPortrait, UIDeviceOrientationLandscapeLeft,
        UIDeviceOrientationPortraitUpsideDown, UIDeviceOrientationLandscapeRight};
    int at = 0;
    for (int i = 0; i < 4; ++i)
        if (order[i] == current) at = i;
    // Three steps forward equal one back without a negative index: from portrait, (0 + 3) % 4 is
    // landscape right.
    const int step = direction == TurnDirection::Right ? 1 : 3;
    return order[(at + step) % 4];
}

}  // namespace platform
