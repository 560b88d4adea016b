#pragma once

// What the toolkit knows of a class besides the selectors and outlets of its ClassInfo: the
// properties layouts may set, the fields a dump shows of its objects, and traits, the facts
// hosts ask a class about (the name a view answers to when it has none of its own). Each class
// says these once, in its own file, through a ClassRegistration (ClassRegistration.h); the
// look-ups below walk up the superclasses, so a subclass has its superclass's.
//
// A trait is a type naming one fact and the type of its value; a new fact needs a new trait
// type and a line in the registrations of the classes that have it, nothing else:
//
//   struct ImplicitName { using Value = std::function<std::string(const Object&)>; };
//   ...ClassRegistration<UIButton>().trait<ImplicitName>(&UIButton::currentTitle)
//   if (auto* name = ClassDescription::find<ImplicitName>(view.objectClass())) (*name)(view);

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"

namespace platform {

// Sets one property of an object from a layout's JSON value; an error names what was wrong.
using PropertySetter = std::function<ErrorOr<void>(Object&, const nlohmann::ordered_json&)>;
// One field of a dump: its value for the object, or nothing when it does not apply.
using DumpField = std::function<std::optional<nlohmann::json>(const Object&)>;

// The name a view answers to in scripts when it has none of its own: a button's title.
struct ImplicitName {
    using Value = std::function<std::string(const Object&)>;
};

// A float as a dump shows it: the shortest decimal that reads back as exactly that float
// (6.5 as 6.5, the float nearest 6.49 as 6.49, the one just below 6.5 as 6.4999995).
nlohmann::json dumpNumber(float value);

class ClassDescription {
public:
    // The description of exactly this class, made empty on first use; registrations fill it.
    static ClassDescription& of(const ClassInfo& info);

    // The setter of a property of the class or its nearest superclass that has it.
    static const PropertySetter* findProperty(const ClassInfo& info, std::string_view name);
    // The dump fields of the object's class and its superclasses, written into out; a
    // subclass's field of the same name as a superclass's replaces it.
    static void dumpFields(const Object& object, nlohmann::json& out);
    // The trait of the class or its nearest superclass that has it; null when none has.
    template <class Trait>
    static const typename Trait::Value* find(const ClassInfo& info) {
        for (const ClassInfo* c = &info; c; c = c->superclass())
            if (const std::any* value = findTrait(*c, typeid(Trait)))
                return std::any_cast<typename Trait::Value>(value);
        return nullptr;
    }
    // The trait of every class from the root down to this one that has it, for facts each
    // subclass adds to (a screen reader's description).
    template <class Trait>
    static std::vector<const typename Trait::Value*> chain(const ClassInfo& info) {
        std::vector<const typename Trait::Value*> found;
        for (const ClassInfo* c = &info; c; c = c->superclass())
            if (const std::any* value = findTrait(*c, typeid(Trait)))
                found.insert(found.begin(), std::any_cast<typename Trait::Value>(value));
        return found;
    }

    void addProperty(std::string name, PropertySetter setter);
    void addDumpField(std::string name, DumpField field);
    template <class Trait>
    void setTrait(typename Trait::Value value) {
        setTrait(typeid(Trait), std::any(std::move(value)));
    }

private:
    static const ClassDescription* find(const ClassInfo& info);
    static const std::any* findTrait(const ClassInfo& info, std::type_index trait);
    void setTrait(std::type_index trait, std::any value);

    std::map<std::string, PropertySetter, std::less<>> m_properties;
    std::vector<std::pair<std::string, DumpField>> m_dumpFields;
    std::map<std::type_index, std::any> m_traits;
};

}  // namespace platform
