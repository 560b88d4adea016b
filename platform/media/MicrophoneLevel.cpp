/*
 * Turns the sound blocks of one microphone into a single level a meter can poll. levelOf() opens a
 * capture when there is none and reads the latest peak; the capture's callback writes the peak and
 * its time as atomics into a Peak both sides own, so neither waits for a lock.
 */
#include "platform/media/MicrophoneLevel.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "platform/core/RunLoop.h"
#include "platform/media/AudioCapture.h"

namespace platform {

namespace {

double monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A peak older than this is silence (the source stopped sending).
constexpr double kStaleSeconds = 0.5;

}  // namespace

MicrophoneLevel& MicrophoneLevel::shared() {
    static MicrophoneLevel level;
    return level;
}

double MicrophoneLevel::levelOf(const std::string& node) {
    if (node.empty()) {
        stop();
        return 0;
    }
    m_idle.start(kIdleSeconds, [this] { stop(); });
    if (node != m_node) {
        stop();
        m_node = node;
        // A failure of the previous microphone must not delay the first try of this one.
        m_failedAt = -1e9;
    }
    if (!m_capture && RunLoop::main().now() - m_failedAt >= kRetrySeconds) {
        auto peak = std::make_shared<Peak>();
        // The callback holds its own reference to the Peak, so its memory outlives the reset in
        // stop() for as long as the callback exists.
        auto started = AudioCapture::start(
            node,
            [peak](const AudioBlock& block) {
                int loudest = 0;
                for (std::size_t i = 0; i < block.frames * AudioCapture::kChannels; ++i)
                    loudest = std::max(loudest, std::abs(int(block.samples[i])));
                // The peak falls back over a tenth of a second rather than at once.
                const float now = float(loudest) / 32768.0f;
                // A plain load and store will do, as only this callback writes the peak. After
                // 0.8, silent blocks give 0.56, then about 0.39.
                const float before = peak->peak.load();
                peak->peak.store(std::max(now, before * 0.7f));
                peak->at.store(monotonicNow());
            },
            [](const std::string&) {});
        if (started.isError()) {
            m_failedAt = RunLoop::main().now();
            return 0;
        }
        m_capture = started.releaseValue();
        m_peak = std::move(peak);
    }
    // A new capture reads as 0 until its first block arrives.
    if (!m_peak || monotonicNow() - m_peak->at.load() > kStaleSeconds) return 0;
    return std::clamp(double(m_peak->peak.load()), 0.0, 1.0);
}

void MicrophoneLevel::stop() {
    m_idle.stop();
    if (m_capture) m_capture->stop();
    m_capture.reset();
    m_peak.reset();
    m_node.clear();
}

}  // namespace platform
