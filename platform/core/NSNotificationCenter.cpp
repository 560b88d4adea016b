/*
 * Delivers named notifications synchronously, sending each matching observer its selector.
 * Registrations carry rising serials; a post collects the serials that match by name and sender,
 * then looks each one up again before calling it. Observers and senders are held weakly, with raw
 * addresses beside them for comparison only. Nothing here locks, so calls on one center must not
 * overlap between threads.
 */
#include "platform/core/NSNotificationCenter.h"

#include <algorithm>

NSNotification::NSNotification(std::string name, Id object)
    : m_name(std::move(name)), m_object(std::move(object)) {}

std::shared_ptr<NSNotification> NSNotification::create(std::string name, Id object) {
    return std::shared_ptr<NSNotification>(new NSNotification(std::move(name), std::move(object)));
}

const ClassInfo& NSNotification::classInfo() {
    static const ClassInfo info = ClassBuilder<NSNotification, Object>("NSNotification").build();
    return info;
}

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
    static const auto center = create();
    return center;
}

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::create() {
    return std::shared_ptr<NSNotificationCenter>(new NSNotificationCenter());
}

const ClassInfo& NSNotificationCenter::classInfo() {
    static const ClassInfo info =
        ClassBuilder<NSNotificationCenter, Object>("NSNotificationCenter").build();
    return info;
}

void NSNotificationCenter::addObserver(const Id& observer, std::string selector, std::string name,
                                       const Id& object) {
    if (!observer || selector.empty()) return;
    // Duplicates are not merged: registering the same observer and selector twice makes one
    // matching post call it twice.
    m_registrations.push_back(Registration{m_nextSerial++, observer, observer.get(),
                                           std::move(selector), std::move(name), object,
                                           object.get()});
}

void NSNotificationCenter::removeObserver(const Object* observer, std::string_view name,
                                          const Object* object) {
    if (!observer) return;
    // Compares addresses instead of locking the weak references, so it also works from an
    // observer's destructor, where lock() already gives null.
    std::erase_if(m_registrations, [&](const Registration& r) {
        return r.observerKey == observer && (name.empty() || r.name == name) &&
               (!object || r.objectKey == object);
    });
}

void NSNotificationCenter::postNotificationName(std::string name, const Id& object) {
    postNotification(NSNotification::create(std::move(name), object));
}

void NSNotificationCenter::postNotification(const std::shared_ptr<NSNotification>& notification) {
    if (!notification) return;
    // Keeps the center alive if a handler drops the last outside reference to it.
    auto protector = shared_from_this();
    // Drop registrations whose observer or sender is gone: a new object may reuse the address.
    std::erase_if(m_registrations, [](const Registration& r) {
        return r.observer.expired() || (r.objectKey && r.object.expired());
    });

    // Handlers may add or remove observers. Walk the registrations that existed when the post
    // began, re-checking each one, so a removed observer is not called afterwards and one
    // added during the post waits for the next.
    const std::uint64_t lastSerial = m_nextSerial - 1;
    std::vector<std::uint64_t> serials;
    serials.reserve(m_registrations.size());
    for (const auto& r : m_registrations)
        if ((r.name.empty() || r.name == notification->name()) &&
            (!r.objectKey || r.objectKey == notification->object().get()))
            serials.push_back(r.serial);

    const Value argument{std::static_pointer_cast<Object>(notification)};
    for (std::uint64_t serial : serials) {
        if (serial > lastSerial) break;
        auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                               [serial](const Registration& r) { return r.serial == serial; });
        // With serials 4, 5 and 6 collected, a handler of 4 that removes 5 makes this lookup fail
        // for 5, and 6 is still called.
        if (it == m_registrations.end()) continue;
        // A registration for a specific sender that has since died matches nothing.
        if (it->objectKey && it->object.expired()) continue;
        Id observer = it->observer.lock();
        if (!observer) continue;
        // Copied because the handler may remove this registration or grow the vector, which would
        // leave the iterator dangling during the call.
        const std::string selector = it->selector;
        observer->performSelector(selector, std::span<const Value>(&argument, 1));
    }
}

std::size_t NSNotificationCenter::observerCount() const {
    // Counts live registrations, not distinct observers: one object registered under two names
    // counts twice.
    return std::count_if(m_registrations.begin(), m_registrations.end(),
                         [](const Registration& r) { return !r.observer.expired(); });
}
