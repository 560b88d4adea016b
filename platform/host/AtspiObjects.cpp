/*
 * Answers AT-SPI2 method calls and property reads from a snapshot of the accessible tree, and
 * turns tree events into D-Bus signals. A caller turns an object path into a node id, finds that
 * node in its snapshot and passes both to call() or property(), which pick a branch by interface
 * name and by what the node offers. The same conditions decide which interfaces a node advertises,
 * one by one and in the bulk cache reply. The object's own state is small: its bus name, the
 * desktop's address and an application id; the tree comes in with each request. Methods that would
 * act on a view are refused here, since a snapshot can only be read.
 */
#include "platform/host/AtspiObjects.h"

#include <clocale>
#include <cmath>
#include <mutex>

#include "platform/ui/accessibility/Utf8Text.h"

namespace platform {

namespace {

// The parts of at-spi2-core's xml/*.xml that Snapora answers; GDBus refuses the rest.
constexpr const char* kIntrospection = R"xml(<node>
<interface name="org.a11y.atspi.Accessible">
  <property name="Name" type="s" access="read"/>
  <property name="Description" type="s" access="read"/>
  <property name="Parent" type="(so)" access="read"/>
  <property name="ChildCount" type="i" access="read"/>
  <property name="Locale" type="s" access="read"/>
  <property name="AccessibleId" type="s" access="read"/>
  <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
  <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
  <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
  <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
  <method name="GetRole"><arg direction="out" type="u"/></method>
  <method name="GetRoleName"><arg direction="out" type="s"/></method>
  <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
  <method name="GetState"><arg direction="out" type="au"/></method>
  <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
  <method name="GetApplication"><arg direction="out" type="(so)"/></method>
  <method name="GetInterfaces"><arg direction="out" type="as"/></method>
</interface>
<interface name="org.a11y.atspi.Application">
  <property name="ToolkitName" type="s" access="read"/>
  <property name="Version" type="s" access="read"/>
  <property name="AtspiVersion" type="s" access="read"/>
  <property name="Id" type="i" access="readwrite"/>
  <method name="GetLocale"><arg direction="in" type="u"/><arg direction="out" type="s"/></method>
  <method name="GetApplicationBusAddress"><arg direction="out" type="s"/></method>
</interface>
<interface name="org.a11y.atspi.Component">
  <method name="Contains"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="b"/></method>
  <method name="GetAccessibleAtPoint"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="(so)"/></method>
  <method name="GetExtents"><arg direction="in" type="u"/><arg direction="out" type="(iiii)"/></method>
  <method name="GetPosition"><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetSize"><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetLayer"><arg direction="out" type="u"/></method>
  <method name="GetMDIZOrder"><arg direction="out" type="n"/></method>
  <method name="GrabFocus"><arg direction="out" type="b"/></method>
  <method name="GetAlpha"><arg direction="out" type="d"/></method>
</interface>
<interface name="org.a11y.atspi.Action">
  <property name="NActions" type="i" access="read"/>
  <method name="GetDescription"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetLocalizedName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetKeyBinding"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetActions"><arg direction="out" type="a(sss)"/></method>
  <method name="DoAction"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
</interface>
<interface name="org.a11y.atspi.Value">
  <property name="MinimumValue" type="d" access="read"/>
  <property name="MaximumValue" type="d" access="read"/>
  <property name="MinimumIncrement" type="d" access="read"/>
  <property name="CurrentValue" type="d" access="readwrite"/>
  <property name="Text" type="s" access="read"/>
</interface>
<interface name="org.a11y.atspi.Text">
  <property name="CharacterCount" type="i" access="read"/>
  <property name="CaretOffset" type="i" access="read"/>
  <method name="GetText"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetStringAtOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetTextAtOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetCharacterAtOffset"><arg direction="in" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetAttributes"><arg direction="in" type="i"/><arg direction="out" type="a{ss}"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetAttributeRun"><arg direction="in" type="i"/><arg direction="in" type="b"/><arg direction="out" type="a{ss}"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetDefaultAttributes"><arg direction="out" type="a{ss}"/></method>
  <method name="GetDefaultAttributeSet"><arg direction="out" type="a{ss}"/></method>
  <method name="GetCharacterExtents"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetNSelections"><arg direction="out" type="i"/></method>
  <method name="GetSelection"><arg direction="in" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
</interface>
<interface name="org.a11y.atspi.Cache">
  <method name="GetItems"><arg direction="out" type="a((so)(so)(so)iiassusau)"/></method>
</interface>
</node>)xml";

// These names are compared by content with the interface a request carries, so each must match its
// spelling in the introspection XML, or GDBus would let a request through that no branch here
// answers.
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kText = "org.a11y.atspi.Text";
// The interface most events are sent from. It is not in the XML above, which describes only what
// readers may call.
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";

// AtspiCoordType and AtspiLayer (atspi-constants.h).
constexpr std::uint32_t kCoordScreen = 0, kCoordWindow = 1, kCoordParent = 2;
constexpr std::uint32_t kLayerWidget = 3, kLayerWindow = 7;
// AtspiTextBoundaryType and AtspiTextGranularity.
constexpr std::uint32_t kBoundaryChar = 0, kBoundaryWordStart = 1, kBoundaryWordEnd = 2,
                        kBoundaryLineStart = 5, kBoundaryLineEnd = 6;
// Any other number, such as 2 or 4, matches none of these in unitAround and gives the whole text.
constexpr std::uint32_t kGranularityChar = 0, kGranularityWord = 1, kGranularityLine = 3;

// The name of the one action a pressable node has, at index 0. GetActions, GetName and
// GetLocalizedName must all give the same name.
constexpr const char* kPressAction = "click";

// Parses the XML once, on first use; the initialization of a function's static is thread-safe. The
// result is kept for the life of the process, so pointers into it stay valid.
GDBusNodeInfo* nodeInfo() {
    static GDBusNodeInfo* info = [] {
        GError* error = nullptr;
        GDBusNodeInfo* parsed = g_dbus_node_info_new_for_xml(kIntrospection, &error);
        // g_error aborts the process, so a mistake in the XML shows at the first lookup and
        // callers never get null.
        if (!parsed) g_error("AT-SPI introspection: %s", error->message);
        return parsed;
    }();
    return info;
}

// Sets an error in the G_DBUS_ERROR domain, which GDBus sends as the matching standard D-Bus error
// name. Callers return nullptr right after it, so a null result goes with a set error.
void fail(GError** error, GDBusError code, const char* message) {
    g_set_error_literal(error, G_DBUS_ERROR, code, message);
}

// Whole pixels. Hit tests treat it as half-open: x = 10 with width = 5 covers 10 to 14, and a zero
// width or height covers nothing.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The rectangle in pixels of coordType (parent: relative to the parent's extents).
PixelRect extents(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                  std::uint32_t coordType) {
    const AccessibleGeometry& g = snapshot.geometry;
    // Maps a frame from the tree's units to window pixels. With offset 10 and scale 1.5, x = 21
    // gives 41.5, which lround takes to 42. Position and size are rounded apart, so the right edge
    // may differ by a pixel from rounding the edge itself.
    auto inWindow = [&](CGRect r) {
        PixelRect p;
        p.x = int(std::lround(g.offset.x + g.scale * r.origin.x));
        p.y = int(std::lround(g.offset.y + g.scale * r.origin.y));
        p.width = int(std::lround(g.scale * r.size.width));
        p.height = int(std::lround(g.scale * r.size.height));
        return p;
    };
    PixelRect p = inWindow(node.frame);
    // The rectangle is in window pixels at this point; a coordType that is neither screen nor
    // parent keeps it so.
    if (coordType == kCoordScreen) {
        // The window's position is rounded on its own, so each node moves by the same whole number
        // of pixels from window to screen and the distances between nodes stay equal in both.
        p.x += int(std::lround(g.position.x));
        p.y += int(std::lround(g.position.y));
    } else if (coordType == kCoordParent) {
        // A node directly under the application, or one whose parent is not in the snapshot, keeps
        // its window coordinates, as there is no parent rectangle to subtract.
        if (const AccessibleNode* parent = snapshot.find(node.parent);
            parent && parent->id != kAccessibleApplicationId) {
            // Subtracts the parent's rounded corner, not its exact one: a child at 42 in a parent
            // at 30 gives 12, and 30 + 12 is again the child's window x.
            const PixelRect q = inWindow(parent->frame);
            p.x -= q.x;
            p.y -= q.y;
        }
    }
    return p;
}

// The front-most object at a point of coordType, within node's subtree.
const AccessibleNode* objectAt(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                               int x, int y, std::uint32_t coordType) {
    // Walks the children from last to first, as later ones lie in front, and goes down before
    // testing the node itself, so the deepest hit wins. A child is tested even where the point is
    // outside its parent's rectangle, so one that sticks out can still be found.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
        if (const AccessibleNode* child = snapshot.find(*it))
            if (const AccessibleNode* found = objectAt(snapshot, *child, x, y, coordType))
                return found;
    // The application is a container of windows, not something on the screen, so it is never the
    // answer itself.
    if (node.id == kAccessibleApplicationId) return nullptr;
    const PixelRect r = extents(snapshot, node, coordType);
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return &node;
    return nullptr;
}

// Characters [start, end) of the unit of text around offset: a character, a word (from
// its start to the next word's start) or a line; the whole text for larger units.
void unitAround(const std::string& text, int offset, std::uint32_t unit, int& start, int& end) {
    const int count = utf8CharacterCount(text);
    // An offset past either end is pulled to that end instead of being refused. At offset == count
    // a character unit is the empty range [count, count).
    offset = std::clamp(offset, 0, count);
    if (unit == kGranularityChar) {
        start = offset;
        end = std::min(count, offset + 1);
        return;
    }
    // Characters as bytes would do for spaces and newlines, which are one byte each.
    std::vector<std::string> characters;
    // One string per character lets the loops below step by character offsets, the unit that
    // readers count in, whatever the number of bytes.
    for (int i = 0; i < count; ++i) characters.push_back(utf8Substring(text, i, i + 1));
    auto isBreak = [&](int i, const char* breaks) {
        // False outside the text, which lets callers probe either side freely. The size test keeps
        // characters of several bytes from being judged by their first byte.
        return i >= 0 && i < count && characters[std::size_t(i)].size() == 1 &&
               std::string_view(breaks).find(characters[std::size_t(i)][0]) !=
                   std::string_view::npos;
    };
    // With no break characters nothing counts as a break, so both walks run to the ends and the
    // unit is the whole text.
    const char* breaks = unit == kGranularityWord ? " \t\n" : unit == kGranularityLine ? "\n" : "";
    // Walks back to just after the previous break, then forward to the next one. For words in "ab
    // cd", offset 1 gives [0, 3), "ab " with its space, and offset 4 gives [3, 5), "cd".
    start = offset;
    while (start > 0 && !isBreak(start - 1, breaks)) --start;
    end = offset;
    while (end < count && !isBreak(end, breaks)) ++end;
    // The unit takes the breaks after it (a word its spaces, a line its newline).
    while (end < count && isBreak(end, breaks)) ++end;
}

// The reply that GetStringAtOffset and GetTextAtOffset share: the unit's text, then its start and
// end in characters.
GVariant* stringUnit(const std::string& text, int offset, std::uint32_t unit) {
    int start = 0, end = 0;
    unitAround(text, offset, unit, start, end);
    return g_variant_new("(sii)", utf8Substring(text, start, end).c_str(), start, end);
}

// The element type has to be given, since GLib cannot infer the type of an array without children.
GVariant* emptyAttributes() { return g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0); }

}  // namespace

