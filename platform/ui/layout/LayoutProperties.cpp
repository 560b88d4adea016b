/*
 * Turns the JSON values of a layout into the types that property setters take, or into an Error
 * naming the expected shape. The functions share no state and don't call one another;
 * layoutConvert in the header picks one from the setter's parameter type. Geometry and array
 * colours go through one helper that checks the whole array before anything is built, and TRY
 * hands its error straight back to the caller.
 */
#include "platform/ui/layout/LayoutProperties.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/core/Localization.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIColor.h"

using Json = nlohmann::ordered_json;

namespace platform {

namespace {

// The count must match exactly: [10, 20, 30] for a point fails with "expected [x, y]" instead of
// dropping the third number. One bad element fails the whole array.
ErrorOr<std::vector<double>> numbers(const Json& value, std::size_t count, const char* what) {
    if (!value.is_array() || value.size() != count)
        return Error(formatText(_("expected %s"), what));
    std::vector<double> out;
    for (auto& v : value) {
        // The type test has to come first, because get<double>() throws on a value that isn't a
        // number.
        if (!v.is_number() || !std::isfinite(v.get<double>()))
            return Error(formatText(_("expected %s"), what));
        out.push_back(v.get<double>());
    }
    return out;
}

}  // namespace

ErrorOr<bool> layoutBool(const Json& value) {
    if (!value.is_boolean()) return Error(_("expected true or false"));
    return value.get<bool>();
}

ErrorOr<long long> layoutInteger(const Json& value) {
    if (!value.is_number()) return Error(_("expected a whole number"));
    const double d = value.get<double>();
    // Reading through double accepts 3.0 as 3 and refuses 2.5. The limit lies just under 2^53
    // (about 9.007e15), where doubles still hold whole numbers exactly, so the cast below can't
    // overflow.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return Error(_("expected a whole number"));
    return static_cast<long long>(d);
}

ErrorOr<double> layoutNumber(const Json& value) {
    if (!value.is_number() || !std::isfinite(value.get<double>()))
        return Error(_("expected a number"));
    return value.get<double>();
}

ErrorOr<std::string> layoutString(const Json& value) {
    if (!value.is_string()) return Error(_("expected a string"));
    return value.get<std::string>();
}

// Exact, case-sensitive match: "title" is found, "Title" is not.
bool isLayoutTextProperty(std::string_view name) {
    return std::find(kLayoutTextProperties.begin(), kLayoutTextProperties.end(), name) !=
           kLayoutTextProperties.end();
}

ErrorOr<std::string> layoutText(const Json& value) {
    if (!value.is_string()) return Error(_("expected a string"));
    return translate(value.get<std::string>());
}

ErrorOr<CGPoint> layoutPoint(const Json& value) {
    auto n = TRY(numbers(value, 2, "[x, y]"));
    return CGPointMake(static_cast<CGFloat>(n[0]), static_cast<CGFloat>(n[1]));
}

ErrorOr<CGSize> layoutSize(const Json& value) {
    auto n = TRY(numbers(value, 2, "[width, height]"));
    return CGSizeMake(static_cast<CGFloat>(n[0]), static_cast<CGFloat>(n[1]));
}

ErrorOr<CGRect> layoutRect(const Json& value) {
    const auto v = TRY(numbers(value, 4, "[x, y, width, height]"));
    return CGRectMake(static_cast<CGFloat>(v[0]), static_cast<CGFloat>(v[1]),
                      static_cast<CGFloat>(v[2]), static_cast<CGFloat>(v[3]));
}

ErrorOr<CGAffineTransform> layoutTransform(const Json& value) {
    const auto v = TRY(numbers(value, 6, "[a, b, c, d, tx, ty]"));
    return CGAffineTransformMake(static_cast<CGFloat>(v[0]), static_cast<CGFloat>(v[1]),
                                 static_cast<CGFloat>(v[2]), static_cast<CGFloat>(v[3]),
                                 static_cast<CGFloat>(v[4]), static_cast<CGFloat>(v[5]));
}

ErrorOr<std::shared_ptr<UIColor>> layoutColor(const Json& value) {
    if (value.is_string()) {
        auto color = UIColor::fromHexString(value.get<std::string>());
        if (!color) return Error(_("expected a colour \"#rrggbb\" or [r, g, b, a]"));
        return color;
    }
    // Alpha is required, so [1, 0, 0] fails. Components are passed on as written, with no range
    // check here.
    const auto v = TRY(numbers(value, 4, _("a colour \"#rrggbb\" or [r, g, b, a]")));
    return UIColor::create(static_cast<CGFloat>(v[0]), static_cast<CGFloat>(v[1]),
                           static_cast<CGFloat>(v[2]), static_cast<CGFloat>(v[3]));
}

ErrorOr<std::shared_ptr<UIImage>> layoutImage(const Json& value) {
    if (!value.is_string()) return Error(_("expected an image name"));
    const auto name = value.get<std::string>();
    auto image = UIImage::imageNamed(name);
    // A missing picture still counts as success, so callers receive a null pointer and not an
    // error.
    if (!image) std::fprintf(stderr, _("snapora: layout: no image named '%s'\n"), name.c_str());
    return image;
}

}  // namespace platform
