#pragma once

// The root of every class that can be sent a selector by name: target-action, layout
// connections, performSelector and delayed performs all go through one registry. Each class
// lists, once, the selectors and outlets it answers; sending one it does not answer does
// nothing.
//
//   const ClassInfo& Camera::classInfo() {
//       static const ClassInfo info = ClassBuilder<Camera, UIViewController>("Camera")
//           .selector("expose", &Camera::expose)
//           .selector("slimmer:", &Camera::slimmer)          // void slimmer(std::shared_ptr<UISlider>)
//           .outlet("exposeButton", &Camera::setExposeButton)
//           .creatable()
//           .build();
//       return info;
//   }
//
// and in the class: `static const ClassInfo& classInfo();` and
// `const ClassInfo& objectClass() const override { return classInfo(); }`.
//
// Register only what is sent by name (layouts, target-action, notifications, delayed
// performs); everything else is a typed call. An argument of the wrong type (a button sent to
// a selector that takes a slider, a string where a number goes) is a wiring fault: with
// SNAPORA_DEBUG_CHECKS it stops the program naming the selector and both types; without, the
// argument arrives as nil or zero. Missing arguments and nil are always fine.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/core/Error.h"

class Object;
using Id = std::shared_ptr<Object>;
using WeakId = std::weak_ptr<Object>;

// An argument of a selector sent by name. Objects travel as Id; nil is the empty state.
using Value = std::variant<std::monostate, Id, bool, long long, double, std::string, void*>;

bool valuesEqual(const Value& a, const Value& b);

class ClassInfo {
public:
    using Handler = std::function<void(Object&, std::span<const Value>)>;
    // Returns false when the value is not of the outlet's type.
    using OutletSetter = std::function<bool(Object&, const Id&)>;
    using Factory = std::function<Id()>;

    const std::string& name() const { return m_name; }
    const ClassInfo* superclass() const { return m_super; }
    bool isSubclassOf(const ClassInfo& other) const;
    const Handler* findSelector(std::string_view selector) const;
    // Why these arguments do not suit the selector ("argument 1 of the wrong type: UIButton,
    // where the selector takes UISlider"); empty when they do or there is no such selector.
    std::string argumentMismatch(std::string_view selector, std::span<const Value> args) const;
    const OutletSetter* findOutlet(std::string_view outlet) const;
    // Empty for classes that layouts may not create by name.
    const Factory& factory() const { return m_factory; }

private:
    template <class T, class Base>
    friend class ClassBuilder;
    friend class Object;

    std::string m_name;
    const ClassInfo* m_super = nullptr;
    std::unordered_map<std::string, Handler> m_selectors;
    std::unordered_map<std::string, std::function<std::string(std::span<const Value>)>>
        m_argumentChecks;
    std::unordered_map<std::string, OutletSetter> m_outlets;
    Factory m_factory;
};

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    static const ClassInfo& classInfo();
    virtual const ClassInfo& objectClass() const { return classInfo(); }
    const std::string& className() const { return objectClass().name(); }
    bool isKindOfClass(const ClassInfo& info) const { return objectClass().isSubclassOf(info); }

    bool respondsToSelector(std::string_view selector) const;
    // Returns whether the receiver answers the selector; an unknown selector does nothing.
    bool performSelector(std::string_view selector, std::span<const Value> arguments = {});
    bool performSelector(std::string_view selector, const Value& argument);
    // Connects an outlet by name; false when there is no such outlet or the value has the
    // wrong type.
    bool setOutlet(std::string_view outlet, const Id& value);

    // performSelector:withObject:afterDelay: on the main run loop. The pending call keeps
    // the receiver alive until it runs or is cancelled.
    void performSelectorAfterDelay(std::string selector, Value object, double delay);
    // cancelPreviousPerformRequestsWithTarget:selector:object:
    static void cancelPreviousPerformRequests(const Object* target, std::string_view selector,
                                              const Value& object = {});

protected:
    Object() = default;
};

// Names a class can be created by (layouts): "UIView" -> factory.
class ClassRegistry {
public:
    static void add(const ClassInfo& info);
    static const ClassInfo* find(std::string_view name);
};

