#pragma once

// Sound from a PipeWire audio source, for a recording: 48 kHz stereo 16-bit samples, each block
// stamped with the CLOCK_MONOTONIC time of its first sample (the clock camera frames are
// stamped with), so picture and sound line up in the file.
//
// The source is watched: one that goes away, or that sends nothing for a while, is reported
// lost once, and no block follows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Error.h"

namespace platform {

struct AudioBlock {
    const std::int16_t* samples = nullptr;  // interleaved, kChannels a frame
    std::size_t frames = 0;
    double timestamp = 0;  // seconds on CLOCK_MONOTONIC of the first frame
};

class AudioCapture {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    // On PipeWire's thread; they return at once.
    using BlockHandler = std::function<void(const AudioBlock&)>;
    using LostHandler = std::function<void(const std::string& why)>;

    // `node` is the node.name of the source. Connects without waiting for sound.
    static ErrorOr<std::unique_ptr<AudioCapture>> start(const std::string& node,
                                                        BlockHandler onBlock, LostHandler onLost);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Disconnects; no handler runs after it returns.
    void stop();

    struct Stream;  // the PipeWire side

private:
    AudioCapture() = default;
    std::unique_ptr<Stream> m_stream;
};

}  // namespace platform
