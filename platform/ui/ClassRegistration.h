#pragma once

// A class of the toolkit registers itself in its own file, once: its entry in the
// ClassRegistry (so layouts create it by name), its layout properties, its dump fields and
// its traits (ClassDescription.h), built from its own members by templates.
//
//   template <>
//   const platform::ClassRegistration<UISlider> platform::ClassRegistration<UISlider>::entry =
//       platform::ClassRegistration<UISlider>()
//           .property("minimumValue", &UISlider::setMinimumValue)
//           .property("value", &UISlider::setValue)
//           .dump("value", &UISlider::value);
//
// The registration runs as the program starts. The build refers to each `entry` of
// platform/ui from registerUIClasses() (ClassFiles.cmake), so every binary that loads layouts
// keeps every class's file, also of a class only a layout names.
//
// property(): a setter void T::setX(V) (a second parameter, like animated, gets its zero), or
// propertyWith<V>(name, callable taking (T&, V)); the JSON converts by V (LayoutProperties.h).
// rawProperty(): a callable taking (T&, const json&) returning ErrorOr<void>, for a value of
// more than one shape. dump(): a getter of T returning bool, a number, a string or an
// optional of one of them (left out of the dump when empty); floats are shown exactly.

#include <concepts>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/core/Object.h"
#include "platform/ui/ClassDescription.h"
#include "platform/ui/layout/LayoutProperties.h"

namespace platform {

namespace detail {

template <class V>
std::optional<nlohmann::json> dumpValue(const V& value) {
    using B = std::remove_cvref_t<V>;
    if constexpr (requires {
                      value.has_value();
                      *value;
                  }) {
        if (!value) return std::nullopt;
        return dumpValue(*value);
    } else if constexpr (std::is_same_v<B, bool> || std::is_same_v<B, std::string>) {
        return nlohmann::json(value);
    } else if constexpr (std::is_same_v<B, float>) {
        return dumpNumber(value);
    } else if constexpr (std::is_enum_v<B>) {
        return nlohmann::json(static_cast<long long>(value));
    } else if constexpr (std::is_arithmetic_v<B>) {
        return nlohmann::json(value);
    } else {
        static_assert(sizeof(B) == 0, "no dump form for this type");
    }
}

// A std::function whose first parameter is a const reference to an object or view: of<T>
// makes one from a callable of a const T& (and the same other parameters).
template <class F>
struct ObjectFunction : std::false_type {};
template <class R, class O, class... A>
requires std::is_base_of_v<Object, O>
struct ObjectFunction<std::function<R(const O&, A...)>> : std::true_type {
    template <class T, class G>
    static std::function<R(const O&, A...)> of(G fn) {
        return [fn = std::move(fn)](const O& object, A... rest) -> R {
            return std::invoke(fn, static_cast<const T&>(object), std::forward<A>(rest)...);
        };
    }
};

}  // namespace detail

template <class T>
class ClassRegistration {
public:
    // Defined in T's own file; see above.
    static const ClassRegistration entry;

    ClassRegistration() { ClassRegistry::add(T::classInfo()); }

    template <class R, class V>
    ClassRegistration& property(std::string name, R (T::*setter)(V)) {
        return propertyWith<std::remove_cvref_t<V>>(
            std::move(name),
            [setter](T& object, std::remove_cvref_t<V> v) { (object.*setter)(std::move(v)); });
    }
    template <class R, class V, class W>
    ClassRegistration& property(std::string name, R (T::*setter)(V, W)) {
        return propertyWith<std::remove_cvref_t<V>>(
            std::move(name), [setter](T& object, std::remove_cvref_t<V> v) {
                (object.*setter)(std::move(v), std::remove_cvref_t<W>{});
            });
    }
    template <class V, class F>
    ClassRegistration& propertyWith(std::string name, F fn) {
        return rawProperty(std::move(name),
                           [fn](T& object, const nlohmann::ordered_json& json) -> ErrorOr<void> {
                               auto v = TRY(detail::layoutConvert<V>(json));
                               fn(object, std::move(v));
                               return {};
                           });
    }
    // A text a person reads (one of kLayoutTextProperties, LayoutTexts.h), set translated:
    // .text("text", &UILabel::setText). A class that names a view by the text, as a bar button
    // item does, takes it with property() and translates it where it shows it.
    template <class F>
    ClassRegistration& text(std::string name, F setter) {
        VERIFY(isLayoutTextProperty(name));
        return rawProperty(
            std::move(name),
            [setter](T& object, const nlohmann::ordered_json& json) -> ErrorOr<void> {
                auto v = TRY(layoutText(json));
                std::invoke(setter, object, std::move(v));
                return {};
            });
    }
    template <class F>
    ClassRegistration& rawProperty(std::string name, F fn) {
        description().addProperty(
            std::move(name),
            [fn](Object& object, const nlohmann::ordered_json& json) -> ErrorOr<void> {
                return fn(static_cast<T&>(object), json);
            });
        return *this;
    }

    template <class F>
    ClassRegistration& dump(std::string name, F getter) {
        description().addDumpField(
            std::move(name), [getter](const Object& object) -> std::optional<nlohmann::json> {
                return detail::dumpValue(std::invoke(getter, static_cast<const T&>(object)));
            });
        return *this;
    }

    // A trait's value; or, for a trait that is a function of an object (and maybe more), a
    // function of a T: a getter of T, or a callable taking (const T&, the rest).
    template <class Trait, class V>
    ClassRegistration& trait(V value) {
        using Value = typename Trait::Value;
        if constexpr (detail::ObjectFunction<Value>::value)
            description().template setTrait<Trait>(
                detail::ObjectFunction<Value>::template of<T>(std::move(value)));
        else
            description().template setTrait<Trait>(Value(std::move(value)));
        return *this;
    }

private:
    static ClassDescription& description() { return ClassDescription::of(T::classInfo()); }
};

}  // namespace platform
