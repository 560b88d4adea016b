#pragma once

// A PipeWire camera node's params read into our terms and ours written as params: its
// EnumFormat objects as offers, its PropInfo objects as picture controls, its Props object as
// their values, and a control's new value as a Props object to set on the node.
//
// A node made of a V4L2 device (PipeWire's v4l2 source) gives its controls the property ids
// SPA_PROP_brightness, _contrast, _saturation, _hue, _gamma, _exposure, _gain and _sharpness,
// and SPA_PROP_START_CUSTOM plus the V4L2 control id to the others (white balance, focus,
// zoom, ...); a node of another kind is known by its controls' names ("Brightness",
// "ColourTemperature"). A control's type is a choice: a range or steps of integers (default,
// minimum, maximum[, step]), an enumeration of integers with labels (a menu) or a boolean.
// Params that are malformed, or hold values of other types, are passed over.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/CameraOffer.h"
#include "platform/media/PictureControl.h"

struct spa_pod;
struct spa_pod_builder;

namespace platform {

// The offers one EnumFormat object makes, one a size and rate; nothing for a format we cannot
// convert, whose name is added to `unreadable` (when given).
std::vector<CameraOffer> offersOfPipeWireFormat(const spa_pod* param,
                                                std::vector<std::string>* unreadable = nullptr);

// The control one PropInfo object describes, its value its default; none for a property that
// is no picture control Snapora shows.
std::optional<PictureControl> pictureControlOfPropInfo(const spa_pod* param);

// Sets the values a Props object holds on the controls they are of; true when one changed.
bool readPipeWireProps(const spa_pod* param, std::vector<PictureControl>& controls);

// A Props object that sets `control` to `value` (brought into its range first).
const spa_pod* pipeWirePropsSetting(spa_pod_builder& builder, const PictureControl& control,
                                    std::int64_t value);

// PipeWire's raw video formats (SPA_VIDEO_FORMAT_*) and ours, each way; MJPEG is a media
// subtype there, not a raw format.
std::optional<CameraPixelFormat> cameraPixelFormatOfSpa(std::uint32_t format);
std::uint32_t spaVideoFormatOf(CameraPixelFormat format);

// The kind of a PipeWire property by its id, else by its name; none for others.
std::optional<PictureControlKind> pictureControlKindOfPipeWire(std::uint32_t id,
                                                               const std::string& name);

}  // namespace platform
