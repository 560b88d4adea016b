#pragma once

// A D-Bus session bus of the test's own: dbus-daemon with a minimal configuration (no service
// activation, so nothing of the machine answers on it), in a process group of its own that is
// ended with the object. DBUS_SESSION_BUS_ADDRESS points at it meanwhile.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/TemporaryFolder.h"

namespace test_support {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        if (m_folder.path().empty()) return;
        const std::string config = m_folder / "session.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
               "Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/"
               "busconfig.dtd\">\n"
               "<busconfig><type>session</type>"
               "<listen>unix:path=" +
                   (m_folder / "bus") +
                   "</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        const std::string configArgument = "--config-file=" + config;
        m_pid = ::fork();
        if (m_pid == 0) {
            // A group of its own, and gone with the test even when the test is killed.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out[1], 3);
            // Its complaints (it may not raise its file limit here) go to its folder.
            const int log = ::open((m_folder / "daemon.log").c_str(), O_WRONLY | O_CREAT, 0600);
            if (log >= 0) ::dup2(log, 2);
            ::execlp("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork",
                     "--print-address=3", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string address;
        char c;
        while (m_pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address += c;
        ::close(out[0]);
        if (address.empty()) return;
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) m_previous = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        m_address = address;
    }
    ~PrivateSessionBus() {
        if (m_previous)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_previous->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (m_pid <= 0) return;
        ::kill(-m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the bus could not be started (no dbus-daemon).
    const std::string& address() const { return m_address; }

private:
    TemporaryFolder m_folder{"snapora-bus"};
    pid_t m_pid = -1;
    std::string m_address;
    std::optional<std::string> m_previous;
};

}  // namespace test_support