AtspiObjects::AtspiObjects(std::string busName) : m_busName(std::move(busName)) {}

// Takes the address of the registry's desktop object, which becomes the application's parent in
// parentReference. The path must be a valid D-Bus object path, because it is sent as type "o".
void AtspiObjects::setDesktop(std::string busName, std::string path) {
    m_desktopName = std::move(busName);
    m_desktopPath = std::move(path);
}

// The inverse of idFromPath: the application has a fixed path, and any other id is written in
// decimal after the prefix, so id 7 ends in "/7".
std::string AtspiObjects::pathFor(std::uint32_t id) {
    if (id == kAccessibleApplicationId) return kRootPath;
    return std::string(kAccessiblePrefix) + "/" + std::to_string(id);
}

// Accepts just the paths that name an object by the scheme of pathFor and gives nullopt for the
// rest. It checks the form alone; whether the id is in the current snapshot is for the caller to
// find out.
std::optional<std::uint32_t> AtspiObjects::idFromPath(std::string_view path) {
    const std::string_view prefix = kAccessiblePrefix;
    // Needs the prefix, a slash and at least one more character. The slash test refuses a longer
    // name that merely begins with the prefix.
    if (!path.starts_with(prefix) || path.size() <= prefix.size() + 1 || path[prefix.size()] != '/')
        return std::nullopt;
    const std::string_view last = path.substr(prefix.size() + 1);
    if (last == "root") return kAccessibleApplicationId;
    // Nine digits at most, so the sum below cannot overflow: 999999999 fits in 32 bits. A leading
    // zero is refused so that an object has one path only, and "7" and "07" are not both id 7.
    if (last.empty() || last.size() > 9 || last[0] == '0') return std::nullopt;
    std::uint32_t id = 0;
    for (char c : last) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + std::uint32_t(c - '0');
    }
    return id;
}

