// A window nobody sees pauses its camera and shows its picture again once it is back: under
// Xvfb, without a window manager, a hidden window is an unmapped one. What the camera does is
// read from the camera statistics the app writes on stderr.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/host/Xvfb.h"

namespace fs = std::filesystem;

namespace {

// Hides and shows the program's window with xdotool and learns what the camera did by counting
// lines in the program's stderr. startApp points that stream at errors.txt, said counts the
// matching lines, and comesToSay repeats the count until it is high enough. Counts run from the
// start of the program, so a test asks for totals, not for new lines. The X server is a member and
// so outlives TearDown, which stops the program first.
class HiddenWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("snapora-hidden-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // Stays -1 when a test skips before startApp; kill with -1 would signal every process it
        // may reach. Waiting for the child also ensures it no longer writes to the folder being
        // removed.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        fs::remove_all(m_folder);
    }

    void startApp() {
        m_pid = fork();
        if (m_pid == 0) {
            // Has the kernel kill the program if the test dies without reaching TearDown.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", m_xvfb.display().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("SNAPORA_CAMERA_STATS", "1", 1);
            setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
            const std::string errors = m_folder / "errors.txt";
            // Status 126 tells a failed redirect from a failed execl, which gives 127.
            if (!freopen(errors.c_str(), "w", stderr)) _exit(126);
            const std::string exe = std::string(SNAPORA_BINARY_DIR) + "/snapora";
            const std::string album = m_folder / "album";
            execl(exe.c_str(), exe.c_str(), "--scale", "1", "--camera", "synthetic", "--album",
                  album.c_str(), "--no-mail", static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Reads the whole file afresh on each call; a file not yet created gives an empty string.
    std::string errors() const {
        std::ifstream in(m_folder / "errors.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // How many lines of the statistics say `what`.
    int said(const std::string& what) const {
        std::istringstream lines(errors());
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find(what) != std::string::npos) ++count;
        return count;
    }
    // Polls for about 5 seconds, 100 rounds of 50 ms. More lines than asked for also count as
    // success.
    bool comesToSay(const std::string& what, int times) const {
        for (int i = 0; i < 100; ++i) {
            if (said(what) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string xdotool(const std::string& arguments) const {
        return testing_host::commandOutput("DISPLAY=" + m_xvfb.display() + " timeout 10 xdotool " +
                                           arguments);
    }

    testing_host::Xvfb m_xvfb;
    fs::path m_folder;
    pid_t m_pid = -1;
};

}  // namespace

TEST_F(HiddenWindowEndToEnd, AnUnmappedWindowPausesItsCameraAndMappedAgainShowsItsPicture) {
    if (!m_xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    if (testing_host::commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
    startApp();
    const std::string id = xdotool("search --sync --name '^Snapora$' 2>/dev/null");
    ASSERT_FALSE(id.empty()) << errors();
    ASSERT_TRUE(comesToSay("first live picture", 1)) << errors();
    EXPECT_EQ(said("camera paused"), 0) << errors();

    // The second round needs a second line of each kind, so the lines left by the first cannot
    // satisfy it.
    for (int round = 1; round <= 2; ++round) {
        xdotool("windowunmap " + id);
        ASSERT_TRUE(comesToSay("camera paused", round)) << errors();
        xdotool("windowmap " + id);
        ASSERT_TRUE(comesToSay("live picture back", round)) << errors();
    }
}
