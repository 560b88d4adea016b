/*
 * Turns a JSON description into live objects: loadString parses the text and gives the parsed root
 * to a LayoutBuilder, whose build makes everything in passes. buildObject first creates the
 * objects recursively, sets their properties, registers their ids and records a node for each;
 * connect then goes over those nodes to resolve ids into bar items and actions. Outlets are
 * checked and queued on the way, and set once the whole file has passed these checks. Errors come
 * back as values that name the file and, where one is concerned, the object, and the first of them
 * ends the load.
 */
#include "platform/ui/layout/Layout.h"

#include <nlohmann/json.hpp>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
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

// The id by which a layout refers to its owner. build registers the owner under it, and
// buildObject refuses it as an object's own id even when the load has no owner.
constexpr const char* kOwnerId = "File's Owner";
// Bounds buildObject's recursion. Top-level objects are at depth 0 and each step into "subviews"
// or "view" adds one, so depth 64 is still built and depth 65 fails.
constexpr int kMaxDepth = 64;

// The default is worked out at the first call, not during static initialisation. The reference
// returned is to the one shared string, so setDirectory changes it for every later pathFor.
std::string& layoutsDirectory() {
    static std::string directory = resourcesDirectory() + "/layouts";
    return directory;
}

// Keys that buildObject and connect read themselves. Any other key is taken for a property and
// fails without a setter, so a new structural key has to be listed here too.
bool isReserved(std::string_view key) {
    return key == "class" || key == "id" || key == "name" || key == "subviews" || key == "view" ||
           key == "items" || key == "outlets" || key == "actions";
}

struct EventName {
    std::string_view name;
    UIControlEvents events;
};
// The spellings accepted for an action's "event", matched exactly and with case. An action takes
// one of them; a control that should send for two events needs two entries in "actions".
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
    // An object of the first pass, kept for connect. json points into the root that loadString
    // holds, so a node is of use only while that root lives.
    struct Node {
        Id object;
        const Json* json;
        std::string label;
    };
    // An outlet that has passed addOutlets' checks but is not set yet. The target stays an id,
    // which build looks up again when it sets the outlet.
    struct Outlet {
        Id holder;
        std::string holderLabel;
        std::string outlet;
        std::string target;
    };

    // Without an object, as when its class is missing or unknown, the message leaves out the class
    // name.
    Error fail(const std::string& label, const Id& object, const std::string& what) const {
        if (object)
            return Error(formatText(_("%s: object '%s' (%s): %s"), m_file.c_str(), label.c_str(),
                                    object->className().c_str(), what.c_str()));
        return Error(
            formatText(_("%s: object '%s': %s"), m_file.c_str(), label.c_str(), what.c_str()));
    }
    Error failFile(const std::string& what) const { return Error(m_file + ": " + what); }

    ErrorOr<Id> buildObject(const Json& json, const std::string& path, int depth);
    ErrorOr<Id> resolve(const Json& reference, const std::string& label, const Id& object) const;
    ErrorOr<void> connect(const Node& node);
    ErrorOr<void> addOutlets(const Id& holder, const std::string& label, const Json& outlets);

    std::string m_file;
    Id m_owner;
    Layout m_layout;
    // Children come before the view or controller that contains them, because buildObject records
    // an object after its subtree.
    std::vector<Node> m_nodes;
    std::vector<Outlet> m_outlets;
    // The presence of a key is what counts; the bool is not read. The raw pointers stay valid
    // during the build because m_nodes holds the same objects.
    std::map<const Object*, bool> m_named;  // views with a name of their own
};