// Null when the XML has no interface of that name. The result belongs to the parsed node info and
// must not be freed by the caller.
GDBusInterfaceInfo* AtspiObjects::interfaceInfo(std::string_view name) {
    return g_dbus_node_info_lookup_interface(nodeInfo(), std::string(name).c_str());
}

// The conditions here must agree with those in call() and property(): an interface listed but not
// answered would give readers errors, and one answered but not listed would go unnoticed. The
// strings are constants, so the pointers outlive the vector.
std::vector<const char*> AtspiObjects::interfacesOf(const AccessibleNode& node) {
    std::vector<const char*> out{kAccessible};
    if (node.id == kAccessibleApplicationId) {
        out.push_back(kApplication);
        return out;
    }
    out.push_back(kComponent);
    if (node.pressable) out.push_back(kAction);
    if (node.value) out.push_back(kValue);
    if (node.text) out.push_back(kText);
    return out;
}

// Names an object the way AT-SPI does, by bus name and path. The id is not looked up, so this also
// works for an object that has left the tree. The result is a floating GVariant, which the
// container it is put in takes over.
GVariant* AtspiObjects::reference(std::uint32_t id) const {
    return g_variant_new("(so)", m_busName.c_str(), pathFor(id).c_str());
}

// Stands for "no object" in replies that must still carry a reference, such as a point that hits
// nothing.
GVariant* AtspiObjects::nullReference() const {
    return g_variant_new("(so)", m_busName.c_str(), kNullPath);
}

