#include "platform/host/WindowMemory.h"

#include "platform/core/NSUserDefaults.h"
#include "platform/host/DesktopWindow.h"

namespace platform {

namespace {

constexpr int kLargest = 16384;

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

std::optional<int> dimension(const nlohmann::json& entry, const char* key, int smallest) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    const auto v = found->get<long long>();
    if (v < smallest || v > kLargest) return std::nullopt;
    return int(v);
}

}  // namespace

std::optional<WindowMemory::Size> WindowMemory::size() {
    const nlohmann::json entry = kept();
    const auto w = dimension(entry, "width", kMinimumWindowWidth);
    const auto h = dimension(entry, "height", kMinimumWindowHeight);
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

void WindowMemory::setSize(Size size) {
    if (size.width < kMinimumWindowWidth || size.height < kMinimumWindowHeight) return;
    keep("width", size.width);
    keep("height", size.height);
}

bool WindowMemory::panelFolded() {
    const nlohmann::json entry = kept();
    const auto found = entry.find("panelFolded");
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