// Makes one object with all that is nested in it. References to other ids are left for connect,
// since the objects they name may come later in the file.
ErrorOr<Id> LayoutBuilder::buildObject(const Json& json, const std::string& path, int depth) {
    if (depth > kMaxDepth)
        return failFile(
            formatText(_("views nest deeper than %s"), std::to_string(kMaxDepth).c_str()));
    if (!json.is_object()) return failFile(formatText(_("%s: expected an object"), path.c_str()));
    // The label is for error messages: the id if there is one, else the name, else the path.
    // Children build on it, so the third subview of an object with id "panel" starts as
    // "panel.subviews[2]", and one without an id in the first top-level object as
    // "objects[0].subviews[2]".
    std::string label = path;
    if (auto id = json.find("id"); id != json.end()) {
        if (!id->is_string() || id->get<std::string>().empty())
            return failFile(formatText(_("%s: \"id\" must be a non-empty string"), path.c_str()));
        label = id->get<std::string>();
    } else if (auto name = json.find("name"); name != json.end() && name->is_string()) {
        label = name->get<std::string>();
    }
    auto cls = json.find("class");
    if (cls == json.end() || !cls->is_string()) return fail(label, nullptr, _("missing \"class\""));
    const std::string className = cls->get<std::string>();
    const ClassInfo* info = ClassRegistry::find(className);
    if (!info) return fail(label, nullptr, formatText(_("unknown class '%s'"), className.c_str()));
    // A class may be registered without a factory. It can still be named as the owner's class in
    // build, but not created here.
    if (!info->factory())
        return fail(label, nullptr,
                    formatText(_("class '%s' cannot be created by layouts"), className.c_str()));
    Id object = info->factory()();
    if (!object)
        return fail(label, nullptr, formatText(_("class '%s' made no object"), className.c_str()));

    // Ids are unique over the whole layout, nested objects included. The id is registered before
    // the children are built, so a child that repeats its parent's id is refused as well.
    if (auto id = json.find("id"); id != json.end()) {
        const auto key = id->get<std::string>();
        if (key == kOwnerId || m_layout.m_objects.count(key))
            return fail(label, object, _("the id is used twice"));
        m_layout.m_objects.emplace(key, object);
    }
    auto view = std::dynamic_pointer_cast<UIView>(object);
    if (auto name = json.find("name"); name != json.end()) {
        if (!name->is_string()) return fail(label, object, _("\"name\" must be a string"));
        if (!view) return fail(label, object, _("only views have a name"));
        view->setName(name->get<std::string>());
        // Noted even for an empty name: a view with "name": "" then keeps it, and no outlet names
        // it later.
        m_named[object.get()] = true;
    }
    // ordered_json keeps the order of the file, so setters run in the order the keys are written.
    // They run before any subview is added and before items, actions and outlets are connected.
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (isReserved(it.key())) continue;
        const PropertySetter* setter =
            ClassDescription::findProperty(object->objectClass(), it.key());
        if (!setter)
            return fail(label, object, formatText(_("unknown property '%s'"), it.key().c_str()));
        auto result = (*setter)(*object, it.value());
        if (result.isError())
            return fail(label, object,
                        formatText(_("property '%s': %s"), it.key().c_str(),
                                   result.error().message().c_str()));
    }
    if (auto subviews = json.find("subviews"); subviews != json.end()) {
        if (!view) return fail(label, object, _("only views have subviews"));
        if (!subviews->is_array()) return fail(label, object, _("\"subviews\" must be a list"));
        for (std::size_t i = 0; i < subviews->size(); ++i) {
            // The child comes back with its own properties and subtree complete, and is added
            // before the next one is built, so the addSubview calls follow the list's order.
            auto child = TRY(buildObject(
                (*subviews)[i], label + ".subviews[" + std::to_string(i) + "]", depth + 1));
            auto childView = std::dynamic_pointer_cast<UIView>(child);
            if (!childView)
                return fail(label, object,
                            formatText(_("subview %s is not a view"), std::to_string(i).c_str()));
            view->addSubview(childView);
        }
    }
    // The controller's view is built like a subview, one level deeper, and may have an id that the
    // rest of the layout refers to.
    if (auto controllerView = json.find("view"); controllerView != json.end()) {
        auto controller = std::dynamic_pointer_cast<UIViewController>(object);
        if (!controller) return fail(label, object, _("only controllers have a \"view\""));
        auto built = TRY(buildObject(*controllerView, label + ".view", depth + 1));
        auto v = std::dynamic_pointer_cast<UIView>(built);
        if (!v) return fail(label, object, _("\"view\" is not a view"));
        controller->setView(v);
    }
    // Comes after the recursion, which puts children ahead of their parents in m_nodes. &json
    // stays valid because the parsed tree is const and is not changed during the build.
    m_nodes.push_back({object, &json, label});
    return object;
}

// Finds the object for an id; label and object serve the error messages alone. A successful result
// is never null, which lets connect use a target without another check. It is called after the
// first pass, so a reference may point forward in the file.
ErrorOr<Id> LayoutBuilder::resolve(const Json& reference, const std::string& label,
                                   const Id& object) const {
    if (!reference.is_string()) return fail(label, object, _("a reference must be an id string"));
    const auto id = reference.get<std::string>();
    // The owner gets its own branch so that a layout loaded without one gives a clearer message
    // than an unknown id.
    if (id == kOwnerId) {
        if (!m_owner) return fail(label, object, _("refers to File's Owner, but there is none"));
        return m_owner;
    }
    auto found = m_layout.objectWithId(id);
    if (!found) return fail(label, object, formatText(_("no object with id '%s'"), id.c_str()));
    return found;
}

