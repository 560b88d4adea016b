/*
 * Turns what the desktop reports into one drawing scale, and reads one of those reports, Xft.dpi,
 * from the X server. The display's resource string goes through Xlib's database to a number; the
 * choice itself works only on the values handed to it.
 */
#include "platform/host/DesktopScale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace platform {

namespace {

std::optional<double> parseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    double value = 0;
    // The whole trimmed text must be a number, so "2x" gives nothing; from_chars ignores the
    // locale but accepts "inf" and "nan", hence the finite check.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A scale of that many times an ordinary display, or nothing for nonsense (0, negative,
// absurdly large).
std::optional<double> sensible(std::optional<double> scale) {
    if (!scale || !(*scale > 0) || *scale > 64) return std::nullopt;
    return scale;
}

}  // namespace

double desktopScale(const DesktopScaleSources& sources) {
    std::optional<double> scale;
    // A nonsensical Wayland scale ends at 1, without trying the X11 sources.
    if (sources.waylandOutputScale) {
        scale = sensible(double(*sources.waylandOutputScale));
    } else {
        if (sources.gdkScale) scale = sensible(parseNumber(*sources.gdkScale));
        if (!scale && sources.xftDpi) scale = sensible(*sources.xftDpi / 96);
        if (!scale && sources.monitorDpi) scale = sensible(*sources.monitorDpi / 96);
    }
    if (!scale) return 1;
    // 110 dpi is about 1.146, times 4 rounds to 5, so 1.25; 72 dpi gives 0.75, raised to 1.
    return std::clamp(std::round(*scale * 4) / 4, 1.0, kMaxDesktopScale);
}

std::optional<double> xftDpiFromResources(std::string_view resources) {
    XrmInitialize();
    const std::string text(resources);
    XrmDatabase database = XrmGetStringDatabase(text.c_str());
    if (!database) return std::nullopt;
    char* type = nullptr;
    XrmValue value{};
    std::optional<double> dpi;
    // The value lies in the database's memory, so it is parsed before the database is destroyed;
    // strnlen drops the terminating NUL that the size counts.
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
        dpi = parseNumber(std::string_view(value.addr, strnlen(value.addr, value.size)));
    XrmDestroyDatabase(database);
    return dpi;
}

std::optional<double> xftDpiOfDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<double> dpi;
    // The string belongs to the display: read it before closing, never free it.
    if (const char* resources = XResourceManagerString(display))
        dpi = xftDpiFromResources(resources);
    XCloseDisplay(display);
    return dpi;
}

}  // namespace platform
