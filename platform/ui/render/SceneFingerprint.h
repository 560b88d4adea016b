#pragma once

// A hash of everything the renderer reads from a view tree's model: geometry, colours, images,
// texts, control states and bar styles. A host that sees the same fingerprint, with nothing
// animating, knows the screen has not changed and skips drawing it again.

#include <cstdint>

#include "platform/ui/Forward.h"

namespace platform {

std::uint64_t sceneFingerprint(const UIView& root);

}  // namespace platform
