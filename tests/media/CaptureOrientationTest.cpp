/*
 * Checks how a device orientation becomes a picture orientation, first through the stateless
 * function, where the caller passes the previous result in, then through the tracker, which
 * remembers it between calls to update().
 */
#include <gtest/gtest.h>

#include "platform/core/UIDevice.h"
#include "platform/media/CaptureOrientation.h"

using platform::CaptureOrientation;
using platform::imageOrientationForDeviceOrientation;

TEST(CaptureOrientation, EachDeviceOrientationGivesThePictureOrientationOfAPhoneCamera) {
    struct Case {
        int device;
        UIImageOrientation previous;
        UIImageOrientation expected;
    };
    // In the first four rows the previous value differs from the expected one, so handing it back
    // unchanged would fail. The later rows use several previous values, so a fixed fallback would
    // fail too; 7 and -1 lie outside the named constants.
    const Case cases[] = {
        {UIDeviceOrientationPortrait, UIImageOrientationUp, UIImageOrientationRight},
        {UIDeviceOrientationPortraitUpsideDown, UIImageOrientationUp, UIImageOrientationLeft},
        {UIDeviceOrientationLandscapeLeft, UIImageOrientationRight, UIImageOrientationUp},
        {UIDeviceOrientationLandscapeRight, UIImageOrientationRight, UIImageOrientationDown},
        // No picture orientation of their own: the previous one stays.
        {UIDeviceOrientationFaceUp, UIImageOrientationDown, UIImageOrientationDown},
        {UIDeviceOrientationFaceDown, UIImageOrientationLeft, UIImageOrientationLeft},
        {UIDeviceOrientationUnknown, UIImageOrientationUp, UIImageOrientationUp},
        {7, UIImageOrientationLeft, UIImageOrientationLeft},
        {-1, UIImageOrientationDown, UIImageOrientationDown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageOrientationForDeviceOrientation(c.device, c.previous), c.expected)
            << "device orientation " << c.device;
}

TEST(CaptureOrientation, FaceUpBeforeAnyTurnMeansPortrait) {
    CaptureOrientation tracker;
    // No turn has been seen yet, so Right comes from the tracker's starting state, the same answer
    // portrait gives.
    EXPECT_EQ(tracker.update(UIDeviceOrientationFaceUp), UIImageOrientationRight);
    EXPECT_EQ(tracker.update(UIDeviceOrientationLandscapeRight), UIImageOrientationDown);
    // Laid flat after the turn: the last real orientation is kept.
    EXPECT_EQ(tracker.update(UIDeviceOrientationFaceUp), UIImageOrientationDown);
    EXPECT_EQ(tracker.update(UIDeviceOrientationUnknown), UIImageOrientationDown);
    EXPECT_EQ(tracker.update(UIDeviceOrientationLandscapeLeft), UIImageOrientationUp);
}
