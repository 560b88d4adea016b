/*
 * Runs small standard programs to pin down how child processes are started, fed, read and reported
 * on. The checks cover arguments passed on unchanged, large input and output at the same time, and
 * the line between an error and a plain non-zero exit status.
 */
#include <gtest/gtest.h>

#include "ServicesTestSupport.h"
#include "platform/services/Process.h"

using namespace services_test;

namespace {

TEST(Process, ArgumentsArriveAsTheyAreWithNoShellBetween) {
    const fs::path dir = scratchFolder();
    // Three of the strings below would create this file if a shell interpreted them.
    const fs::path marker = dir / "created-by-a-shell";
    const std::vector<std::string> tricky = {
        "one; touch " + marker.string(),
        "two words",
        "$(touch " + marker.string() + ")",
        "`touch " + marker.string() + "`",
        "a|b&c>d<e",
        "'quoted' \"double\"",
        "",
        "-n",
    };
    // The printf program repeats its format for each remaining argument, so every string comes
    // back on its own line in brackets: "-n" gives "[-n]" and the empty one "[]". The doubled
    // backslash leaves the newline escape for printf to expand.
    std::vector<std::string> argv = {"printf", "[%s]\\n"};
    argv.insert(argv.end(), tricky.begin(), tricky.end());
    auto run = platform::runProcess(argv, {}, platform::CaptureOutput::Yes);
    ASSERT_FALSE(run.isError()) << run.error().message();
    std::string expected;
    for (const auto& a : tricky) expected += "[" + a + "]\n";
    EXPECT_EQ(run.value().output, expected);
    EXPECT_EQ(run.value().exitStatus, 0);
    EXPECT_FALSE(fs::exists(marker));
    fs::remove_all(dir);
}

TEST(Process, FeedsStandardInputWhileReadingStandardOutput) {
    // More than a pipe holds in either direction, so writing and reading must interleave.
    std::vector<std::uint8_t> input(3 << 20);
    // The pattern starts 3, 10, 17 and takes on every byte value within 256 steps, so lost or
    // shifted data shows up.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7 + 3);
    auto run = platform::runProcess({"cat"}, input, platform::CaptureOutput::Yes);
    ASSERT_FALSE(run.isError()) << run.error().message();
    // The sizes must match first, because std::equal below reads as many output bytes as there are
    // input bytes.
    ASSERT_EQ(run.value().output.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(),
                           reinterpret_cast<const std::uint8_t*>(run.value().output.data())));
}

TEST(Process, FailuresAreReportedNotFatal) {
    auto missing = platform::runProcess({"snapora-no-such-program"});
    EXPECT_TRUE(missing.isError());
    EXPECT_TRUE(platform::runProcess({}).isError());

    auto status = platform::runProcess({"false"});
    // A program that ran and exited with 1 is a result with a status, not an error.
    ASSERT_FALSE(status.isError());
    EXPECT_EQ(status.value().exitStatus, 1);

    // A child that quits without reading its input: an error, and this process lives on.
    std::vector<std::uint8_t> input(1 << 20, 'x');
    // One MiB does not fit a default Linux pipe, so the write meets a closed reader; an unhandled
    // SIGPIPE would end the test process.
    auto quit = platform::runProcess({"true"}, input);
    EXPECT_TRUE(quit.isError());

    EXPECT_FALSE(platform::findExecutable("snapora-no-such-program"));
    EXPECT_TRUE(platform::findExecutable("cat"));
    EXPECT_TRUE(platform::startProcess({"snapora-no-such-program"}).isError());
}

}  // namespace
