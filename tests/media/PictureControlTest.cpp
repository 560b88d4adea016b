// Picture controls' values brought into their range, steps and menus, and the manual controls
// an automatic partner rules.

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include "MediaTestSupport.h"
#include "platform/media/CameraOffer.h"
#include "platform/media/PictureControl.h"

using namespace platform;

namespace {

// Hand-built values go into the picture control functions and the results are compared, with no
// camera opened. Clamping hands back a new value, while marking inactive controls rewrites a
// vector in place, so that test reads the flags back by position. The other tests take each kind
// through its key and back, and check how a list of camera offers is filtered and ordered.
PictureControl integer(std::int64_t minimum, std::int64_t maximum, std::int64_t step) {
    PictureControl c;
    c.type = PictureControlType::Integer;
    c.minimum = minimum;
    c.maximum = maximum;
    c.step = step;
    return c;
}

}  // namespace

TEST(PictureControl, AValueIsBroughtIntoTheRangeOntoTheStepsOrOntoTheNearestMenuEntry) {
    PictureControl menu;
    menu.type = PictureControlType::Menu;
    menu.menu = {{1, "Manual Mode"}, {3, "Aperture Priority Mode"}};
    PictureControl boolean;
    boolean.type = PictureControlType::Boolean;
    struct Case {
        PictureControl control;
        std::int64_t value, expected;
    };
    // Steps count from the minimum, not from zero: 3004 is 20.4 steps of 10 above 2800 and goes
    // down to 3000, 3005 is 20.5 and goes up to 3010. With a maximum of 6505 that same rounding
    // would give 6510, so the result stays on 6500.
    const Case cases[] = {
        {integer(0, 255, 1), 300, 255},
        {integer(0, 255, 1), -1, 0},
        {integer(2800, 6500, 10), 3004, 3000},
        {integer(2800, 6500, 10), 3005, 3010},
        {integer(2800, 6505, 10), 6505, 6500},  // the last step within the range
        {integer(-10, 10, 5), -7, -5},
        {menu, 3, 3},
        {menu, 2, 1},  // nearer to 1 than 3 as much: the first
        {menu, 0, 1},
        {menu, 9, 3},
        {boolean, 5, 1},
        {boolean, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampPictureControlValue(c.control, c.value), c.expected) << c.value;
}

TEST(PictureControl, AManualControlIsInactiveWhileItsAutomaticPartnerIsOn) {
    auto control = [](PictureControlKind kind, std::int64_t value) {
        PictureControl c;
        c.kind = kind;
        c.value = value;
        return c;
    };
    using K = PictureControlKind;
    struct Case {
        K automatic;
        std::int64_t value;
        K manual;
        bool inactive;
    };
    // The exposure modes are menu values, not on and off: V4L2_EXPOSURE_AUTO is 0 and
    // V4L2_EXPOSURE_MANUAL is 1, so a test for nonzero would get both wrong. Aperture priority
    // still picks the exposure time itself, while shutter priority leaves it to the user.
    const Case cases[] = {
        {K::WhiteBalanceAuto, 1, K::WhiteBalanceTemperature, true},
        {K::WhiteBalanceAuto, 0, K::WhiteBalanceTemperature, false},
        {K::FocusAuto, 1, K::FocusDistance, true},
        {K::ExposureAuto, V4L2_EXPOSURE_AUTO, K::ExposureTime, true},
        {K::ExposureAuto, V4L2_EXPOSURE_APERTURE_PRIORITY, K::ExposureTime, true},
        {K::ExposureAuto, V4L2_EXPOSURE_MANUAL, K::ExposureTime, false},
        {K::ExposureAuto, V4L2_EXPOSURE_SHUTTER_PRIORITY, K::ExposureTime, false},
    };
    for (const Case& c : cases) {
        // The manual control stands before its partner, so a single pass that only remembers
        // partners already met would miss it. Brightness sits between them to show that unrelated
        // controls keep their flag.
        std::vector<PictureControl> controls = {control(c.manual, 5), control(K::Brightness, 1),
                                                control(c.automatic, c.value)};
        markInactivePictureControls(controls);
        EXPECT_EQ(controls[0].inactive, c.inactive)
            << pictureControlKey(c.manual) << " " << c.value;
        EXPECT_FALSE(controls[1].inactive);
        EXPECT_FALSE(controls[2].inactive);
    }
    // Without its partner a manual control is the user's.
    std::vector<PictureControl> alone = {control(K::FocusDistance, 5)};
    markInactivePictureControls(alone);
    EXPECT_FALSE(alone[0].inactive);
}

TEST(PictureControl, EveryKindHasAKeyThatNamesItBack) {
    for (PictureControlKind kind : pictureControlKinds()) {
        const auto key = pictureControlKey(kind);
        EXPECT_FALSE(key.empty());
        EXPECT_EQ(pictureControlKindOfKey(key), kind) << key;
    }
    EXPECT_FALSE(pictureControlKindOfKey("loudness"));
}

TEST(CameraOfferList, LargestFirstThenFastestWithTheCheapestFormatOfEachSizeAndRate) {
    using F = CameraPixelFormat;
    // The empty size and the 20000 by 10000 one are dropped. 1280x720 at 30 comes as both MJPEG
    // and YUY2, and the uncompressed YUY2 is kept; at 10 it is a separate entry.
    const std::vector<CameraOffer> offered = {
        {F::MJPEG, {1280, 720}, 30},  {F::YUY2, {640, 480}, 30},    {F::YUY2, {1280, 720}, 10},
        {F::YUY2, {1280, 720}, 30},   {F::MJPEG, {1920, 1080}, 30}, {F::YUY2, {0, 0}, 30},
        {F::MJPEG, {1080, 1920}, 30}, {F::YUY2, {20000, 10000}, 5},
    };
    const std::vector<CameraOffer> expected = {
        {F::MJPEG, {1920, 1080}, 30}, {F::MJPEG, {1080, 1920}, 30}, {F::YUY2, {1280, 720}, 30},
        {F::YUY2, {1280, 720}, 10},   {F::YUY2, {640, 480}, 30},
    };
    EXPECT_EQ(cameraOfferList(offered), expected);
}
