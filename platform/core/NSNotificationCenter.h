#pragma once

// Broadcasts by name. Observers are held weakly and called in the order they registered; the
// handler is a selector sent by name with the NSNotification as its argument.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"

class NSNotification : public Object {
public:
    static std::shared_ptr<NSNotification> create(std::string name, Id object);
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    const std::string& name() const { return m_name; }
    const Id& object() const { return m_object; }

protected:
    NSNotification(std::string name, Id object);

private:
    std::string m_name;
    Id m_object;
};

class NSNotificationCenter : public Object {
public:
    static std::shared_ptr<NSNotificationCenter> defaultCenter();
    static std::shared_ptr<NSNotificationCenter> create();
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    // An empty object means notifications of that name from any sender; an empty name means
    // every name.
    void addObserver(const Id& observer, std::string selector, std::string name, const Id& object);
    // An empty name removes the observer's registrations for every name; a null object those
    // for every sender.
    void removeObserver(const Object* observer, std::string_view name = {},
                        const Object* object = nullptr);
    void postNotificationName(std::string name, const Id& object);
    void postNotification(const std::shared_ptr<NSNotification>& notification);

    std::size_t observerCount() const;

protected:
    NSNotificationCenter() = default;

private:
    struct Registration {
        std::uint64_t serial;
        WeakId observer;
        const Object* observerKey;
        std::string selector;
        std::string name;
        WeakId object;
        const Object* objectKey;  // null = any sender
    };

    std::vector<Registration> m_registrations;
    std::uint64_t m_nextSerial = 1;
};
