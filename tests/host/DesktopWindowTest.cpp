#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/DesktopWindow.h"
#include "platform/host/KeyCommands.h"
#include "tests/host/Xvfb.h"

namespace {

std::string run(const std::string& command) { return testing_host::commandOutput(command); }

TEST(Letterbox, FitsTheScreenWholeAndCentredAndMapsPixelsBack) {
    const struct {
        int w, h;
        double scale, left, top;
    } cases[] = {
        {640, 960, 2, 0, 0},          // the screen's own shape
        {1000, 700, 700 / 480.0, 266, 0},  // wide: bars left and right
        {320, 900, 1, 0, 210},        // tall: bars above and below
        {1920, 1080, 2.25, 600, 0},   // a full HD display
        {161, 240, 0.5, 0, 0},        // the minimum; the odd pixel goes to the right
    };
    for (const auto& c : cases) {
        const auto box = platform::Letterbox::fit(c.w, c.h);
        EXPECT_DOUBLE_EQ(box.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(box.offset.x, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(box.offset.y, c.top) << c.w << "x" << c.h;
        // The screen's corners come back as points 0 and 320 x 480.
        const CGPoint topLeft = box.pointFromPixels(c.left, c.top);
        const CGPoint bottomRight =
            box.pointFromPixels(c.left + 320 * c.scale, c.top + 480 * c.scale);
        EXPECT_NEAR(topLeft.x, 0, 1e-4);
        EXPECT_NEAR(topLeft.y, 0, 1e-4);
        EXPECT_NEAR(bottomRight.x, 320, 1e-3);
        EXPECT_NEAR(bottomRight.y, 480, 1e-3);
    }
}

TEST(Letterbox, TheWindowOpensAtTheDisplaysDensityAndFitsIt) {
    const struct {
        double dpi;
        int usableWidth, usableHeight;
        double scale;
    } cases[] = {
        {96, 1920, 1050, 2},     // an ordinary display: 640 x 960
        {96, 1366, 740, 1.25},   // a 768-line laptop: 400 x 600 leaves room for the title bar
        {192, 3840, 2110, 4},    // a HiDPI display: the same size to the eye
        {192, 2560, 1400, 2.75}, // HiDPI but short
        {96, 800, 500, 1},       // never below one pixel a point
        {0, 1920, 1050, 2},      // a display that does not say
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(platform::openingScale(c.dpi, c.usableWidth, c.usableHeight), c.scale)
            << c.dpi << " dpi, " << c.usableWidth << "x" << c.usableHeight;
}

TEST(DesktopWindow, AppearsWithItsTitleAndTurnsClicksIntoTouches) {
    testing_host::Xvfb xvfb;
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    auto opened = platform::DesktopWindow::open(2, "Snapora");
    ASSERT_FALSE(opened.isError()) << opened.error().message();
    auto& window = opened.value();
    window->waitForInput(0.2);

    const std::string id = run("DISPLAY=" + xvfb.display() +
                               " timeout 10 xdotool search --sync --name '^Snapora$' 2>/dev/null");
    ASSERT_FALSE(id.empty()) << "no window titled Snapora";
    const std::string geometry =
        run("DISPLAY=" + xvfb.display() + " xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("640x960"), std::string::npos) << geometry;

    // Window pixel (200, 300) at scale 2 is the point (100, 150).
    run("DISPLAY=" + xvfb.display() + " xdotool mousemove --window " + id + " 200 300 click 1");
    std::vector<platform::HostInput> touches;
    for (int i = 0; i < 100 && (touches.empty() ||
                                touches.back().kind != platform::HostInput::Kind::TouchEnded);
         ++i) {
        for (auto& input : window->waitForInput(0.1))
            if (input.kind == platform::HostInput::Kind::TouchBegan ||
                input.kind == platform::HostInput::Kind::TouchEnded)
                touches.push_back(input);
    }
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].kind, platform::HostInput::Kind::TouchBegan);
    EXPECT_NEAR(touches[0].point.x, 100, 1);
    EXPECT_NEAR(touches[0].point.y, 150, 1);
    EXPECT_EQ(touches[1].kind, platform::HostInput::Kind::TouchEnded);

    // Keys come by the names of the key table; Ctrl and the wheel pinch at the pointer.
    using Kind = platform::HostInput::Kind;
    auto inputsAfter = [&](const std::string& xdotool, auto until) {
        run("DISPLAY=" + xvfb.display() + " xdotool " + xdotool);
        std::vector<platform::HostInput> got;
        for (int i = 0; i < 100; ++i) {
            for (auto& input : window->waitForInput(0.1)) got.push_back(input);
            if (std::any_of(got.begin(), got.end(), until)) break;
        }
        return got;
    };
    auto isKey = [](const std::string& name) {
        return [name](const platform::HostInput& in) {
            return in.kind == Kind::Key && in.text == name;
        };
    };
    auto has = [](const std::vector<platform::HostInput>& inputs, auto matches) {
        return std::any_of(inputs.begin(), inputs.end(), matches);
    };
    const struct {
        const char* keys;
        const char* name;
    } keys[] = {{"ctrl+Right", "Ctrl+Right"}, {"ctrl+Left", "Ctrl+Left"},
                {"ctrl+Up", "Ctrl+Up"},       {"ctrl+Down", "Ctrl+Down"},
                {"space", "Space"},           {"Return", "Return"},
                {"KP_Enter", "Return"},       {"Escape", "Escape"},
                {"plus", "Plus"},             {"equal", "Plus"},
                {"KP_Add", "Plus"},           {"minus", "Minus"},
                {"0", "0"},                   {"F11", "F11"},
                {"ctrl+q", "Ctrl+Q"}};
    for (const auto& k : keys) {
        ASSERT_TRUE(platform::isKeyName(k.name)) << k.name;
        EXPECT_TRUE(has(inputsAfter("key --window " + id + " " + k.keys, isKey(k.name)),
                        isKey(k.name)))
            << k.keys;
    }
    // Arrows without Ctrl do not turn anything, and q without Ctrl does not quit.
    const auto plain = inputsAfter("key --window " + id + " Right q Escape", isKey("Escape"));
    EXPECT_FALSE(has(plain, isKey("Ctrl+Right")));
    EXPECT_FALSE(has(plain, isKey("Ctrl+Q")));
    const auto pinch = inputsAfter("mousemove --window " + id + " 100 100 keydown --window " + id +
                                       " ctrl click 4 keyup --window " + id + " ctrl",
                                   [](auto& in) { return in.kind == Kind::Pinch; });
    auto found =
        std::find_if(pinch.begin(), pinch.end(), [](auto& in) { return in.kind == Kind::Pinch; });
    ASSERT_NE(found, pinch.end());
    EXPECT_GT(found->scale, 1);
    EXPECT_NEAR(found->point.x, 50, 1);
    EXPECT_NEAR(found->point.y, 50, 1);

    // A wake from another thread ends a wait that would otherwise last forever.
    platform::DesktopWindow::wake();
    bool woke = false;
    for (auto& input : window->waitForInput(-1))
        woke = woke || input.kind == platform::HostInput::Kind::Wake;
    EXPECT_TRUE(woke);
    window.reset();
}

}  // namespace
