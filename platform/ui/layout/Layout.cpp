#include "platform/ui/layout/Layout.h"

#include <nlohmann/json.hpp>

#include "platform/core/FileSystem.h"
#include "platform/core/Resources.h"
#include "platform/ui/ClassDescription.h"
#include "platform/ui/Forward.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/layout/LayoutProperties.h"

using Json = nlohmann::ordered_json;

namespace platform {

namespace {

constexpr const char* kOwnerId = "File's Owner";
constexpr int kMaxDepth = 64;

std::string& layoutsDirectory() {
    static std::string directory = resourcesDirectory() + "/layouts";
    return directory;
}

bool isReserved(std::string_view key) {
    return key == "class" || key == "id" || key == "name" || key == "subviews" || key == "view" ||
           key == "items" || key == "outlets" || key == "actions";
}

struct EventName {
    std::string_view name;
    UIControlEvents events;
};
constexpr EventName kEvents[] = {
    {"touchDown", UIControlEventTouchDown},
    {"touchDownRepeat", UIControlEventTouchDownRepeat},
    {"touchDragInside", UIControlEventTouchDragInside},
    {"touchDragOutside", UIControlEventTouchDragOutside},
    {"touchUpInside", UIControlEventTouchUpInside},
    {"touchUpOutside", UIControlEventTouchUpOutside},
    {"touchCancel", UIControlEventTouchCancel},
    {"valueChanged", UIControlEventValueChanged},
    {"editingDidBegin", UIControlEventEditingDidBegin},
    {"editingChanged", UIControlEventEditingChanged},
    {"editingDidEnd", UIControlEventEditingDidEnd},
    {"editingDidEndOnExit", UIControlEventEditingDidEndOnExit},
};

}  // namespace

// Builds one layout: first every object with its properties and view tree, then (once every
// id is known) the items, actions and outlets, the owner's outlets last.
class LayoutBuilder {
public:
    LayoutBuilder(std::string fileName, Id owner)
        : m_file(std::move(fileName)), m_owner(std::move(owner)) {}

    ErrorOr<Layout> build(const Json& root);

private:
    struct Node {
        Id object;
        const Json* json;
        std::string label;
    };
    struct Outlet {
        Id holder;
        std::string holderLabel;
        std::string outlet;
        std::string target;
    };

    Error fail(const std::string& label, const Id& object, const std::string& what) const {
        std::string message = m_file + ": object '" + label + "'";
        if (object) message += " (" + object->className() + ")";
        return Error(message + ": " + what);
    }
    Error failFile(const std::string& what) const { return Error(m_file + ": " + what); }

    ErrorOr<Id> buildObject(const Json& json, const std::string& path, int depth);
    ErrorOr<Id> resolve(const Json& reference, const std::string& label, const Id& object) const;
    ErrorOr<void> connect(const Node& node);
    ErrorOr<void> addOutlets(const Id& holder, const std::string& label, const Json& outlets);

