/*
 * Checks how a desktop window gets its size and how desktop input reaches the app. The earlier
 * tests run tables of cases through the sizing, scale and preference code without a window; the
 * two DesktopWindow tests open real windows on an Xvfb server, drive them with xdotool and skip
 * when the server cannot start. Sizes come in three units: points of the 320 x 480 screen, pixels,
 * and window units. A scale is pixels per point, and pixelsPerUnit turns window units into pixels.
 * The preferences path, DISPLAY, WAYLAND_DISPLAY and GDK_SCALE belong to the whole process, so
 * they must be set before the call that reads them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/core/NSUserDefaults.h"
#include "platform/host/DesktopScale.h"
#include "platform/host/DesktopWindow.h"
#include "platform/host/KeyCommands.h"
#include "platform/host/WindowMemory.h"
#include "platform/host/WindowSizing.h"
#include "tests/host/Xvfb.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Callers pass whole shell lines with pipes, redirections and VAR=value prefixes. Window ids that
// come back are spliced into the middle of later commands, which works only while the output
// carries no trailing newline.
std::string run(const std::string& command) { return testing_host::commandOutput(command); }

TEST(Letterbox, FitsTheScreenWholeAndCentredAndMapsPixelsBack) {
    // The scale is the smaller of w / 320 and h / 480, and the space left over is halved and
    // rounded down to whole pixels. For 1000 x 700 that is min(3.125, 1.458): the screen is 466.67
    // pixels wide, 533.33 remain, and the left bar is 266. For 161 x 240 the scale is 0.5, one
    // pixel remains, and half of it rounds down to 0.
    const struct {
        int w, h;
        double scale, left, top;
    } cases[] = {
        {640, 960, 2, 0, 0},               // the screen's own shape
        {1000, 700, 700 / 480.0, 266, 0},  // wide: bars left and right
        {320, 900, 1, 0, 210},             // tall: bars above and below
        {1920, 1080, 2.25, 600, 0},        // a full HD display
        {161, 240, 0.5, 0, 0},             // the minimum; the odd pixel goes to the right
    };
    for (const auto& c : cases) {
        const auto box = platform::Letterbox::fit(c.w, c.h);
        EXPECT_DOUBLE_EQ(box.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(box.offset.x, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(box.offset.y, c.top) << c.w << "x" << c.h;
        // The screen's corners come back as points 0 and 320 x 480.
        const CGPoint topLeft = box.pointFromPixels(c.left, c.top);
        // Going back from pixels subtracts the offset and divides by the scale, so the tolerance
        // covers both rounding and a scale such as 700 / 480 that has no exact binary form.
        const CGPoint bottomRight =
            box.pointFromPixels(c.left + 320 * c.scale, c.top + 480 * c.scale);
        EXPECT_NEAR(topLeft.x, 0, 1e-4);
        EXPECT_NEAR(topLeft.y, 0, 1e-4);
        EXPECT_NEAR(bottomRight.x, 320, 1e-3);
        EXPECT_NEAR(bottomRight.y, 480, 1e-3);
    }
}

TEST(WindowSizing, TheWindowOpensAtTheDesktopsScaleAndFitsIt) {
    using Panel = platform::WindowSizing::Panel;
    // The wished scale is 2 pixels a point times the desktop's scale, lowered in quarter steps
    // until the window fits. On 2560 x 1400 at desktop scale 2 the wish is 4; 3 would need 1440
    // lines, so 2.75 with 1320 is taken. At 1366 x 740 a scale of 1.5 would need 720 lines, too
    // close to 740 once a title bar is added, so the row expects 1.25. Width and height are in
    // window units: 4 pixels a point at 2 pixels a unit makes 320 points 640 units.
    const struct {
        const char* what;
        double desktopScale, pixelsPerUnit;
        int usableWidth, usableHeight;
        Panel panel;
        double scale;
        int width, height;
        bool folded;
    } cases[] = {
        {"an ordinary display", 1, 1, 1920, 1050, {}, 2, 640, 960, false},
        {"a 768-line laptop leaves room for the title bar",
         1,
         1,
         1366,
         740,
         {},
         1.25,
         400,
         600,
         false},
        {"HiDPI: the same size to the eye", 2, 1, 3840, 2110, {}, 4, 1280, 1920, false},
        {"HiDPI but short", 2, 1, 2560, 1400, {}, 2.75, 880, 1320, false},
        {"144 dpi", 1.5, 1, 2560, 1550, {}, 3, 960, 1440, false},
        {"144 dpi on 1080 lines: quarter steps down", 1.5, 1, 1920, 1050, {}, 2, 640, 960, false},
        {"never below one pixel a point", 1, 1, 800, 500, {}, 1, 320, 480, false},
        {"Wayland at scale 2: logical units", 2, 2, 1920, 1050, {}, 4, 640, 960, false},
        {"Wayland at scale 2, short", 2, 2, 1366, 740, {}, 2.75, 440, 660, false},
        {"a panel that fits opens beside the screen",
         1,
         1,
         1920,
         1050,
         {200, 40},
         2,
         1040,
         960,
         false},
        {"a panel that does not fit folds; the scale stays",
         2,
         1,
         1600,
         2110,
         {200, 40},
         4,
         1440,
         1920,
         true},
        {"even folded it does not fit: the scale comes down",
         2,
         1,
         1100,
         2110,
         {200, 40},
         3,
         1080,
         1440,
         true},
    };
    // A panel is given as its open and folded widths in points, {200, 40}, and folding is tried
    // before the scale is lowered. At scale 4 on 1600 pixels the open window would need (320 +
    // 200) * 4 = 2080, the folded one (320 + 40) * 4 = 1440, which fits. On 1100 pixels 1440 is
    // still too wide, so the scale drops to 3 and the width to 1080.
    for (const auto& c : cases) {
        const auto sizing = platform::WindowSizing::forDesktop(
            c.desktopScale, c.pixelsPerUnit, c.usableWidth, c.usableHeight, c.panel);
        EXPECT_DOUBLE_EQ(sizing.scale, c.scale) << c.what;
        EXPECT_EQ(sizing.width, c.width) << c.what;
        EXPECT_EQ(sizing.height, c.height) << c.what;
        EXPECT_EQ(sizing.panelFolded, c.folded) << c.what;
    }
    // --scale is taken as it is, fitting or not, and fractional too; a panel still folds.
    const auto forced = platform::WindowSizing::forced(1.5, 1, 800, 500);
    // 320 and 480 points at 1.5 give 480 x 720, although only 500 lines are usable: a forced scale
    // is not lowered to fit.
    EXPECT_EQ(forced.width, 480);
    EXPECT_EQ(forced.height, 720);
    // Three pixels a point at two pixels a unit is 1.5 units a point, so the open panel makes (320
    // + 200) * 1.5 = 780 units. That is compared with 1920 usable units, hence no fold.
    const auto onWayland = platform::WindowSizing::forced(3, 2, 1920, 1050, {200, 40});
    EXPECT_EQ(onWayland.width, 780);
    EXPECT_EQ(onWayland.height, 720);
    EXPECT_FALSE(onWayland.panelFolded);
    // 520 points at 4 need 2080 pixels where 1400 are usable, so the panel folds. The folded 1440
    // is too wide as well, yet folding is as far as a forced scale goes.
    EXPECT_TRUE(platform::WindowSizing::forced(4, 1, 1400, 2110, {200, 40}).panelFolded);
}

// A size left at one scale reopens as large to the eye at another: kept in points, opened at
// the points times the scale, within the display and never below the window's least.
TEST(WindowSizing, AKeptSizeIsInPointsAndOpensAtTheScaleOfTheDesktop) {
    // The first numbers describe the window when it was closed, the next the desktop it reopens
    // on, the last the expected size in window units. A width of 1120 at scale 2 is 560 points; at
    // desktop scale 2 the window opens at 4 pixels a point and is 2240 wide. In the row larger
    // than the display, 1000 x 550 points would become 4000 x 2200 and are cut side by side to
    // 3840 x 2062, so the proportions may change.
    const struct {
        const char* what;
        double leftScale, leftPixelsPerUnit;
        int leftWidth, leftHeight;  // window units
        double desktopScale, pixelsPerUnit;
        int usableWidth, usableHeight;
        int width, height;
    } cases[] = {
        {"96 dpi, again", 2, 1, 1120, 960, 1, 1, 1920, 1050, 1120, 960},
        {"left at 96 dpi, opened at 192", 2, 1, 1120, 960, 2, 1, 3840, 2110, 2240, 1920},
        {"left at 192 dpi, opened at 96", 4, 1, 2240, 1920, 1, 1, 1920, 1050, 1120, 960},
        {"left at 96 dpi, opened at 144", 2, 1, 1120, 960, 1.5, 1, 2560, 1550, 1680, 1440},
        {"a fractional scale rounds back to the same pixels", 3, 1, 961, 1441, 1.5, 1, 2560, 1550,
         961, 1441},
        {"Wayland at output scale 2: logical units", 2, 1, 1120, 960, 2, 2, 1920, 1050, 1120, 960},
        {"larger than the display: each side within it", 2, 1, 2000, 1100, 2, 1, 3840, 2110, 3840,
         2062},
        {"the scale came down to fit: the points still hold", 2, 1, 800, 960, 2, 1, 2560, 1400,
         1100, 1320},
        {"never below the window's least", 4, 1, 160, 240, 1, 1, 1920, 1050,
         platform::kMinimumWindowWidth, platform::kMinimumWindowHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::PointSize points = platform::WindowSizing::pointsOf(
            c.leftWidth, c.leftHeight, c.leftScale, c.leftPixelsPerUnit);
        EXPECT_NEAR(points.width, c.leftWidth * c.leftPixelsPerUnit / c.leftScale, 1e-9);
        // The scale is settled first, as for a window without a kept size, and the kept points are
        // then multiplied by it. On 2560 x 1400 the fresh scale is 2.75, so 400 x 480 points open
        // at 1100 x 1320.
        const auto fresh = platform::WindowSizing::forDesktop(c.desktopScale, c.pixelsPerUnit,
                                                              c.usableWidth, c.usableHeight);
        const auto sizing =
            fresh.withKeptSize(points, c.pixelsPerUnit, c.usableWidth, c.usableHeight);
        EXPECT_EQ(sizing.width, c.width);
        EXPECT_EQ(sizing.height, c.height);
        // A kept size changes the window but not the pixels a point, even where a side was cut to
        // the display or raised to the minimum.
        EXPECT_DOUBLE_EQ(sizing.scale, fresh.scale);
    }
}

// The size is written in points with its unit; one kept without it, as earlier versions wrote
// it, is window units at 2 pixels a point.
TEST(WindowMemory, KeepsTheSizeInPointsAndReadsAnOlderSizeAsUnitsAtTwoAPoint) {
    test_support::TemporaryFolder folder("snapora-window-memory");
    // The path has to be set before the standard defaults are fetched, so that the test reads and
    // writes inside the temporary folder.
    NSUserDefaults::setStandardPath(folder / "preferences.json");
    auto defaults = NSUserDefaults::standardUserDefaults();
    using Size = platform::WindowMemory::Size;
    // An entry that cannot be used gives no size at all instead of a corrected one. Without a unit
    // the numbers are halved, so 1120 x 960 reads as 560 x 480. One bad side is enough to reject
    // the pair, and a number written as a string, "560", counts as bad.
    const struct {
        const char* what;
        nlohmann::json entry;
        std::optional<Size> size;
    } cases[] = {
        {"points", {{"width", 560.5}, {"height", 480}, {"unit", "points"}}, Size{560.5, 480}},
        {"older units", {{"width", 1120}, {"height", 960}}, Size{560, 480}},
        {"older units below the least", {{"width", 100}, {"height", 960}}, std::nullopt},
        {"a unit we do not know", {{"width", 560}, {"height", 480}, {"unit", "cm"}}, std::nullopt},
        {"no points", {{"width", 0}, {"height", 480}, {"unit", "points"}}, std::nullopt},
        {"too many points", {{"width", 1e6}, {"height", 480}, {"unit", "points"}}, std::nullopt},
        {"not a number", {{"width", "560"}, {"height", 480}, {"unit", "points"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        defaults->setObject(c.entry, platform::WINDOW);
        EXPECT_EQ(platform::WindowMemory::size(), c.size);
    }
    // The entry also holds a key that has nothing to do with the size, to show that setSize
    // changes its own keys and leaves the rest of the object in place. It starts without a unit,
    // so "points" read back below must come from setSize.
    defaults->setObject(nlohmann::json{{"width", 1120}, {"height", 960}, {"panelPage", "video"}},
                        platform::WINDOW);
    // A third of 1000 has no short decimal form. The size is stored to two decimals, 333.33, and
    // reading it back gives that rounded value, not the original.
    platform::WindowMemory::setSize({1000.0 / 3, 480});
    const nlohmann::json written = defaults->objectForKey(platform::WINDOW);
    EXPECT_EQ(written.value("unit", ""), "points");
    EXPECT_DOUBLE_EQ(written.value("width", 0.0), 333.33);
    EXPECT_EQ(written.value("panelPage", ""), "video");
    EXPECT_EQ(platform::WindowMemory::size(), (Size{333.33, 480}));
    // Lets go of the path before the temporary folder goes out of scope, because the defaults
    // outlive this test.
    NSUserDefaults::setStandardPath({});
}

TEST(DesktopScale, TakesTheFirstSourceTheDesktopSetsInQuarterSteps) {
    using S = platform::DesktopScaleSources;
    // The four sources stand in order of precedence: the Wayland output's scale, GDK_SCALE,
    // Xft.dpi, and the DPI the monitor reports. A DPI is divided by 96 and rounded to the nearest
    // quarter: 110 / 96 = 1.146 becomes 1.25. The result is held between 1 and 4, so 72 DPI gives
    // 1 and GDK_SCALE 6 gives 4. A value that makes no sense is passed over, not clamped: 1e9 DPI
    // falls through to the monitor's 144 and gives 1.5.
    const struct {
        const char* what;
        S sources;
        double scale;
    } cases[] = {
        {"nothing said", S{}, 1},
        {"Xft.dpi 96", S{std::nullopt, std::nullopt, 96, std::nullopt}, 1},
        {"Xft.dpi 144", S{std::nullopt, std::nullopt, 144, std::nullopt}, 1.5},
        {"Xft.dpi 192", S{std::nullopt, std::nullopt, 192, std::nullopt}, 2},
        {"Xft.dpi 120", S{std::nullopt, std::nullopt, 120, std::nullopt}, 1.25},
        {"Xft.dpi 110 to the nearest quarter", S{std::nullopt, std::nullopt, 110, std::nullopt},
         1.25},
        {"Xft.dpi 72 is never below 1", S{std::nullopt, std::nullopt, 72, std::nullopt}, 1},
        {"Xft.dpi before the monitor", S{std::nullopt, std::nullopt, 144, 192}, 1.5},
        {"the monitor without Xft.dpi", S{std::nullopt, std::nullopt, std::nullopt, 192}, 2},
        {"GDK_SCALE before Xft.dpi", S{std::nullopt, "2", 96, std::nullopt}, 2},
        {"GDK_SCALE fractional", S{std::nullopt, "1.5", std::nullopt, std::nullopt}, 1.5},
        {"GDK_SCALE not a number: Xft.dpi", S{std::nullopt, "two", 144, std::nullopt}, 1.5},
        {"GDK_SCALE 0: Xft.dpi", S{std::nullopt, "0", 192, std::nullopt}, 2},
        {"an absurd Xft.dpi is ignored", S{std::nullopt, std::nullopt, 1e9, 144}, 1.5},
        {"capped at four", S{std::nullopt, "6", std::nullopt, std::nullopt}, 4},
        {"Wayland: the output's scale alone", S{2, "3", 96, 96}, 2},
        {"Wayland output scale 1", S{1, std::nullopt, 192, std::nullopt}, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(platform::desktopScale(c.sources), c.scale) << c.what;
}

TEST(DesktopScale, ReadsXftDpiAsXlibsResourceManagerDoes) {
    // A missing entry, a value that is not a number and a line without a colon all give no DPI,
    // which lets desktopScale go on to its next source. The number may be fractional and may have
    // tabs or spaces around it.
    const struct {
        const char* resources;
        std::optional<double> dpi;
    } cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xcursor.size: 24\nXft.dpi: 144\nXft.antialias: 1\n", 144},
        {"*dpi: 120\n", 120},           // a wildcard reaches it
        {"Xft.dpi:   96.5  \n", 96.5},  // blanks around the value
        {"Xft.dpi: lots\n", std::nullopt},
        {"Xft.antialias: 1\n", std::nullopt},
        {"", std::nullopt},
        {"Xft.dpi", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::xftDpiFromResources(c.resources), c.dpi) << c.resources;
}

TEST(DesktopWindow, AppearsWithItsTitleAndTurnsClicksIntoTouches) {
    testing_host::Xvfb xvfb;
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    // DISPLAY must point at the Xvfb server before the window opens. WAYLAND_DISPLAY is removed as
    // well, or a developer's own Wayland session could be picked instead.
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    auto opened = platform::DesktopWindow::open(2, "Snapora");
    ASSERT_FALSE(opened.isError()) << opened.error().message();
    auto& window = opened.value();
    // Gives the window a moment to handle its first events before another program looks for it.
    window->waitForInput(0.2);

    // With --sync xdotool waits until a window of that title exists, and timeout ends the wait
    // after ten seconds, leaving the id empty. The anchors in the pattern keep longer titles from
    // matching.
    const std::string id = run("DISPLAY=" + xvfb.display() +
                               " timeout 10 xdotool search --sync --name '^Snapora$' 2>/dev/null");
    ASSERT_FALSE(id.empty()) << "no window titled Snapora";
    const std::string geometry =
        run("DISPLAY=" + xvfb.display() + " xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("640x960"), std::string::npos) << geometry;

    // Window pixel (200, 300) at scale 2 is the point (100, 150).
    run("DISPLAY=" + xvfb.display() + " xdotool mousemove --window " + id + " 200 300 click 1");
    // The click comes from another process, so its events may arrive over several waits. The loop
    // stops at the first TouchEnded or after 100 waits of 0.1 seconds, and other kinds of input
    // are left out, so exactly two entries must remain.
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
    // Sends one xdotool command, then gathers input until an entry matches or 100 waits have
    // passed. Everything gathered is returned, including what came before the match, so a caller
    // can also check that something did not arrive.
    auto inputsAfter = [&](const std::string& xdotool, auto until) {
        run("DISPLAY=" + xvfb.display() + " xdotool " + xdotool);
        std::vector<platform::HostInput> got;
        for (int i = 0; i < 100; ++i) {
            for (auto& input : window->waitForInput(0.1)) got.push_back(input);
            if (std::any_of(got.begin(), got.end(), until)) break;
        }
        return got;
    };
    // The name is captured by value because the returned predicate is used after the argument's
    // lifetime may have ended.
    auto isKey = [](const std::string& name) {
        return [name](const platform::HostInput& in) {
            return in.kind == Kind::Key && in.text == name;
        };
    };
    auto has = [](const std::vector<platform::HostInput>& inputs, auto matches) {
        return std::any_of(inputs.begin(), inputs.end(), matches);
    };
    // Left is the keysym name xdotool sends, right the name the host must report. Several keysyms
    // may share a name: Return and KP_Enter both give Return, and plus, equal and KP_Add all give
    // Plus.
    const struct {
        const char* keys;
        const char* name;
    } keys[] = {{"ctrl+Right", "Ctrl+Right"},
                {"ctrl+Left", "Ctrl+Left"},
                {"ctrl+Up", "Ctrl+Up"},
                {"ctrl+Down", "Ctrl+Down"},
                {"space", "Space"},
                {"Return", "Return"},
                {"KP_Enter", "Return"},
                {"Escape", "Escape"},
                {"plus", "Plus"},
                {"equal", "Plus"},
                {"KP_Add", "Plus"},
                {"minus", "Minus"},
                {"0", "0"},
                {"F11", "F11"},
                {"ctrl+q", "Ctrl+Q"},
                {"Tab", "Tab"},
                {"shift+Tab", "Shift+Tab"},
                {"Left", "Left"},
                {"Right", "Right"},
                {"Up", "Up"},
                {"Down", "Down"},
                {"Prior", "PageUp"},
                {"Next", "PageDown"},
                {"Delete", "Delete"},
                {"ctrl+z", "Ctrl+Z"},
                {"o", "O"},
                {"f", "F"},
                {"p", "P"},
                {"s", "S"},
                {"F1", "F1"}};
    for (const auto& k : keys) {
        // Checked first and fatally, so a name missing from the key table stops the test here
        // instead of waiting in vain for a key that cannot match.
        ASSERT_TRUE(platform::isKeyName(k.name)) << k.name;
        EXPECT_TRUE(
            has(inputsAfter("key --window " + id + " " + k.keys, isKey(k.name)), isKey(k.name)))
            << k.keys;
    }
    // Arrows without Ctrl do not turn anything, and q without Ctrl does not quit.
    const auto plain = inputsAfter("key --window " + id + " Right q Escape", isKey("Escape"));
    EXPECT_FALSE(has(plain, isKey("Ctrl+Right")));
    EXPECT_FALSE(has(plain, isKey("Ctrl+Q")));
    // ? comes as the text it types, whatever keys make it on the keyboard; the host takes it
    // for the key where no text field takes it.
    EXPECT_TRUE(has(inputsAfter("type --window " + id + " '?'",
                                [](auto& in) { return in.kind == Kind::Text && in.text == "?"; }),
                    [](auto& in) { return in.kind == Kind::Text && in.text == "?"; }));
    // X11 reports the wheel turned up as button 4. Ctrl is held down around it, and the pointer at
    // pixel (100, 100) is the point (50, 50) at scale 2.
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
    // A negative time waits without limit, so a lost wake would hang the test. The wake is sent
    // before the wait begins, here on the same thread, and therefore has to be remembered until
    // waitForInput collects it.
    for (auto& input : window->waitForInput(-1))
        woke = woke || input.kind == platform::HostInput::Kind::Wake;
    EXPECT_TRUE(woke);
    window.reset();
}

// Desktops tell X11 programs their scale by Xft.dpi in the resource database (xrdb); Xvfb's
// own monitor says 0 mm, so nothing else gives a DPI here.
TEST(DesktopWindow, OpensAtTheScaleXftDpiAndGdkScaleAskFor) {
    testing_host::Xvfb xvfb("3840x2160x24");
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    // The shell's command -v prints nothing when the program is not found.
    if (run("command -v xrdb").empty()) GTEST_SKIP() << "no xrdb (x11-xserver-utils)";
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    const std::string x = "DISPLAY=" + xvfb.display() + " ";
    // Scale 0 passed to open leaves the choice to the desktop. With Xft.dpi 192 and GDK_SCALE 1.25
    // the latter wins: 2 * 1.25 = 2.5 pixels a point, so 800 x 1200. Snapshots use a whole scale,
    // and 2.5 goes up to 3.
    const struct {
        const char* xftDpi;
        const char* gdkScale;
        const char* size;
        int snapshotScale;
    } cases[] = {
        {"96", nullptr, "640x960", 2},    {"144", nullptr, "960x1440", 3},
        {"192", nullptr, "1280x1920", 4}, {"96", "2", "1280x1920", 4},
        {"192", "1.25", "800x1200", 3},
    };
    for (const auto& c : cases) {
        // -merge replaces the Xft.dpi left by the previous case and keeps other resources; -nocpp
        // does without a C preprocessor. GDK_SCALE must be unset where a case has none, since the
        // previous value would still be in the environment.
        run("echo 'Xft.dpi: " + std::string(c.xftDpi) + "' | " + x + "xrdb -nocpp -merge");
        if (c.gdkScale)
            setenv("GDK_SCALE", c.gdkScale, 1);
        else
            unsetenv("GDK_SCALE");
        auto opened = platform::DesktopWindow::open(0, "Snapora");
        ASSERT_FALSE(opened.isError()) << opened.error().message();
        opened.value()->waitForInput(0.05);
        const std::string id = run(x + "timeout 10 xdotool search --sync --name '^Snapora$'");
        EXPECT_NE(run(x + "xdotool getwindowgeometry " + id).find(c.size), std::string::npos)
            << "Xft.dpi " << c.xftDpi << ", GDK_SCALE " << (c.gdkScale ? c.gdkScale : "unset");
        EXPECT_EQ(opened.value()->snapshotScale(), c.snapshotScale) << c.xftDpi;
        // The search goes by title, so a case's window has to be gone before the next one opens.
        opened.value().reset();
    }
    // --scale still decides, fractional too.
    unsetenv("GDK_SCALE");
    // The resource database still says 192 from the case before, which alone would give 4 pixels a
    // point; 480 x 720 shows that the explicit 1.5 wins.
    auto forced = platform::DesktopWindow::open(1.5, "Snapora");
    ASSERT_FALSE(forced.isError()) << forced.error().message();
    forced.value()->waitForInput(0.05);
    const std::string id = run(x + "timeout 10 xdotool search --sync --name '^Snapora$'");
    EXPECT_NE(run(x + "xdotool getwindowgeometry " + id).find("480x720"), std::string::npos);
    EXPECT_EQ(forced.value()->snapshotScale(), 2);
    // This variable lives until the end of the test, so without the reset its window would also
    // match the title searches below.
    forced.value().reset();

    // A size kept in points opens as large to the eye at 96 dpi as at 192, and the window
    // gives the same points back to keep.
    for (const auto& [dpi, size] : std::vector<std::pair<std::string, std::string>>{
             {"96", "1120x960"}, {"192", "2240x1920"}}) {
        run("echo 'Xft.dpi: " + dpi + "' | " + x + "xrdb -nocpp -merge");
        // 560 x 480 points at 2 pixels a point are 1120 x 960, and at 4 they are 2240 x 1920. The
        // 192 case has to come last, because the panel cases below rely on the DPI it leaves
        // behind.
        auto kept =
            platform::DesktopWindow::open(0, "Snapora", {}, platform::RememberedSize{560, 480});
        ASSERT_FALSE(kept.isError()) << kept.error().message();
        kept.value()->waitForInput(0.05);
        const std::string keptId = run(x + "timeout 10 xdotool search --sync --name '^Snapora$'");
        EXPECT_NE(run(x + "xdotool getwindowgeometry " + keptId).find(size), std::string::npos)
            << "Xft.dpi " << dpi;
        const platform::PointSize points = kept.value()->sizeInPoints();
        EXPECT_NEAR(points.width, 560, 0.01) << "Xft.dpi " << dpi;
        EXPECT_NEAR(points.height, 480, 0.01) << "Xft.dpi " << dpi;
    }

    // At Xft.dpi 192 a panel of 200 points fits beside the screen on 3840 pixels; one of 700
    // does not and folds, and the screen keeps its 4 pixels a point.
    for (const auto& [open, size, folded] : std::vector<std::tuple<double, std::string, bool>>{
             {200, "2080x1920", false}, {700, "1440x1920", true}}) {
        // At 4 pixels a point, 320 + 200 points need 2080 pixels and fit in 3840. With 700 points
        // the window would need 4080, so the panel folds to 40 and (320 + 40) * 4 = 1440 remain.
        auto withPanel = platform::DesktopWindow::open(0, "Snapora", {open, 40});
        ASSERT_FALSE(withPanel.isError()) << withPanel.error().message();
        withPanel.value()->waitForInput(0.05);
        const std::string panelId = run(x + "timeout 10 xdotool search --sync --name '^Snapora$'");
        EXPECT_NE(run(x + "xdotool getwindowgeometry " + panelId).find(size), std::string::npos)
            << "a panel of " << open;
        EXPECT_EQ(withPanel.value()->panelFolded(), folded) << open;
    }
}

}  // namespace
