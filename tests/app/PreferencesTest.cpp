/*
 * Pins how a stored number or a slider position becomes an aspect-ratio index, and how an index
 * becomes image names.
 */
#include <gtest/gtest.h>

#include "app/Preferences.h"

namespace {

TEST(Preferences, TheKeysAreTheirOwnNames) {
    EXPECT_STREQ(SCREEN_IS_BUTTON, "SCREEN_IS_BUTTON");
    EXPECT_STREQ(DEFAULT_ASPECT_RATIO, "DEFAULT_ASPECT_RATIO");
    EXPECT_STREQ(SLIMMER_PERCENTAGE, "SLIMMER_PERCENTAGE");
}

// NSUserDefaults reads a missing integer as 0, so 0 has to mean the default, index 4. Values
// outside the catalogue, such as 21 and -3, pass through unclamped.
TEST(Preferences, AStoredZeroStandsForTheDefaultAndNothingElseIsChanged) {
    const struct {
        long stored;
        long index;
    } cases[] = {{0, 4}, {1, 1}, {4, 4}, {7, 7}, {20, 20}, {21, 21}, {-3, -3}};
    for (auto c : cases) EXPECT_EQ(aspectRatioIndexFromStored(c.stored), c.index) << c.stored;
}

// 4.5 must give 5, where rounding halves to even would give 4; -0.5 must give -1, where adding a
// half and flooring would give 0.
TEST(Preferences, SliderValuesRoundToTheNearestIndexHalvesAwayFromZero) {
    const struct {
        float value;
        long index;
    } cases[] = {{3.5f, 4}, {3.49f, 3},  {6.5f, 7}, {6.49f, 6},  {4.49f, 4}, {4.5f, 5},
                 {1.0f, 1}, {20.0f, 20}, {0.5f, 1}, {-0.5f, -1}, {19.5f, 20}};
    for (auto c : cases) EXPECT_EQ(aspectRatioIndexFromSliderValue(c.value), c.index) << c.value;
}

// Two digits is a minimum width: 4 is padded to 04, 123 keeps its three digits, and the sign of -3
// already fills the second place.
TEST(Preferences, ImageNamesHaveTwoDigitIndexes) {
    const struct {
        long index;
        const char* mask;
        const char* thumb;
    } cases[] = {
        {4, "ratio_mask_04.png", "ratio_thumb_04.png"},
        {7, "ratio_mask_07.png", "ratio_thumb_07.png"},
        {12, "ratio_mask_12.png", "ratio_thumb_12.png"},
        {20, "ratio_mask_20.png", "ratio_thumb_20.png"},
        // Out of range is used as it is: no resource has such a name.
        {123, "ratio_mask_123.png", "ratio_thumb_123.png"},
        {-3, "ratio_mask_-3.png", "ratio_thumb_-3.png"},
    };
    for (auto c : cases) {
        EXPECT_EQ(maskImageName(c.index), c.mask);
        EXPECT_EQ(thumbImageName(c.index), c.thumb);
    }
}

}  // namespace