// The application's parent lives in another process, so its reference carries the desktop's bus
// name rather than ours.
GVariant* AtspiObjects::parentReference(const AccessibleNode& node) const {
    if (node.id == kAccessibleApplicationId)
        return g_variant_new("(so)", m_desktopName.c_str(), m_desktopPath.c_str());
    return reference(node.parent);
}

// AT-SPI sends the state set as two 32-bit words, the low one first. Bit 33 alone gives 0 and then
// 2.
GVariant* AtspiObjects::states(const AccessibleNode& node) const {
    const std::uint64_t bits = node.states.bits();
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("au"));
    g_variant_builder_add(&b, "u", std::uint32_t(bits & 0xffffffffu));
    g_variant_builder_add(&b, "u", std::uint32_t(bits >> 32));
    return g_variant_builder_end(&b);
}

// Returns the reply as a tuple, or nullptr with error set. A branch is entered only when the node
// offers the interface, so textCall may rely on node.text. DoAction and GrabFocus end in the
// unknown-method error and must be handled before a request comes here.
GVariant* AtspiObjects::call(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                             std::string_view interface, std::string_view method,
                             GVariant* parameters, GError** error) const {
    if (interface == kAccessible) return accessibleCall(snapshot, node, method, parameters, error);
    if (interface == kComponent && node.id != kAccessibleApplicationId)
        return componentCall(snapshot, node, method, parameters, error);
    if (interface == kText && node.text) return textCall(snapshot, node, method, parameters, error);
    if (interface == kApplication && node.id == kAccessibleApplicationId) {
        if (method == "GetLocale") {
            // A null second argument asks for the current locale without changing it.
            const char* locale = std::setlocale(LC_MESSAGES, nullptr);
            return g_variant_new("(s)", locale ? locale : "C");
        }
        if (method == "GetApplicationBusAddress") return g_variant_new("(s)", "");
    }
    if (interface == kAction && node.pressable) {
        gint32 index = 0;
        // Answered before the index is read below, because GetActions has no arguments and reading
        // "(i)" from its empty tuple would be a type error.
        if (method == "GetActions") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a(sss)"));
            g_variant_builder_add(&b, "(sss)", kPressAction, "", "");
            // For an array in the format string g_variant_new takes a builder, ends it and clears
            // it, so no g_variant_builder_end follows. The other replies built from a list do the
            // same.
            return g_variant_new("(a(sss))", &b);
        }
        g_variant_get(parameters, "(i)", &index);
        // A pressable node has one action, so 0 is the only valid index, in step with NActions
        // being 1.
        if (index != 0) {
            fail(error, G_DBUS_ERROR_INVALID_ARGS, "no action of that index");
            return nullptr;
        }
        if (method == "GetName" || method == "GetLocalizedName")
            return g_variant_new("(s)", kPressAction);
        if (method == "GetDescription" || method == "GetKeyBinding")
            return g_variant_new("(s)", "");
    }
    fail(error, G_DBUS_ERROR_UNKNOWN_METHOD, "the object does not answer that method");
    return nullptr;
}

