// A screen reader's view of the window, under Xvfb on a private session bus with the AT-SPI2
// bus launcher and registry: the camera screen's objects, the shutter pressed by its action
// (a photo is saved), a press refused through the alert that covers the screen, the alert's
// text, the settings switch turned by its action and a slider set by its value. The client is
// pyatspi, as Orca uses it. The daemons are shared by the cases; each case starts its app.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/Xvfb.h"

namespace fs = std::filesystem;

namespace {

// Starts argv with the environment's variables set, in process group `group` (0: a new one).
pid_t spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& environment, pid_t group,
            const std::string& errors, int stdoutFd = -1, int stdinFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, group);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    if (stdoutFd >= 0) dup2(stdoutFd, 1);
    if (stdinFd >= 0) dup2(stdinFd, 0);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0) dup2(err, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// A session bus with org.a11y.Bus (the launcher, which starts the accessibility bus and,
// on demand, the registry) saying a screen reader listens. All of it in one process group,
// ended by it.
class AccessibilityBus {
public:
    AccessibilityBus() {
        char pattern[] = "/tmp/snapora-atspi-XXXXXX";
        if (!mkdtemp(pattern)) return;
        m_runtime = pattern;
        int fds[2];
        if (pipe(fds) != 0) return;
        m_group = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork",
                         "--print-address=" + std::to_string(fds[1])},
                        {}, 0, m_runtime + "/errors.txt");
        close(fds[1]);
        std::string address;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        close(fds[0]);
        if (m_group < 0 || address.empty()) return;
        m_environment = {{"DBUS_SESSION_BUS_ADDRESS", address}, {"XDG_RUNTIME_DIR", m_runtime}};
        spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, m_environment, m_group,
              m_runtime + "/errors.txt");
        const std::string env = "DBUS_SESSION_BUS_ADDRESS='" + address + "' ";
        for (int i = 0; i < 100 && !m_ready; ++i) {
            m_ready = testing_host::commandOutput(
                          env +
                          "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                          "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus")
                          .find("true") != std::string::npos;
            if (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_ready) setEnabled(true);
    }
    // What org.a11y.Status says: whether a screen reader listens.
    void setEnabled(bool enabled) const {
        dbusSend("--session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                 "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                 "variant:boolean:" +
                 std::string(enabled ? "true" : "false"));
    }
    // The applications the registry has on its desktop, as (bus name, path) lines.
    std::string desktopChildren() const {
        const std::string address = dbusSend(
            "--session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
            "org.a11y.Bus.GetAddress");
        const std::size_t start = address.find_first_not_of(' ');
        if (start == std::string::npos) return {};
        return dbusSend("--bus='" + address.substr(start) +
                        "' --print-reply=literal --dest=org.a11y.atspi.Registry "
                        "/org/a11y/atspi/accessible/root org.a11y.atspi.Accessible.GetChildren");
    }
    ~AccessibilityBus() {
        if (m_group > 0) {
            kill(-m_group, SIGTERM);
            while (waitpid(-m_group, nullptr, 0) > 0) {
            }
        }
        if (!m_runtime.empty()) fs::remove_all(m_runtime);
    }
    bool available() const { return m_ready; }
    std::string dbusSend(const std::string& arguments) const {
        if (m_environment.empty()) return {};
        return testing_host::commandOutput("DBUS_SESSION_BUS_ADDRESS='" +
                                           m_environment[0].second + "' dbus-send " + arguments);
    }
    const std::vector<std::pair<std::string, std::string>>& environment() const {
        return m_environment;
    }
    std::string errors() const {
        std::ifstream in(m_runtime + "/errors.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_runtime;
    pid_t m_group = -1;
    bool m_ready = false;
    std::vector<std::pair<std::string, std::string>> m_environment;
};

// The pyatspi client (atspi_client.py): one command a line, one JSON answer a line.
class Reader {
public:
    Reader(pid_t app, const std::vector<std::pair<std::string, std::string>>& environment,
           const std::string& errors) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        m_pid = spawn(
            {"/usr/bin/python3", std::string(SNAPORA_SOURCE_DIR) + "/tests/e2e/atspi_client.py",
             std::to_string(app)},
            environment, 0, errors, out[1], in[0]);
        close(in[0]);
        close(out[1]);
        m_to = fdopen(in[1], "w");
        m_from = fdopen(out[0], "r");
    }
    ~Reader() {
        if (m_to) fclose(m_to);
        if (m_from) fclose(m_from);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // The next answer, waiting up to 30 s.
    nlohmann::json next() {
        if (!m_from) return nullptr;
        pollfd p{fileno(m_from), POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return nullptr;
        char* line = nullptr;
        size_t size = 0;
        nlohmann::json answer;
        if (getline(&line, &size, m_from) > 0) answer = nlohmann::json::parse(line, nullptr, false);
        free(line);
        return answer;
    }
    nlohmann::json ask(const std::string& command) {
        if (!m_to) return nullptr;
        std::fprintf(m_to, "%s\n", command.c_str());
        std::fflush(m_to);
        return next();
    }

private:
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

bool hasState(const nlohmann::json& object, const std::string& state) {
    if (!object.is_object() || !object.contains("states")) return false;
    for (const auto& s : object["states"])
        if (s == state) return true;
    return false;
}

const nlohmann::json* findIn(const nlohmann::json& tree, const std::string& key) {
    if (!tree.is_object()) return nullptr;
    if (tree.value("name", "") == key || tree.value("id", "") == key) return &tree;
    if (!tree.is_object() || !tree.contains("children")) return nullptr;
    for (const auto& child : tree.at("children"))
        if (auto* found = findIn(child, key)) return found;
    return nullptr;
}

class AccessibilityEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb = new testing_host::Xvfb();
        bus = new AccessibilityBus();
    }
    static void TearDownTestSuite() {
        delete bus;
        delete xvfb;
        bus = nullptr;
        xvfb = nullptr;
    }

    void SetUp() override {
        if (!xvfb->available()) GTEST_SKIP() << "Xvfb cannot start here";
        if (!bus->available())
            GTEST_SKIP() << "the AT-SPI2 bus (at-spi2-core) cannot start here: " << bus->errors();
        if (std::system("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null") != 0)
            GTEST_SKIP() << "no python3-pyatspi to read the bus with";
        bus->setEnabled(true);
        folder = fs::temp_directory_path() /
                 ("snapora-a11y-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "the app said:\n%s", text("errors.txt").c_str());
        reader.reset();
        if (app > 0) {
            kill(app, SIGKILL);
            waitpid(app, nullptr, 0);
        }
        if (!folder.empty()) fs::remove_all(folder);
    }

    // Starts the app in the window, and a reader on it unless told not to.
    enum class Reading { Now, Later };
    ::testing::AssertionResult start(const std::string& album, Reading reading = Reading::Now) {
        auto environment = bus->environment();
        environment.emplace_back("DISPLAY", xvfb->display());
        environment.emplace_back("XDG_CONFIG_HOME", (folder / "config").string());
        environment.emplace_back("XDG_DATA_HOME", (folder / "data").string());
        environment.emplace_back("XDG_CACHE_HOME", (folder / "cache").string());
        unsetenv("WAYLAND_DISPLAY");
        app = spawn({std::string(SNAPORA_BINARY_DIR) + "/snapora", "--scale", "1", "--camera",
                     "synthetic", "--album", album, "--preferences",
                     (folder / "preferences.json").string(), "--no-mail"},
                    environment, 0, (folder / "errors.txt").string());
        if (reading == Reading::Later) return ::testing::AssertionSuccess();
        return read();
    }
    ::testing::AssertionResult read() {
        reader = std::make_unique<Reader>(app, bus->environment(), (folder / "reader.txt").string());
        const auto ready = reader->next();
        if (!ready.is_object() || !ready.value("ready", false))
            return ::testing::AssertionFailure()
                   << "the reader found no application: " << ready.dump() << "\n"
                   << text("errors.txt") << text("reader.txt");
        return ::testing::AssertionSuccess();
    }
    // Ends the app as a desktop's session does (SIGTERM, which SDL turns into a close): it
    // exits 0, having let go of the bus (and, in a sanitizer build, with nothing leaked).
    // (Keys typed by xdotool would stay pressed on the server once the window is gone.)
    int quit() {
        kill(app, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(app, &status, WNOHANG) == app) {
                app = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    // The reader's answer to command once it is an object (a tree walked while the screen
    // changes may meet an object that has just gone: the reader then says so, and asks again),
    // waiting up to 10 s; the last answer otherwise.
    nlohmann::json askForObject(const std::string& command) {
        nlohmann::json answer;
        for (int i = 0; i < 100; ++i) {
            answer = reader->ask(command);
            if (answer.is_object() && answer.contains("role")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return answer;
    }
    std::string text(const std::string& name) const {
        std::ifstream in(folder / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool photoSaved(const fs::path& album) const {
        for (int i = 0; i < 200; ++i) {
            if (fs::exists(album / "IMG_0001.JPG")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static testing_host::Xvfb* xvfb;
    static AccessibilityBus* bus;
    fs::path folder;
    pid_t app = -1;
    std::unique_ptr<Reader> reader;
};

testing_host::Xvfb* AccessibilityEndToEnd::xvfb = nullptr;
AccessibilityBus* AccessibilityEndToEnd::bus = nullptr;

TEST_F(AccessibilityEndToEnd, TheCameraScreenIsReadAndItsShutterPressedByItsAction) {
    const fs::path album = folder / "album";
    ASSERT_TRUE(start(album.string()));
    const auto tree = askForObject("tree");
    ASSERT_EQ(tree.value("role", ""), "application") << tree.dump(1);
    ASSERT_EQ(tree["children"].size(), 1u);
    const auto& frame = tree["children"][0];
    EXPECT_EQ(frame.value("role", ""), "frame");
    EXPECT_EQ(frame.value("name", ""), "Snapora");
    struct Expected {
        const char* name;
        const char* id;
        const char* role;
    };
    for (const Expected& e : {Expected{"Take Photo", "exposeButton", "push button"},
                              Expected{"Camera Roll", "rollButton", "push button"},
                              Expected{"Settings", "settingsButton", "push button"},
                              Expected{"Viewfinder", "mask", "image"}}) {
        const auto* object = findIn(frame, e.id);
        ASSERT_NE(object, nullptr) << e.id << " in " << frame.dump(1);
        EXPECT_EQ(object->value("name", ""), e.name);
        EXPECT_EQ(object->value("role", ""), e.role);
        for (const char* state : {"enabled", "sensitive", "showing", "visible"})
            EXPECT_TRUE(hasState(*object, state)) << e.id << " " << state;
        EXPECT_EQ(object->value("actions", nlohmann::json::array()),
                  nlohmann::json::array({"click"}));
    }

    EXPECT_EQ(reader->ask("press exposeButton"), nlohmann::json({{"done", true}}));
    EXPECT_TRUE(photoSaved(album)) << text("errors.txt");
    // The shutter was off while the photo was saved, and the reader was told so.
    // The event may reach the reader well after the photo is saved on a busy machine.
    bool heardDisabled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!heardDisabled && std::chrono::steady_clock::now() < deadline) {
        for (const auto& event : reader->ask("events"))
            heardDisabled |= event.value("type", "") == "object:state-changed:enabled" &&
                             event.value("source", "") == "Take Photo" &&
                             event.value("detail1", -1) == 0;
        if (!heardDisabled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(heardDisabled);
    EXPECT_EQ(reader->ask("wait exposeButton enabled on"), nlohmann::json({{"done", true}}));
    EXPECT_EQ(quit(), 0) << text("errors.txt");
}

TEST_F(AccessibilityEndToEnd, TheAlertOfAPhotoNotSavedIsReadAndCoversTheShutter) {
    // A file where the album folder should be: the photo cannot be saved.
    std::ofstream(folder / "blocked") << "not a folder";
    ASSERT_TRUE(start((folder / "blocked" / "album").string()));
    EXPECT_EQ(reader->ask("press exposeButton"), nlohmann::json({{"done", true}}));
    const auto alert = askForObject("find Photo Not Saved");
    ASSERT_TRUE(alert.contains("role")) << alert.dump() << text("errors.txt");
    EXPECT_EQ(alert.value("role", ""), "alert");
    EXPECT_TRUE(hasState(alert, "modal"));
    const std::string message = alert.value("description", "");
    EXPECT_FALSE(message.empty());
    // It was said as it came, title and message.
    bool announced = false;
    for (const auto& event : reader->ask("events"))
        announced |= event.value("type", "") == "object:announcement" &&
                     event.value("any", "") == "Photo Not Saved. " + message;
    EXPECT_TRUE(announced);
    // The message is there to read as text too, as the alert shows it.
    const auto tree = askForObject("tree");
    const auto* label = findIn(tree, message);
    ASSERT_NE(label, nullptr) << tree.dump(1);
    EXPECT_EQ(label->value("role", ""), "label");
    EXPECT_EQ(label->value("text", ""), message);
    // The settings button shows, enabled, under the dimmed screen, but a tap there would land
    // on the alert: its press is refused and does nothing.
    const auto* settings = findIn(tree, "settingsButton");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(hasState(*settings, "enabled"));
    EXPECT_EQ(reader->ask("press settingsButton"), nlohmann::json({{"done", false}}));
    EXPECT_EQ(reader->ask("press OK"), nlohmann::json({{"done", true}}));
    EXPECT_EQ(reader->ask("gone Photo Not Saved"), nlohmann::json({{"done", true}}));
    EXPECT_EQ(reader->ask("find screenIsButton"), nullptr);
}

TEST_F(AccessibilityEndToEnd, TheSettingsSwitchTurnsAndASliderMovesThroughTheirActions) {
    ASSERT_TRUE(start((folder / "album").string()));
    EXPECT_EQ(reader->ask("press settingsButton"), nlohmann::json({{"done", true}}));
    const auto toggle = askForObject("find screenIsButton");
    ASSERT_TRUE(toggle.contains("role")) << toggle.dump();
    EXPECT_EQ(toggle.value("role", ""), "toggle button");
    EXPECT_EQ(toggle.value("name", ""), "Tap screen to shoot");
    EXPECT_TRUE(hasState(toggle, "checkable"));
    const bool was = hasState(toggle, "checked");
    EXPECT_EQ(reader->ask("press screenIsButton"), nlohmann::json({{"done", true}}));
    EXPECT_EQ(reader->ask(std::string("wait screenIsButton checked ") + (was ? "off" : "on")),
              nlohmann::json({{"done", true}}));

    EXPECT_EQ(reader->ask("set slimmerSlider 10"), nlohmann::json({{"done", true}}));
    nlohmann::json slider;
    for (int i = 0; i < 50; ++i) {
        slider = reader->ask("find slimmerSlider");
        if (std::abs(slider.value("value", 0.0) - 10) < 0.5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NEAR(slider.value("value", 0.0), 10, 0.5) << slider.dump();
    EXPECT_EQ(slider.value("name", ""), "Weight Addition");
}

TEST_F(AccessibilityEndToEnd, NothingIsOnTheBusUntilAReaderListensAndThenTheWindowIs) {
    bus->setEnabled(false);
    ASSERT_TRUE(start((folder / "album").string(), Reading::Later));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string before = bus->desktopChildren();
    EXPECT_EQ(before.find("/org/a11y/atspi/accessible/root"), std::string::npos) << before;
    // A reader starts later: the window comes onto the bus, and goes when it stops.
    bus->setEnabled(true);
    ASSERT_TRUE(read());
    EXPECT_EQ(askForObject("find exposeButton").value("name", ""), "Take Photo");
    bus->setEnabled(false);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = bus->desktopChildren().find("/org/a11y/atspi/accessible/root") == std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << bus->desktopChildren();
    EXPECT_EQ(quit(), 0) << text("errors.txt");
}

}  // namespace
