/*
 * Translates between SPA pods and the camera module's own types, in both directions, with no state
 * beyond constant tables. A format param becomes offers: its properties are gathered in one pass,
 * then every readable format is combined with the sizes and rates found. A control goes through
 * three steps that share its property id: a PropInfo param becomes a PictureControl standing at
 * its default, a Props param then updates the value of the control with the same id, and a setting
 * is built as a Props object keyed by that id. Malformed or unsuitable pods give an empty result,
 * nullopt or false.
 */
#include "platform/media/PipeWireParams.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/media/FrameConverter.h"
#include "platform/media/PipeWireHeaders.h"
#include "platform/media/V4L2Camera.h"

namespace platform {

namespace {

// Sizes above this a camera offers only as a range (a converter, not a sensor) are not asked for.
constexpr std::int64_t kLargestRangeArea = 4096LL * 3072;

// Read in both directions, so a format has one row and each side appears once. MJPEG has no row
// because SPA treats it as a media subtype, not as a raw video format.
constexpr std::pair<std::uint32_t, CameraPixelFormat> kRawFormats[] = {
    {SPA_VIDEO_FORMAT_YUY2, CameraPixelFormat::YUY2},
    {SPA_VIDEO_FORMAT_UYVY, CameraPixelFormat::UYVY},
    {SPA_VIDEO_FORMAT_NV12, CameraPixelFormat::NV12},
    {SPA_VIDEO_FORMAT_I420, CameraPixelFormat::I420},
    {SPA_VIDEO_FORMAT_BGRx, CameraPixelFormat::BGRx},
    {SPA_VIDEO_FORMAT_RGBx, CameraPixelFormat::RGBx},
    {SPA_VIDEO_FORMAT_BGRA, CameraPixelFormat::BGRA},
    {SPA_VIDEO_FORMAT_RGBA, CameraPixelFormat::RGBA},
};

// The kinds PipeWire's v4l2 source gives ids of their own.
constexpr std::pair<std::uint32_t, PictureControlKind> kPropIds[] = {
    {SPA_PROP_brightness, PictureControlKind::Brightness},
    {SPA_PROP_contrast, PictureControlKind::Contrast},
    {SPA_PROP_saturation, PictureControlKind::Saturation},
    {SPA_PROP_hue, PictureControlKind::Hue},
    {SPA_PROP_gamma, PictureControlKind::Gamma},
    {SPA_PROP_exposure, PictureControlKind::ExposureTime},
    {SPA_PROP_gain, PictureControlKind::Gain},
    {SPA_PROP_sharpness, PictureControlKind::Sharpness},
};

// Names cameras give their controls, in lower case without spaces or punctuation: V4L2's
// (old and new) and libcamera's.
constexpr std::pair<std::string_view, PictureControlKind> kNames[] = {
    {"brightness", PictureControlKind::Brightness},
    {"contrast", PictureControlKind::Contrast},
    {"saturation", PictureControlKind::Saturation},
    {"hue", PictureControlKind::Hue},
    {"gamma", PictureControlKind::Gamma},
    {"gain", PictureControlKind::Gain},
    {"analoguegain", PictureControlKind::Gain},
    {"sharpness", PictureControlKind::Sharpness},
    {"backlightcompensation", PictureControlKind::BacklightCompensation},
    {"whitebalanceautomatic", PictureControlKind::WhiteBalanceAuto},
    {"whitebalancetemperatureauto", PictureControlKind::WhiteBalanceAuto},
    {"awbenable", PictureControlKind::WhiteBalanceAuto},
    {"whitebalancetemperature", PictureControlKind::WhiteBalanceTemperature},
    {"colourtemperature", PictureControlKind::WhiteBalanceTemperature},
    {"autoexposure", PictureControlKind::ExposureAuto},
    {"exposureauto", PictureControlKind::ExposureAuto},
    {"aeenable", PictureControlKind::ExposureAuto},
    {"exposuretimeabsolute", PictureControlKind::ExposureTime},
    {"exposureabsolute", PictureControlKind::ExposureTime},
    {"exposuretime", PictureControlKind::ExposureTime},
    {"focusautomaticcontinuous", PictureControlKind::FocusAuto},
    {"focusauto", PictureControlKind::FocusAuto},
    {"focusabsolute", PictureControlKind::FocusDistance},
    {"lensposition", PictureControlKind::FocusDistance},
    {"powerlinefrequency", PictureControlKind::PowerLineFrequency},
    {"zoomabsolute", PictureControlKind::Zoom},
};

// "White Balance, Automatic" becomes "whitebalanceautomatic", the form the keys of kNames are
// written in. A new key with a capital, space or underscore would not match.
std::string squeezed(const std::string& name) {
    std::string out;
    // Read as unsigned char because isalnum and tolower are undefined for negative values, which
    // bytes of UTF-8 names can be where char is signed.
    for (unsigned char c : name)
        if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    return out;
}

// The values a property holds: a choice's (its default first), or the one value of a plain
// property; how they are chosen among in `choice`. Empty for values of another type.
template <typename T>
std::vector<T> valuesOf(const spa_pod* pod, std::uint32_t type, std::uint32_t& choice) {
    std::uint32_t count = 0;
    choice = SPA_CHOICE_None;
    // A plain property comes back as itself with a count of 1 and SPA_CHOICE_None, so callers need
    // no separate path for it.
    const spa_pod* values = spa_pod_get_values(pod, &count, &choice);
    // Choices hold their values one after another, each the size of the child pod.
    if (!values || values->type != type || values->size != sizeof(T) || count == 0) return {};
    // The cast relies on the type and size checks above. The values are copied out, so the result
    // outlives the pod.
    const T* v = static_cast<const T*>(SPA_POD_BODY_CONST(values));
    return std::vector<T>(v, v + count);
}

// A format property's values: the fixed one, the members of an enumeration, or a range's
// default and maximum.
template <typename T>
std::vector<T> formatValues(const spa_pod* pod, std::uint32_t type) {
    std::uint32_t choice = SPA_CHOICE_None;
    auto v = valuesOf<T>(pod, type, choice);
    switch (choice) {
        case SPA_CHOICE_Enum:
            // The first value of an enumeration is its default, which is listed again among the
            // alternatives: {YUY2, YUY2, NV12} gives YUY2 and NV12. An enumeration of one value
            // keeps it, or the property would look empty.
            if (v.size() > 1) v.erase(v.begin());
            return v;
        case SPA_CHOICE_Range:
        case SPA_CHOICE_Step:
            // A range is laid out as default, minimum, maximum: {640x480, 160x120, 1920x1080}
            // gives 640x480 and 1920x1080. Shorter ones fall back to the default alone.
            if (v.size() >= 3) return {v[0], v[2]};
            return v.empty() ? v : std::vector<T>{v[0]};
        default:
            return v.empty() ? v : std::vector<T>{v[0]};
    }
}

double rateOf(const spa_fraction& f) {
    // A zero denominator gives 0, the same value that stands for an unknown rate, instead of
    // dividing by zero. 30000/1001 gives about 29.97.
    return f.denom > 0 ? static_cast<double>(f.num) / f.denom : 0;
}

// Each rate a format property allows; a range gives the common rates within it.
std::vector<double> rateValues(const spa_pod* pod) {
    std::uint32_t choice = SPA_CHOICE_None;
    const auto v = valuesOf<spa_fraction>(pod, SPA_TYPE_Fraction, choice);
    std::vector<double> rates;
    if ((choice == SPA_CHOICE_Range || choice == SPA_CHOICE_Step) && v.size() >= 3) {
        // Index 0 is the default and is passed over here; the limits are at 1 and 2.
        rates = ratesInRange(rateOf(v[1]), rateOf(v[2]));
    } else if (choice == SPA_CHOICE_Enum && v.size() > 1) {
        for (std::size_t i = 1; i < v.size(); ++i) rates.push_back(rateOf(v[i]));
    } else if (!v.empty()) {
        rates.push_back(rateOf(v[0]));
    }
    // Zero rates go first, so that 0 is left in the list only when nothing better was given.
    std::erase_if(rates, [](double r) { return r <= 0; });
    // unique drops only neighbours that are equal, so the sort has to come before it. {15, 30, 30}
    // ends as {30, 15}, fastest first.
    std::ranges::sort(rates, std::greater<>());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    // Never returns an empty list: the offers are built by looping over the rates, and with none
    // of them a readable size would give no offer at all.
    if (rates.empty()) rates.push_back(0);
    return rates;
}

std::string formatName(std::uint32_t format) {
    const char* name = spa_debug_type_find_short_name(spa_type_video_format, format);
    // Formats missing from SPA's type table are still told apart by their number.
    return name ? name : "format " + std::to_string(format);
}

// Accepts an Int, a Long or a Bool, the last as 0 or 1. The SPA getters return a negative code on
// a type mismatch, so each is tried in turn. `out` is left untouched when it returns false, as for
// floats, strings and a null pod.
bool integerOf(const spa_pod* pod, std::int64_t& out) {
    if (!pod) return false;
    std::int32_t i = 0;
    std::int64_t l = 0;
    bool b = false;
    if (spa_pod_get_int(pod, &i) == 0) {
        out = i;
        return true;
    }
    if (spa_pod_get_long(pod, &l) == 0) {
        out = l;
        return true;
    }
    if (spa_pod_get_bool(pod, &b) == 0) {
        out = b ? 1 : 0;
        return true;
    }
    return false;
}

// A menu's entries from a labels struct: (value, label) pairs.
std::vector<PictureControlMenuEntry> labelsOf(const spa_pod* labels) {
    std::vector<PictureControlMenuEntry> menu;
    if (!labels || !spa_pod_is_struct(labels)) return menu;
    // Holds the first half of a pair until its label arrives; empty means the next child should be
    // a value.
    std::optional<std::int64_t> value;
    const void* body = SPA_POD_BODY_CONST(labels);
    const std::uint32_t size = SPA_POD_BODY_SIZE(labels);
    // The bounds test runs before each child is read, so a struct cut short ends the loop instead
    // of reading beyond its body.
    for (auto* child = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, size, child);
         child = static_cast<const spa_pod*>(spa_pod_next(child))) {
        std::int64_t v = 0;
        const char* label = nullptr;
        if (!value) {
            // A child of the wrong type ends the reading, since the pairing after it can't be
            // relied on. The complete pairs before it are kept.
            if (!integerOf(child, v)) return menu;
            value = v;
        } else {
            if (spa_pod_get_string(child, &label) < 0 || !label) return menu;
            menu.push_back({*value, label});
            value.reset();
        }
    }
    return menu;
}

}  // namespace

