#pragma once

// The soft tick of each second of a countdown: 30 ms of a quiet high tone on the desktop's
// sound output (GStreamer's autoaudiosink). Headless runs and tests only count the ticks
// asked for; the window's run plays them. A desktop with no sound output plays nothing and
// says so once.
//
// Main loop only.

#include <memory>

namespace platform {

class TickSound {
public:
    enum class Mode { Count, Play };

    static TickSound& shared();

    void setMode(Mode mode) { m_mode = mode; }
    void play();
    // The ticks asked for since the start (or the last reset).
    int ticks() const { return m_ticks; }
    void reset() { m_ticks = 0; }

private:
    struct Pipeline;
    Mode m_mode = Mode::Count;
    int m_ticks = 0;
    bool m_failed = false;
    std::shared_ptr<Pipeline> m_pipeline;
};

}  // namespace platform