// Checks the outlet names against the holder's class and queues the outlets without setting any.
// The holder must not be null.
ErrorOr<void> LayoutBuilder::addOutlets(const Id& holder, const std::string& label,
                                        const Json& outlets) {
    if (!outlets.is_object()) return fail(label, holder, _("\"outlets\" must be an object"));
    for (auto it = outlets.begin(); it != outlets.end(); ++it) {
        if (!holder->objectClass().findOutlet(it.key()))
            return fail(label, holder, formatText(_("unknown outlet '%s'"), it.key().c_str()));
        // Called for its check, not its result: it fails for an unknown id, and also for a value
        // that is not a string, which the get on the next line relies on.
        TRY(resolve(it.value(), label, holder));
        m_outlets.push_back({holder, label, it.key(), it.value().get<std::string>()});
    }
    return {};
}

// Second pass for one object: items and actions take effect at once, outlets are queued for the
// end of build.
ErrorOr<void> LayoutBuilder::connect(const Node& node) {
    const Json& json = *node.json;
    const Id& object = node.object;
    if (auto items = json.find("items"); items != json.end()) {
        if (!items->is_array())
            return fail(node.label, object, _("\"items\" must be a list of ids"));
        auto toolbar = std::dynamic_pointer_cast<UIToolbar>(object);
        auto bar = std::dynamic_pointer_cast<UINavigationBar>(object);
        if (!toolbar && !bar) return fail(node.label, object, _("only bars have \"items\""));
        // One of the two lists is filled, according to the kind of bar. The bar gets its items
        // after the loop, so one wrong item means setItems is not called at all; an empty list
        // sets no items.
        std::vector<std::shared_ptr<UIBarButtonItem>> buttonItems;
        std::vector<std::shared_ptr<UINavigationItem>> navigationItems;
        for (auto& ref : *items) {
            auto item = TRY(resolve(ref, node.label, object));
            if (toolbar) {
                auto b = std::dynamic_pointer_cast<UIBarButtonItem>(item);
                if (!b)
                    return fail(node.label, object,
                                formatText(_("item '%s' is not a UIBarButtonItem"),
                                           ref.get<std::string>().c_str()));
                buttonItems.push_back(b);
            } else {
                auto n = std::dynamic_pointer_cast<UINavigationItem>(item);
                if (!n)
                    return fail(node.label, object,
                                formatText(_("item '%s' is not a UINavigationItem"),
                                           ref.get<std::string>().c_str()));
                navigationItems.push_back(n);
            }
        }
        if (toolbar)
            toolbar->setItems(buttonItems);
        else
            bar->setItems(navigationItems);
    }
    if (auto actions = json.find("actions"); actions != json.end()) {
        if (!actions->is_array()) return fail(node.label, object, _("\"actions\" must be a list"));
        auto control = std::dynamic_pointer_cast<UIControl>(object);
        auto barItem = std::dynamic_pointer_cast<UIBarButtonItem>(object);
        if (!control && !barItem)
            return fail(node.label, object, _("only controls and bar button items have actions"));
        for (auto& action : *actions) {
            if (!action.is_object())
                return fail(node.label, object, _("an action must be an object"));
            auto selector = action.find("selector");
            if (selector == action.end() || !selector->is_string() ||
                selector->get<std::string>().empty())
                return fail(node.label, object, _("an action needs a \"selector\""));
            const auto name = selector->get<std::string>();
            // Stays null when a control's action has no "target". The selector is then not checked
            // here, and addTarget receives the null target.
            Id target;
            if (auto t = action.find("target"); t != action.end()) {
                target = TRY(resolve(*t, node.label, object));
                if (!target->respondsToSelector(name))
                    return fail(node.label, object,
                                formatText(_("unknown action '%s' for %s"), name.c_str(),
                                           target->className().c_str()));
                // The control (or bar button item) is the argument it sends.
                const Value sender{object};
                // An empty answer means that the method accepts the sender. A method that exists
                // but takes some other argument therefore fails the load instead of the later
                // call.
                if (auto problem =
                        target->objectClass().argumentMismatch(name, std::span(&sender, 1));
                    !problem.empty())
                    return fail(node.label, object,
                                formatText(_("action '%s' of %s: %s"), name.c_str(),
                                           target->className().c_str(), problem.c_str()));
            } else if (barItem) {
                return fail(node.label, object, _("a bar button item's action needs a \"target\""));
            }
            // A bar button item takes a target and an action but no event, so the continue skips
            // the event lookup and an "event" key is not read for it.
            if (barItem) {
                barItem->setTarget(target);
                barItem->setAction(name);
                continue;
            }
            // The default when no "event" is given: a UIButton sends on touchUpInside, any other
            // control, such as a UISlider, on valueChanged.
            UIControlEvents events = std::dynamic_pointer_cast<UIButton>(object)
                                         ? UIControlEventTouchUpInside
                                         : UIControlEventValueChanged;
            // A given event replaces the default and must be in kEvents. A value that is not a
            // string leaves known false and fails the same way; dump shows it as it stands in the
            // JSON.
            if (auto e = action.find("event"); e != action.end()) {
                bool known = false;
                if (e->is_string())
                    for (auto& entry : kEvents)
                        if (entry.name == e->get<std::string>()) {
                            events = entry.events;
                            known = true;
                        }
                if (!known)
                    return fail(node.label, object,
                                formatText(_("unknown control event %s"), e->dump().c_str()));
            }
            control->addTarget(target, name, events);
        }
    }
    if (auto outlets = json.find("outlets"); outlets != json.end())
        TRY(addOutlets(object, node.label, *outlets));
    return {};
}