GVariant* AtspiObjects::accessibleCall(const AccessibleSnapshot& snapshot,
                                       const AccessibleNode& node, std::string_view method,
                                       GVariant* parameters, GError** error) const {
    if (method == "GetChildAtIndex") {
        gint32 index = 0;
        g_variant_get(parameters, "(i)", &index);
        // An index out of range is answered with the null reference, not with an error. The sign
        // is tested first, since a negative index cast to size_t would become huge.
        if (index < 0 || std::size_t(index) >= node.children.size())
            return g_variant_new("(@(so))", nullReference());
        // The "@" in the format means that a ready GVariant is passed, here the pair from
        // reference().
        return g_variant_new("(@(so))", reference(node.children[std::size_t(index)]));
    }
    if (method == "GetChildren") {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(so)"));
        for (auto child : node.children) g_variant_builder_add_value(&b, reference(child));
        return g_variant_new("(a(so))", &b);
    }
    if (method == "GetIndexInParent")
        return g_variant_new("(i)", std::int32_t(snapshot.indexInParent(node.id)));
    if (method == "GetRelationSet")
        return g_variant_new("(@a(ua(so)))",
                             g_variant_new_array(G_VARIANT_TYPE("(ua(so))"), nullptr, 0));
    // The enum's number goes on the bus unchanged, so the values of AccessibleRole have to be
    // those of AT-SPI's roles.
    if (method == "GetRole") return g_variant_new("(u)", std::uint32_t(node.role));
    // The temporary string lives until the end of the statement, and g_variant_new copies the
    // characters before that.
    if (method == "GetRoleName" || method == "GetLocalizedRoleName")
        return g_variant_new("(s)", std::string(accessibleRoleName(node.role)).c_str());
    if (method == "GetState") return g_variant_new("(@au)", states(node));
    if (method == "GetAttributes") {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&b, "{ss}", "toolkit", "Snapora");
        return g_variant_new("(a{ss})", &b);
    }
    if (method == "GetApplication")
        return g_variant_new("(@(so))", reference(kAccessibleApplicationId));
    if (method == "GetInterfaces") {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (const char* name : interfacesOf(node)) g_variant_builder_add(&b, "s", name);
        return g_variant_new("(as)", &b);
    }
    fail(error, G_DBUS_ERROR_UNKNOWN_METHOD, "no such method of Accessible");
    return nullptr;
}

