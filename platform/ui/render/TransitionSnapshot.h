#pragma once

// A container's look from before a transition's changes, as the renderer took it: a picture
// in device pixels whose device scale makes cairo read it in points. The transition's record
// owns it; the animation log lets it go once the transition has ended, and the pixels go
// with it.

#include <cairo.h>

#include <cstddef>

#include "platform/ui/render/CairoSurface.h"

namespace platform {

class TransitionSnapshot {
public:
    explicit TransitionSnapshot(CairoSurface surface);
    ~TransitionSnapshot();
    TransitionSnapshot(const TransitionSnapshot&) = delete;
    TransitionSnapshot& operator=(const TransitionSnapshot&) = delete;

    cairo_surface_t* surface() const { return m_surface.get(); }
    std::size_t bytes() const { return m_bytes; }

    // The pixels all snapshots alive hold, in bytes.
    static std::size_t bytesHeld();

private:
    CairoSurface m_surface;
    std::size_t m_bytes = 0;
};

}  // namespace platform
