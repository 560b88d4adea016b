#pragma once

// The AT-SPI2 D-Bus interfaces of the accessible objects, answered from a snapshot of the
// tree (org.a11y.atspi.Accessible, Application, Component, Action, Value, Text and the
// Cache's GetItems), and the tree's events as the signals AT-SPI clients listen for. Only
// reads are answered here; what acts (DoAction, GrabFocus, setting a value) goes to the main
// loop through the bridge.
//
// Objects are at /org/a11y/atspi/accessible/ID, the application at .../root. Extents are in
// pixels: a point of the screen at (x, y) is at offset + scale * (x, y) of the window, and
// that plus the window's position on the display (AccessibleGeometry).

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/accessibility/AccessibleEvent.h"
#include "platform/ui/accessibility/AccessibleSnapshot.h"

namespace platform {

class AtspiObjects {
public:
    static constexpr const char* kAccessiblePrefix = "/org/a11y/atspi/accessible";
    static constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
    static constexpr const char* kCachePath = "/org/a11y/atspi/cache";
    static constexpr const char* kNullPath = "/org/a11y/atspi/null";

    // busName: the application's unique name on the accessibility bus, which every object
    // reference carries.
    explicit AtspiObjects(std::string busName);

    // The desktop the registry embedded the application in: the application's parent.
    void setDesktop(std::string busName, std::string path);
    void setApplicationId(int id) { m_applicationId = id; }
    const std::string& busName() const { return m_busName; }

    static std::string pathFor(std::uint32_t id);
    // The id of an object path below the prefix ("root" is the application); none for others.
    static std::optional<std::uint32_t> idFromPath(std::string_view path);

    // The interface descriptions GDBus checks calls against (the methods answered here and
    // those the bridge acts on); null for an interface not offered.
    static GDBusInterfaceInfo* interfaceInfo(std::string_view name);
    // What an object offers, Accessible first.
    static std::vector<const char*> interfacesOf(const AccessibleNode& node);

    // The reply to a method of an interface of node, or null with error set (bad argument,
    // no such method). parameters as GDBus hands them over.
    GVariant* call(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                   std::string_view interface, std::string_view method, GVariant* parameters,
                   GError** error) const;
    GVariant* property(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                       std::string_view interface, std::string_view name, GError** error) const;
    // Every object, for org.a11y.atspi.Cache.GetItems.
    GVariant* cacheItems(const AccessibleSnapshot& snapshot) const;

    struct Signal {
        std::string path;
        const char* interface;
        const char* member;
        GVariant* body;  // floating
    };
    Signal signalFor(const AccessibleEvent& event) const;

    // (bus name, path) of an object; the null reference for no object.
    GVariant* reference(std::uint32_t id) const;
    GVariant* nullReference() const;

private:
    GVariant* accessibleCall(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                             std::string_view method, GVariant* parameters, GError** error) const;
    GVariant* componentCall(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                            std::string_view method, GVariant* parameters, GError** error) const;
    GVariant* textCall(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                       std::string_view method, GVariant* parameters, GError** error) const;
    GVariant* parentReference(const AccessibleNode& node) const;
    GVariant* states(const AccessibleNode& node) const;

    std::string m_busName;
    std::string m_desktopName = "org.a11y.atspi.Registry";
    std::string m_desktopPath = kRootPath;
    int m_applicationId = 0;
};

}  // namespace platform