GVariant* AtspiObjects::componentCall(const AccessibleSnapshot& snapshot,
                                      const AccessibleNode& node, std::string_view method,
                                      GVariant* parameters, GError** error) const {
    // These two share an argument list, so they are unpacked together. Contains looks at the
    // node's own rectangle alone, while GetAccessibleAtPoint searches the subtree.
    if (method == "Contains" || method == "GetAccessibleAtPoint") {
        gint32 x = 0, y = 0;
        guint32 coordType = 0;
        g_variant_get(parameters, "(iiu)", &x, &y, &coordType);
        const AccessibleNode* found = objectAt(snapshot, node, x, y, coordType);
        if (method == "Contains") {
            const PixelRect r = extents(snapshot, node, coordType);
            return g_variant_new("(b)",
                                 x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height);
        }
        // The hit may be the node itself, when the point is inside it but in none of its
        // descendants.
        return g_variant_new("(@(so))", found ? reference(found->id) : nullReference());
    }
    if (method == "GetExtents" || method == "GetPosition") {
        guint32 coordType = 0;
        g_variant_get(parameters, "(u)", &coordType);
        const PixelRect r = extents(snapshot, node, coordType);
        if (method == "GetPosition") return g_variant_new("(ii)", r.x, r.y);
        return g_variant_new("((iiii))", r.x, r.y, r.width, r.height);
    }
    if (method == "GetSize") {
        // Any coordinate type would do here, as they change the position and leave the size alone.
        const PixelRect r = extents(snapshot, node, kCoordWindow);
        return g_variant_new("(ii)", r.width, r.height);
    }
    if (method == "GetLayer")
        return g_variant_new("(u)",
                             node.role == AccessibleRole::Frame ? kLayerWindow : kLayerWidget);
    if (method == "GetMDIZOrder") return g_variant_new("(n)", gint16(0));
    if (method == "GetAlpha") return g_variant_new("(d)", node.alpha);
    fail(error, G_DBUS_ERROR_UNKNOWN_METHOD, "no such method of Component");
    return nullptr;
}

// Offsets in requests and replies count characters, not bytes. node.text must be set, which call()
// checks before coming here.
GVariant* AtspiObjects::textCall(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                                 std::string_view method, GVariant* parameters,
                                 GError** error) const {
    const std::string& text = *node.text;
    const int count = utf8CharacterCount(text);
    if (method == "GetText") {
        gint32 start = 0, end = 0;
        g_variant_get(parameters, "(ii)", &start, &end);
        // A negative end means the end of the text: for five characters, (2, -1) gives [2, 5). An
        // end past the text is cut to it in the same way.
        if (end < 0 || end > count) end = count;
        start = std::clamp(start, 0, count);
        return g_variant_new("(s)", utf8Substring(text, start, end).c_str());
    }
    if (method == "GetStringAtOffset") {
        gint32 offset = 0;
        guint32 granularity = 0;
        g_variant_get(parameters, "(iu)", &offset, &granularity);
        return stringUnit(text, offset, granularity);
    }
    if (method == "GetTextAtOffset") {
        gint32 offset = 0;
        guint32 boundary = 0;
        g_variant_get(parameters, "(iu)", &offset, &boundary);
        std::uint32_t unit = 4;  // sentences and beyond: the whole text
        // Boundary types and granularities are numbered differently (a line is 5 or 6 in one, 3 in
        // the other), so the type is translated before stringUnit. The start and end variants of a
        // type give the same unit.
        if (boundary == kBoundaryChar) unit = kGranularityChar;
        if (boundary == kBoundaryWordStart || boundary == kBoundaryWordEnd) unit = kGranularityWord;
        if (boundary == kBoundaryLineStart || boundary == kBoundaryLineEnd) unit = kGranularityLine;
        return stringUnit(text, offset, unit);
    }
    if (method == "GetCharacterAtOffset") {
        gint32 offset = 0;
        g_variant_get(parameters, "(i)", &offset);
        // No character there, which includes offset == count, is answered with 0 instead of an
        // error.
        if (offset < 0 || offset >= count) return g_variant_new("(i)", 0);
        const std::string character = utf8Substring(text, offset, offset + 1);
        // GLib returns -1 for invalid UTF-8 and -2 for an incomplete sequence, both as gunichar;
        // they become 0 so that they are not sent as code points. A good "é" gives 233.
        gunichar c = g_utf8_get_char_validated(character.c_str(), gssize(character.size()));
        return g_variant_new("(i)", c == gunichar(-1) || c == gunichar(-2) ? 0 : gint32(c));
    }
    // The whole text is one run, [0, count), without attributes, whatever the offset asked for.
    if (method == "GetAttributes" || method == "GetAttributeRun")
        return g_variant_new("(@a{ss}ii)", emptyAttributes(), 0, count);
    if (method == "GetDefaultAttributes" || method == "GetDefaultAttributeSet")
        return g_variant_new("(@a{ss})", emptyAttributes());
    if (method == "GetCharacterExtents") {
        gint32 offset = 0;
        guint32 coordType = 0;
        g_variant_get(parameters, "(iu)", &offset, &coordType);
        // The answer is the rectangle of the whole node, the same for each offset.
        const PixelRect r = extents(snapshot, node, coordType);
        return g_variant_new("(iiii)", r.x, r.y, r.width, r.height);
    }
    if (method == "GetNSelections") return g_variant_new("(i)", 0);
    if (method == "GetSelection") return g_variant_new("(ii)", 0, 0);
    fail(error, G_DBUS_ERROR_UNKNOWN_METHOD, "no such method of Text");
    return nullptr;
}

