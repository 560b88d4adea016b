#pragma once

// The properties layouts may set, per class, built from setters by templates (a class
// inherits its superclass's properties):
//
//   platform::LayoutProperties<UISlider>()
//       .property("minimumValue", &UISlider::setMinimumValue)
//       .property("value", [](UISlider& s, float v) { s.setValue(v); });
//
// Values convert from JSON by the setter's parameter type: numbers (bool, integers, enums,
// floats), strings, CGPoint [x, y], CGSize [w, h], CGRect [x, y, w, h], CGAffineTransform
// [a, b, c, d, tx, ty], UIColor [r, g, b, a] or "#rrggbb", UIImage by resource name
// (UIImage::imageNamed; a name with no image gives no image and a warning on standard error,
// so a missing picture never stops a screen from loading). A value of the wrong shape is an
// error naming the property. Properties are set in the order the file lists them.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/ui/layout/LayoutTexts.h"

class UIColor;
class UIImage;

namespace platform {

bool isLayoutTextProperty(std::string_view name);

using PropertySetter = std::function<ErrorOr<void>(Object&, const nlohmann::ordered_json&)>;

// The table, keyed by class; look-ups walk up the superclasses.
void addLayoutProperty(const ClassInfo& info, std::string name, PropertySetter setter);
const PropertySetter* findLayoutProperty(const ClassInfo& info, std::string_view name);

// Conversions from JSON, one per parameter type.
ErrorOr<bool> layoutBool(const nlohmann::ordered_json& value);
ErrorOr<long long> layoutInteger(const nlohmann::ordered_json& value);
ErrorOr<double> layoutNumber(const nlohmann::ordered_json& value);
ErrorOr<std::string> layoutString(const nlohmann::ordered_json& value);
// A string of kLayoutTextProperties, in the person's language.
ErrorOr<std::string> layoutText(const nlohmann::ordered_json& value);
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

template <class T>
class LayoutProperties {
public:
    // A member setter void T::setX(V) (a second parameter, like animated, gets its default
    // of false/zero).
    template <class R, class V>
    LayoutProperties& property(std::string name, R (T::*setter)(V)) {
        using Val = std::remove_cvref_t<V>;
        addLayoutProperty(
            T::classInfo(), std::move(name),
            [setter](Object& object, const nlohmann::ordered_json& json) -> ErrorOr<void> {
                auto v = TRY(detail::layoutConvert<Val>(json));
                (static_cast<T&>(object).*setter)(std::move(v));
                return {};
            });
        return *this;
    }
    template <class R, class V, class W>
    LayoutProperties& property(std::string name, R (T::*setter)(V, W)) {
        using Val = std::remove_cvref_t<V>;
        addLayoutProperty(
            T::classInfo(), std::move(name),
            [setter](Object& object, const nlohmann::ordered_json& json) -> ErrorOr<void> {
                auto v = TRY(detail::layoutConvert<Val>(json));
                (static_cast<T&>(object).*setter)(std::move(v), std::remove_cvref_t<W>{});
                return {};
            });
        return *this;
    }
    // A text a person reads (one of kLayoutTextProperties), set translated:
    // .text("text", &UILabel::setText). A class that names a view by the text, as a bar
    // button item does, takes it with property() and translates it where it shows it.
    template <class F>
    LayoutProperties& text(std::string name, F setter) {
        VERIFY(isLayoutTextProperty(name));
        addLayoutProperty(
            T::classInfo(), std::move(name),
            [setter](Object& object, const nlohmann::ordered_json& json) -> ErrorOr<void> {
                auto v = TRY(layoutText(json));
                std::invoke(setter, static_cast<T&>(object), std::move(v));
                return {};
            });
        return *this;
    }
    // Any callable taking (T&, V).
    template <class V, class F>
    LayoutProperties& propertyWith(std::string name, F fn) {
        using Val = std::remove_cvref_t<V>;
        addLayoutProperty(
            T::classInfo(), std::move(name),
            [fn](Object& object, const nlohmann::ordered_json& json) -> ErrorOr<void> {
                auto v = TRY(detail::layoutConvert<Val>(json));
                fn(static_cast<T&>(object), std::move(v));
                return {};
            });
        return *this;
    }
};

// Adds the properties of the toolkit's classes (called by registerUIClasses).
void registerUILayoutProperties();

}  // namespace platform
