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
