/*
 * Translates picture control kinds to and from V4L2 ids and text keys, and keeps control values
 * and inactive flags consistent. The lookups scan two constant tables, one of kinds and one of
 * automatic and manual pairs, so the two directions of a lookup cannot disagree. Flags come from
 * joining the pair table with the values in a camera's list, and clamping works from the control's
 * own description alone. Apart from tables built once on first use, nothing is kept between calls.
 */
#include "platform/media/PictureControl.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

// A new kind needs a row in the table below: without one its key is empty, no V4L2 id leads to it,
// and it is absent from pictureControlKinds, whose order PipeWireCamera sorts by.
struct KindEntry {
    PictureControlKind kind;
    std::uint32_t v4l2;  // the preferred V4L2 id
    std::string_view key;
};

// In the order a panel shows them: the picture first, then the camera's automatic choices.
constexpr KindEntry kKinds[] = {
    {PictureControlKind::Brightness, V4L2_CID_BRIGHTNESS, "brightness"},
    {PictureControlKind::Contrast, V4L2_CID_CONTRAST, "contrast"},
    {PictureControlKind::Saturation, V4L2_CID_SATURATION, "saturation"},
    {PictureControlKind::Hue, V4L2_CID_HUE, "hue"},
    {PictureControlKind::Gamma, V4L2_CID_GAMMA, "gamma"},
    {PictureControlKind::Gain, V4L2_CID_GAIN, "gain"},
    {PictureControlKind::Sharpness, V4L2_CID_SHARPNESS, "sharpness"},
    {PictureControlKind::BacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION,
     "backlight_compensation"},
    {PictureControlKind::WhiteBalanceAuto, V4L2_CID_AUTO_WHITE_BALANCE, "white_balance_automatic"},
    {PictureControlKind::WhiteBalanceTemperature, V4L2_CID_WHITE_BALANCE_TEMPERATURE,
     "white_balance_temperature"},
    {PictureControlKind::ExposureAuto, V4L2_CID_EXPOSURE_AUTO, "auto_exposure"},
    {PictureControlKind::ExposureTime, V4L2_CID_EXPOSURE_ABSOLUTE, "exposure_time_absolute"},
    {PictureControlKind::FocusAuto, V4L2_CID_FOCUS_AUTO, "focus_automatic_continuous"},
    {PictureControlKind::FocusDistance, V4L2_CID_FOCUS_ABSOLUTE, "focus_absolute"},
    {PictureControlKind::PowerLineFrequency, V4L2_CID_POWER_LINE_FREQUENCY, "power_line_frequency"},
    {PictureControlKind::Zoom, V4L2_CID_ZOOM_ABSOLUTE, "zoom_absolute"},
};

struct Pair {
    PictureControlKind automatic;
    PictureControlKind manual;
};

constexpr Pair kPairs[] = {
    {PictureControlKind::WhiteBalanceAuto, PictureControlKind::WhiteBalanceTemperature},
    {PictureControlKind::ExposureAuto, PictureControlKind::ExposureTime},
    {PictureControlKind::FocusAuto, PictureControlKind::FocusDistance},
};

}  // namespace

// The view points at a string literal, so it stays valid for the whole run. A kind without a row
// gives an empty view.
std::string_view pictureControlKey(PictureControlKind kind) {
    for (const KindEntry& e : kKinds)
        if (e.kind == kind) return e.key;
    return {};
}

std::optional<PictureControlKind> pictureControlKindOfKey(std::string_view key) {
    for (const KindEntry& e : kKinds)
        if (e.key == key) return e.kind;
    return std::nullopt;
}

const std::vector<PictureControlKind>& pictureControlKinds() {
    static const std::vector<PictureControlKind> kinds = [] {
        std::vector<PictureControlKind> all;
        for (const KindEntry& e : kKinds) all.push_back(e.kind);
        return all;
    }();
    return kinds;
}

std::optional<PictureControlKind> automaticPartnerOf(PictureControlKind manual) {
    for (const Pair& p : kPairs)
        if (p.manual == manual) return p.automatic;
    return std::nullopt;
}