// The order of the steps matters: the owner's id, all objects, their connections, the owner's
// outlets, the setting of outlets, and the application delegate last.
ErrorOr<Layout> LayoutBuilder::build(const Json& root) {
    if (!root.is_object()) return failFile(_("expected an object at the top"));
    // Unknown keys fail, so a misspelt "owner" or "applicationDelegate" is reported rather than
    // passed over.
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "objects" && it.key() != "owner" && it.key() != "applicationDelegate")
            return failFile(formatText(_("unknown key '%s'"), it.key().c_str()));
    // Registered before any object is built, so that the owner can be found by id like the others,
    // in the finished layout too.
    if (m_owner) m_layout.m_objects.emplace(kOwnerId, m_owner);

    auto objects = root.find("objects");
    if (objects == root.end() || !objects->is_array())
        return failFile(_("expected \"objects\": a list"));
    for (std::size_t i = 0; i < objects->size(); ++i) {
        // Takes the outermost objects alone, in file order; nested ones are reached through their
        // parents or by id.
        m_layout.m_topLevel.push_back(
            TRY(buildObject((*objects)[i], "objects[" + std::to_string(i) + "]", 0)));
    }
    // Needs every id registered, hence a loop of its own after the first. connect adds to
    // m_outlets but not to m_nodes, so the iteration stays valid.
    for (auto& node : m_nodes) TRY(connect(node));
    const Json* ownerOutlets = nullptr;
    if (auto owner = root.find("owner"); owner != root.end()) {
        if (!owner->is_object()) return failFile(_("\"owner\" must be an object"));
        for (auto it = owner->begin(); it != owner->end(); ++it)
            if (it.key() != "class" && it.key() != "outlets")
                return fail(kOwnerId, m_owner, formatText(_("unknown key '%s'"), it.key().c_str()));
        // An "owner" section, even an empty one, demands an owner. Without the section an owner is
        // optional and its class is not checked.
        if (!m_owner) return fail(kOwnerId, nullptr, _("the layout needs a File's Owner"));
        if (auto cls = owner->find("class"); cls != owner->end()) {
            // A "class" that is not a string gives null here and ends in the same error as an
            // unregistered name.
            const ClassInfo* info =
                cls->is_string() ? ClassRegistry::find(cls->get<std::string>()) : nullptr;
            if (!info)
                return fail(kOwnerId, m_owner,
                            formatText(_("unknown class %s"), cls->dump().c_str()));
            // An owner of a subclass of the named class passes too.
            if (!m_owner->isKindOfClass(*info))
                return fail(kOwnerId, m_owner,
                            formatText(_("is not a %s"), cls->get<std::string>().c_str()));
        }
        if (auto outlets = owner->find("outlets"); outlets != owner->end())
            ownerOutlets = &*outlets;
    }
    const std::size_t ownerStart = m_outlets.size();
    // ownerOutlets is set only after m_owner was found not to be null, as addOutlets requires.
    // Queued after the connect loop, the owner's outlets end up behind all others.
    if (ownerOutlets) TRY(addOutlets(m_owner, kOwnerId, *ownerOutlets));
    Id applicationDelegate;
    if (auto d = root.find("applicationDelegate"); d != root.end()) {
        // Resolved here so that a bad id fails before any outlet is set, but installed further
        // down.
        applicationDelegate = TRY(resolve(*d, "applicationDelegate", nullptr));
    }
    // Outlets: the layout's own objects first, the owner's last.
    for (std::size_t i = 0; i < m_outlets.size(); ++i) {
        // The order decides a view's name when several outlets hold it: the first one gives it,
        // and the later ones find it no longer empty. If an object's outlet "button" and the
        // owner's "okButton" hold the same unnamed view, it becomes "button".
        auto& o = m_outlets[i];
        (void)ownerStart;
        auto target = m_layout.objectWithId(o.target);
        // The names and ids were checked when the outlet was queued; what can still fail here is
        // the holder not accepting this target.
        if (!o.holder->setOutlet(o.outlet, target))
            return fail(o.holderLabel, o.holder,
                        formatText(_("outlet '%s' cannot hold '%s' (%s)"), o.outlet.c_str(),
                                   o.target.c_str(),
                                   ((target ? target->className() : std::string("nil"))).c_str()));
        // A view is known by the outlet that holds it, unless the layout named it.
        if (auto view = std::dynamic_pointer_cast<UIView>(target);
            view && !m_named.count(view.get()) && view->name().empty())
            view->setName(o.outlet);
    }
    // Done last, so the application's delegate is replaced only by a layout that loaded without
    // error, and the new delegate already has its outlets.
    if (applicationDelegate) {
        m_layout.m_applicationDelegate = applicationDelegate;
        UIApplication::sharedApplication()->setDelegate(applicationDelegate);
    }
    // A member is not moved from by a plain return. The move empties m_layout, so a builder serves
    // for one build.
    return std::move(m_layout);
}

