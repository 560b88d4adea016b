#include "platform/ui/render/TransitionSnapshot.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<std::size_t> g_bytesHeld{0};
}

TransitionSnapshot::TransitionSnapshot(cairo_surface_t* surface) : m_surface(surface) {
    if (m_surface && cairo_surface_get_type(m_surface) == CAIRO_SURFACE_TYPE_IMAGE)
        m_bytes = std::size_t(cairo_image_surface_get_stride(m_surface)) *
                  std::size_t(cairo_image_surface_get_height(m_surface));
    g_bytesHeld += m_bytes;
}

TransitionSnapshot::~TransitionSnapshot() {
    g_bytesHeld -= m_bytes;
    if (m_surface) cairo_surface_destroy(m_surface);
}

std::size_t TransitionSnapshot::bytesHeld() { return g_bytesHeld.load(); }

}  // namespace platform
