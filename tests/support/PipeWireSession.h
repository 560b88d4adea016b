#pragma once

// A private PipeWire for a test: its own runtime folder, session bus, pipewire and
// wireplumber, and camera nodes made by gst-launch-1.0 (videotestsrc's SMPTE bars through
// pipewiresink). Every process it starts runs in a process group of its own and is ended by
// the session, also when the test fails. available() is false, with whyNot() saying why,
// where PipeWire cannot start; tests skip then.
//
// A node made this way serves only a few clients one after another, and once a GStreamer
// client has read it a V4L2 client under pw-v4l2 gets no buffers: give each use a fresh node.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

class PipeWireSession {
public:
    enum class Picture {
        YUY2_1280x720,    // the 16:9 webcam
        MJPEG_1920x1080,  // a 1080p webcam that sends JPEG frames
        NV12_640x480,     // the planar formats of hardware encoders and some webcams
        BGRx_640x480,     // an RGB source (a screen, a virtual camera)
        GRAY8_640x480,    // a format nothing converts
    };

    PipeWireSession() {
        for (const char* tool :
             {"pipewire", "wireplumber", "dbus-daemon", "gst-launch-1.0", "pw-cli"})
            if (!onPath(tool)) {
                m_whyNot = std::string(tool) + " is not installed";
                return;
            }
        char pattern[] = "/tmp/snapora-pw-XXXXXX";
        if (!mkdtemp(pattern)) {
            m_whyNot = "cannot make a runtime folder";
            return;
        }
        m_runtime = pattern;
        chmod(m_runtime.c_str(), 0700);
        m_environment = {{"XDG_RUNTIME_DIR", m_runtime},
                         {"PIPEWIRE_RUNTIME_DIR", m_runtime},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_runtime + "/bus"},
                         // wireplumber looks for ALSA and Bluetooth devices; there are none.
                         {"PIPEWIRE_DEBUG", "0"},
                         {"WIREPLUMBER_DEBUG", "0"}};
        m_dbus = launch({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--address=unix:path=" + m_runtime + "/bus"},
                        "dbus");
        if (!waitFor([&] { return std::filesystem::exists(m_runtime + "/bus"); }, 5)) {
            m_whyNot = "the session bus did not start (" + log("dbus") + ")";
            return;
        }
        m_pipewire = launch({"pipewire"}, "pipewire");
        if (!waitFor([&] { return std::filesystem::exists(m_runtime + "/pipewire-0"); }, 5)) {
            m_whyNot = "pipewire did not start (" + log("pipewire") + ")";
            return;
        }
        m_wireplumber = launch({"wireplumber"}, "wireplumber");
        // The session manager is up once it shows as a client.
        if (!waitFor(
                [&] { return shell("pw-cli ls Client").find("WirePlumber") != std::string::npos; },
                10)) {
            m_whyNot = "wireplumber did not start (" + log("wireplumber") + ")";
            return;
        }
        m_available = true;
    }