std::optional<CameraPixelFormat> cameraPixelFormatOfSpa(std::uint32_t format) {
    for (const auto& [spa, ours] : kRawFormats)
        if (spa == format) return ours;
    return std::nullopt;
}

std::uint32_t spaVideoFormatOf(CameraPixelFormat format) {
    for (const auto& [spa, ours] : kRawFormats)
        if (ours == format) return spa;
    // MJPEG ends up here too, so a caller asking for it has to choose the media subtype instead.
    return SPA_VIDEO_FORMAT_UNKNOWN;
}

// Gives one offer for each combination: two formats, two sizes and two rates make eight. A param
// without a size gives none. `unreadable` may be null; otherwise names are appended to it and what
// it already holds is kept.
std::vector<CameraOffer> offersOfPipeWireFormat(const spa_pod* param,
                                                std::vector<std::string>* unreadable) {
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (!param || !spa_pod_is_object(param) ||
        spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video)
        return {};
    std::vector<CameraPixelFormat> formats;
    std::vector<spa_rectangle> sizes;
    // Stands for an unknown rate when the param has no framerate property, so its sizes are still
    // offered.
    std::vector<double> rates = {0};
    const auto* object = reinterpret_cast<const spa_pod_object*>(param);
    const spa_pod_prop* prop;
    SPA_POD_OBJECT_FOREACH(object, prop) {
        switch (prop->key) {
            case SPA_FORMAT_VIDEO_format:
                for (std::uint32_t id : formatValues<std::uint32_t>(&prop->value, SPA_TYPE_Id)) {
                    if (auto f = cameraPixelFormatOfSpa(id))
                        formats.push_back(*f);
                    else if (unreadable)
                        unreadable->push_back(formatName(id));
                }
                break;
            case SPA_FORMAT_VIDEO_size:
                sizes = formatValues<spa_rectangle>(&prop->value, SPA_TYPE_Rectangle);
                break;
            case SPA_FORMAT_VIDEO_framerate:
                rates = rateValues(&prop->value);
                break;
            default:
                break;
        }
    }
    // Decided after the loop because the subtype, not a format property, says that the pictures
    // are MJPEG. For any subtype other than raw, the formats gathered above are not used.
    if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
        formats = {CameraPixelFormat::MJPEG};
    } else if (mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
        if (unreadable) {
            const char* name = spa_debug_type_find_short_name(spa_type_media_subtype, mediaSubtype);
            unreadable->push_back(name ? name : "an unknown kind");
        }
        return {};
    }
    std::vector<CameraOffer> offers;
    for (CameraPixelFormat format : formats)
        for (const spa_rectangle& s : sizes) {
            // The product is taken in 64 bits, as two 32-bit sides could overflow. The limit
            // counts only when the property gave several sizes: {1280x720, 8192x8192} keeps the
            // first, while a single fixed 8192x8192 stays. Exactly 4096x3072 passes.
            if (static_cast<std::int64_t>(s.width) * s.height > kLargestRangeArea &&
                sizes.size() > 1)
                continue;
            for (double fps : rates)
                offers.push_back(
                    {format, {static_cast<int>(s.width), static_cast<int>(s.height)}, fps});
        }
    return offers;
}