void Layout::setDirectory(std::string directory) { layoutsDirectory() = std::move(directory); }
const std::string& Layout::directory() { return layoutsDirectory(); }

// Joins the parts without checking the name; exists and load check it first. With the directory
// "res/layouts", "menu" gives "res/layouts/menu.json".
std::string Layout::pathFor(std::string_view name) {
    return layoutsDirectory() + "/" + std::string(name) + ".json";
}

// A name is a single file name without its extension: empty ones and those with "/" or ".."
// anywhere, even "a..b", answer false without touching the disk. A file that cannot be opened for
// reading counts as absent, and its contents are not looked at.
bool Layout::exists(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return false;
    std::FILE* f = std::fopen(pathFor(name).c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Refuses the same names as exists, but with an error that tells a bad name from a file that could
// not be read.
ErrorOr<Layout> Layout::load(std::string_view name, const Id& owner) {
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return Error(formatText(_("layout '%s': not a layout name"), std::string(name).c_str()));
    return loadFile(pathFor(name), owner);
}

ErrorOr<Layout> Layout::loadFile(const std::string& path, const Id& owner) {
    // The limit given to readFile is 16 x 2^20 = 16777216 bytes. The path is used as it is,
    // without load's check of the name.
    const auto bytes = TRY(readFile(path, std::size_t(16) << 20));
    return loadString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      path, owner);
}

ErrorOr<Layout> Layout::loadString(std::string_view json, std::string_view fileName,
                                   const Id& owner) {
    // Comes before the build because buildObject finds classes by name in ClassRegistry.
    registerUIClasses();
    Json root;
    try {
        // The parser reports bad syntax by throwing; the catch turns that into an Error like those
        // of the builder.
        root = Json::parse(json.begin(), json.end());
    } catch (const Json::exception& e) {
        return Error(
            formatText(_("%s: not valid JSON: %s"), std::string(fileName).c_str(), e.what()));
    }
    // The builder's nodes point into root, so root has to stay alive and unchanged until build
    // returns.
    LayoutBuilder builder{std::string(fileName), owner};
    return builder.build(root);
}

// Null for an unknown id, which resolve turns into an error. "File's Owner" finds the owner if the
// layout was loaded with one.
Id Layout::objectWithId(std::string_view id) const {
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
}

}  // namespace platform