// Returns the bare value, not wrapped in a tuple as in call(), because that is what GDBus expects
// of a property. A name unknown to the matching branch falls out of the chain to the error at the
// end.
GVariant* AtspiObjects::property(const AccessibleSnapshot& snapshot, const AccessibleNode& node,
                                 std::string_view interface, std::string_view name,
                                 GError** error) const {
    if (interface == kAccessible) {
        if (name == "Name") return g_variant_new_string(node.name.c_str());
        if (name == "Description") return g_variant_new_string(node.description.c_str());
        if (name == "Parent") return parentReference(node);
        if (name == "ChildCount") return g_variant_new_int32(gint32(node.children.size()));
        if (name == "Locale") {
            const char* locale = std::setlocale(LC_MESSAGES, nullptr);
            return g_variant_new_string(locale ? locale : "C");
        }
        if (name == "AccessibleId") return g_variant_new_string(node.viewName.c_str());
    } else if (interface == kApplication && node.id == kAccessibleApplicationId) {
        if (name == "ToolkitName") return g_variant_new_string("Snapora");
        if (name == "Version") return g_variant_new_string(SNAPORA_VERSION);
        if (name == "AtspiVersion") return g_variant_new_string("2.1");
        if (name == "Id") return g_variant_new_int32(m_applicationId);
    } else if (interface == kAction && node.pressable) {
        if (name == "NActions") return g_variant_new_int32(1);
    } else if (interface == kValue && node.value) {
        if (name == "MinimumValue") return g_variant_new_double(node.value->minimum);
        if (name == "MaximumValue") return g_variant_new_double(node.value->maximum);
        if (name == "MinimumIncrement") return g_variant_new_double(node.value->step);
        // Only reading is answered here, from the snapshot, so a value just set shows once a newer
        // snapshot is passed in.
        if (name == "CurrentValue") return g_variant_new_double(node.value->current);
        if (name == "Text") return g_variant_new_string("");
    } else if (interface == kText && node.text) {
        if (name == "CharacterCount") return g_variant_new_int32(utf8CharacterCount(*node.text));
        // The caret is reported after the last character while the node has focus, so 5 for five
        // characters, and at 0 otherwise.
        if (name == "CaretOffset")
            return g_variant_new_int32(
                node.states.has(AccessibleState::Focused) ? utf8CharacterCount(*node.text) : 0);
    }
    (void)snapshot;
    fail(error, G_DBUS_ERROR_UNKNOWN_PROPERTY, "the object has no such property");
    return nullptr;
}

