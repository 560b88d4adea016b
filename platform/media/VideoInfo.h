#pragma once

// What the roll and the viewer need to know of an album video, read with GStreamer: its
// length and picture size, and a picture of one of its frames (the thumbnail, the viewer's
// first picture). Blocking; any thread.

#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/graphics/CGImage.h"

namespace platform {

struct VideoInfo {
    double seconds = 0;
    int width = 0;
    int height = 0;
    bool hasSound = false;
};

ErrorOr<VideoInfo> readVideoInfo(const std::string& path);

// The frame at `seconds` (the first one at 0), reduced so that its longer side is at most
// `longest` pixels (0: the video's own size), as BGRX.
ErrorOr<CGImageRef> decodeVideoFrame(const std::string& path, double seconds, int longest = 0);

// A length as a cell shows it: "0:03", "12:09", "1:02:03".
std::string videoLengthText(double seconds);

// The length of an album video, remembered for the file as it is now (its size and time):
// nothing until it has been read once. remember() stores what readVideoInfo() found.
// Thread-safe.
std::optional<double> rememberedVideoLength(const std::string& path);
void rememberVideoLength(const std::string& path, double seconds);

}  // namespace platform
