#pragma once

// Loading layouts: JSON files that create objects by class name, set their properties, build
// view trees and connect outlets and actions. The format is in README.md beside this file.
//
//   auto layout = platform::Layout::load("MainWindow");           // resources/layouts
//   if (layout.isError()) { report(layout.error().message()); }
//
// A layout that names an unknown class, property, outlet or action, connects an object of
// the wrong type, or is not valid JSON, fails to load with an error that names the file and
// the object ("layouts/Main.json: object 'shutter' (UIButton): unknown property 'colour'").
// The owner's outlets are connected last, and nothing is made the application's delegate
// unless the whole layout loaded.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"

namespace platform {

class Layout {
public:
    // The folder of NAME.json files; SNAPORA_RESOURCES_DIR "/layouts" by default.
    static void setDirectory(std::string directory);
    static const std::string& directory();
    static std::string pathFor(std::string_view name);
    static bool exists(std::string_view name);

    // NAME.json from the folder. owner is the "File's Owner" (may be null when the layout
    // does not refer to it).
    static ErrorOr<Layout> load(std::string_view name, const Id& owner = nullptr);
    static ErrorOr<Layout> loadFile(const std::string& path, const Id& owner = nullptr);
    // fileName is what errors name.
    static ErrorOr<Layout> loadString(std::string_view json, std::string_view fileName,
                                      const Id& owner = nullptr);

    // The objects listed at the top level, in order; the layout keeps them alive.
    const std::vector<Id>& topLevelObjects() const { return m_topLevel; }
    // Every object that has an id, the owner ("File's Owner") included.
    Id objectWithId(std::string_view id) const;
    template <class T>
    std::shared_ptr<T> objectWithId(std::string_view id) const {
        return std::dynamic_pointer_cast<T>(objectWithId(id));
    }
    // The object made the application's delegate, if the layout names one.
    const Id& applicationDelegate() const { return m_applicationDelegate; }

private:
    friend class LayoutBuilder;
    std::vector<Id> m_topLevel;
    std::map<std::string, Id, std::less<>> m_objects;
    Id m_applicationDelegate;
};

}  // namespace platform
