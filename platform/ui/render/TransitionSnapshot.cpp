/*
 * Keeps a process-wide count of the bytes held by living snapshots, added on construction and
 * taken off on destruction.
 */
#include "platform/ui/render/TransitionSnapshot.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<std::size_t> g_bytesHeld{0};
}

TransitionSnapshot::TransitionSnapshot(CairoSurface surface) : m_surface(std::move(surface)) {
    cairo_surface_t* s = m_surface.get();
    // Only image surfaces have a stride and height to measure; a null or other surface counts as 0
    // bytes.
    if (s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE)
        m_bytes = std::size_t(cairo_image_surface_get_stride(s)) *
                  std::size_t(cairo_image_surface_get_height(s));
    g_bytesHeld += m_bytes;
}

TransitionSnapshot::~TransitionSnapshot() { g_bytesHeld -= m_bytes; }

std::size_t TransitionSnapshot::bytesHeld() { return g_bytesHeld.load(); }

}  // namespace platform
