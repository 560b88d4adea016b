#pragma once

// Which encoders a recording uses, found by trying them: each candidate of the table, hardware
// ones (VA-API) first, is asked to encode one small test picture, and the first that does is
// taken. A hardware encoder whose plugin is installed but that finds no device, or fails on its
// first frame, is passed over with its reason, so a machine without a GPU records in software.
//
// WebM: VP8 (VA-API's vaapivp8enc, else libvpx's vp8enc) and Opus. MP4: H.264 (VA-API's
// vah264enc, vah264lpenc or vaapih264enc, else x264enc or openh264enc) and AAC (avenc_aac,
// voaacenc, fdkaacenc), else Opus.

#include <span>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/RecordingSettings.h"

namespace platform {

enum class EncoderKind { Hardware, Software };

// What the encoder is set up for.
struct EncodeTarget {
    int width = 0;
    int height = 0;
    double framesPerSecond = 30;
    VideoQuality quality = VideoQuality::Standard;
};

struct VideoEncoderEntry {
    const char* element;  // the GStreamer element, "vp8enc"
    VideoContainer container;
    EncoderKind kind;
    // The element with its settings, as a gst-launch fragment ("vp8enc deadline=1 ...").
    std::string (*describe)(const EncodeTarget& target);
    // What goes between the encoder and the muxer ("h264parse"), or "".
    const char* parser;
};

struct AudioEncoderEntry {
    const char* element;
    VideoContainer container;
    std::string (*describe)(VideoQuality quality);
    const char* parser;
};

struct EncoderChoice {
    const VideoEncoderEntry* video = nullptr;
    // Null when no audio encoder works: the recording then has no sound.
    const AudioEncoderEntry* audio = nullptr;
    // The candidates passed over, each "vah264enc: not installed" or "NAME: why it failed".
    std::vector<std::string> refused;
};

// The tables, best first.
std::span<const VideoEncoderEntry> videoEncoders();
std::span<const AudioEncoderEntry> audioEncoders();

// The target's bit rate in bits a second.
long videoBitRate(const EncodeTarget& target);

// Tries the candidates for a container (blocking: tens of milliseconds for each one tried).
// An error when no video encoder works: the container cannot be recorded here.
ErrorOr<EncoderChoice> probeEncoders(VideoContainer container,
                                     std::span<const VideoEncoderEntry> video = videoEncoders(),
                                     std::span<const AudioEncoderEntry> audio = audioEncoders());

// probeEncoders() with the tables, once a process for each container. Thread-safe.
const ErrorOr<EncoderChoice>& encodersFor(VideoContainer container);

}  // namespace platform
