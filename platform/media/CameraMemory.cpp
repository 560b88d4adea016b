#include "platform/media/CameraMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

#include "platform/core/Localization.h"
#include "platform/core/NSUserDefaults.h"

namespace platform {

namespace {

using nlohmann::json;

constexpr CameraPixelFormat kFormats[] = {
    CameraPixelFormat::YUY2, CameraPixelFormat::UYVY, CameraPixelFormat::NV12,
    CameraPixelFormat::I420, CameraPixelFormat::BGRx, CameraPixelFormat::RGBx,
    CameraPixelFormat::BGRA, CameraPixelFormat::RGBA, CameraPixelFormat::MJPEG,
};

std::optional<CameraPixelFormat> formatNamed(const std::string& name) {
    for (CameraPixelFormat f : kFormats)
        if (name == cameraPixelFormatName(f)) return f;
    return std::nullopt;
}

json cameras() { return NSUserDefaults::standardUserDefaults()->objectForKey(kCamerasPreference); }

// A whole number in [lo, hi]; none for anything else.
std::optional<std::int64_t> integerIn(const json& table, const char* key, std::int64_t lo,
                                      std::int64_t hi) {
    const auto it = table.find(key);
    if (it == table.end() || !it->is_number_integer()) return std::nullopt;
    const std::int64_t v = it->get<std::int64_t>();
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<CameraOffer> offerOf(const json& entry) {
    const auto it = entry.find("offer");
    if (it == entry.end() || !it->is_object()) return std::nullopt;
    const auto width = integerIn(*it, "width", 1, 1 << 16);
    const auto height = integerIn(*it, "height", 1, 1 << 16);
    const auto format = it->find("format");
    const auto fps = it->find("fps");
    if (!width || !height || format == it->end() || !format->is_string() || fps == it->end() ||
        !fps->is_number())
        return std::nullopt;
    const auto pixels = formatNamed(format->get<std::string>());
    const double rate = fps->get<double>();
    if (!pixels || !std::isfinite(rate) || rate < 0 || rate > 1000) return std::nullopt;
    return CameraOffer{*pixels, {static_cast<int>(*width), static_cast<int>(*height)}, rate};
}

// Changes one camera's table and stores the whole; the camera seen longest ago goes when there
// are too many.
template <typename Change>
void changeEntry(const std::string& identity, Change change) {
    if (identity.empty()) return;
    json all = cameras();
    if (!all.is_object()) all = json::object();
    json& entry = all[identity];
    if (!entry.is_object()) entry = json::object();
    // Made with the camera's entry, so that later a save merges the controls one by one onto
    // what another window set meanwhile, not the table as a whole.
    if (!entry.contains("controls") || !entry["controls"].is_object())
        entry["controls"] = json::object();
    change(entry);
    entry["seen"] = static_cast<std::int64_t>(std::time(nullptr));
    while (all.size() > CameraMemory::kMaxCameras) {
        auto oldest = all.end();
        std::int64_t when = std::numeric_limits<std::int64_t>::max();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (it.key() == identity) continue;
            const std::int64_t seen =
                it->is_object()
                    ? integerIn(*it, "seen", 0, std::numeric_limits<std::int64_t>::max())
                          .value_or(0)
                    : 0;
            if (oldest == all.end() || seen < when) {
                oldest = it;
                when = seen;
            }
        }
        if (oldest == all.end()) break;
        all.erase(oldest);
    }
    NSUserDefaults::standardUserDefaults()->setObject(std::move(all), kCamerasPreference);
}

// The offer the camera makes that is the remembered one: the same size and rate (in any
// format, the remembered one first), else the same size at the nearest rate.
std::optional<CameraOffer> offeredLike(const std::vector<CameraOffer>& offers,
                                       const CameraOffer& wanted) {
    std::optional<CameraOffer> best;
    auto score = [&](const CameraOffer& o) {
        return std::pair(std::abs(o.framesPerSecond - wanted.framesPerSecond),
                         o.format == wanted.format ? 0 : 1);
    };
    for (const CameraOffer& o : offers) {
        if (o.size != wanted.size) continue;
        if (!best || score(o) < score(*best)) best = o;
    }
    return best;
}

}  // namespace

CameraMemory::Remembered CameraMemory::recall(const std::string& identity) {
    Remembered remembered;
    const json all = cameras();
    if (!all.is_object()) return remembered;
    const auto it = all.find(identity);
    if (it == all.end() || !it->is_object()) return remembered;
    const json& entry = *it;
    if (const auto m = entry.find("mirror"); m != entry.end() && m->is_boolean())
        remembered.mirrored = m->get<bool>();
    remembered.offer = offerOf(entry);
    if (const auto c = entry.find("controls"); c != entry.end() && c->is_object()) {
        for (auto value = c->begin(); value != c->end(); ++value) {
            const auto kind = pictureControlKindOfKey(value.key());
            if (!kind || !value->is_number_integer()) continue;
            remembered.controls[*kind] = value->get<std::int64_t>();
        }
    }
    return remembered;
}

void CameraMemory::rememberMirrored(const std::string& identity, bool mirrored) {
    changeEntry(identity, [&](json& entry) { entry["mirror"] = mirrored; });
}

void CameraMemory::rememberOffer(const std::string& identity, const CameraOffer& offer) {
    changeEntry(identity, [&](json& entry) {
        entry["offer"] = {{"width", offer.size.width},
                          {"height", offer.size.height},
                          {"fps", offer.framesPerSecond},
                          {"format", cameraPixelFormatName(offer.format)}};
    });
}

void CameraMemory::rememberControl(const std::string& identity, PictureControlKind kind,
                                   std::int64_t value) {
    changeEntry(identity, [&](json& entry) {
        json& controls = entry["controls"];
        if (!controls.is_object()) controls = json::object();
        controls[std::string(pictureControlKey(kind))] = value;
    });
}

void CameraMemory::forgetControls(const std::string& identity) {
    const json all = cameras();
    const auto it = all.is_object() ? all.find(identity) : all.end();
    if (it == all.end() || !it->is_object()) return;
    if (const auto c = it->find("controls"); c == it->end() || !c->is_object() || c->empty())
        return;
    // Emptied, not removed: a save removes the controls one by one, as it merges.
    changeEntry(identity, [](json& entry) { entry["controls"] = json::object(); });
}

void CameraMemory::applyTo(CameraDevice& camera) {
    const Remembered remembered = recall(camera.identity());
    auto said = [&](const Error& error) {
        std::fprintf(stderr, _("snapora: camera: %s: not as remembered: %s\n"),
                     camera.source().c_str(), error.message().c_str());
    };
    if (remembered.offer) {
        if (auto offer = offeredLike(camera.offers(), *remembered.offer)) {
            if (*offer != camera.offer())
                if (auto chosen = camera.chooseOffer(*offer); chosen.isError())
                    said(chosen.error());
        }
    }
    if (remembered.controls.empty()) return;
    // Automatic controls first: whether a manual value can be set depends on them.
    std::vector<std::pair<PictureControlKind, std::int64_t>> order(remembered.controls.begin(),
                                                                   remembered.controls.end());
    std::stable_partition(order.begin(), order.end(), [](const auto& kv) {
        return manualPartnerOf(kv.first).has_value();
    });
    for (const auto& [kind, value] : order) {
        const auto now = camera.pictureControls();
        const PictureControl* control = findPictureControl(now, kind);
        if (!control || control->readOnly) continue;
        if (control->inactive) continue;  // its automatic partner is on: the camera decides
        // Set even when the camera seems to have it already: what a listing read of a node a
        // moment ago may be gone by now (a node reset, another one by its name).
        if (auto set = camera.setPictureControl(kind, value); set.isError()) said(set.error());
    }
}

}  // namespace platform
