#pragma once

// A picture control a camera offers (brightness, white balance, focus, ...): what it is, the
// camera's own name, range, step, default and menu, and its value now. V4L2 cameras offer them
// as controls (VIDIOC_QUERY_EXT_CTRL), PipeWire nodes as PropInfo params; both come down to
// this, one kind each, so a camera's choices are remembered by kind whichever way it was read.
//
// Three kinds come in automatic and manual pairs: white balance (WhiteBalanceAuto on: the
// camera picks the temperature), exposure (ExposureAuto in an automatic mode: the camera
// picks the time) and focus (FocusAuto on: the camera picks the distance). While the automatic
// one is on, the manual one is inactive: shown with its value, not set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class PictureControlKind {
    Brightness,
    Contrast,
    Saturation,
    Hue,
    Gamma,
    Gain,
    Sharpness,
    BacklightCompensation,
    WhiteBalanceAuto,
    WhiteBalanceTemperature,
    ExposureAuto,
    ExposureTime,
    FocusAuto,
    FocusDistance,
    PowerLineFrequency,
    Zoom,
};

enum class PictureControlType {
    Integer,  // minimum..maximum in steps of step
    Boolean,  // 0 or 1
    Menu,     // one of menu's values
};

struct PictureControlMenuEntry {
    std::int64_t value = 0;
    std::string name;  // "50 Hz", "Manual Mode"; an integer menu's entries are numbers
    bool operator==(const PictureControlMenuEntry&) const = default;
};

struct PictureControl {
    PictureControlKind kind = PictureControlKind::Brightness;
    std::uint32_t id = 0;  // the camera's own: a V4L2 control id, a PipeWire property id
    std::string name;      // as the camera calls it ("Brightness", "White Balance Temperature")
    PictureControlType type = PictureControlType::Integer;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t step = 1;
    std::int64_t defaultValue = 0;
    std::int64_t value = 0;
    std::vector<PictureControlMenuEntry> menu;
    // Ruled by its automatic partner now (or said so by the camera): not set until that is off.
    bool inactive = false;
    bool readOnly = false;
    bool operator==(const PictureControl&) const = default;
};

// The key a kind is remembered by, as v4l2-ctl names the control: "brightness",
// "white_balance_temperature", "auto_exposure", "exposure_time_absolute", ...
std::string_view pictureControlKey(PictureControlKind kind);
std::optional<PictureControlKind> pictureControlKindOfKey(std::string_view key);
// Every kind, in the order a panel shows them.
const std::vector<PictureControlKind>& pictureControlKinds();

// The automatic control that rules a manual one (WhiteBalanceTemperature: WhiteBalanceAuto),
// and the manual one an automatic control rules; none for the others.
std::optional<PictureControlKind> automaticPartnerOf(PictureControlKind manual);
std::optional<PictureControlKind> manualPartnerOf(PictureControlKind automatic);
// Whether `value` of an automatic control leaves its manual partner to the camera (a V4L2
// exposure mode other than manual and shutter priority is automatic).
bool automaticIsOn(PictureControlKind automatic, std::int64_t value);

// The kind of a V4L2 control id (V4L2_CID_BRIGHTNESS, ...); none for a control Snapora does not
// show. V4L2_CID_EXPOSURE (older drivers) and V4L2_CID_EXPOSURE_ABSOLUTE are both exposure time.
std::optional<PictureControlKind> pictureControlKindOfV4L2(std::uint32_t cid);
// The V4L2 ids to ask for, a kind's preferred id first.
const std::vector<std::uint32_t>& pictureControlV4L2Ids();

// A value brought into the control's range, onto its steps, or onto a menu entry (the nearest).
std::int64_t clampPictureControlValue(const PictureControl& control, std::int64_t value);

// Sets each manual control's inactive flag from its automatic partner's value; a control the
// camera said was inactive stays so.
void markInactivePictureControls(std::vector<PictureControl>& controls);

// The control of a kind in a list; null when the camera does not offer it.
const PictureControl* findPictureControl(const std::vector<PictureControl>& controls,
                                         PictureControlKind kind);

}  // namespace platform