// Describes the whole tree in one reply, so that a reader need not ask object by object. The
// application is listed like any other node in the snapshot, with the desktop as its parent.
GVariant* AtspiObjects::cacheItems(const AccessibleSnapshot& snapshot) const {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("a((so)(so)(so)iiassusau)"));
    for (const AccessibleNode& node : snapshot.nodes) {
        // A new builder for each node, since adding it to the item below ends it.
        GVariantBuilder interfaces;
        g_variant_builder_init(&interfaces, G_VARIANT_TYPE("as"));
        for (const char* name : interfacesOf(node)) g_variant_builder_add(&interfaces, "s", name);
        // The order is fixed by the signature: object, application, parent, index in parent, child
        // count, interfaces, name, role, description, states. The format has to match the array's
        // element type, with "@" wherever a finished GVariant is passed.
        g_variant_builder_add(&items, "(@(so)@(so)@(so)iiassus@au)", reference(node.id),
                              reference(kAccessibleApplicationId), parentReference(node),
                              gint32(snapshot.indexInParent(node.id)), gint32(node.children.size()),
                              &interfaces, node.name.c_str(), std::uint32_t(node.role),
                              node.description.c_str(), states(node));
    }
    return g_variant_new("(a((so)(so)(so)iiassusau))", &items);
}

// Fills in path, interface, member and body, and sends nothing itself. The body is a new floating
// GVariant, which is taken over by whatever emits the signal.
AtspiObjects::Signal AtspiObjects::signalFor(const AccessibleEvent& event) const {
    using Kind = AccessibleEvent::Kind;
    // Builds the body that AT-SPI events share: a detail string, two numbers, a variant whose
    // meaning depends on the event, and a dictionary of properties, left empty. The variant takes
    // over the value passed as any.
    auto body = [](const char* detail, int d1, int d2, GVariant* any) {
        return g_variant_new("(siiv@a{sv})", detail, d1, d2, any,
                             g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    };
    // The signal comes from the path of the object that changed; for a child event that is the
    // parent, and the child is named in the body.
    Signal s{pathFor(event.source), kEventObject, "", nullptr};
    // There is no default, so a new Kind needs a case of its own; without one the member would
    // stay empty and the body null.
    switch (event.kind) {
        case Kind::ChildAdded:
        case Kind::ChildRemoved:
            s.member = "ChildrenChanged";
            // A removed child can still be named, because reference() works from the id alone. The
            // first number is the child's index.
            s.body = body(event.kind == Kind::ChildAdded ? "add" : "remove", event.index, 0,
                          reference(event.child));
            break;
        case Kind::StateChanged:
            s.member = "StateChanged";
            // The first number carries the new state: 1 when it was set, 0 when it was cleared.
            s.body = body(std::string(accessibleStateName(event.state)).c_str(), event.on ? 1 : 0,
                          0, g_variant_new_int32(0));
            break;
        case Kind::NameChanged:
        case Kind::DescriptionChanged:
            s.member = "PropertyChange";
            // The new text travels in the event, so a reader can speak it without asking for the
            // property.
            s.body =
                body(event.kind == Kind::NameChanged ? "accessible-name" : "accessible-description",
                     0, 0, g_variant_new_string(event.text.c_str()));
            break;
        case Kind::ValueChanged:
            s.member = "PropertyChange";
            // Tells only that the value changed; the 0 is not the new value, which a reader gets
            // from CurrentValue.
            s.body = body("accessible-value", 0, 0, g_variant_new_int32(0));
            break;
        case Kind::TextInserted:
        case Kind::TextRemoved:
            s.member = "TextChanged";
            // The numbers are the position and the length in characters: "né" inserted at 3 gives
            // 3 and 2, although it takes three bytes. For a removal the text is the part that
            // went.
            s.body = body(event.kind == Kind::TextInserted ? "insert" : "delete", event.index,
                          utf8CharacterCount(event.text), g_variant_new_string(event.text.c_str()));
            break;
        case Kind::Announcement:
            s.member = "Announcement";
            s.body = body("", 0, 0, g_variant_new_string(event.text.c_str()));
            break;
        case Kind::WindowActivated:
            // Window events have an interface of their own, so the one set above is replaced.
            s.interface = "org.a11y.atspi.Event.Window";
            s.member = "Activate";
            s.body = body("", 0, 0, g_variant_new_string(""));
            break;
    }
    return s;
}

}  // namespace platform
