// The hosts end to end, with a tiny application of the test's own: a delegate whose button
// counts presses into a label and a preference, and a main layout from the fixtures.

#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/NSUserDefaults.h"
#include "platform/core/UIDevice.h"
#include "platform/host/UIApplicationMain.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "tests/host/Xvfb.h"
#include "tests/support/TextFile.h"

namespace fs = std::filesystem;

namespace {

using test_support::readText;

// The test application's delegate. The strings in classInfo are how its action and outlets are
// reached by name, so renaming one here means renaming it in the layouts that use it. The window
// outlet must be set before launching finishes and the label outlet before the first press, since
// both are used without a null check.
class HostTestDelegate : public Object, public UIApplicationDelegate {
public:
    static std::shared_ptr<HostTestDelegate> create() {
        return std::shared_ptr<HostTestDelegate>(new HostTestDelegate);
    }
    static const ClassInfo& classInfo() {
        // A function-local static is built once, on first use, so the registration in SetUp, the
        // one in the child process's test and objectClass all go through the same accessor and
        // share one description.
        static const ClassInfo info = ClassBuilder<HostTestDelegate, Object>("HostTestDelegate")
                                          .selector("pressed:", &HostTestDelegate::pressed)
                                          .outlet("window", &HostTestDelegate::setWindow)
                                          .outlet("button", &HostTestDelegate::setButton)
                                          .outlet("label", &HostTestDelegate::setLabel)
                                          .creatable()
                                          .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }

    void setWindow(std::shared_ptr<UIWindow> w) { m_window = std::move(w); }
    void setButton(std::shared_ptr<UIButton> b) { m_button = std::move(b); }
    void setLabel(std::shared_ptr<UILabel> l) { m_label = std::move(l); }

    void applicationDidFinishLaunching(std::shared_ptr<UIApplication>) override {
        m_window->makeKeyAndVisible();
    }

