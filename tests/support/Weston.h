#pragma once

// A private weston for a test: its own runtime folder (mode 700), its own configuration (a
// plain background, no panel, so a window shows against one colour), started in a process
// group of its own and ended with it, also when the test fails. The x11 backend nests it in
// an X server (a window at the X display's top-left corner, pixels of the output one for one
// with the X window's); the headless backend needs none. available() is false, with whyNot()
// saying why, where weston cannot start; tests skip then.
//
// weston's x11 backend follows the X pointer by its motions since the last time it entered
// weston's window: pointerTo() leaves that window and enters it again at the place, so the
// pointer is where the X pointer is.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class Weston {
public:
    enum class Backend { Headless, X11 };
    // The background of the configuration, as 0xAARRGGBB and as its RGB.
    static constexpr unsigned kBackground = 0xff123456;

    // xDisplay: the X server of the x11 backend. width x height: the output in logical
    // units; scale: the output's scale, so it has scale times as many pixels each way (the
    // x11 backend's X window, and the screenshots, have those).
    Weston(Backend backend, const std::string& xDisplay = {}, int width = 1280, int height = 1024,
           int scale = 1)
        : m_pixelWidth(width * scale), m_pixelHeight(height * scale) {
        if (!onPath("weston")) {
            m_whyNot = "weston is not installed";
            return;
        }
        char pattern[] = "/tmp/snapora-weston-XXXXXX";
        if (!mkdtemp(pattern)) {
            m_whyNot = "cannot make a runtime folder";
            return;
        }
        m_runtime = pattern;
        chmod(m_runtime.c_str(), 0700);
        {
            std::ofstream ini(m_runtime + "/weston.ini");
            char colour[16];
            std::snprintf(colour, sizeof colour, "0x%08x", kBackground);
            ini << "[core]\nidle-time=0\n[shell]\nbackground-image=\nbackground-color=" << colour
                << "\npanel-position=none\nlocking=false\nstartup-animation=none\n"
                   "[input-method]\npath=\n";
        }
        std::vector<std::string> arguments = {
            "weston",
            backend == Backend::X11 ? "--backend=x11-backend.so" : "--backend=headless-backend.so",
            "--socket=" + kSocket,
            "--config=" + m_runtime + "/weston.ini",
            "--use-pixman",
            "--debug",  // lets weston-screenshooter take the screen
            "--width=" + std::to_string(width),
            "--height=" + std::to_string(height),
            "--scale=" + std::to_string(scale),
            "--log=" + m_runtime + "/weston.log"};
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
            if (backend == Backend::X11)
                setenv("DISPLAY", xDisplay.c_str(), 1);
            else
                unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                _exit(127);
            std::vector<char*> argv;
            for (auto& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (m_pid < 0) {
            m_whyNot = "cannot fork";
            return;
        }
        setpgid(m_pid, m_pid);
        // Ready once the socket is there: weston answers its clients once its modules are
        // loaded, so an early one just waits.
        for (int i = 0; i < 200 && !std::filesystem::exists(m_runtime + "/" + kSocket); ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_whyNot = "weston ended at start: " + log();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (!std::filesystem::exists(m_runtime + "/" + kSocket)) {
            m_whyNot = "weston made no socket: " + log();
            stop();
        }
    }
    ~Weston() { stop(); }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool available() const { return m_pid > 0 && m_whyNot.empty(); }
    const std::string& whyNot() const { return m_whyNot; }
    const std::string& runtimeDirectory() const { return m_runtime; }
    const std::string& socket() const { return kSocket; }

    // The environment a client of this weston gets, for a shell command line.
    std::string clientEnvironment() const {
        return "env -u DISPLAY XDG_RUNTIME_DIR=" + m_runtime + " WAYLAND_DISPLAY=" + kSocket + " ";
    }
    // Runs a shell command as a client of this weston; its exit status.
    int run(const std::string& command) const {
        const int status = std::system((clientEnvironment() + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The whole screen as a PNG (weston-screenshooter), or empty.
    std::string screenshot() const {
        const std::string folder = m_runtime + "/shots";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string command = "cd " + folder + " && " + clientEnvironment() +
                                    "timeout 10 weston-screenshooter >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return {};
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            return entry.path().string();
        return {};
    }
    // Moves weston's pointer to pixel (x, y) of the output through the X server, for the x11
    // backend (whose X server must reach beyond weston's window).
    void pointerTo(const std::string& xDisplay, int x, int y) const {
        const std::string command = "DISPLAY=" + xDisplay + " xdotool mousemove " +
                                    std::to_string(m_pixelWidth + 20) + " " +
                                    std::to_string(m_pixelHeight + 20) + " sleep 0.1 mousemove " +
                                    std::to_string(x) + " " + std::to_string(y) + " sleep 0.1";
        [[maybe_unused]] const int status = std::system(command.c_str());
    }
    std::string log() const {
        std::ifstream in(m_runtime + "/weston.log");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

private:
    static bool onPath(const std::string& tool) {
        return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
    }
    void stop() {
        if (m_pid > 0) {
            kill(-m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, &status, WNOHANG);
            m_pid = -1;
        }
        if (!m_runtime.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_runtime, ignored);
        }
    }

    inline static const std::string kSocket = "wayland-snapora";
    int m_pixelWidth, m_pixelHeight;
    pid_t m_pid = -1;
    std::string m_runtime;
    std::string m_whyNot;
};

}  // namespace test_support