    ~PipeWireSession() {
        for (auto it = m_cameras.rbegin(); it != m_cameras.rend(); ++it) end(it->second);
        end(m_wireplumber);
        end(m_pipewire);
        end(m_dbus);
        if (!m_runtime.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_runtime, ec);
        }
    }

    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

    bool available() const { return m_available; }
    // The runtime folder; its pipewire-0 is the daemon's socket.
    const std::string& runtime() const { return m_runtime; }
    const std::string& whyNot() const { return m_whyNot; }
    // What a client needs in its environment to reach this PipeWire.
    const std::vector<std::pair<std::string, std::string>>& environment() const {
        return m_environment;
    }

    // Starts a camera node and waits until PipeWire lists it; false (with whyNot()) when it
    // does not come up. A vendor and a product are the node's device.vendor.name and
    // device.product.name, as a webcam's device gives them.
    bool addCamera(const std::string& name, const std::string& description, Picture picture,
                   const std::string& vendor = {}, const std::string& product = {}) {
        std::string caps;
        switch (picture) {
            case Picture::YUY2_1280x720:
                caps = "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1";
                break;
            case Picture::MJPEG_1920x1080:
                caps = "video/x-raw,width=1920,height=1080,framerate=30/1 ! jpegenc";
                break;
            case Picture::NV12_640x480:
                caps = "video/x-raw,format=NV12,width=640,height=480,framerate=30/1";
                break;
            case Picture::BGRx_640x480:
                caps = "video/x-raw,format=BGRx,width=640,height=480,framerate=30/1";
                break;
            case Picture::GRAY8_640x480:
                caps = "video/x-raw,format=GRAY8,width=640,height=480,framerate=30/1";
                break;
        }
        // gst-launch joins its arguments into one description: the properties are quoted
        // inside it.
        std::vector<std::string> arguments = {
            "gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "pattern=smpte", "!"};
        for (std::size_t at = 0; at <= caps.size();) {
            const std::size_t space = caps.find(' ', at);
            const std::size_t stop = space == std::string::npos ? caps.size() : space;
            if (stop > at) arguments.push_back(caps.substr(at, stop - at));
            at = stop + 1;
        }
        std::string device;
        if (!vendor.empty()) device += ",device.vendor.name=\\\"" + vendor + "\\\"";
        if (!product.empty()) device += ",device.product.name=\\\"" + product + "\\\"";
        arguments.insert(arguments.end(),
                         {"!", "pipewiresink", "mode=provide",
                          "stream-properties=\"props,media.class=Video/Source,node.name=" + name +
                              ",node.description=\\\"" + description + "\\\"" + device + "\""});
        const pid_t pid = launch(arguments, "camera-" + name);
        m_cameras[name] = pid;
        if (!waitFor([&] { return hasNode(name); }, 10)) {
            m_whyNot =
                "the camera node " + name + " did not come up (" + log("camera-" + name) + ")";
            return false;
        }
        return true;
    }

    // Ends the node's gst-launch: the node goes away as an unplugged camera does.
    void removeCamera(const std::string& name) {
        if (auto it = m_cameras.find(name); it != m_cameras.end()) {
            end(it->second);
            m_cameras.erase(it);
        }
    }
    // Freezes the node's process: the node stays but sends nothing more.
    void freezeCamera(const std::string& name) {
        if (auto it = m_cameras.find(name); it != m_cameras.end()) kill(-it->second, SIGSTOP);
    }

    // Ends the session manager and the daemon, as when PipeWire stops under its clients.
    void stopPipeWire() {
        end(m_wireplumber);
        end(m_pipewire);
    }

    bool hasNode(const std::string& name) {
        return shell("pw-cli ls Node").find("node.name = \"" + name + "\"") != std::string::npos;
    }

    // What a command prints, run with this session's environment.
    std::string shell(const std::string& command) const {
        std::string line;
        for (const auto& [name, value] : m_environment) line += name + "='" + value + "' ";
        line += command + " 2>/dev/null";
        std::string out;
        if (FILE* p = popen(line.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            pclose(p);
        }
        return out;
    }

    template <typename Ready>
    static bool waitFor(Ready ready, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return ready();
    }

private:
    static bool onPath(const std::string& tool) {
        const std::string command = "command -v " + tool + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::string log(const std::string& name) const {
        std::string text;
        if (FILE* f = std::fopen((m_runtime + "/" + name + ".log").c_str(), "r")) {
            char buffer[512];
            std::size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (text.size() > 400) text = "..." + text.substr(text.size() - 400);
        return text.empty() ? "no output" : text;
    }

    pid_t launch(const std::vector<std::string>& arguments, const std::string& name) {
        const std::string logPath = m_runtime + "/" + name + ".log";
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            for (const auto& [key, value] : m_environment) setenv(key.c_str(), value.c_str(), 1);
            if (FILE* out = std::fopen(logPath.c_str(), "w")) {
                dup2(fileno(out), 1);
                dup2(fileno(out), 2);
            }
            std::vector<char*> argv;
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (pid > 0) setpgid(pid, pid);  // also from here, so a kill right away finds the group
        return pid;
    }

    // Ends a process group: politely, then for sure.
    static void end(pid_t& pid) {
        if (pid <= 0) return;
        kill(-pid, SIGCONT);
        kill(-pid, SIGTERM);
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                gone = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(-pid, SIGKILL);
        if (!gone) waitpid(pid, &status, 0);
        pid = -1;
    }

    bool m_available = false;
    std::string m_whyNot;
    std::string m_runtime;
    std::vector<std::pair<std::string, std::string>> m_environment;
    pid_t m_dbus = -1, m_pipewire = -1, m_wireplumber = -1;
    std::map<std::string, pid_t> m_cameras;
};

}  // namespace test_support
