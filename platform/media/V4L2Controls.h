#pragma once

// A V4L2 device's picture controls: the kinds PictureControl.h knows, read with
// VIDIOC_QUERY_EXT_CTRL (walked with V4L2_CTRL_FLAG_NEXT_CTRL), their menus with
// VIDIOC_QUERYMENU and their values with VIDIOC_G_EXT_CTRLS, and set with VIDIOC_S_EXT_CTRLS.
// A device that answers none of those (pw-v4l2 answers only VIDIOC_QUERYCTRL, G_CTRL and
// S_CTRL) is asked control by control with those instead.

#include <cstdint>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/PictureControl.h"
#include "platform/media/V4L2Io.h"

namespace platform {

enum class V4L2ReadOnlyFlags {
    Kept,
    // pw-v4l2 marks every control read-only, yet S_CTRL sets it on the PipeWire node.
    Ignored,
};

// In pictureControlKinds() order, one a kind (a kind's preferred id where a device has two),
// each with its value now and its inactive flag (the device's, or its automatic partner on).
std::vector<PictureControl> readV4L2Controls(V4L2Io& io, int fd,
                                             V4L2ReadOnlyFlags readOnly = V4L2ReadOnlyFlags::Kept);

// Sets one control to `value` (brought into its range first). The error carries the
// device's errno (EBUSY or EACCES for an inactive control, ERANGE, ...).
ErrorOr<void> writeV4L2Control(V4L2Io& io, int fd, const PictureControl& control,
                               std::int64_t value);

}  // namespace platform
