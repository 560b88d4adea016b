#pragma once

// The operations of snapora-image that can work on a JPEG photo as its rows flow (supersize,
// unsupersize, grey), never holding a whole picture. Only photos stored upright go this way;
// a turned photo, a PNG or a PNG output is worked on whole, as the app does.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/UIImage.h"

enum class StreamOperation { Supersize, Unsupersize, Grey };

// The coded JPEG output, or why it failed; nothing when the file is to be worked on whole.
// watermark: the mark grey stamps (null for none); threads: at most this many (0: the cores).
std::optional<platform::ErrorOr<std::vector<std::uint8_t>>> streamPhoto(StreamOperation operation,
                                                                        const std::string& path,
                                                                        const UIImage* watermark,
                                                                        int threads);
