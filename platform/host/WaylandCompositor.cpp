/*
 * Opens a short-lived connection to the Wayland display, notes which interfaces its registry
 * announces, reads the scale of one output and disconnects. The callbacks run inside the two round
 * trips of probe() and write into the Probe on its stack, so nothing may dispatch events after it
 * returns.
 */
#include "platform/host/WaylandCompositor.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/core/Localization.h"

namespace platform {

namespace {

struct Probe {
    WaylandCompositor found;
    wl_output* output = nullptr;
};

// libwayland aborts on an event whose listener entry is null, so events of no interest still need
// an empty handler.
void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void outputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Probe*>(data)->found.outputScale = std::max(1, int(factor));
}
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
    auto& probe = *static_cast<Probe*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        probe.found.hasSeat = true;
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        probe.found.hasCompositor = true;
    } else if (std::strcmp(interface, "xdg_wm_base") == 0) {
        // A literal, because xdg-shell is a separate protocol that wayland-client.h does not
        // declare.
        probe.found.hasShell = true;
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !probe.output &&
               version >= 2) {
        // Version 2 brings the scale event.
        probe.output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        // The listener is added before control returns to the event loop, so the output's first
        // events cannot be missed.
        wl_output_add_listener(probe.output, &kOutputListener, &probe);
    }
}
void globalRemoved(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {global, globalRemoved};

}  // namespace

ErrorOr<WaylandCompositor> WaylandCompositor::probe() {
    wl_display* display = wl_display_connect(nullptr);
    // errno may still be 0 here, and an error needs a real code.
    if (!display)
        return Error::fromErrno(errno ? errno : ECONNREFUSED, {},
                                _("cannot connect to the Wayland display"));
    Probe probe;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &probe);
    // The first round trip lists the globals, the second the output's events.
    const bool answered = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
    // Null when no output of version 2 or later was announced; the scale then stays 1.
    if (probe.output) wl_output_destroy(probe.output);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) return Error(_("the Wayland display stopped answering"));
    return probe.found;
}

}  // namespace platform
