#pragma once

// The three preference keys and the rules every reader and writer of them shares. No defaults
// are registered with the store: an absent key reads as NO / 0 / 0.0, and only the aspect
// ratio has a default of its own (a stored 0 stands for index 4, "4:3 Standard").

#include <cmath>
#include <cstdio>
#include <string>

// Whether a tap anywhere on the viewfinder fires the shutter (bool).
inline constexpr const char* SCREEN_IS_BUTTON = "SCREEN_IS_BUTTON";
// The chosen aspect-ratio index 1..20 (integer); written only when the settings screen saves.
inline constexpr const char* DEFAULT_ASPECT_RATIO = "DEFAULT_ASPECT_RATIO";
// The slimmer slider's last value with its sign (float); written, never read back.
inline constexpr const char* SLIMMER_PERCENTAGE = "SLIMMER_PERCENTAGE";

inline constexpr long kDefaultAspectRatioIndex = 4;

// The index a stored DEFAULT_ASPECT_RATIO stands for: 0 (or absent) gives 4, anything else is
// used unchanged, even outside 1..20 (no image has such a name, so the view shows none).
inline long aspectRatioIndexFromStored(long stored) {
    return stored == 0 ? kDefaultAspectRatioIndex : stored;
}

// A slider value as an index: the nearest integer, halves away from zero (3.5 -> 4,
// 3.49 -> 3, 6.5 -> 7). The preview and the save both use this, so they always agree.
inline long aspectRatioIndexFromSliderValue(float value) {
    if (!std::isfinite(value)) return kDefaultAspectRatioIndex;
    return std::lroundf(value);
}

namespace preferences_detail {
inline std::string indexedImageName(const char* format, long index) {
    char name[64];
    std::snprintf(name, sizeof name, format, index);
    return name;
}
}  // namespace preferences_detail

// "ratio_mask_%02d.png": index 4 gives "ratio_mask_04.png", 12 gives "ratio_mask_12.png".
inline std::string maskImageName(long index) {
    return preferences_detail::indexedImageName("ratio_mask_%02ld.png", index);
}

// "ratio_thumb_%02d.png": index 4 gives "ratio_thumb_04.png".
inline std::string thumbImageName(long index) {
    return preferences_detail::indexedImageName("ratio_thumb_%02ld.png", index);
}