    void pressed(std::shared_ptr<UIButton>) {
        // The count lives in the preferences, not in the object, so it carries on from one run to
        // the next as long as the file stays. An absent key counts as 0, which makes the first
        // press "pressed 1".
        auto defaults = NSUserDefaults::standardUserDefaults();
        const long presses = defaults->integerForKey("HOST_PRESSES") + 1;
        defaults->setInteger(presses, "HOST_PRESSES");
        m_label->setText("pressed " + std::to_string(presses));
        // The marker tells a test in another process that the press arrived. It is written last,
        // so by the time the file exists the preference and the label have already changed.
        if (const char* marker = std::getenv("SNAPORA_HOST_TEST_MARKER"))
            std::ofstream(marker) << presses << "\n";
    }

private:
    HostTestDelegate() = default;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UIButton> m_button;
    std::shared_ptr<UILabel> m_label;
};

struct Pixel {
    int r, g, b;
};

// Returns -1 for all three colours when the picture cannot be read or the point lies past its
// right or bottom edge, which lets a test probe the picture's size. x and y must not be negative.
Pixel pixelOf(const std::string& png, int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    Pixel p{-1, -1, -1};
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(s) &&
        y < cairo_image_surface_get_height(s)) {
        // Rows are stride bytes apart, which can be more than the width needs, so the row is found
        // in bytes before it is read as pixels. Cairo keeps a pixel as one 32-bit number in the
        // machine's byte order with red in bits 16 to 23, so shifting works on either byte order:
        // 0xff204080 gives 0x20, 0x40, 0x80.
        const auto* row = cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * y;
        const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
        p = {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
    }
    // On failure cairo returns a surface in an error state, not a null pointer, so it is destroyed
    // on both paths.
    cairo_surface_destroy(s);
    return p;
}

// Gives each test its own temporary folder for layouts, preferences, album, outbox, scripts and
// marker. The hosts find the layouts and the marker through environment variables, which a child
// process inherits as well.
class HostMainTest : public testing::Test {
protected:
    void SetUp() override {
        ClassRegistry::add(HostTestDelegate::classInfo());
        // The device is shared by all tests in this process, so an orientation set by one script,
        // such as "rotate 4", would otherwise still hold in the next test.
        UIDevice::currentDevice()->reset();
        // mkdtemp writes the folder's real name over the X's, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/snapora-host-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
        fs::create_directories(dir / "layouts");
        useLayout("host-MainWindow.json");
        setenv("SNAPORA_LAYOUTS_DIR", (dir / "layouts").c_str(), 1);
        setenv("SNAPORA_HOST_TEST_MARKER", (dir / "marker").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SNAPORA_LAYOUTS_DIR");
        unsetenv("SNAPORA_HOST_TEST_MARKER");
        std::error_code ignored;
        // The error code overload keeps a failed clean-up from throwing out of TearDown.
        fs::remove_all(dir, ignored);
    }
    void useLayout(const std::string& fixture) {
        // Whatever the fixture is called, it is copied as MainWindow.json. Overwriting lets a test
        // replace the layout SetUp installed.
        fs::copy_file(fs::path(SNAPORA_FIXTURES_DIR) / "layouts" / fixture,
                      dir / "layouts" / "MainWindow.json", fs::copy_options::overwrite_existing);
    }
    fs::path writeScript(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        std::ofstream(path) << text;
        return path;
    }
    std::vector<std::string> baseArguments() const {
        // The program's name comes first, as in a real argv. Tests that start a child erase it,
        // because the child puts its own "snapora" in front.
        return {"snapora",
                "--preferences",
                (dir / "preferences.json").string(),
                "--album",
                (dir / "album").string(),
                "--outbox",
                (dir / "outbox").string(),
                "--camera",
                "synthetic:2mp"};
    }
    // Runs the host in this process and returns its status and what it said on stderr.
    int run(std::vector<std::string> arguments, std::string* errors = nullptr) {
        // argv points into the strings of this function's own copy, so the vector must not change
        // once the pointers are taken. The closing null follows the convention for argv and is not
        // counted in the size passed on.
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        const int status = UIApplicationMain(int(arguments.size()), argv.data());
        const std::string said = testing::internal::GetCapturedStderr();
        // The text replaces what the string held, so a test can use one string for several runs.
        if (errors) *errors = said;
        return status;
    }
    // Runs headless, with the script written to a file first. At the default scale of 1 a pixel in
    // a screenshot is a point on the screen, so tests can use the same coordinates for both.
    int runScript(const std::string& text, std::string* errors = nullptr, int scale = 1) {
        auto args = baseArguments();
        args.insert(args.end(), {"--headless", "--scale", std::to_string(scale), "--script",
                                 writeScript("script.txt", text).string()});
        return run(args, errors);
    }

    fs::path dir;
};

TEST_F(HostMainTest, HeadlessScriptTapsDumpsAndShootsTheScreen) {
    // The button covers (60, 200) to (260, 260), so 160 230 is its centre. Reaching it once by
    // name and once by point must give two presses.
    const std::string script =
        "tap @button\n"
        "wait 0.5\n"
        "tap 160 230 # the button again, by its point\n"
        "rotate 4\n"
        "dump " +
        (dir / "dump.json").string() +
        "\n"
        "screenshot " +
        (dir / "shot.png").string() + "\n";
    std::string errors;
    ASSERT_EQ(runScript(script, &errors), 0) << errors;

    const auto dump = nlohmann::json::parse(readText(dir / "dump.json"));
    EXPECT_EQ(dump["orientation"], 4);
    EXPECT_EQ(dump["controllers"], nlohmann::json::array());
    const auto& window = dump["views"][0];
    EXPECT_EQ(window["class"], "UIWindow");
    // The screen's views, then the panel beside it.
    ASSERT_EQ(window["subviews"].size(), 4u);
    EXPECT_EQ(window["subviews"][3]["name"], "desktopPanel");
    EXPECT_EQ(window["subviews"][0]["name"], "label");
    EXPECT_EQ(window["subviews"][0]["text"], "pressed 2");
    EXPECT_EQ(window["subviews"][1]["name"], "button");
    EXPECT_EQ(window["subviews"][1]["text"], "Press");
    EXPECT_EQ(window["subviews"][1]["frame"], nlohmann::json::array({60, 200, 200, 60}));
    EXPECT_EQ(window["subviews"][1]["enabled"], true);

    // At scale 1 the picture is the screen's 320 x 480 points.
    const std::string shot = (dir / "shot.png").string();
    const Pixel background = pixelOf(shot, 5, 50), swatch = pixelOf(shot, 160, 440);
    EXPECT_EQ(background.r, 0x20);
    EXPECT_EQ(background.g, 0x40);
    EXPECT_EQ(background.b, 0x80);
    EXPECT_EQ(swatch.r, 0xff);
    EXPECT_EQ(swatch.g, 0x80);
    EXPECT_EQ(swatch.b, 0x00);
    // (319, 479) is the last pixel inside and x = 320 the first outside, so the picture is exactly
    // 320 wide. The panel is in the dumped view tree but not in the screenshot.
    EXPECT_EQ(pixelOf(shot, 319, 479).r, 0xff);
    EXPECT_EQ(pixelOf(shot, 320, 0).r, -1);

    // The preferences were saved at the end.
    const auto preferences = nlohmann::json::parse(readText(dir / "preferences.json"));
    EXPECT_NE(preferences.dump().find("HOST_PRESSES"), std::string::npos) << preferences.dump();
    EXPECT_NE(preferences.dump().find('2'), std::string::npos) << preferences.dump();
}

TEST_F(HostMainTest, TheSameScriptGivesTheSameRun) {
    const std::string script = "tap @button 3\nwait 1\ntap @swatch\ndump " +
                               (dir / "run.json").string() + "\nscreenshot " +
                               (dir / "run.png").string() + "\n";
    std::string first, firstShot;
    for (int i = 0; i < 2; ++i) {
        // The press count is read from this file. If it stayed, the second run would start at 3
        // and end with "pressed 6" where the first said "pressed 3".
        fs::remove(dir / "preferences.json");
        std::string errors;
        ASSERT_EQ(runScript(script, &errors, 2), 0) << errors;
        const std::string dump = readText(dir / "run.json"), shot = readText(dir / "run.png");
        if (i == 0) {
            first = dump;
            firstShot = shot;
        } else {
            // Both files are compared byte for byte, so a time, an address or anything else that
            // differs between runs would fail here if it got into a dump or a picture.
            EXPECT_EQ(dump, first);
            EXPECT_EQ(shot, firstShot);
        }
    }
    EXPECT_NE(first.find("pressed 3"), std::string::npos);
}

TEST_F(HostMainTest, FailuresGiveTheirStatusAndOneLine) {
    struct Case {
        const char* script;
        int status;
        const char* said;
    };
    // Status 2 stands for a script that cannot be followed, 1 for output that cannot be written.
    // Lines are counted from 1. After quit the rest is not run, so the unknown view on the next
    // line does no harm and the status is 0.
    const Case cases[] = {
        {"tap @button\ntap @nowhere\n", 2, "line 2: no visible view named \"nowhere\""},
        {"wait 1\nshake 3\n", 2, "line 2: unknown command \"shake\""},
        {"screenshot /nonexistent-folder/x.png\n", 1,
         "line 1: /nonexistent-folder/x.png: No such file or directory\n"},
        {"dump /nonexistent-folder/x.json\n", 1,
         "line 1: /nonexistent-folder/x.json: No such file or directory\n"},
        {"quit\ntap @nowhere\n", 0, ""},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(runScript(c.script, &errors), c.status) << c.script;
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        if (c.status != 0) {
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        }
        // A path is named once.
        if (auto at = errors.find("/nonexistent-folder"); at != std::string::npos) {
            EXPECT_EQ(errors.find("/nonexistent-folder", at + 1), std::string::npos) << errors;
        }
    }
    std::string errors;
    // A wrong option is refused with the same status as a faulty script, and so is a script file
    // that does not exist, further down.
    EXPECT_EQ(run({"snapora", "--frobnicate"}, &errors), 2);
    EXPECT_NE(errors.find("--frobnicate"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    auto missing = baseArguments();
    missing.insert(missing.end(), {"--headless", "--script", (dir / "missing.txt").string()});
    EXPECT_EQ(run(missing, &errors), 2);
    EXPECT_NE(errors.find("missing.txt"), std::string::npos) << errors;
}

TEST_F(HostMainTest, ABrokenMainLayoutFailsInOneLine) {
    useLayout("host-Broken.json");
    std::string errors;
    EXPECT_EQ(runScript("wait 1\n", &errors), 1);
    // The message has to name both the layout file and the word in it that was not accepted, still
    // within a single line.
    EXPECT_NE(errors.find("MainWindow.json"), std::string::npos) << errors;
    EXPECT_NE(errors.find("colour"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // With no layout at all the status is the same 1 as with a broken one.
    fs::remove(dir / "layouts" / "MainWindow.json");
    EXPECT_EQ(runScript("wait 1\n", &errors), 1);
}

// The child process of the window test below: it runs the host when asked to.
TEST(HostChild, RunsTheWindowWhenAsked) {
    // The arguments arrive in one environment variable, separated by line breaks, so an argument
    // must not contain one itself. Scripts are passed as file paths, which keeps their own line
    // breaks out of it.
    const char* arguments = std::getenv("SNAPORA_HOST_CHILD");
    if (!arguments) GTEST_SKIP() << "runs only as the window test's child";
    std::vector<std::string> args{"snapora"};
    std::istringstream in(arguments);
    for (std::string a; std::getline(in, a, '\n');) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This is a plain TEST, so the fixture's SetUp has not run in this process and the delegate
    // must be registered here.
    ClassRegistry::add(HostTestDelegate::classInfo());
    // _exit skips the flushing of stdio buffers, hence the flush before it. It also ends the
    // process before the test framework can report, so the exit status the parent sees is the
    // host's own.
    std::fflush(stdout);
    _exit(UIApplicationMain(int(args.size()), argv.data()));
}

std::string shell(const std::string& command) { return testing_host::commandOutput(command); }

// Starts this same test program again with a filter that picks the child test, so the window gets
// a fresh process and the parent is free to click in it. The environment is changed after the fork
// and so affects the child alone. Returns the child's id, or -1 if the fork fails; the caller has
// to wait for the child.
pid_t startWindowChild(const testing_host::Xvfb& xvfb, const std::vector<std::string>& arguments) {
    std::string joined;
    for (const auto& a : arguments) joined += (joined.empty() ? "" : "\n") + a;
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SNAPORA_HOST_CHILD", joined.c_str(), 1);
        execl("/proc/self/exe", "test_host", "--gtest_filter=HostChild.RunsTheWindowWhenAsked",
              static_cast<char*>(nullptr));
        // Reached only if execl fails. The parent then sees 127, not a second copy of the running
        // tests.
        _exit(127);
    }
    return child;
}

TEST_F(HostMainTest, AScriptRunsInTheWindowInRealTime) {
    testing_host::Xvfb xvfb;
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    auto args = baseArguments();
    args.erase(args.begin());
    const fs::path dump = dir / "window.json";
    args.insert(args.end(), {"--scale", "1", "--script",
                             writeScript("window.txt",
                                         "tap @button\nwait 0.2\ntap @button\n"
                                         "wait 0.1\ndump " +
                                             dump.string() + "\n")
                                 .string()});
    const pid_t child = startWindowChild(xvfb, args);
    ASSERT_GT(child, 0);
    int status = 0;
    // No signal is sent here: the host must close by itself when the script ends, or this wait
    // does not return. WIFEXITED then tells a normal end from a crash.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readText(dump).find("pressed 2"), std::string::npos) << readText(dump);
}

TEST_F(HostMainTest, TheWindowAppearsAndAClickReachesTheButton) {
    testing_host::Xvfb xvfb;
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";

    auto args = baseArguments();
    args.erase(args.begin());
    // Without a script the window stays open until the signal at the end of the test.
    args.insert(args.end(), {"--scale", "1"});
    const pid_t child = startWindowChild(xvfb, args);
    ASSERT_GT(child, 0);

    const std::string display = "DISPLAY=" + xvfb.display() + " ";
    const std::string id =
        shell(display + "timeout 20 xdotool search --sync --name '^Snapora$' 2>/dev/null");
    // Not fatal on purpose: returning here would leave the child running, so the test goes on to
    // the kill and the wait below even when no window was found.
    EXPECT_FALSE(id.empty()) << "no window titled Snapora";
    if (!id.empty()) {
        // The screen and the panel beside it, 256 points.
        EXPECT_NE(shell(display + "xdotool getwindowgeometry " + id).find("576x480"),
                  std::string::npos);
        // The button spans (60, 200) to (260, 260) at scale 1.
        shell(display + "xdotool mousemove --window " + id + " 160 230 click 1");
        // Polls for the marker for up to 200 * 50 ms, ten seconds, as the press happens in the
        // other process at a time unknown here.
        for (int i = 0; i < 200 && !fs::exists(dir / "marker"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(fs::exists(dir / "marker")) << "the click did not reach the button";
    }

    // Ending the session the way a desktop does closes the window and saves the preferences.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // A process that SIGTERM had simply killed would not count as exited. This and the 0 below
    // show that the host caught the signal and finished in order.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readText(dir / "preferences.json").find("HOST_PRESSES"), std::string::npos);
}

}  // namespace
