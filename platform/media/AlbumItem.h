#pragma once

// What a pick in the album hands the picker's delegate: a photo's picture with its
// orientation; or, for a video, its first frame (shown at once) and its file:// URL, which the
// info dictionary holds under UIImagePickerControllerMediaURL.

#include <string>

#include "platform/core/Error.h"
#include "platform/graphics/ImageCodecs.h"

inline constexpr const char* UIImagePickerControllerMediaURL = "UIImagePickerControllerMediaURL";

namespace platform {

struct AlbumItem {
    DecodedImage picture;
    std::string videoURL;  // empty for a photo
};

// Blocking: decodes the photo, or a video's first frame.
ErrorOr<AlbumItem> readAlbumItem(const std::string& path);

}  // namespace platform
