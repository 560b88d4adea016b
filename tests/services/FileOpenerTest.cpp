// Opening an album file and showing it in its folder: on a private session bus with stand-ins
// for the desktop portal and the file manager that record what they are asked, and, without
// them, through the real xdg-open with a stand-in application for the types.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ServicesTestSupport.h"
#include "platform/core/RunLoop.h"
#include "platform/services/FileOpener.h"
#include "platform/services/URLOpener.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ScopedEnvironment.h"

using namespace services_test;

namespace {

using platform::FileOpener;

// GDBus checks incoming calls against this description, so called() can unpack the arguments with
// fixed format strings. The h argument is an index into the descriptors sent beside the message,
// not a descriptor itself.
constexpr const char* kPortalXML =
    "<node><interface name='org.freedesktop.portal.OpenURI'><method name='OpenFile'>"
    "<arg type='s' direction='in'/><arg type='h' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/>"
    "</method></interface></node>";
constexpr const char* kFileManagerXML =
    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
    "<arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method></interface></node>";

// The portal and the file manager as small stand-ins on the bus, answering on a thread of
// their own and recording the file URIs they were asked for.
class DesktopStandIns {
public:
    // Returns once the thread has either claimed both names or given up, so a test can send
    // requests straight after it. A failure does not throw; it shows as ready() being false.
    explicit DesktopStandIns(const std::string& address) {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_thread = std::thread([this, address] {
            // GDBus delivers method calls on the context that is the thread's default when an
            // object is registered, so this has to come before serve(), or called() would not run
            // on this thread's loop.
            g_main_context_push_thread_default(m_context);
            m_ready = serve(address);
            {
                // Set on failure too, or the constructor would wait forever. m_ready is written
                // before this lock is taken, so whoever sees m_started also sees the final
                // m_ready.
                std::lock_guard lock(m_mutex);
                m_started = true;
            }
            m_changed.notify_all();
            if (m_ready) g_main_loop_run(m_loop);
            if (m_bus) {
                g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
                g_object_unref(m_bus);
            }
            g_main_context_pop_thread_default(m_context);
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started; });
    }
    ~DesktopStandIns() {
        // A direct quit could come before g_main_loop_run has begun and be lost. As a source on
        // the context, which the thread owns, it waits until the loop is there to dispatch it. If
        // serve() failed no loop runs, and the join just waits for the thread to end.
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    bool ready() const { return m_ready; }
    // Returns a copy made under the lock, because called() may append from the other thread
    // meanwhile.
    std::vector<std::string> opened() {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }
    std::vector<std::string> shown() {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    bool serve(const std::string& address) {
        // A connection of its own rather than GLib's shared one. The message bus flag makes it say
        // Hello first, without which the daemon would not accept the calls below.
        m_bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!m_bus) return false;
        static const GDBusInterfaceVTable vtable = {&DesktopStandIns::called, nullptr, nullptr, {}};
        for (auto [xml, path, name] : {std::tuple{kPortalXML, "/org/freedesktop/portal/desktop",
                                                  "org.freedesktop.portal.Desktop"},
                                       std::tuple{kFileManagerXML, "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1"}}) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
            if (!node) return false;
            // The object is registered before its name is requested, so a caller that finds the
            // name also finds something answering at the path. Registration takes its own
            // reference to the interface, which is why node can be released right after.
            const guint id = g_dbus_connection_register_object(m_bus, path, node->interfaces[0],
                                                               &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            if (id == 0) return false;
            GVariant* reply = g_dbus_connection_call_sync(
                m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", name, 4u /* do not queue */),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (!reply) return false;
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
            if (result != 1 /* primary owner */) return false;
        }
        return true;
    }

    // Serves both interfaces: OpenFile returns early, and what is left is ShowItems, since each
    // description declares a single method. Requests are recorded before the reply goes out, so a
    // caller that has its answer can rely on the list.
    static void called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self) {
        auto* standIns = static_cast<DesktopStandIns*>(self);
        if (g_strcmp0(method, "OpenFile") == 0) {
            const gchar* parent = nullptr;
            gint32 handle = -1;
            GVariant* options = nullptr;
            // &s borrows the string from parameters while @a{sv} hands over a reference, so
            // options is released and parent is not.
            g_variant_get(parameters, "(&sh@a{sv})", &parent, &handle, &options);
            g_variant_unref(options);
            GUnixFDList* fds =
                g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
            // The list hands out a duplicate of the descriptor, which has to be closed here. A
            // message without descriptors gives -1 and leaves target empty.
            const int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
            std::string target;
            if (fd >= 0) {
                char buffer[4096];
                const std::string link = "/proc/self/fd/" + std::to_string(fd);
                // The request carries an open file and no path, so the path is read from the
                // kernel's link for the descriptor. readlink writes no terminating zero, hence the
                // explicit length.
                const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
                if (n > 0) target.assign(buffer, static_cast<std::size_t>(n));
                ::close(fd);
            }
            {
                std::lock_guard lock(standIns->m_mutex);
                standIns->m_opened.push_back(FileOpener::uriFor(target));
            }
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1/t"));
            return;
        }
        const gchar** uris = nullptr;
        const gchar* startup = nullptr;
        // ^a&s allocates only the array and borrows its strings, so one g_free is enough, and
        // push_back has to copy the strings into m_shown.
        g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
        {
            std::lock_guard lock(standIns->m_mutex);
            for (const gchar** u = uris; u && *u; ++u) standIns->m_shown.push_back(*u);
        }
        g_free(uris);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    // Started in the constructor's body, when the members below exist already, and joined in the
    // destructor before they are destroyed.
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_ready = false;
    // Guarded by m_mutex. A request made twice shows up as two entries.
    std::vector<std::string> m_opened, m_shown;
};

using test_support::ScopedEnvironment;

class FileOpenerTest : public ::testing::Test {
protected:
    // The run loop and both openers are shared by the whole process, so each test starts them
    // afresh.
    void SetUp() override {
        dir = scratchFolder();
        RunLoop::main().reset();
        FileOpener::shared().reset();
        platform::URLOpener::shared().setMode(platform::URLOpener::Mode::Launch);
        // A name a shell or an option parser would take apart.
        photo = dir / "album" / "-IMG 0001;$(id).JPG";
        fs::create_directories(photo.parent_path());
        spit(photo, "jpeg");
    }
    // Background work is finished first, so that it does not meet singletons being reset or a
    // folder being removed.
    void TearDown() override {
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().reset();
        FileOpener::shared().reset();
        platform::URLOpener::shared().reset();
        fs::remove_all(dir);
    }
    // Asks, and waits for the answer on the main loop.
    platform::ErrorOr<void> ask(void (FileOpener::*how)(const std::string&, FileOpener::Done),
                                const fs::path& path) {
        // Stays empty if the callback does not come; the error returned in that case keeps silence
        // from passing for success.
        std::optional<platform::ErrorOr<void>> outcome;
        (FileOpener::shared().*how)(path.string(),
                                    [&](platform::ErrorOr<void> r) { outcome = std::move(r); });
        // Background work goes first because it is what leads to the answer, which the main loop
        // then delivers in runDue().
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().runDue();
        return outcome.value_or(platform::Error("no answer"));
    }
    fs::path dir, photo;
};

TEST_F(FileOpenerTest, AsksThePortalToOpenTheFileAndTheFileManagerToShowIt) {
    test_support::PrivateSessionBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon";
    DesktopStandIns standIns(bus.address());
    ASSERT_TRUE(standIns.ready());
    // Nothing may fall back to the opener while the bus has both.
    FileOpener::shared().setLaunchCommand({"false"});

    // Success can only have come over the bus, since the launch command set above exits with
    // failure whenever it is run.
    ASSERT_FALSE(ask(&FileOpener::openFile, photo).isError());
    ASSERT_FALSE(ask(&FileOpener::showInFolder, photo).isError());
    const std::string uri = FileOpener::uriFor(photo.string());
    // Both sides of the comparisons below come from uriFor, so they would agree even if it escaped
    // nothing. The space in the photo's name must show up as %20.
    EXPECT_NE(uri.find("%20"), std::string::npos) << uri;
    // This URI was rebuilt from the descriptor, so equality shows that the right file was opened
    // and passed. It needs a scratch path without symbolic links, as the kernel reports the
    // resolved one.
    EXPECT_EQ(standIns.opened(), std::vector<std::string>{uri});
    EXPECT_EQ(standIns.shown(), std::vector<std::string>{uri});
}

TEST_F(FileOpenerTest, WithoutThemXdgOpenGetsTheFileAndTheFolder) {
    auto xdgOpen = platform::findExecutable("xdg-open");
    if (!xdgOpen) GTEST_SKIP() << "no xdg-open (xdg-utils)";
    // An empty bus: no portal, no file manager.
    test_support::PrivateSessionBus bus;
    // The desktop's default application for JPEG photos and folders: a stand-in that writes
    // down its arguments, one a line.
    const fs::path record = dir / "opened.txt";
    const fs::path handler = dir / "stand-in.sh";
    // Appending lets both requests, each a run of its own, end up in one record. With an argument
    // a line, a name split at its space would show as an extra line.
    spit(handler, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                      record.string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    fs::create_directories(dir / "data" / "applications");
    fs::create_directories(dir / "config");
    // %f hands over a plain path instead of a URI, which is what the record is compared with. The
    // entry claims inode/directory as well because showing the photo opens its folder.
    spit(dir / "data" / "applications" / "snapora-stand-in.desktop",
         "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" + handler.string() +
             " %f\nMimeType=image/jpeg;inode/directory;\n");
    spit(dir / "config" / "mimeapps.list",
         "[Default Applications]\nimage/jpeg=snapora-stand-in.desktop\n"
         "inode/directory=snapora-stand-in.desktop\n");
    // xdg-open's generic way, which reads the defaults above (it needs a display to use them).
    ScopedEnvironment data("XDG_DATA_HOME", (dir / "data").c_str());
    ScopedEnvironment config("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedEnvironment display("DISPLAY", ":0");
    // With these four unset, xdg-open does not recognise a desktop and hand the file to that
    // desktop's own opener.
    ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", nullptr);
    ScopedEnvironment session("DESKTOP_SESSION", nullptr);
    ScopedEnvironment kde("KDE_FULL_SESSION", nullptr);
    ScopedEnvironment gnome("GNOME_DESKTOP_SESSION_ID", nullptr);
    // Should xdg-open fall back to a browser, it gets a command that fails instead of a real one.
    ScopedEnvironment browser("BROWSER", "false");
    // SetUp wrote plain text. The type is told from the content here, so the photo needs a JPEG's
    // first bytes to reach the image/jpeg default.
    spit(photo, "\xff\xd8\xff\xe0 a JPEG, as `file` tells it");

    ASSERT_FALSE(ask(&FileOpener::openFile, photo).isError());
    // The first launch must have left its record before the second request, or the two lines could
    // come in either order.
    ASSERT_TRUE(waitForFile(record));
    ASSERT_FALSE(ask(&FileOpener::showInFolder, photo).isError());
    // The first and last newline are the same while there is one line, and both npos while there
    // is none, so the loop ends at the second line. 2000 rounds of 10 ms bound the wait to about
    // 20 seconds.
    for (int i = 0; i < 2000 && slurp(record).find('\n') == slurp(record).rfind('\n'); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slurp(record), photo.string() + "\n" + photo.parent_path().string() + "\n");
}

TEST_F(FileOpenerTest, HeadlessRunsRecordWhatWouldBeAsked) {
    platform::URLOpener::shared().setMode(platform::URLOpener::Mode::Record);
    // A program that does not exist: trying to launch it would turn the answers below into errors.
    FileOpener::shared().setLaunchCommand({"snapora-must-not-run"});
    ASSERT_FALSE(ask(&FileOpener::openFile, photo).isError());
    ASSERT_FALSE(ask(&FileOpener::showInFolder, photo).isError());
    const std::vector<std::string> uri{FileOpener::uriFor(photo.string())};
    EXPECT_EQ(FileOpener::shared().openedFiles(), uri);
    EXPECT_EQ(FileOpener::shared().shownInFolder(), uri);
}

TEST_F(FileOpenerTest, NoWayToOpenIsAnError) {
    // Nobody owns the portal's or the file manager's name on this bus, so both requests are left
    // with the launch command, which does not exist.
    test_support::PrivateSessionBus bus;
    FileOpener::shared().setLaunchCommand({"snapora-no-such-opener"});
    EXPECT_TRUE(ask(&FileOpener::openFile, photo).isError());
    EXPECT_TRUE(ask(&FileOpener::showInFolder, photo).isError());
}

}  // namespace