// Goes from the surest evidence to the weakest: SPA's own property ids, then a V4L2 control id,
// then the name. An id that the first two do not recognise still gets its chance by name.
std::optional<PictureControlKind> pictureControlKindOfPipeWire(std::uint32_t id,
                                                               const std::string& name) {
    for (const auto& [prop, kind] : kPropIds)
        if (prop == id) return kind;
    // Custom properties are read as a V4L2 control id added to SPA_PROP_START_CUSTOM. The
    // comparison has to come first, because the unsigned subtraction would wrap round for smaller
    // ids.
    if (id >= SPA_PROP_START_CUSTOM)
        if (auto kind = pictureControlKindOfV4L2(id - SPA_PROP_START_CUSTOM)) return kind;
    const std::string key = squeezed(name);
    for (const auto& [n, kind] : kNames)
        if (n == key) return kind;
    return std::nullopt;
}

// Gives nullopt for a property without an id or type, of a kind not known here, or with nothing to
// choose between.
std::optional<PictureControl> pictureControlOfPropInfo(const spa_pod* param) {
    if (!param || !spa_pod_is_object(param)) return std::nullopt;
    std::optional<std::uint32_t> id;
    std::string name;
    const spa_pod* type = nullptr;
    const spa_pod* labels = nullptr;
    const auto* object = reinterpret_cast<const spa_pod_object*>(param);
    const spa_pod_prop* prop;
    SPA_POD_OBJECT_FOREACH(object, prop) {
        const char* text = nullptr;
        std::uint32_t value = 0;
        switch (prop->key) {
            case SPA_PROP_INFO_id:
                if (spa_pod_get_id(&prop->value, &value) == 0) id = value;
                break;
            case SPA_PROP_INFO_description:
                // The description wins whichever order the properties come in: it overwrites a
                // name read earlier, and the name is taken only while nothing is set. The winner
                // is also what the kind is matched on.
                if (spa_pod_get_string(&prop->value, &text) == 0 && text) name = text;
                break;
            case SPA_PROP_INFO_name:
                if (name.empty() && spa_pod_get_string(&prop->value, &text) == 0 && text)
                    name = text;
                break;
            case SPA_PROP_INFO_type:
                // This and `labels` point into `param`, so they are used before returning and not
                // kept in the control.
                type = &prop->value;
                break;
            case SPA_PROP_INFO_labels:
                labels = &prop->value;
                break;
            default:
                break;
        }
    }
    if (!id || !type) return std::nullopt;
    const auto kind = pictureControlKindOfPipeWire(*id, name);
    if (!kind) return std::nullopt;
    PictureControl c;
    c.kind = *kind;
    // The node's own id is kept, as Props values are matched by it and settings are sent under it.
    c.id = *id;
    c.name = name.empty() ? std::string(pictureControlKey(*kind)) : name;
    std::uint32_t choice = SPA_CHOICE_None;
    // SPA stores a Bool in 32 bits, so it is read as int32_t. An empty result means another type,
    // and the integer types are tried next.
    if (auto b = valuesOf<std::int32_t>(type, SPA_TYPE_Bool, choice); !b.empty()) {
        c.type = PictureControlType::Boolean;
        c.minimum = 0;
        c.maximum = 1;
        c.defaultValue = b[0] != 0;
    } else {
        auto v = valuesOf<std::int32_t>(type, SPA_TYPE_Int, choice);
        std::vector<std::int64_t> values(v.begin(), v.end());
        if (values.empty()) {
            auto l = valuesOf<std::int64_t>(type, SPA_TYPE_Long, choice);
            values.assign(l.begin(), l.end());
        }
        if (values.empty()) return std::nullopt;
        c.defaultValue = values[0];
        // Labels make a menu of any integer property, even one whose values are given as a range.
        if (choice == SPA_CHOICE_Enum || labels) {
            c.type = PictureControlType::Menu;
            c.menu = labelsOf(labels);
            // Without usable labels the numbers name themselves. An enumeration skips its default
            // at index 0: {1, 0, 1, 2} gives the entries 0, 1 and 2.
            if (c.menu.empty())
                for (std::size_t i = choice == SPA_CHOICE_Enum ? 1 : 0; i < values.size(); ++i)
                    c.menu.push_back({values[i], std::to_string(values[i])});
            // An enumeration holding nothing but its default ends here. The minimum and maximum
            // below also need at least one entry.
            if (c.menu.empty()) return std::nullopt;
            // Taken by comparing values, since menu entries may come in any order.
            c.minimum = std::ranges::min(c.menu, {}, &PictureControlMenuEntry::value).value;
            c.maximum = std::ranges::max(c.menu, {}, &PictureControlMenuEntry::value).value;
        } else if ((choice == SPA_CHOICE_Range || choice == SPA_CHOICE_Step) &&
                   values.size() >= 3) {
            c.type = PictureControlType::Integer;
            // The order is default, minimum, maximum and, for a step choice, the step.
            c.minimum = values[1];
            c.maximum = values[2];
            if (c.minimum > c.maximum) return std::nullopt;
            // The step is at least 1: {50, 0, 100, 0} gets 1, and so does a plain range, which
            // carries no step.
            c.step = choice == SPA_CHOICE_Step && values.size() >= 4
                         ? std::max<std::int64_t>(values[3], 1)
                         : 1;
        } else {
            return std::nullopt;  // a fixed value is nothing to set
        }
    }
    // The default stands in until readPipeWireProps() finds the actual value in the node's Props.
    c.value = c.defaultValue;
    return c;
}