    std::string m_file;
    Id m_owner;
    Layout m_layout;
    std::vector<Node> m_nodes;
    std::vector<Outlet> m_outlets;
    std::map<const Object*, bool> m_named;  // views with a name of their own
};

ErrorOr<Id> LayoutBuilder::buildObject(const Json& json, const std::string& path, int depth) {
    if (depth > kMaxDepth) return failFile("views nest deeper than " + std::to_string(kMaxDepth));
    if (!json.is_object()) return failFile(path + ": expected an object");
    std::string label = path;
    if (auto id = json.find("id"); id != json.end()) {
        if (!id->is_string() || id->get<std::string>().empty())
            return failFile(path + ": \"id\" must be a non-empty string");
        label = id->get<std::string>();
    } else if (auto name = json.find("name"); name != json.end() && name->is_string()) {
        label = name->get<std::string>();
    }
    auto cls = json.find("class");
    if (cls == json.end() || !cls->is_string()) return fail(label, nullptr, "missing \"class\"");
    const std::string className = cls->get<std::string>();
    const ClassInfo* info = ClassRegistry::find(className);
    if (!info) return fail(label, nullptr, "unknown class '" + className + "'");
    if (!info->factory())
        return fail(label, nullptr, "class '" + className + "' cannot be created by layouts");
    Id object = info->factory()();
    if (!object) return fail(label, nullptr, "class '" + className + "' made no object");

    if (auto id = json.find("id"); id != json.end()) {
        const auto key = id->get<std::string>();
        if (key == kOwnerId || m_layout.m_objects.count(key))
            return fail(label, object, "the id is used twice");
        m_layout.m_objects.emplace(key, object);
    }
    auto view = std::dynamic_pointer_cast<UIView>(object);
    if (auto name = json.find("name"); name != json.end()) {
        if (!name->is_string()) return fail(label, object, "\"name\" must be a string");
        if (!view) return fail(label, object, "only views have a name");
        view->setName(name->get<std::string>());
        m_named[object.get()] = true;
    }
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (isReserved(it.key())) continue;
        const PropertySetter* setter =
            ClassDescription::findProperty(object->objectClass(), it.key());
        if (!setter) return fail(label, object, "unknown property '" + it.key() + "'");
        auto result = (*setter)(*object, it.value());
        if (result.isError())
            return fail(label, object, "property '" + it.key() + "': " + result.error().message());
    }
    if (auto subviews = json.find("subviews"); subviews != json.end()) {
        if (!view) return fail(label, object, "only views have subviews");
        if (!subviews->is_array()) return fail(label, object, "\"subviews\" must be a list");
        for (std::size_t i = 0; i < subviews->size(); ++i) {
            auto child = TRY(buildObject(
                (*subviews)[i], label + ".subviews[" + std::to_string(i) + "]", depth + 1));
            auto childView = std::dynamic_pointer_cast<UIView>(child);
            if (!childView)
                return fail(label, object, "subview " + std::to_string(i) + " is not a view");
            view->addSubview(childView);
        }
    }
    if (auto controllerView = json.find("view"); controllerView != json.end()) {
        auto controller = std::dynamic_pointer_cast<UIViewController>(object);
        if (!controller) return fail(label, object, "only controllers have a \"view\"");
        auto built = TRY(buildObject(*controllerView, label + ".view", depth + 1));
        auto v = std::dynamic_pointer_cast<UIView>(built);
        if (!v) return fail(label, object, "\"view\" is not a view");
        controller->setView(v);
    }
    m_nodes.push_back({object, &json, label});
    return object;
}

ErrorOr<Id> LayoutBuilder::resolve(const Json& reference, const std::string& label,
                                   const Id& object) const {
    if (!reference.is_string()) return fail(label, object, "a reference must be an id string");
    const auto id = reference.get<std::string>();
    if (id == kOwnerId) {
        if (!m_owner) return fail(label, object, "refers to File's Owner, but there is none");
        return m_owner;
    }
    auto found = m_layout.objectWithId(id);
    if (!found) return fail(label, object, "no object with id '" + id + "'");
    return found;
}

ErrorOr<void> LayoutBuilder::addOutlets(const Id& holder, const std::string& label,
                                        const Json& outlets) {
    if (!outlets.is_object()) return fail(label, holder, "\"outlets\" must be an object");
    for (auto it = outlets.begin(); it != outlets.end(); ++it) {
        if (!holder->objectClass().findOutlet(it.key()))
            return fail(label, holder, "unknown outlet '" + it.key() + "'");
        TRY(resolve(it.value(), label, holder));
        m_outlets.push_back({holder, label, it.key(), it.value().get<std::string>()});
    }
    return {};
}

