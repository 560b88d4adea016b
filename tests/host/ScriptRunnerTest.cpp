/*
 * Runs short scripts from text to exit status against a fake target, and checks what was done, at
 * what time, and how the run ended. The text goes through parseScript into a ScriptRunner, which
 * runScriptHeadless drives; the runner calls the target, which writes its actions to a log that
 * the tests compare as text. Times come from a ManualClock on the main run loop. That loop is
 * shared, so SetUp must come before each run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/core/RunLoop.h"
#include "platform/host/HeadlessLoop.h"
#include "platform/host/ScriptRunner.h"

using platform::TouchPhase;

namespace {

// Records what the script does, with the clock of the main run loop. A tap at (0, 0)
// schedules a timer 0.4 s later and starts background work that reports on another thread,
// the way the application's services do.
class RecordingTarget : public platform::ScriptTarget {
public:
    // Numbers print with the stream's default six significant digits, so 0.1 + 1/60 is logged as
    // 0.116667. The expected logs depend on that format.
    std::ostringstream log;
    // The one path at which screenshot reports a failed write.
    std::string failWritesTo;

    void touch(TouchPhase phase, CGPoint p, double t) override {
        const char* names[] = {"began", "moved", "ended", "cancelled"};
        // The phase's integer value picks the name, so the array must keep the order of the enum.
        log << t << " " << names[int(phase)] << " " << p.x << "," << p.y << "\n";
        // Any touch that ends exactly at the origin counts, so a drag to (0, 0) starts the timer
        // and the work as well.
        if (phase == TouchPhase::Ended && p.x == 0 && p.y == 0) {
            auto& loop = RunLoop::main();
            loop.schedule(0.4, [this] { log << RunLoop::main().now() << " timer\n"; });
            // The capture calls startBackgroundWork on the calling thread, so the loop knows of
            // the work before touch returns. The thread is detached and its report uses this
            // target, which therefore has to outlive the report.
            std::thread([this, work = loop.startBackgroundWork()]() mutable {
                // This is real time, which the manual clock does not follow.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                work.report([this] { log << RunLoop::main().now() << " reported\n"; });
            }).detach();
        }
    }
    void pinch(CGPoint p, double scale, double t) override {
        log << t << " pinch " << p.x << "," << p.y << " " << scale << "\n";
    }
    bool typeText(const std::string& text) override {
        log << "type " << text << "\n";
        // Returning false makes the runner stop with "no text field has the focus". The text is
        // logged first, so a refused "nowhere" still appears in the log.
        return text != "nowhere";
    }
    // No time is passed in here, nor to screenshot and dump, so they read the loop's clock
    // themselves.
    void rotate(int o) override { log << RunLoop::main().now() << " rotate " << o << "\n"; }
    platform::ScriptKeyResult pressKey(const std::string& name, double t) override {
        log << t << " key " << name << "\n";
        return name == "Ctrl+Q" ? platform::ScriptKeyResult::Quit : platform::ScriptKeyResult::Done;
    }
    // Save is the only view with a place. For another name the empty result becomes the runner's
    // "no visible view named" error.
    std::optional<CGPoint> centreOfView(const std::string& name) override {
        if (name == "Save") return CGPointMake(50, 60);
        return std::nullopt;
    }
    platform::ErrorOr<std::pair<CGPoint, CGPoint>> sliderDrag(const std::string& name,
                                                              double value) override {
        if (name != "slimmer") return platform::Error("no visible slider named \"" + name + "\"");
        // One unit of value is one point to the right of x = 10, so "slide @slimmer 6" becomes a
        // drag from (10, 5) to (16, 5).
        return std::pair{CGPointMake(10, 5), CGPointMake(CGFloat(10 + value), 5)};
    }
    platform::ErrorOr<void> screenshot(const std::string& path) override {
        // The failure returns before anything is logged, so the log still ends with the previous
        // command.
        if (path == failWritesTo) return platform::Error(path + ": permission denied");
        log << RunLoop::main().now() << " screenshot " << path << "\n";
        return {};
    }
    platform::ErrorOr<void> dump(const std::string& path) override {
        log << RunLoop::main().now() << " dump " << path << "\n";
        return {};
    }
    void settle() override {}
};

class ScriptRunnerTest : public testing::Test {
protected:
    // Puts a new clock on the shared loop, so that times start at 0. Tests that run several
    // scripts call this again before each one.
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
    }
    void TearDown() override { RunLoop::main().reset(); }

    // A bad line stops the run before anything runs, with status 2, as the hosts do.
    int run(const std::string& text, RecordingTarget& target) {
        auto script = platform::parseScript(text);
        if (script.isError()) {
            error = script.error().message();
            return 2;
        }
        platform::ScriptRunner runner(script.releaseValue(), target);
        const int status = platform::runScriptHeadless(runner);
        error = runner.error();
        return status;
    }
    // Set by each call of run, from the parser or from the runner, whichever ended the script.
    std::string error;
};

// Worked times: the third tap is at 0.1 and adds no pause after it, so the drag starts there. Its
// 0.05 s hold three moves of 10 points. The slide runs from 0.15 to 0.45, 18 moves of a third of a
// point, and the wait takes 0.45 to 0.95.
TEST_F(ScriptRunnerTest, StepsHappenAtTheirTimes) {
    RecordingTarget target;
    EXPECT_EQ(run("tap @Save 3\n"
                  "drag 0 0 30 0 0.05\n"
                  "slide @slimmer 6\n"
                  "pinch 1 2 1.5\n"
                  "rotate 3\n"
                  "wait 0.5\n"
                  "type hi there\n"
                  "screenshot a.png\n",
                  target),
              0)
        << error;
    // Taps 50 ms apart; a drag moves every 1/60 s; the next command starts where the
    // previous one ended.
    EXPECT_EQ(target.log.str(),
              "0 began 50,60\n0 ended 50,60\n"
              "0.05 began 50,60\n0.05 ended 50,60\n"
              "0.1 began 50,60\n0.1 ended 50,60\n"
              "0.1 began 0,0\n0.116667 moved 10,0\n0.133333 moved 20,0\n0.15 moved 30,0\n"
              "0.15 ended 30,0\n"
              "0.15 began 10,5\n"
              "0.166667 moved 10.3333,5\n0.183333 moved 10.6667,5\n0.2 moved 11,5\n"
              "0.216667 moved 11.3333,5\n0.233333 moved 11.6667,5\n0.25 moved 12,5\n"
              "0.266667 moved 12.3333,5\n0.283333 moved 12.6667,5\n0.3 moved 13,5\n"
              "0.316667 moved 13.3333,5\n0.333333 moved 13.6667,5\n0.35 moved 14,5\n"
              "0.366667 moved 14.3333,5\n0.383333 moved 14.6667,5\n0.4 moved 15,5\n"
              "0.416667 moved 15.3333,5\n0.433333 moved 15.6667,5\n0.45 moved 16,5\n"
              "0.45 ended 16,5\n"
              "0.45 pinch 1,2 1.5\n"
              "0.45 rotate 3\n"
              "type hi there\n"
              "0.95 screenshot a.png\n");
}

TEST_F(ScriptRunnerTest, WaitRunsTimersInOrderAfterBackgroundWorkReports) {
    RecordingTarget target;
    // The drag ends at (0, 0), which starts a report on another thread and a 0.4 s timer.
    EXPECT_EQ(run("drag 5 0 0 0 0.01\nwait 1\ndump d.json\n", target), 0) << error;
    const std::string log = target.log.str();
    const auto reported = log.find("reported");
    // The drag ends at 0.01, so the timer is due at 0.01 + 0.4 = 0.41, well within the wait, which
    // ends at 1.01.
    const auto timer = log.find("0.41 timer");
    ASSERT_NE(reported, std::string::npos) << log;
    ASSERT_NE(timer, std::string::npos) << log;
    EXPECT_LT(reported, timer) << log;
    // The report ran before the clock moved at all.
    EXPECT_NE(log.find("0.01 reported"), std::string::npos) << log;
    EXPECT_NE(log.find("1.01 dump d.json"), std::string::npos) << log;
}

// The taps at 0, 0.2 and 0.25 set timers for 0.4, 0.6 and 0.65, and the second wait lasts until
// 0.95, so all of them fall before the screenshot.
TEST_F(ScriptRunnerTest, TheSameScriptGivesTheSameRunEveryTime) {
    const std::string script = "tap 0 0\nwait 0.2\ntap 0 0 2\nwait 0.7\nscreenshot s.png\n";
    std::string first;
    for (int i = 0; i < 3; ++i) {
        SetUp();
        RecordingTarget target;
        ASSERT_EQ(run(script, target), 0) << error;
        if (i == 0)
            first = target.log.str();
        else
            EXPECT_EQ(target.log.str(), first);
    }
    // Equal logs would prove little if no timer had run.
    EXPECT_NE(first.find("timer"), std::string::npos);
}

// Status 0 is a script that finished or quit, 2 one that asks for something that is not there or
// cannot be parsed, and 1 a failed write. A missing view is noticed only when its command is
// reached, so the commands before it have run.
TEST_F(ScriptRunnerTest, EndsWithTheRightStatus) {
    struct Case {
        const char* script;
        int status;
        const char* error;
        // The last log line without its newline; an empty string means that nothing may have been
        // logged.
        const char* lastLogged;
    };
    const Case cases[] = {
        {"tap 1 1\nquit\ntap 2 2\n", 0, "", "ended 1,1"},
        {"", 0, "", ""},
        {"tap 1 1\ntap @Nowhere\ntap 2 2\n", 2, "line 2: no visible view named \"Nowhere\"",
         "ended 1,1"},
        {"slide @Save 3\n", 2, "line 1: no visible slider named \"Save\"", ""},
        {"type nowhere\ntap 1 1\n", 2, "line 1: no text field has the focus", "type nowhere"},
        // A bad line stops the script before anything runs.
        {"tap 1 1\nwait x\n", 2, "line 2: wait needs", ""},
        {"tap 1 1\nscreenshot /denied.png\ntap 2 2\n", 1, "line 2: /denied.png: permission denied",
         "ended 1,1"},
    };
    for (const Case& c : cases) {
        SetUp();
        RecordingTarget target;
        target.failWritesTo = "/denied.png";
        EXPECT_EQ(run(c.script, target), c.status) << c.script;
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.script;
        const std::string log = target.log.str();
        if (*c.lastLogged) {
            // The extra 1 is the newline. This has to stop the test on a short log, because the
            // unsigned subtraction below would wrap and substr would throw.
            ASSERT_GE(log.size(), std::string(c.lastLogged).size() + 1) << c.script;
            EXPECT_EQ(log.substr(log.size() - std::string(c.lastLogged).size() - 1),
                      std::string(c.lastLogged) + "\n")
                << c.script;
        } else {
            EXPECT_EQ(log, "") << c.script;
        }
    }
}

}  // namespace
