/*
 * Hands a file to the desktop, to be opened or to be shown in its folder. Both requests meet in
 * hand(), which makes the path absolute and then either records its URI or starts a detached
 * thread. That thread asks a desktop service over D-Bus and, if no reply comes, starts the opener
 * command instead. The outcome goes back through the main loop, whereas a rejected path or a
 * recorded request calls `done` before hand() returns.
 */
#include "platform/services/FileOpener.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/services/Process.h"
#include "platform/services/URLOpener.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Limits each D-Bus method call to 5 seconds, after which it counts as unanswered and the fallback
// runs.
constexpr int kCallTimeoutMs = 5000;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenURIInterface = "org.freedesktop.portal.OpenURI";
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// The session bus, or null where there is none to reach (none is started for us).
GDBusConnection* sessionBus() {
    std::string address;
    // An address that is set but empty counts as absent, and the socket in the runtime directory
    // is tried next.
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) {
        address = given;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        std::error_code ec;
        if (!fs::exists(socket, ec)) return nullptr;
        // Characters with a meaning in D-Bus addresses, such as a comma, must be escaped for the
        // path to stay one value.
        gchar* escaped = g_dbus_address_escape_value(socket.c_str());
        address = std::string("unix:path=") + escaped;
        g_free(escaped);
    } else {
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The reason for a failure is dropped: callers see a null connection and go on to the
    // fallback.
    g_clear_error(&error);
    return bus;
}

// Holds a private connection for one request. It may be closed here because it was made for an
// address; GLib's shared bus connection must not be closed by its users.
struct Bus {
    GDBusConnection* connection = sessionBus();
    ~Bus() {
        if (!connection) return;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};

// OpenURI.OpenFile(s parent_window, h fd, a{sv} options) -> o handle.
bool askPortal(GDBusConnection* bus, const std::string& path) {
    // O_PATH gives a descriptor that identifies the file without opening it for reading, and
    // O_CLOEXEC keeps it out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    GUnixFDList* fds = g_unix_fd_list_new();
    // The list keeps a duplicate of the descriptor, so ours can be closed right away. The message
    // carries the index in this list, here 0, not the descriptor's number.
    const int index = g_unix_fd_list_append(fds, fd, nullptr);
    ::close(fd);
    bool asked = false;
    if (index >= 0) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus, kPortalName, kPortalPath, kOpenURIInterface, "OpenFile",
            g_variant_new("(sha{sv})", "", index, nullptr), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, fds, nullptr, nullptr, &error);
        // Any reply of the expected type counts as accepted. The handle in it is not followed, so
        // what the user does afterwards is not known here.
        asked = reply != nullptr;
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
    }
    g_object_unref(fds);
    return asked;
}

// FileManager1.ShowItems(as uris, s startup_id).
bool askFileManager(GDBusConnection* bus, const std::string& uri) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    // The method takes a list of URIs; it gets a list of one.
    g_variant_builder_add(&uris, "s", uri.c_str());
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, kFileManagerName, kFileManagerPath, kFileManagerName,
                                    "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    const bool asked = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    return asked;
}

}  // namespace

FileOpener& FileOpener::shared() {
    static FileOpener opener;
    return opener;
}

std::string FileOpener::uriFor(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

void FileOpener::reset() {
    m_command = {"xdg-open"};
    m_opened.clear();
    m_shown.clear();
}

void FileOpener::openFile(const std::string& path, Done done) {
    hand(Ask::Open, path, std::move(done));
}

void FileOpener::showInFolder(const std::string& path, Done done) {
    hand(Ask::Show, path, std::move(done));
}

void FileOpener::hand(Ask ask, const std::string& given, Done done) {
    // Absolute, so that no path is ever taken for an option of the opener.
    std::error_code ec;
    // With /tmp as the current directory, "-x.jpg" becomes "/tmp/-x.jpg". Dots are resolved in the
    // text alone, without following symbolic links.
    const std::string path = fs::absolute(given, ec).lexically_normal().string();
    if (ec || path.empty() || path.front() != '/') {
        if (done) done(Error(ErrorCode::Invalid, _("not a file"), given));
        return;
    }
    const std::string uri = uriFor(path);
    if (URLOpener::shared().mode() == URLOpener::Mode::Record) {
        (ask == Ask::Open ? m_opened : m_shown).push_back(uri);
        if (done) done({});
        return;
    }
    // The command cannot point at a file within a folder, so a show request falls back to the
    // folder itself: "/tmp/a/b.jpg" gives "/tmp/a".
    const std::string fallback = ask == Ask::Open ? path : fs::path(path).parent_path().string();
    // The bus calls block, hence the thread. It owns copies of what it uses, the command included,
    // so a later reset() does not affect it. The background work is begun before the thread
    // starts, leaving no gap in which the request goes uncounted.
    std::thread([work = RunLoop::main().startBackgroundWork(), ask, path, uri, fallback,
                 command = m_command, done = std::move(done)]() mutable {
        bool asked = false;
        {
            // The inner scope closes the connection before the fallback is started.
            Bus bus;
            if (bus.connection)
                asked = ask == Ask::Open ? askPortal(bus.connection, path)
                                         : askFileManager(bus.connection, uri);
        }
        // Stays a success when a service replied; otherwise it takes the result of starting the
        // command.
        ErrorOr<void> outcome;
        if (!asked) {
            // The path goes in as an argument of its own, so spaces in it need no quoting.
            command.push_back(fallback);
            outcome = startProcess(command);
        }
        work.report([done = std::move(done), outcome = std::move(outcome)]() mutable {
            if (done) done(std::move(outcome));
        });
    }).detach();
}

}  // namespace platform
