#pragma once

// The conversions of layout values from JSON, by the type a property's setter takes (a class
// registers its properties with ClassRegistration, ClassRegistration.h): numbers (bool,
// integers, enums, floats), strings, CGPoint [x, y], CGSize [w, h], CGRect [x, y, w, h],
// CGAffineTransform [a, b, c, d, tx, ty], UIColor [r, g, b, a] or "#rrggbb", UIImage by
// resource name (UIImage::imageNamed; a name with no image gives no image and a warning on
// standard error, so a missing picture never stops a screen from loading). A value of the
// wrong shape is an error naming what was expected. Properties are set in the order the file
// lists them.

#include <memory>
#include <string>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/ui/layout/LayoutTexts.h"

class UIColor;
class UIImage;

namespace platform {

// Conversions from JSON, one per parameter type.
ErrorOr<bool> layoutBool(const nlohmann::ordered_json& value);
ErrorOr<long long> layoutInteger(const nlohmann::ordered_json& value);
ErrorOr<double> layoutNumber(const nlohmann::ordered_json& value);
ErrorOr<std::string> layoutString(const nlohmann::ordered_json& value);
// A string of kLayoutTextProperties (LayoutTexts.h), in the person's language.
ErrorOr<std::string> layoutText(const nlohmann::ordered_json& value);
bool isLayoutTextProperty(std::string_view name);
ErrorOr<CGPoint> layoutPoint(const nlohmann::ordered_json& value);
ErrorOr<CGSize> layoutSize(const nlohmann::ordered_json& value);
ErrorOr<CGRect> layoutRect(const nlohmann::ordered_json& value);
ErrorOr<CGAffineTransform> layoutTransform(const nlohmann::ordered_json& value);
ErrorOr<std::shared_ptr<UIColor>> layoutColor(const nlohmann::ordered_json& value);
ErrorOr<std::shared_ptr<UIImage>> layoutImage(const nlohmann::ordered_json& value);

namespace detail {

template <class V>
ErrorOr<V> layoutConvert(const nlohmann::ordered_json& value) {
    using B = std::remove_cvref_t<V>;
    if constexpr (std::is_same_v<B, bool>)
        return layoutBool(value);
    else if constexpr (std::is_enum_v<B>) {
        return static_cast<B>(TRY(layoutInteger(value)));
    } else if constexpr (std::is_integral_v<B>) {
        return static_cast<B>(TRY(layoutInteger(value)));
    } else if constexpr (std::is_floating_point_v<B>) {
        return static_cast<B>(TRY(layoutNumber(value)));
    } else if constexpr (std::is_same_v<B, std::string>)
        return layoutString(value);
    else if constexpr (std::is_same_v<B, CGPoint>)
        return layoutPoint(value);
    else if constexpr (std::is_same_v<B, CGSize>)
        return layoutSize(value);
    else if constexpr (std::is_same_v<B, CGRect>)
        return layoutRect(value);
    else if constexpr (std::is_same_v<B, CGAffineTransform>)
        return layoutTransform(value);
    else if constexpr (std::is_same_v<B, std::shared_ptr<UIColor>>)
        return layoutColor(value);
    else if constexpr (std::is_same_v<B, std::shared_ptr<UIImage>>)
        return layoutImage(value);
    else
        static_assert(sizeof(B) == 0, "no layout conversion for this type");
}

}  // namespace detail

}  // namespace platform
