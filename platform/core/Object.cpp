/*
 * Resolves selectors and outlets by name at run time and calls what it finds. A send starts at the
 * receiver's own ClassInfo and climbs the superclass links until a class has the name, then runs
 * the stored handler on the receiver. Delayed sends go through the main run loop instead, and a
 * separate registry, guarded by a mutex, maps class names to their ClassInfo.
 */
#include "platform/core/Object.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/core/RunLoop.h"

// The kinds must match first, so bool true and the integer 1 differ. Objects are equal only when
// they are the same instance; strings compare by content.
bool valuesEqual(const Value& a, const Value& b) {
    if (a.index() != b.index()) return false;
    if (auto* id = std::get_if<Id>(&a)) return *id == std::get<Id>(b);
    return a == b;
}

namespace detail {

std::string describeValue(const Value& value) {
    if (auto* id = std::get_if<Id>(&value)) return *id ? (*id)->className() : "nil";
    if (std::holds_alternative<std::monostate>(value)) return "nil";
    if (std::holds_alternative<bool>(value)) return "a bool";
    if (std::holds_alternative<long long>(value) || std::holds_alternative<double>(value))
        return "a number";
    if (std::holds_alternative<std::string>(value)) return "a string";
    return "a pointer";
}

std::string wrongArgument(std::size_t index, const Value& value, const std::string& expected) {
    // The index counts from zero and the message from one: index 0 reads "argument 1".
    return "argument " + std::to_string(index + 1) + " of the wrong type: " +
           describeValue(value) + ", where the selector takes " + expected;
}

void selectorArgumentMismatch(const Object& target, const std::string& selector,
                              const std::string& problem) {
    std::fprintf(stderr, "snapora: %s sent to a %s with %s\n", selector.c_str(),
                 target.className().c_str(), problem.c_str());
    std::abort();
}

}  // namespace detail

// Compares addresses, not names, so each class needs one lasting ClassInfo. A class counts as a
// subclass of itself.
bool ClassInfo::isSubclassOf(const ClassInfo& other) const {
    for (const ClassInfo* c = this; c; c = c->m_super)
        if (c == &other) return true;
    return false;
}

// The nearest class wins, so a subclass's entry hides its parent's. The pointer refers into that
// class's table.
const ClassInfo::Handler* ClassInfo::findSelector(std::string_view selector) const {
    for (const ClassInfo* c = this; c; c = c->m_super) {
        auto it = c->m_selectors.find(std::string(selector));
        if (it != c->m_selectors.end()) return &it->second;
    }
    return nullptr;
}

std::string ClassInfo::argumentMismatch(std::string_view selector,
                                        std::span<const Value> args) const {
    for (const ClassInfo* c = this; c; c = c->m_super) {
        auto it = c->m_argumentChecks.find(std::string(selector));
        // Stops at the first class with a check, even if it reports no problem.
        // ClassBuilder::selector files check and handler under one name, so this judges the
        // handler findSelector would pick.
        if (it != c->m_argumentChecks.end()) return it->second(args);
    }
    return {};
}

const ClassInfo::OutletSetter* ClassInfo::findOutlet(std::string_view outlet) const {
    for (const ClassInfo* c = this; c; c = c->m_super) {
        auto it = c->m_outlets.find(std::string(outlet));
        if (it != c->m_outlets.end()) return &it->second;
    }
    return nullptr;
}

const ClassInfo& Object::classInfo() {
    // The superclass stays null here, which ends every climb that reaches the root.
    static const ClassInfo info = [] {
        ClassInfo i;
        i.m_name = "NSObject";
        return i;
    }();
    return info;
}

bool Object::respondsToSelector(std::string_view selector) const {
    return objectClass().findSelector(selector) != nullptr;
}

bool Object::performSelector(std::string_view selector, std::span<const Value> arguments) {
    const auto* handler = objectClass().findSelector(selector);
    if (!handler) return false;
    // The handler may release the last outside reference to the receiver.
    auto protector = weak_from_this().lock();
    (*handler)(*this, arguments);
    return true;
}

bool Object::performSelector(std::string_view selector, const Value& argument) {
    // The span only borrows the caller's value for the length of the call.
    return performSelector(selector, std::span<const Value>(&argument, 1));
}

bool Object::setOutlet(std::string_view outlet, const Id& value) {
    const auto* setter = objectClass().findOutlet(outlet);
    // Nil passes the builder's type test and reaches the setter, so it can clear an outlet.
    return setter && (*setter)(*this, value);
}

void Object::performSelectorAfterDelay(std::string selector, Value object, double delay) {
    // shared_from_this throws unless a shared_ptr already owns the receiver, so this can't be
    // called from a constructor.
    RunLoop::main().performSelectorAfterDelay(shared_from_this(), std::move(selector),
                                              std::move(object), delay);
}

void Object::cancelPreviousPerformRequests(const Object* target, std::string_view selector,
                                           const Value& object) {
    RunLoop::main().cancelPreviousPerformRequests(target, selector, object);
}

namespace {
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// Built on first use, so classes can register during static initialisation.
std::map<std::string, const ClassInfo*, std::less<>>& registry() {
    static std::map<std::string, const ClassInfo*, std::less<>> r;
    return r;
}
}  // namespace

void ClassRegistry::add(const ClassInfo& info) {
    std::lock_guard lock(registryMutex());
    // Keeps only the address, so the info must outlive the registry's use; a repeated name
    // replaces the earlier entry.
    registry()[info.name()] = &info;
}

const ClassInfo* ClassRegistry::find(std::string_view name) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}
