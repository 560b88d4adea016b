#pragma once

// What the Wayland compositor of $WAYLAND_DISPLAY offers, asked on a connection of our own
// before SDL starts its Wayland driver. SDL 2.26's driver dereferences the seat (keyboard and
// pointer) it has not got when the compositor offers none, as weston's headless backend does,
// and dies in SDL_Init; without a seat a start is refused with that reason instead.

#include "platform/core/Error.h"

namespace platform {

struct WaylandCompositor {
    bool hasSeat = false;        // wl_seat: keys and pointer
    bool hasCompositor = false;  // wl_compositor: surfaces
    bool hasShell = false;       // xdg_wm_base: windows
    int outputScale = 1;         // the first output's scale (1 where it says none)

    // Fails when nothing answers at $WAYLAND_DISPLAY.
    static ErrorOr<WaylandCompositor> probe();
};

}  // namespace platform