namespace detail {

// A class name for an object, else the kind of value ("a number", "a string", ...).
std::string describeValue(const Value& value);
[[noreturn]] void selectorArgumentMismatch(const Object& target, const std::string& selector,
                                           const std::string& problem);
std::string wrongArgument(std::size_t index, const Value& value, const std::string& expected);

inline bool isNumber(const Value& v) {
    return std::holds_alternative<std::monostate>(v) || std::holds_alternative<bool>(v) ||
           std::holds_alternative<long long>(v) || std::holds_alternative<double>(v);
}

template <class P>
struct ArgumentConverter;

template <class U>
struct ArgumentConverter<std::shared_ptr<U>> {
    static bool accepts(const Value& v) {
        if (std::holds_alternative<std::monostate>(v)) return true;
        auto* id = std::get_if<Id>(&v);
        if (!id) return false;
        if constexpr (std::is_same_v<U, Object>) return true;
        else return !*id || dynamic_cast<U*>(id->get()) != nullptr;
    }
    static std::string expected() {
        if constexpr (requires { U::classInfo().name(); }) return U::classInfo().name();
        else return "an object";
    }
    static std::shared_ptr<U> convert(const Value* v) {
        if (!v) return nullptr;
        if (auto* id = std::get_if<Id>(v)) {
            if constexpr (std::is_same_v<U, Object>) return *id;
            else return std::dynamic_pointer_cast<U>(*id);
        }
        return nullptr;
    }
};

template <class U>
struct ArgumentConverter<std::weak_ptr<U>> {
    static bool accepts(const Value& v) { return ArgumentConverter<std::shared_ptr<U>>::accepts(v); }
    static std::string expected() { return ArgumentConverter<std::shared_ptr<U>>::expected(); }
    static std::weak_ptr<U> convert(const Value* v) {
        return ArgumentConverter<std::shared_ptr<U>>::convert(v);
    }
};

template <>
struct ArgumentConverter<Value> {
    static bool accepts(const Value&) { return true; }
    static std::string expected() { return "any value"; }
    static Value convert(const Value* v) { return v ? *v : Value{}; }
};

template <>
struct ArgumentConverter<std::string> {
    static bool accepts(const Value& v) {
        return std::holds_alternative<std::monostate>(v) || std::holds_alternative<std::string>(v);
    }
    static std::string expected() { return "a string"; }
    static std::string convert(const Value* v) {
        if (v)
            if (auto* s = std::get_if<std::string>(v)) return *s;
        return {};
    }
};

template <>
struct ArgumentConverter<void*> {
    static bool accepts(const Value& v) {
        return std::holds_alternative<std::monostate>(v) || std::holds_alternative<void*>(v);
    }
    static std::string expected() { return "a pointer"; }
    static void* convert(const Value* v) {
        if (v)
            if (auto* p = std::get_if<void*>(v)) return *p;
        return nullptr;
    }
};

template <class P>
    requires std::is_arithmetic_v<P>
struct ArgumentConverter<P> {
    static bool accepts(const Value& v) { return isNumber(v); }
    static std::string expected() { return "a number"; }
    static P convert(const Value* v) {
        if (!v) return P{};
        if (auto* b = std::get_if<bool>(v)) return static_cast<P>(*b);
        if (auto* i = std::get_if<long long>(v)) return static_cast<P>(*i);
        if (auto* d = std::get_if<double>(v)) return static_cast<P>(*d);
        return P{};
    }
};

// Enumerations travel as their integer value.
template <class P>
    requires std::is_enum_v<P>
struct ArgumentConverter<P> {
    static bool accepts(const Value& v) { return isNumber(v); }
    static std::string expected() { return "a number"; }
    static P convert(const Value* v) {
        return static_cast<P>(ArgumentConverter<long long>::convert(v));
    }
};

template <class P>
using Bare = std::remove_cvref_t<P>;

template <class... P, std::size_t... I>
std::string argumentMismatch([[maybe_unused]] std::span<const Value> args, std::index_sequence<I...>) {
    std::string problem;
    (
        [&] {
            if (problem.empty() && I < args.size() && !ArgumentConverter<P>::accepts(args[I]))
                problem = wrongArgument(I, args[I], ArgumentConverter<P>::expected());
        }(),
        ...);
    return problem;
}

template <class T, class R, class... A, std::size_t... I>
void invokeWith(T& target, R (T::*fn)(A...), std::span<const Value> args,
                std::index_sequence<I...>) {
    (target.*fn)(ArgumentConverter<Bare<A>>::convert(I < args.size() ? &args[I] : nullptr)...);
}

}  // namespace detail

template <class T, class Base>
class ClassBuilder {
public:
    explicit ClassBuilder(std::string name) {
        m_info.m_name = std::move(name);
        m_info.m_super = &Base::classInfo();
    }

    // Any member function whose parameters are objects (std::shared_ptr<U>), numbers,
    // bool, std::string, void* or Value. Missing arguments arrive as nil or zero.
    template <class R, class... A>
    ClassBuilder& selector(std::string name, R (T::*fn)(A...)) {
        m_info.m_argumentChecks[name] = [](std::span<const Value> args) {
            return detail::argumentMismatch<detail::Bare<A>...>(args,
                                                                std::index_sequence_for<A...>{});
        };
        m_info.m_selectors[name] = [fn, name](Object& target, std::span<const Value> args) {
            if constexpr (SNAPORA_DEBUG_CHECKS_ON) {
                auto problem = detail::argumentMismatch<detail::Bare<A>...>(
                    args, std::index_sequence_for<A...>{});
                if (!problem.empty()) detail::selectorArgumentMismatch(target, name, problem);
            }
            detail::invokeWith(static_cast<T&>(target), fn, args, std::index_sequence_for<A...>{});
        };
        return *this;
    }

    // A strong or weak outlet: the setter takes std::shared_ptr<U> or std::weak_ptr<U>.
    template <class P>
    ClassBuilder& outlet(std::string name, void (T::*setter)(P)) {
        using Pointer = detail::Bare<P>;
        m_info.m_outlets[std::move(name)] = [setter](Object& target, const Id& value) {
            const Value v{value};
            auto converted = detail::ArgumentConverter<Pointer>::convert(&v);
            bool ok;
            if constexpr (requires { converted.expired(); }) ok = !value || !converted.expired();
            else ok = !value || converted != nullptr;
            if (!ok) return false;
            (static_cast<T&>(target).*setter)(std::move(converted));
            return true;
        };
        return *this;
    }

    // Layouts may create the class by name through T::create().
    ClassBuilder& creatable() {
        m_info.m_factory = [] { return std::static_pointer_cast<Object>(T::create()); };
        return *this;
    }

    ClassInfo build() { return std::move(m_info); }

private:
    ClassInfo m_info;
};
