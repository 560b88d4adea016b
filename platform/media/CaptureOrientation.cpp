/*
 * Maps a device orientation number to a picture orientation without keeping state: the caller
 * passes in the previous result and gets it back for numbers outside 1 to 4.
 */
#include "platform/media/CaptureOrientation.h"

namespace platform {

UIImageOrientation imageOrientationForDeviceOrientation(int deviceOrientation,
                                                        UIImageOrientation previous) {
    switch (deviceOrientation) {
        case 1:
            return UIImageOrientationRight;
        case 2:
            return UIImageOrientationLeft;
        case 3:
            return UIImageOrientationUp;
        case 4:
            return UIImageOrientationDown;
        default:
            return previous;
    }
}

}  // namespace platform