ErrorOr<void> LayoutBuilder::connect(const Node& node) {
    const Json& json = *node.json;
    const Id& object = node.object;
    if (auto items = json.find("items"); items != json.end()) {
        if (!items->is_array()) return fail(node.label, object, "\"items\" must be a list of ids");
        auto toolbar = std::dynamic_pointer_cast<UIToolbar>(object);
        auto bar = std::dynamic_pointer_cast<UINavigationBar>(object);
        if (!toolbar && !bar) return fail(node.label, object, "only bars have \"items\"");
        std::vector<std::shared_ptr<UIBarButtonItem>> buttonItems;
        std::vector<std::shared_ptr<UINavigationItem>> navigationItems;
        for (auto& ref : *items) {
            auto item = TRY(resolve(ref, node.label, object));
            if (toolbar) {
                auto b = std::dynamic_pointer_cast<UIBarButtonItem>(item);
                if (!b)
                    return fail(node.label, object,
                                "item '" + ref.get<std::string>() + "' is not a UIBarButtonItem");
                buttonItems.push_back(b);
            } else {
                auto n = std::dynamic_pointer_cast<UINavigationItem>(item);
                if (!n)
                    return fail(node.label, object,
                                "item '" + ref.get<std::string>() + "' is not a UINavigationItem");
                navigationItems.push_back(n);
            }
        }
        if (toolbar)
            toolbar->setItems(buttonItems);
        else
            bar->setItems(navigationItems);
    }
    if (auto actions = json.find("actions"); actions != json.end()) {
        if (!actions->is_array()) return fail(node.label, object, "\"actions\" must be a list");
        auto control = std::dynamic_pointer_cast<UIControl>(object);
        auto barItem = std::dynamic_pointer_cast<UIBarButtonItem>(object);
        if (!control && !barItem)
            return fail(node.label, object, "only controls and bar button items have actions");
        for (auto& action : *actions) {
            if (!action.is_object()) return fail(node.label, object, "an action must be an object");
            auto selector = action.find("selector");
            if (selector == action.end() || !selector->is_string() ||
                selector->get<std::string>().empty())
                return fail(node.label, object, "an action needs a \"selector\"");
            const auto name = selector->get<std::string>();
            Id target;
            if (auto t = action.find("target"); t != action.end()) {
                target = TRY(resolve(*t, node.label, object));
                if (!target->respondsToSelector(name))
                    return fail(node.label, object,
                                "unknown action '" + name + "' for " + target->className());
                // The control (or bar button item) is the argument it sends.
                const Value sender{object};
                if (auto problem =
                        target->objectClass().argumentMismatch(name, std::span(&sender, 1));
                    !problem.empty())
                    return fail(node.label, object,
                                "action '" + name + "' of " + target->className() + ": " + problem);
            } else if (barItem) {
                return fail(node.label, object, "a bar button item's action needs a \"target\"");
            }
            if (barItem) {
                barItem->setTarget(target);
                barItem->setAction(name);
                continue;
            }
            UIControlEvents events = std::dynamic_pointer_cast<UIButton>(object)
                                         ? UIControlEventTouchUpInside
                                         : UIControlEventValueChanged;
            if (auto e = action.find("event"); e != action.end()) {
                bool known = false;
                if (e->is_string())
                    for (auto& entry : kEvents)
                        if (entry.name == e->get<std::string>()) {
                            events = entry.events;
                            known = true;
                        }
                if (!known) return fail(node.label, object, "unknown control event " + e->dump());
            }
            control->addTarget(target, name, events);
        }
    }
    if (auto outlets = json.find("outlets"); outlets != json.end())
        TRY(addOutlets(object, node.label, *outlets));
    return {};
}

