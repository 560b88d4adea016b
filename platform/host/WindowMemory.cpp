/*
 * Keeps the window's state as one JSON object in the user defaults. Each getter fetches the object
 * afresh and checks the type of what it reads, so a bad value counts as absent. Each setter
 * changes its own keys in a copy and writes the whole object back, which preserves the other keys;
 * an unchanged value causes no write.
 */
#include "platform/host/WindowMemory.h"

#include <cmath>

#include "platform/core/NSUserDefaults.h"
#include "platform/host/DesktopWindow.h"

namespace platform {

namespace {

constexpr int kLargest = 16384;
constexpr const char* kPoints = "points";
// Window units a point of a size kept without its unit.
constexpr double kUnitsPerOlderPoint = 2;

// Anything but an object reads as an empty one, so callers can look up keys without checking; the
// next write then replaces it.
nlohmann::json kept() {
    nlohmann::json entry = NSUserDefaults::standardUserDefaults()->objectForKey(WINDOW);
    return entry.is_object() ? entry : nlohmann::json::object();
}

void keep(const char* key, nlohmann::json value) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    nlohmann::json entry = kept();
    if (entry.contains(key) && entry[key] == value) return;
    entry[key] = std::move(value);
    defaults->setObject(std::move(entry), WINDOW);
}

// Reads a size kept in window units. The value is compared as a long long before it is narrowed,
// so a number too large for int is refused rather than wrapped.
std::optional<int> dimension(const nlohmann::json& entry, const char* key, int smallest) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    const auto v = found->get<long long>();
    if (v < smallest || v > kLargest) return std::nullopt;
    return int(v);
}

std::optional<double> points(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_number()) return std::nullopt;
    const auto v = found->get<double>();
    // Written as what is accepted, so that NaN, which fails every comparison, is refused too.
    if (!(v > 0 && v <= kLargest)) return std::nullopt;
    return v;
}

// Hundredths of a point are finer than a pixel at any scale and keep the file readable.
double hundredths(double v) { return std::round(v * 100) / 100; }

bool inPoints(const nlohmann::json& entry) {
    const auto unit = entry.find("unit");
    return unit != entry.end() && unit->is_string() && unit->get<std::string>() == kPoints;
}

}  // namespace

std::optional<WindowMemory::Size> WindowMemory::size() {
    const nlohmann::json entry = kept();
    if (inPoints(entry)) {
        // Both sides or neither: a width without a usable height is no size.
        const auto w = points(entry, "width"), h = points(entry, "height");
        if (!w || !h) return std::nullopt;
        return Size{*w, *h};
    }
    if (entry.contains("unit")) return std::nullopt;  // a unit we do not know
    const auto w = dimension(entry, "width", kMinimumWindowWidth);
    const auto h = dimension(entry, "height", kMinimumWindowHeight);
    if (!w || !h) return std::nullopt;
    return Size{*w / kUnitsPerOlderPoint, *h / kUnitsPerOlderPoint};
}

void WindowMemory::setSize(Size size) {
    if (!(size.width > 0 && size.height > 0 && size.width <= kLargest && size.height <= kLargest))
        return;
    // Rounded before the comparison below, so that 373.3333 matches the 373.33 kept last time and
    // causes no write.
    const nlohmann::json width = hundredths(size.width), height = hundredths(size.height);
    nlohmann::json entry = kept();
    // An entry without the unit is rewritten even when its numbers are equal, since they mean
    // something else there.
    if (inPoints(entry) && entry.value("width", nlohmann::json()) == width &&
        entry.value("height", nlohmann::json()) == height)
        return;
    // In one write: a size without its unit would read as units.
    entry["width"] = width;
    entry["height"] = height;
    entry["unit"] = kPoints;
    NSUserDefaults::standardUserDefaults()->setObject(std::move(entry), WINDOW);
}

bool WindowMemory::panelFolded() {
    const nlohmann::json entry = kept();
    const auto found = entry.find("panelFolded");
    // The type is checked first because get<bool>() throws on a value of another type.
    return found != entry.end() && found->is_boolean() && found->get<bool>();
}

void WindowMemory::setPanelFolded(bool folded) { keep("panelFolded", folded); }

std::string WindowMemory::panelPage() {
    const nlohmann::json entry = kept();
    const auto found = entry.find("panelPage");
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void WindowMemory::setPanelPage(const std::string& page) { keep("panelPage", page); }

}  // namespace platform
