#pragma once

// How videos are recorded, kept in the preferences file:
//   VIDEO_FORMAT             "webm" (VP8 and Opus, the default) or "mp4" (H.264, with AAC or Opus)
//   VIDEO_QUALITY            "low", "standard" (the default) or "high": the encoder's bit rate
//   RECORDING_MAX_SECONDS    a recording stops by itself at this length; 0 or none: no limit
//   RECORDING_MAX_MEGABYTES  ... or at this size of its file (10^6 bytes); 0 or none: no limit
// A value that is missing, of the wrong type or out of range reads as its default. The
// command line's --video-format overrides the stored format for the run, without storing it.

#include <optional>
#include <string_view>

namespace platform {

enum class VideoContainer { WebM, MP4 };
enum class VideoQuality { Low, Standard, High };

inline constexpr const char* kVideoFormatPreference = "VIDEO_FORMAT";
inline constexpr const char* kVideoQualityPreference = "VIDEO_QUALITY";
inline constexpr const char* kRecordingMaxSecondsPreference = "RECORDING_MAX_SECONDS";
inline constexpr const char* kRecordingMaxMegabytesPreference = "RECORDING_MAX_MEGABYTES";

struct RecordingSettings {
    VideoContainer container = VideoContainer::WebM;
    VideoQuality quality = VideoQuality::Standard;
    long maxSeconds = 0;    // 0: no limit
    long maxMegabytes = 0;  // 0: no limit

    bool operator==(const RecordingSettings&) const = default;

    // From the standard preferences, with the command line's format over the stored one.
    static RecordingSettings load();
    // Into the standard preferences (written when they are next synchronised).
    void save() const;

    static void setCommandLineContainer(std::optional<VideoContainer> container);

    static std::optional<VideoContainer> containerNamed(std::string_view name);
    static const char* nameOf(VideoContainer container);
    static std::optional<VideoQuality> qualityNamed(std::string_view name);
    static const char* nameOf(VideoQuality quality);
    // The file name extension without its dot: "webm", "mp4".
    static const char* extensionOf(VideoContainer container);
};

}  // namespace platform
