#pragma once

// Shared by the services tests: scratch folders, the Python helpers of this folder, and
// helper processes the tests start and stop themselves.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/Process.h"

extern char** environ;

namespace services_test {

namespace fs = std::filesystem;

inline const fs::path kHelpers = fs::path(SNAPORA_FIXTURES_DIR).parent_path() / "services";

inline fs::path scratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::temp_directory_path() / ("snapora-services-" + std::to_string(::getpid()) +
                                                "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Debian's Python first: that is where python3-aiosmtpd lives.
inline std::optional<std::string> python() {
    if (::access("/usr/bin/python3", X_OK) == 0) return std::string("/usr/bin/python3");
    return platform::findExecutable("python3");
}

// Waits (without a deadline that a slow machine would miss in normal runs) for a file.
inline bool waitForFile(const fs::path& p, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(p);
}

// The message as Python's e-mail package reads it (see parse_mail.py).
inline nlohmann::json parseMail(const fs::path& eml) {
    auto py = python();
    if (!py) return nullptr;
    auto run = platform::runProcess({*py, (kHelpers / "parse_mail.py").string(), eml.string()}, {},
                                    platform::CaptureOutput::Yes);
    if (run.isError() || run.value().exitStatus != 0) return nullptr;
    return nlohmann::json::parse(run.value().output, nullptr, false);
}

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A process of the test's own, stopped when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (::posix_spawnp(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
            m_pid = -1;
    }
    ~ChildProcess() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool started() const { return m_pid > 0; }
    bool running() const {
        if (m_pid <= 0) return false;
        int status = 0;
        return ::waitpid(m_pid, &status, WNOHANG) == 0;
    }

private:
    pid_t m_pid = -1;
};

}  // namespace services_test