std::optional<PictureControlKind> manualPartnerOf(PictureControlKind automatic) {
    for (const Pair& p : kPairs)
        if (p.automatic == automatic) return p.manual;
    return std::nullopt;
}

// Exposure is a menu, not a switch, so zero does not mean off: V4L2_EXPOSURE_AUTO is 0 and counts
// as on, while manual (1) and shutter priority (2) count as off.
bool automaticIsOn(PictureControlKind automatic, std::int64_t value) {
    if (automatic == PictureControlKind::ExposureAuto)
        // Manual and shutter priority take the exposure time asked for.
        return value != V4L2_EXPOSURE_MANUAL && value != V4L2_EXPOSURE_SHUTTER_PRIORITY;
    return value != 0;
}

std::optional<PictureControlKind> pictureControlKindOfV4L2(std::uint32_t cid) {
    // The table holds only the absolute exposure id, so the older one is matched before the scan.
    if (cid == V4L2_CID_EXPOSURE) return PictureControlKind::ExposureTime;
    for (const KindEntry& e : kKinds)
        if (e.v4l2 == cid) return e.kind;
    return std::nullopt;
}

const std::vector<std::uint32_t>& pictureControlV4L2Ids() {
    static const std::vector<std::uint32_t> ids = [] {
        std::vector<std::uint32_t> all;
        for (const KindEntry& e : kKinds) all.push_back(e.v4l2);
        all.push_back(V4L2_CID_EXPOSURE);
        return all;
    }();
    return ids;
}

std::int64_t clampPictureControlValue(const PictureControl& control, std::int64_t value) {
    switch (control.type) {
        case PictureControlType::Boolean:
            return value != 0 ? 1 : 0;
        case PictureControlType::Menu: {
            if (control.menu.empty()) return control.defaultValue;
            const PictureControlMenuEntry* nearest = &control.menu.front();
            for (const PictureControlMenuEntry& entry : control.menu) {
                if (entry.value == value) return value;
                // Strictly less, so a tie keeps the earlier entry: with entries 0 and 2 in that
                // order, 1 becomes 0.
                if (std::llabs(entry.value - value) < std::llabs(nearest->value - value))
                    nearest = &entry;
            }
            return nearest->value;
        }
        case PictureControlType::Integer:
            break;
    }
    // std::clamp needs its bounds in order, so a range given backwards is turned round first.
    const std::int64_t lo = std::min(control.minimum, control.maximum);
    const std::int64_t hi = std::max(control.minimum, control.maximum);
    value = std::clamp(value, lo, hi);
    // A step of 0 or less skips the rounding and so never becomes a divisor.
    if (control.step > 1) {
        // Adding half a step rounds to the nearest one, counted from lo. With range 0 to 10 and
        // step 4, 5 gives 7 / 4 = 1 step, so 4; 10 gives 3 steps, but 12 is past the end, so it
        // drops back to 8.
        std::int64_t steps = (value - lo + control.step / 2) / control.step;
        if (lo + steps * control.step > hi) --steps;  // the last step within the range
        value = lo + steps * control.step;
    }
    return value;
}

// Flags are only ever raised here, so a caller whose automatic value may have changed must clear
// them first, as PipeWireCamera does. A manual control whose partner is not in the list keeps its
// flag.
void markInactivePictureControls(std::vector<PictureControl>& controls) {
    for (PictureControl& control : controls) {
        const auto automatic = automaticPartnerOf(control.kind);
        if (!automatic) continue;
        if (const PictureControl* rule = findPictureControl(controls, *automatic))
            control.inactive = control.inactive || automaticIsOn(*automatic, rule->value);
    }
}

// The first match wins. The pointer leads into the caller's vector, so it must not be used after
// the vector grows, is reordered or goes away.
const PictureControl* findPictureControl(const std::vector<PictureControl>& controls,
                                         PictureControlKind kind) {
    const auto it =
        std::ranges::find_if(controls, [&](const PictureControl& c) { return c.kind == kind; });
    return it == controls.end() ? nullptr : &*it;
}

}  // namespace platform
