/*
 * Keeps a table from each class to its property setters, dump fields and traits, filled by
 * registration and read by look-ups that climb the superclass chain. One mutex guards the table
 * and the registering methods. Look-ups hold it only while finding a description and read the
 * contents unlocked, so registration must be over by then.
 */
#include "platform/ui/ClassDescription.h"

#include <charconv>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

// Registrations run as the program starts; look-ups may come from any thread after.
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

// Built on first use, so it is ready for registrations from static initialisers in any order. Map
// nodes do not move, so references to entries stay valid as others are added.
std::map<const ClassInfo*, ClassDescription>& table() {
    static std::map<const ClassInfo*, ClassDescription> t;
    return t;
}

}  // namespace

// Gives the shortest decimal that still reads back as the same float: 0.1f becomes 0.1, where
// plain widening would print 0.10000000149011612. JSON has no NaN or infinity, so those become
// null.
nlohmann::json dumpNumber(float value) {
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double shortest = 0;
    if (written.ec == std::errc() &&
        std::from_chars(text, written.ptr, shortest).ec == std::errc() &&
        static_cast<float>(shortest) == value)
        return shortest;
    // The widened float is exact too, only longer.
    return static_cast<double>(value);
}

// Creates an empty description on first request. The lock is released on return, so a chained
// addProperty() can take it again.
ClassDescription& ClassDescription::of(const ClassInfo& info) {
    std::lock_guard lock(tableMutex());
    return table()[&info];
}

const ClassDescription* ClassDescription::find(const ClassInfo& info) {
    std::lock_guard lock(tableMutex());
    auto it = table().find(&info);
    return it == table().end() ? nullptr : &it->second;
}

// The nearest class wins: a subclass's setter hides one of the same name further up.
const PropertySetter* ClassDescription::findProperty(const ClassInfo& info, std::string_view name) {
    for (const ClassInfo* c = &info; c; c = c->superclass()) {
        const ClassDescription* description = find(*c);
        if (!description) continue;
        auto it = description->m_properties.find(name);
        if (it != description->m_properties.end()) return &it->second;
    }
    return nullptr;
}

void ClassDescription::dumpFields(const Object& object, nlohmann::json& out) {
    std::vector<const ClassDescription*> chain;
    for (const ClassInfo* c = &object.objectClass(); c; c = c->superclass())
        if (const ClassDescription* description = find(*c)) chain.push_back(description);
    // Superclass first, so a subclass's field has the last word.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& [name, field] : (*it)->m_dumpFields)
            if (auto value = field(object)) out[name] = std::move(*value);
}

// Unlike properties, traits are not inherited: only this very class is asked.
const std::any* ClassDescription::findTrait(const ClassInfo& info, std::type_index trait) {
    const ClassDescription* description = find(info);
    if (!description) return nullptr;
    auto it = description->m_traits.find(trait);
    return it == description->m_traits.end() ? nullptr : &it->second;
}

void ClassDescription::addProperty(std::string name, PropertySetter setter) {
    std::lock_guard lock(tableMutex());
    m_properties[std::move(name)] = std::move(setter);
}

void ClassDescription::addDumpField(std::string name, DumpField field) {
    std::lock_guard lock(tableMutex());
    for (auto& [existing, old] : m_dumpFields)
        if (existing == name) {
            // Replaced in place, so a field registered twice keeps its position and appears once.
            old = std::move(field);
            return;
        }
    m_dumpFields.emplace_back(std::move(name), std::move(field));
}

void ClassDescription::setTrait(std::type_index trait, std::any value) {
    std::lock_guard lock(tableMutex());
    m_traits[trait] = std::move(value);
}

}  // namespace platform
