/*
 * Presents the application's user interface to screen readers over the AT-SPI D-Bus interfaces. A
 * thread of its own watches the session bus, connects to the accessibility bus when a reader is
 * wanted, and answers queries from an immutable snapshot. The main loop owns the accessible tree,
 * publishes new snapshots and queues events. Requests that change something are posted from the
 * bridge's thread to the main loop, and signals go the other way through the outbox. Serving
 * starts in order: connect, register objects, build the tree, then embed in the registry.
 */
#include "platform/host/AccessibilityBridge.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/host/AtspiObjects.h"
#include "platform/ui/UIAccessibility.h"
#include "platform/ui/accessibility/AccessibleTree.h"

namespace platform {

namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";
constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kSocketInterface = "org.a11y.atspi.Socket";
// GDBus fails a call after this time, so its callback still runs; onAddress relies on that to
// clear connecting.
constexpr int kCallTimeoutMs = 5000;

// An unset variable and an empty one look the same to callers.
std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The session bus, as GLib would find it but never by starting one.
std::string sessionBusAddress() {
    // An address set in the environment wins. Otherwise the socket must already exist: with
    // XDG_RUNTIME_DIR=/run/user/1000 the result is unix:path=/run/user/1000/bus, and an empty
    // string means there is no bus.
    std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
    if (!address.empty()) return address;
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return {};
    const std::string socket = runtime + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    // D-Bus addresses give characters such as commas and semicolons a meaning, so the path has to
    // be escaped.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

// Says why a call to the bus failed (unless the bridge is stopping) and frees the error.
void reportFailure(GError* error, const char* what) {
    // A null what keeps the failure silent; the error is freed either way.
    if (what && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        std::fprintf(stderr, "snapora: accessibility: %s: %s\n", what, error->message);
    g_error_free(error);
}

// A connection to a message bus, made on the bridge's thread; done gets it.
void openBus(const std::string& address, GCancellable* cancellable, GAsyncReadyCallback done,
             gpointer data) {
    // The message bus flag makes GLib say Hello to the bus, which gives the connection the unique
    // name serve() needs. The callback arrives in the calling thread's default context, which
    // run() sets.
    g_dbus_connection_new_for_address(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, done, data);
}

// Queues fn on the bridge's thread, whichever thread asks (g_main_context_invoke would run
// it at once on a thread that can take the context).
void queueOn(GMainContext* context, GSourceFunc fn, gpointer data) {
    // The context does not own data, so data must live until fn has run. The function must return
    // G_SOURCE_REMOVE, or it would be called again and again.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, fn, data, nullptr);
    g_source_attach(source, context);
    // The context holds its own reference after the attach; this gives up ours.
    g_source_unref(source);
}

// A method call whose answer comes later, from the main loop. Dropped unanswered (the
// bridge went away, the loop was reset), it answers false.
class PendingReply {
public:
    explicit PendingReply(GDBusMethodInvocation* invocation) : m_invocation(invocation) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { answer(false); }
    void answer(bool result) {
        if (!m_invocation) return;
        // GDBus takes over the invocation with the answer. Clearing the member first makes a
        // second answer, including the one from the destructor, do nothing.
        g_dbus_method_invocation_return_value(std::exchange(m_invocation, nullptr),
                                              g_variant_new("(b)", result));
    }

private:
    GDBusMethodInvocation* m_invocation;
};

}  // namespace

// State of the bridge, grouped by the thread that uses it. GLib callbacks hold it as a raw
// pointer, which holds because the thread is joined before the state goes. Work posted to the main
// loop can outlive it and therefore holds a weak pointer.
struct AccessibilityBridge::State : std::enable_shared_from_this<State> {
    Options options;

    // Between the threads.
    mutable std::mutex mutex;
    // Replaced as a whole and never changed in place, so a reader that took a copy of the pointer
    // can go on without the mutex.
    std::shared_ptr<const AccessibleSnapshot> snapshot;
    std::vector<AccessibleEvent> outbox;
    // True while a flush is queued, so that many events share one wake-up of the bridge's thread.
    bool flushScheduled = false;

    // The bridge's thread.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GCancellable* cancellable = nullptr;
    std::thread thread;
    std::string sessionAddress;
    std::string fixedAddress;  // AT_SPI_BUS_ADDRESS
    GDBusConnection* session = nullptr;
    guint statusWatch = 0;
    guint statusSignal = 0;
    // The latest decision on whether to serve. The steps towards a connection are asynchronous and
    // check it again when they finish.
    bool wanted = false;
    // Covers both asking for the bus address and opening the connection, and keeps setWanted from
    // starting a second attempt.
    bool connecting = false;
    // Set and cleared together with objects, both on the bridge's thread.
    GDBusConnection* bus = nullptr;
    // Zero means not registered, here and for cacheObject.
    guint subtree = 0;
    guint cacheObject = 0;
    std::optional<AtspiObjects> objects;

    // The main loop.
    std::optional<AccessibleTree> tree;
    // Holds the registration that calls refresh() on turns of the main loop; resetting it ends
    // that.
    std::optional<RunLoop::TurnObserver> observer;

    ~State() {
        if (loop) g_main_loop_unref(loop);
        if (cancellable) g_object_unref(cancellable);
        if (context) g_main_context_unref(context);
    }

    std::shared_ptr<const AccessibleSnapshot> current() const {
        std::lock_guard lock(mutex);
        return snapshot;
    }

    // --- The bridge's thread ---

    void run() {
        // GDBus delivers callbacks to the context that was the thread's default when the call was
        // made, so this must come before the first connection.
        g_main_context_push_thread_default(context);
        // A fixed address skips the session bus and the status check: the bridge serves without
        // asking whether a reader listens.
        if (!fixedAddress.empty()) {
            wanted = true;
            connectBus(fixedAddress);
        } else {
            openBus(sessionAddress, cancellable, &State::onSession, this);
        }
        g_main_loop_run(loop);
        // Cleared before the remaining callbacks run, since onAddress and onBus go on only while
        // it is set.
        wanted = false;
        stopServing();
        if (session) {
            if (statusSignal) g_dbus_connection_signal_unsubscribe(session, statusSignal);
            if (statusWatch) g_bus_unwatch_name(statusWatch);
            g_object_unref(session);
            session = nullptr;
        }
        // Calls under way finish (cancelled) before the context goes.
        g_cancellable_cancel(cancellable);
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }

    static void onSession(GObject*, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        if (!connection) {
            reportFailure(error, nullptr);  // a stale address is no reader: nothing to say
            return;
        }
        s->session = connection;
        // This reports later changes; the watch below gives the first reading, because GLib calls
        // onBusAppeared at once if the name already has an owner.
        s->statusSignal = g_dbus_connection_signal_subscribe(
            connection, kBusName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kBusPath,
            kStatusInterface, G_DBUS_SIGNAL_FLAGS_NONE, &State::onStatusChanged, s, nullptr);
        // Watching never starts the bus launcher: it is there when a desktop runs it.
        s->statusWatch = g_bus_watch_name_on_connection(
            connection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, &State::onBusAppeared,
            &State::onBusVanished, s, nullptr);
    }

    static void onBusAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<State*>(data)->queryStatus();
    }
    static void onBusVanished(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<State*>(data)->setWanted(false);
    }
    // The content of the signal is ignored and both properties are read again, because the
    // decision depends on the two together.
    static void onStatusChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant*, gpointer data) {
        static_cast<State*>(data)->queryStatus();
    }