ErrorOr<Layout> LayoutBuilder::build(const Json& root) {
    if (!root.is_object()) return failFile("expected an object at the top");
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "objects" && it.key() != "owner" && it.key() != "applicationDelegate")
            return failFile("unknown key '" + it.key() + "'");
    if (m_owner) m_layout.m_objects.emplace(kOwnerId, m_owner);

    auto objects = root.find("objects");
    if (objects == root.end() || !objects->is_array())
        return failFile("expected \"objects\": a list");
    for (std::size_t i = 0; i < objects->size(); ++i) {
        m_layout.m_topLevel.push_back(
            TRY(buildObject((*objects)[i], "objects[" + std::to_string(i) + "]", 0)));
    }
    for (auto& node : m_nodes) TRY(connect(node));
    const Json* ownerOutlets = nullptr;
    if (auto owner = root.find("owner"); owner != root.end()) {
        if (!owner->is_object()) return failFile("\"owner\" must be an object");
        for (auto it = owner->begin(); it != owner->end(); ++it)
            if (it.key() != "class" && it.key() != "outlets")
                return fail(kOwnerId, m_owner, "unknown key '" + it.key() + "'");
        if (!m_owner) return fail(kOwnerId, nullptr, "the layout needs a File's Owner");
        if (auto cls = owner->find("class"); cls != owner->end()) {
            const ClassInfo* info =
                cls->is_string() ? ClassRegistry::find(cls->get<std::string>()) : nullptr;
            if (!info) return fail(kOwnerId, m_owner, "unknown class " + cls->dump());
            if (!m_owner->isKindOfClass(*info))
                return fail(kOwnerId, m_owner, "is not a " + cls->get<std::string>());
        }
        if (auto outlets = owner->find("outlets"); outlets != owner->end())
            ownerOutlets = &*outlets;
    }
    const std::size_t ownerStart = m_outlets.size();
    if (ownerOutlets) TRY(addOutlets(m_owner, kOwnerId, *ownerOutlets));
    Id applicationDelegate;
    if (auto d = root.find("applicationDelegate"); d != root.end()) {
        applicationDelegate = TRY(resolve(*d, "applicationDelegate", nullptr));
    }
    // Outlets: the layout's own objects first, the owner's last.
    for (std::size_t i = 0; i < m_outlets.size(); ++i) {
        auto& o = m_outlets[i];
        (void)ownerStart;
        auto target = m_layout.objectWithId(o.target);
        if (!o.holder->setOutlet(o.outlet, target))
            return fail(o.holderLabel, o.holder,
                        "outlet '" + o.outlet + "' cannot hold '" + o.target + "' (" +
                            (target ? target->className() : std::string("nil")) + ")");
        // A view is known by the outlet that holds it, unless the layout named it.
        if (auto view = std::dynamic_pointer_cast<UIView>(target);
            view && !m_named.count(view.get()) && view->name().empty())
            view->setName(o.outlet);
    }
    if (applicationDelegate) {
        m_layout.m_applicationDelegate = applicationDelegate;
        UIApplication::sharedApplication()->setDelegate(applicationDelegate);
    }
    return std::move(m_layout);
}

void Layout::setDirectory(std::string directory) { layoutsDirectory() = std::move(directory); }
const std::string& Layout::directory() { return layoutsDirectory(); }

std::string Layout::pathFor(std::string_view name) {
    return layoutsDirectory() + "/" + std::string(name) + ".json";
}

bool Layout::exists(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return false;
    std::FILE* f = std::fopen(pathFor(name).c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

ErrorOr<Layout> Layout::load(std::string_view name, const Id& owner) {
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return Error("layout '" + std::string(name) + "': not a layout name");
    return loadFile(pathFor(name), owner);
}

ErrorOr<Layout> Layout::loadFile(const std::string& path, const Id& owner) {
    const auto bytes = TRY(readFile(path, std::size_t(16) << 20));
    return loadString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      path, owner);
}

ErrorOr<Layout> Layout::loadString(std::string_view json, std::string_view fileName,
                                   const Id& owner) {
    registerUIClasses();
    Json root;
    try {
        root = Json::parse(json.begin(), json.end());
    } catch (const Json::exception& e) {
        return Error(std::string(fileName) + ": not valid JSON: " + e.what());
    }
    LayoutBuilder builder{std::string(fileName), owner};
    return builder.build(root);
}

Id Layout::objectWithId(std::string_view id) const {
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
}

}  // namespace platform