// Updates in place the controls whose ids appear in the Props and leaves the others as they were.
// Returns true only if a value differs from the one held, so repeated Props with the same values
// report no change.
bool readPipeWireProps(const spa_pod* param, std::vector<PictureControl>& controls) {
    if (!param || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props)) return false;
    bool changed = false;
    const auto* object = reinterpret_cast<const spa_pod_object*>(param);
    const spa_pod_prop* prop;
    SPA_POD_OBJECT_FOREACH(object, prop) {
        std::int64_t value = 0;
        // Props also carry values that are not integers, such as floats and strings; these are
        // passed over.
        if (!integerOf(&prop->value, value)) continue;
        for (PictureControl& c : controls)
            if (c.id == prop->key && c.value != value) {
                c.value = value;
                changed = true;
            }
    }
    return changed;
}

// The pod returned lies in the builder's buffer, so that buffer has to outlive its use.
const spa_pod* pipeWirePropsSetting(spa_pod_builder& builder, const PictureControl& control,
                                    std::int64_t value) {
    // Clamped before anything is written, so that the pod carries the limited value rather than
    // the one asked for.
    value = clampPictureControlValue(control, value);
    spa_pod_frame object;
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    spa_pod_builder_prop(&builder, control.id, 0);
    // The value is written as the type the property was described with; a menu is sent as the
    // integer of its entry, not its label or position.
    if (control.type == PictureControlType::Boolean)
        spa_pod_builder_bool(&builder, value != 0);
    else
        spa_pod_builder_int(&builder, static_cast<std::int32_t>(value));
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

}  // namespace platform