    void queryStatus() {
        if (!session) return;
        // The expected reply type is checked by GDBus, so an answer of another shape reaches
        // onStatus as an error.
        g_dbus_connection_call(session, kBusName, kBusPath, "org.freedesktop.DBus.Properties",
                               "GetAll", g_variant_new("(s)", kStatusInterface),
                               G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               kCallTimeoutMs, cancellable, &State::onStatus, this);
    }

    static void onStatus(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            // Must be read before reportFailure, which frees the error. A cancelled call means the
            // bridge is stopping, and run() already takes care of that.
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            reportFailure(error, "cannot read whether a screen reader listens");
            if (!cancelled) static_cast<State*>(data)->setWanted(false);
            return;
        }
        GVariant* properties = g_variant_get_child_value(reply, 0);
        // A property that is missing or has another type leaves its FALSE in place.
        gboolean enabled = FALSE, reader = FALSE;
        g_variant_lookup(properties, "IsEnabled", "b", &enabled);
        g_variant_lookup(properties, "ScreenReaderEnabled", "b", &reader);
        g_variant_unref(properties);
        g_variant_unref(reply);
        // Either one is enough: ScreenReaderEnabled alone starts the serving even if IsEnabled is
        // false.
        static_cast<State*>(data)->setWanted(enabled || reader);
    }

    // Turning off takes effect at once, while turning on begins a chain: setWanted asks for the
    // address, onAddress opens the bus and onBus starts serving.
    void setWanted(bool on) {
        wanted = on;
        if (!on) {
            stopServing();
            return;
        }
        // Repeated calls are harmless. If the wish goes on, off and on again before the address
        // arrives, the request under way is used and no second one starts.
        if (bus || connecting || !session) return;
        connecting = true;
        g_dbus_connection_call(session, kBusName, kBusPath, kBusName, "GetAddress", nullptr,
                               G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               kCallTimeoutMs, cancellable, &State::onAddress, this);
    }

    static void onAddress(GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // The request is over whatever its outcome, so a later setWanted(true) may try again;
        // connectBus sets the flag anew.
        s->connecting = false;
        if (!reply) {
            reportFailure(error, "no bus address");
            return;
        }
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        // The wish may have gone while the answer was on its way. The address points into reply,
        // so it has to be used before the unref below.
        if (s->wanted) s->connectBus(address);
        g_variant_unref(reply);
    }

    void connectBus(const std::string& address) {
        connecting = true;
        openBus(address, cancellable, &State::onBus, this);
    }

    static void onBus(GObject*, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        s->connecting = false;
        if (!connection) {
            reportFailure(error, "cannot reach the bus");
            return;
        }
        // The reader may have gone while the connection was opening. Then nobody will use it, and
        // it is closed instead of being served.
        if (!s->wanted || s->bus) {
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
            return;
        }
        s->serve(connection);
    }

    // Takes over the caller's reference to the connection; stopServing releases it.
    void serve(GDBusConnection* connection) {
        static const GDBusSubtreeVTable subtreeTable = {
            &State::enumerate, &State::introspect, &State::dispatch, {}};
        static const GDBusInterfaceVTable cacheTable = {&State::onCacheCall, nullptr, nullptr, {}};
        bus = connection;
        // With exit-on-close set, GLib would end the whole process when the bus goes away.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        objects.emplace(g_dbus_connection_get_unique_name(bus));
        GError* error = nullptr;
        // With this flag GDBus passes calls for a node straight to introspect, without first
        // listing the whole tree through enumerate to check that the node exists.
        subtree = g_dbus_connection_register_subtree(
            bus, AtspiObjects::kAccessiblePrefix, &subtreeTable,
            G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, &error);
        if (!subtree) {
            std::fprintf(stderr, "snapora: accessibility: %s\n", error->message);
            // Also sets error back to null, which GLib requires before the same variable is passed
            // to the next call.
            g_clear_error(&error);
        }
        cacheObject = g_dbus_connection_register_object(
            bus, AtspiObjects::kCachePath, AtspiObjects::interfaceInfo("org.a11y.atspi.Cache"),
            &cacheTable, this, nullptr, &error);
        if (!cacheObject) g_clear_error(&error);
        // The tree is built first, so that the registry's clients find it there at once.
        RunLoop::main().post([weak = weak_from_this()] {
            if (auto s = weak.lock()) s->activate();
        });
    }

    void embed() {
        // The connection may have been closed between activate() queueing this and its turn.
        if (!bus) return;
        // The application hands over its own bus name and root path, and the reply carries the
        // reference of its parent. Unlike the status calls, this one lets the bus start the
        // registry.
        g_dbus_connection_call(
            bus, kRegistryName, AtspiObjects::kRootPath, kSocketInterface, "Embed",
            g_variant_new("((so))", objects->busName().c_str(), AtspiObjects::kRootPath),
            G_VARIANT_TYPE("((so))"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable,
            &State::onEmbedded, this);
    }

    static void onEmbedded(GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            reportFailure(error, "the registry did not take the application");
            return;
        }
        const gchar* name = nullptr;
        const gchar* path = nullptr;
        g_variant_get(reply, "((&s&o))", &name, &path);
        // An answer can arrive after this connection was closed and another opened. Comparing the
        // source keeps an old desktop out of the new objects; name and path must be used before
        // the unref.
        if (s->objects && source == G_OBJECT(s->bus)) s->objects->setDesktop(name, path);
        g_variant_unref(reply);
    }

    void stopServing() {
        // Makes a repeated call harmless: both setWanted(false) and the end of run() come here.
        if (!bus) return;
        // The objects are unregistered while the connection is still held, so no new call reaches
        // them afterwards.
        if (subtree) g_dbus_connection_unregister_subtree(bus, subtree);
        if (cacheObject) g_dbus_connection_unregister_object(bus, cacheObject);
        subtree = cacheObject = 0;
        // Closing the connection is how the registry learns the application has gone.
        g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
        g_object_unref(bus);
        bus = nullptr;
        objects.reset();
        // The tree belongs to the main loop, so it is taken down there and not on this thread.
        RunLoop::main().post([weak = weak_from_this()] {
            if (auto s = weak.lock()) s->deactivate();
        });
    }

    // Empties the outbox on the bridge's thread. The events are swapped out under the lock and
    // sent without it, so the main loop does not wait for D-Bus.
    static gboolean flush(gpointer data) {
        auto* s = static_cast<State*>(data);
        std::vector<AccessibleEvent> events;
        {
            std::lock_guard lock(s->mutex);
            events.swap(s->outbox);
            // Cleared under the same lock as the swap: an event added afterwards finds it false
            // and queues another flush.
            s->flushScheduled = false;
        }
        // Once serving has stopped, events that were still waiting are dropped.
        if (!s->bus || !s->objects) return G_SOURCE_REMOVE;
        for (const AccessibleEvent& event : events) {
            AtspiObjects::Signal signal = s->objects->signalFor(event);
            g_dbus_connection_emit_signal(s->bus, nullptr, signal.path.c_str(), signal.interface,
                                          signal.member, signal.body, nullptr);
        }
        return G_SOURCE_REMOVE;
    }

    // Lists the child names GDBus shows under the subtree. Without a snapshot the list is empty
    // but still ends with a null.
    static gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto snapshot = static_cast<State*>(data)->current();
        GPtrArray* names = g_ptr_array_new();
        if (snapshot)
            for (const AccessibleNode& node : snapshot->nodes) {
                const std::string path = AtspiObjects::pathFor(node.id);
                // Only the last part of the path is wanted: a path ending in "/12" gives "12".
                // GDBus frees the strings and the array.
                g_ptr_array_add(names, g_strdup(path.c_str() + path.rfind('/') + 1));
            }
        g_ptr_array_add(names, nullptr);
        return reinterpret_cast<gchar**>(g_ptr_array_free(names, FALSE));
    }

    static GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar* path,
                                           const gchar* node, gpointer data) {
        // A null node asks about the subtree's own path, which is no object here.
        if (!node) return nullptr;
        // GDBus names the object by its whole path when it dispatches a call to it, and by
        // the subtree's path and the node when it introspects the subtree.
        auto id = AtspiObjects::idFromPath(path);
        if (!id) id = AtspiObjects::idFromPath(std::string(path) + "/" + node);
        auto snapshot = static_cast<State*>(data)->current();
        const AccessibleNode* found = snapshot && id ? snapshot->find(*id) : nullptr;
        if (!found) return nullptr;
        // GDBus releases each entry and the array, so each interface description gets an extra
        // reference.
        GPtrArray* infos = g_ptr_array_new();
        for (const char* name : AtspiObjects::interfacesOf(*found))
            g_ptr_array_add(infos, g_dbus_interface_info_ref(AtspiObjects::interfaceInfo(name)));
        g_ptr_array_add(infos, nullptr);
        return reinterpret_cast<GDBusInterfaceInfo**>(g_ptr_array_free(infos, FALSE));
    }

    static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*,
                                                const gchar*, const gchar*, gpointer* userData,
                                                gpointer data) {
        static const GDBusInterfaceVTable table = {
            &State::onCall, &State::onGetProperty, &State::onSetProperty, {}};
        *userData = data;
        return &table;
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto* s = static_cast<State*>(data);
        // Held for the whole call, so node stays valid even if the main loop publishes a newer
        // snapshot meanwhile.
        auto snapshot = s->current();
        auto id = AtspiObjects::idFromPath(path);
        const AccessibleNode* node = snapshot && id ? snapshot->find(*id) : nullptr;
        // A client may still ask about an object that has since left the tree, or ask before the
        // first snapshot; both get this error.
        if (!node || !s->objects) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownObject", "no such object now");
            return;
        }
        const std::string_view i = interface, m = method;
        if (i == "org.a11y.atspi.Action" && m == "DoAction") {
            gint32 index = 0;
            g_variant_get(parameters, "(i)", &index);
            // Index 0 is the press. Another index becomes Act::Nothing, which is answered with
            // false and not with an error.
            s->act(invocation, *id, index == 0 ? Act::Press : Act::Nothing);
            return;
        }
        if (i == "org.a11y.atspi.Component" && m == "GrabFocus") {
            s->act(invocation, *id, Act::Focus);
            return;
        }
        // What remains only reads, so it is answered here from the snapshot without waiting for
        // the main loop.
        GError* error = nullptr;
        if (GVariant* reply = s->objects->call(*snapshot, *node, i, m, parameters, &error))
            g_dbus_method_invocation_return_value(invocation, reply);
        else
            g_dbus_method_invocation_take_error(invocation, error);
    }

    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar* path,
                                   const gchar* interface, const gchar* name, GError** error,
                                   gpointer data) {
        auto* s = static_cast<State*>(data);
        auto snapshot = s->current();
        auto id = AtspiObjects::idFromPath(path);
        const AccessibleNode* node = snapshot && id ? snapshot->find(*id) : nullptr;
        // GDBus expects either a value or a null with the error set, never a null alone.
        if (!node || !s->objects) {
            g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                "no such object now");
            return nullptr;
        }
        return s->objects->property(*snapshot, *node, interface, name, error);
    }

    static gboolean onSetProperty(GDBusConnection*, const gchar*, const gchar* path,
                                  const gchar* interface, const gchar* name, GVariant* value,
                                  GError** error, gpointer data) {
        auto* s = static_cast<State*>(data);
        auto id = AtspiObjects::idFromPath(path);
        const std::string_view i = interface, n = name;
        // The application's id is kept in objects, which belongs to this thread, so it is stored
        // without a trip to the main loop.
        if (id && *id == kAccessibleApplicationId && i == "org.a11y.atspi.Application" &&
            n == "Id" && s->objects) {
            s->objects->setApplicationId(g_variant_get_int32(value));
            return TRUE;
        }
        if (id && i == "org.a11y.atspi.Value" && n == "CurrentValue") {
            const double target = g_variant_get_double(value);
            // The value is changed later on the main loop, so the TRUE below says the request was
            // accepted, not that the value has changed.
            RunLoop::main().post([weak = s->weak_from_this(), target, object = *id] {
                auto state = weak.lock();
                if (!state || !state->tree) return;
                // Brings the tree up to date before the object is looked up; the second refresh
                // publishes the new value without waiting for the next turn.
                state->refresh();
                state->tree->setValue(object, target, RunLoop::main().now());
                state->refresh();
            });
            return TRUE;
        }
        g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY,
                            "the property cannot be set");
        return FALSE;
    }

    static void onCacheCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant*, GDBusMethodInvocation* invocation,
                            gpointer data) {
        auto* s = static_cast<State*>(data);
        auto snapshot = s->current();
        if (!snapshot || !s->objects) {
            // With no items there is nothing to take the type from, so the empty array states its
            // element type and the reply keeps the signature clients expect.
            g_dbus_method_invocation_return_value(
                invocation,
                g_variant_new(
                    "(@a((so)(so)(so)iiassusau))",
                    g_variant_new_array(G_VARIANT_TYPE("((so)(so)(so)iiassusau)"), nullptr, 0)));
            return;
        }
        g_dbus_method_invocation_return_value(invocation, s->objects->cacheItems(*snapshot));
    }

    // Nothing stands for an action index the node does not have; perform answers it with false.
    enum class Act { Nothing, Press, Focus };

    void act(GDBusMethodInvocation* invocation, std::uint32_t id, Act what) {
        // Shared because the posted function may be copied and PendingReply cannot. If the
        // function is dropped without running, the last reference answers false.
        auto pending = std::make_shared<PendingReply>(invocation);
        RunLoop::main().post([weak = weak_from_this(), pending, id, what] {
            auto s = weak.lock();
            bool done = false;
            if (s && s->tree) {
                s->refresh();
                done = s->perform(id, what);
                // Comes before the answer, so a client that asks again after its reply reads a
                // snapshot taken after the action.
                s->refresh();
            }
            pending->answer(done);
        });
    }

    // --- The main loop ---

    bool perform(std::uint32_t id, Act what) {
        const double now = RunLoop::main().now();
        switch (what) {
            case Act::Nothing:
                return false;
            case Act::Press:
                return tree->press(id, now);
            case Act::Focus:
                return tree->focus(id);
        }
        return false;
    }

    // Runs on the main loop after serve(). A second call finds the tree and changes nothing.
    void activate() {
        if (tree) return;
        tree.emplace(options.applicationName);
        std::weak_ptr<State> weak = weak_from_this();
        // The handler is kept outside the state and may be called after it has gone, hence the
        // weak pointer.
        setAccessibilityAnnouncementHandler([weak](const std::string& text) {
            if (auto s = weak.lock(); s && s->tree) s->tree->announce(text);
        });
        observer = RunLoop::main().observeTurns([weak] {
            if (auto s = weak.lock()) s->refresh();
        });
        // Publishes the first snapshot before embed() is queued, because the registry may ask
        // about the root as soon as it is told of it.
        refresh();
        queueOn(
            context,
            [](gpointer data) -> gboolean {
                static_cast<State*>(data)->embed();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // Called on the main loop, both from stopServing's post and from the bridge's destructor, so
    // it must bear a second call.
    void deactivate() {
        if (!tree) return;
        // The observer and the announcement handler both lead to the tree, so they go first.
        observer.reset();
        setAccessibilityAnnouncementHandler({});
        tree.reset();
        std::lock_guard lock(mutex);
        // From here on, queries on the bridge's thread find no snapshot and get an error or an
        // empty list. A flush still queued finds the outbox empty and clears flushScheduled
        // itself.
        snapshot.reset();
        outbox.clear();
    }

    // Compares the window with the last state, then publishes the new snapshot and whatever events
    // came out of it.
    void refresh() {
        if (!tree) return;
        // Done without the lock, so the bridge's thread can go on answering from the old snapshot
        // while the tree is rebuilt.
        AccessibleTree::Update update =
            tree->update(options.window ? options.window() : nullptr,
                         options.geometry ? options.geometry() : AccessibleGeometry{});
        std::lock_guard lock(mutex);
        // Replaced under the same lock that queues the events, so a client reacting to a signal
        // finds a snapshot at least as new as the change.
        snapshot = std::move(update.snapshot);
        if (update.events.empty()) return;
        outbox.insert(outbox.end(), std::make_move_iterator(update.events.begin()),
                      std::make_move_iterator(update.events.end()));
        // Three refreshes before the bridge's thread wakes queue one flush, which sends the events
        // of all three in order.
        if (!flushScheduled) {
            flushScheduled = true;
            queueOn(context, &State::flush, this);
        }
    }
};

std::unique_ptr<AccessibilityBridge> AccessibilityBridge::start(Options options) {
    // NO_AT_BRIDGE=1 turns the bridge off, while "0", an empty value or none leaves it on.
    if (!environment("NO_AT_BRIDGE").empty() && environment("NO_AT_BRIDGE") != "0") return nullptr;
    auto state = std::make_shared<State>();
    state->fixedAddress = environment("AT_SPI_BUS_ADDRESS");
    if (state->fixedAddress.empty()) state->sessionAddress = sessionBusAddress();
    // Without any bus address there is nobody to serve, so no thread is started and the caller
    // gets null.
    if (state->fixedAddress.empty() && state->sessionAddress.empty()) return nullptr;
    state->options = std::move(options);
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    state->cancellable = g_cancellable_new();
    // The thread keeps the state alive until it has ended.
    state->thread = std::thread([raw = state.get()] { raw->run(); });
    return std::unique_ptr<AccessibilityBridge>(new AccessibilityBridge(std::move(state)));
}

AccessibilityBridge::AccessibilityBridge(std::shared_ptr<State> state)
    : m_state(std::move(state)) {}

// Must run on the main loop's thread, since deactivate() touches the tree.
AccessibilityBridge::~AccessibilityBridge() {
    m_state->deactivate();
    // The quit is queued and not called directly: a g_main_loop_quit that came before the thread
    // entered g_main_loop_run would be lost, and the join below would wait forever.
    queueOn(
        m_state->context,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        m_state->loop);
    // After this no GLib callback can run with the raw State pointer, so m_state may be released.
    m_state->thread.join();
}

// Reads the tree, which the main loop owns, so ask from there. It turns true once activate() has
// run, which is later than the connection to the bus.
bool AccessibilityBridge::isServing() const { return m_state->tree.has_value(); }

}  // namespace platform
