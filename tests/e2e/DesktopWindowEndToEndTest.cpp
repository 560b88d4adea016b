// The window as a desktop user meets it, under Xvfb: resized it letterboxes the screen without
// stretching it, F11 fills the display, the keys work the shutter and the screens' way back,
// clicks land through the letterbox, and Ctrl+Q finishes the photo being saved.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/PhotoAlbum.h"
#include "tests/host/Xvfb.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

struct Pixel {
    int r = 0, g = 0, b = 0;
};

// The window's pixels as the X server has them.
class Capture {
public:
    Capture(Display* display, Window window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) return;
        width = attributes.width;
        height = attributes.height;
        m_image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    }
    ~Capture() {
        if (m_image) XDestroyImage(m_image);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool valid() const { return m_image != nullptr; }
    Pixel at(int x, int y) const {
        const unsigned long v = XGetPixel(m_image, x, y);
        return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
    }
    int width = 0, height = 0;

private:
    XImage* m_image = nullptr;
};

class DesktopWindowEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("snapora-window-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (display) XCloseDisplay(display);
        fs::remove_all(folder);
    }

    // Starts snapora in the window on the Xvfb display and finds its window.
    ::testing::AssertionResult startApp(const std::string& displayName) {
        pid = fork();
        if (pid == 0) {
            // The app goes with the test, whatever ends the test.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", displayName.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
            const std::string errors = folder / "errors.txt";
            freopen(errors.c_str(), "w", stderr);
            const std::string exe = std::string(SNAPORA_BINARY_DIR) + "/snapora";
            const std::string album = folder / "album";
            execl(exe.c_str(), exe.c_str(), "--scale", "1", "--camera", "synthetic", "--album",
                  album.c_str(), "--no-mail", static_cast<char*>(nullptr));
            _exit(127);
        }
        x = "DISPLAY=" + displayName + " ";
        id = testing_host::commandOutput(
            x + "timeout 10 xdotool search --sync --name '^Snapora$' 2>/dev/null");
        if (id.empty()) return ::testing::AssertionFailure() << "no window; " << errors();
        // A capture of a window in the middle of a move fails; the next one is tried.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay(displayName.c_str());
        if (!display) return ::testing::AssertionFailure() << "cannot open the display";
        return ::testing::AssertionSuccess();
    }

    std::string errors() const {
        std::ifstream in(folder / "errors.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void xdotool(const std::string& arguments) {
        testing_host::commandOutput(x + "xdotool " + arguments);
    }
    void key(const std::string& keys) { xdotool("key --window " + id + " " + keys); }

    // Waits (up to 10 s) until the window's pixels satisfy the test.
    bool eventually(const std::function<bool(const Capture&)>& test) {
        for (int i = 0; i < 200; ++i) {
            {
                Capture capture(display, Window(std::stoul(id)));
                if (capture.valid() && test(capture)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool sizeBecomes(int width, int height) {
        for (int i = 0; i < 200; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, Window(std::stoul(id)), &a) && a.width == width &&
                a.height == height)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool photosBecome(std::size_t count) {
        for (int i = 0; i < 200; ++i) {
            if (platform::PhotoAlbum((folder / "album").string()).photos().size() == count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Outlives TearDown, which still talks to the server.
    testing_host::Xvfb xvfb;
    fs::path folder;
    pid_t pid = -1;
    std::string x, id;
    Display* display = nullptr;
};

bool isBlack(Pixel p) { return p.r < 8 && p.g < 8 && p.b < 8; }
bool isSky(Pixel p) { return p.b > 150 && p.b > p.r + 40; }
bool isSun(Pixel p) { return p.r > 200 && p.g > 170 && p.b < 130; }

// The letterbox of a 320 x 480 screen in a window of w x h pixels: the panel (256 points)
// beside it where that fits at the scale the screen has beside the folded band (44 points),
// else the band; the two centred together.
struct Box {
    double scale, left, top;
};
Box letterbox(int w, int h) {
    auto fit = [&](double side) {
        const double s = std::min(w / (320.0 + side), h / 480.0);
        return Box{s, std::floor((w - (320 + side) * s) / 2), std::floor((h - 480 * s) / 2)};
    };
    const Box band = fit(44);
    return (320 + 256) * band.scale <= w + 0.5 ? fit(256) : band;
}

TEST_F(DesktopWindowEndToEnd, LetterboxesFillsTheDisplayAndAnswersItsKeys) {
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    if (testing_host::commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(startApp(xvfb.display()));

    // Resized to 1000 x 700: the screen is 700 high, with the panel beside it centred between
    // black bars, and the sun of the synthetic camera stays round.
    xdotool("windowmove " + id + " 0 0 windowsize " + id + " 1000 700");
    const Box box = letterbox(1000, 700);
    int sunWidth = 0, sunHeight = 0;
    ASSERT_TRUE(eventually([&](const Capture& c) {
        if (c.width != 1000 || c.height != 700) return false;
        if (!isBlack(c.at(10, 350)) || !isBlack(c.at(989, 350))) return false;
        if (!isSky(c.at(int(box.left + 160 * box.scale), int(200 * box.scale)))) return false;
        int left = c.width, right = -1, top = c.height, bottom = -1;
        for (int y = 0; y < int(300 * box.scale); ++y)
            for (int xx = 0; xx < c.width; ++xx)
                if (isSun(c.at(xx, y))) {
                    left = std::min(left, xx);
                    right = std::max(right, xx);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        sunWidth = right - left + 1;
        sunHeight = bottom - top + 1;
        return right >= 0;
    })) << errors();
    EXPECT_GT(sunHeight, 30);
    EXPECT_NEAR(double(sunWidth) / sunHeight, 1.0, 0.08) << sunWidth << " x " << sunHeight;
    // Black bars beside the screen and its panel, the screen's own pixels inside them.
    Capture resized(display, Window(std::stoul(id)));
    ASSERT_TRUE(resized.valid());
    EXPECT_TRUE(isBlack(resized.at(int(box.left) - 2, 100)));
    EXPECT_FALSE(isBlack(resized.at(int(box.left) + 4, 100)));

    // F11 fills the display (Xvfb's 1024 x 768), F11 again gives the window back.
    key("F11");
    EXPECT_TRUE(sizeBecomes(1024, 768));
    key("F11");
    EXPECT_TRUE(sizeBecomes(1000, 700));
    // Where SDL last placed it: put it back on the display for the captures.
    xdotool("windowmove " + id + " 0 0");

    // Space takes a photo.
    key("space");
    EXPECT_TRUE(photosBecome(1)) << errors();

    // A click lands through the letterbox: the roll button, then the first photo.
    auto click = [&](double px, double py) {
        xdotool("mousemove --window " + id + " " + std::to_string(int(box.left + px * box.scale)) +
                " " + std::to_string(int(box.top + py * box.scale)) + " click 1");
    };
    const int midX = int(box.left + 200 * box.scale), midY = int(box.top + 250 * box.scale);
    // The roll button is disabled until the save is over, however long that takes here: click
    // it until the roll opens.
    bool rollOpened = false;
    for (int i = 0; i < 40 && !rollOpened; ++i) {
        click(40, 453);
        for (int j = 0; j < 10 && !rollOpened; ++j) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Capture capture(display, Window(std::stoul(id)));
            rollOpened = capture.valid() && isBlack(capture.at(midX, midY));
        }
    }
    ASSERT_TRUE(rollOpened) << "the roll did not open; " << errors();
    click(40, 84);
    ASSERT_TRUE(eventually([&](const Capture& c) { return isSky(c.at(midX, midY)); }))
        << "the viewer did not open; " << errors();
    // Escape leaves the viewer for the album list, Escape again closes the roll.
    key("Escape");
    EXPECT_TRUE(eventually([&](const Capture& c) { return isBlack(c.at(midX, midY)); }))
        << "Escape did not leave the viewer";
    key("Escape");
    EXPECT_TRUE(eventually([&](const Capture& c) { return isSky(c.at(midX, midY)); }))
        << "Escape did not close the roll";

    // Ctrl+Q right after the shutter: the photo is saved, and the exit is a clean one.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    key("space ctrl+q");
    int status = -1;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(pid, -1) << "Ctrl+Q did not quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors();
    EXPECT_EQ(platform::PhotoAlbum((folder / "album").string()).photos().size(), 2u) << errors();
}

}  // namespace
