#pragma once

// The image orientation a picture gets from the device orientation at the shutter, as phone
// cameras do: the sensor is landscape, so a portrait shot is stored sideways and turned on
// display.
//
//   device orientation          picture orientation
//   1 portrait                  3 right
//   2 portrait upside down      2 left
//   3 landscape left            0 up
//   4 landscape right           1 down
//   0 unknown, 5 face up,       the previous shot's (portrait's "right" before the first)
//   6 face down, anything else

#include "platform/graphics/UIImage.h"

namespace platform {

// The orientation for a device orientation, or `previous` where the device gives none.
UIImageOrientation imageOrientationForDeviceOrientation(int deviceOrientation,
                                                        UIImageOrientation previous);

// Remembers the last orientation that meant something, for the face-up and unknown cases.
class CaptureOrientation {
public:
    UIImageOrientation update(int deviceOrientation) {
        m_last = imageOrientationForDeviceOrientation(deviceOrientation, m_last);
        return m_last;
    }
    UIImageOrientation current() const { return m_last; }

private:
    UIImageOrientation m_last = UIImageOrientationRight;
};

}  // namespace platform
