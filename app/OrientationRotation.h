#pragma once

// The rotation views take for a device orientation, always made from the identity so turns
// never add up: 1 the identity, 2 pi, 3 +pi/2, 4 -pi/2 (in view coordinates, y down: +pi/2
// turns clockwise on screen, which reads upright to a user holding the device with its top
// to the left). Unknown, face up and face down have no rotation: whatever is turned keeps
// its last turn.

#include <numbers>
#include <optional>

#include "platform/core/UIDevice.h"
#include "platform/graphics/CGGeometry.h"

inline std::optional<CGAffineTransform> orientationRotation(UIDeviceOrientation orientation) {
    constexpr auto pi = std::numbers::pi_v<CGFloat>;
    switch (orientation) {
        case UIDeviceOrientationPortrait:
            return CGAffineTransformIdentity;
        case UIDeviceOrientationPortraitUpsideDown:
            return CGAffineTransformRotate(CGAffineTransformIdentity, pi);
        case UIDeviceOrientationLandscapeLeft:
            return CGAffineTransformRotate(CGAffineTransformIdentity, pi / 2);
        case UIDeviceOrientationLandscapeRight:
            return CGAffineTransformRotate(CGAffineTransformIdentity, -pi / 2);
        default:
            return std::nullopt;
    }
}
