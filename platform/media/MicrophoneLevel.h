#pragma once

// How loud a microphone is now, for a level meter: the peak of the last tenth of a second,
// 0..1 of full scale. Listening starts when the level of a microphone is first asked for and
// stops kIdleSeconds after it was last asked for (the page that shows it went), or when
// another microphone is asked for. A microphone that cannot be opened reads as 0 and is tried
// again no sooner than kRetrySeconds later. Main loop only; the sound arrives on PipeWire's
// thread.

#include <atomic>
#include <memory>
#include <string>

#include "platform/core/Timer.h"

namespace platform {

class AudioCapture;

class MicrophoneLevel {
public:
    static constexpr double kIdleSeconds = 1;
    static constexpr double kRetrySeconds = 5;

    static MicrophoneLevel& shared();

    // The level of the source of node.name `node`.
    double levelOf(const std::string& node);
    void stop();

private:
    MicrophoneLevel() = default;
    struct Peak {
        std::atomic<float> peak{0};
        std::atomic<double> at{0};  // CLOCK_MONOTONIC of the last block
    };

    std::string m_node;
    std::unique_ptr<AudioCapture> m_capture;
    std::shared_ptr<Peak> m_peak;
    double m_failedAt = -1e9;
    Timer m_idle;
};

}  // namespace platform
