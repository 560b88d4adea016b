// Microphones against a PipeWire of the test's own with an audio source made by GStreamer (a
// 440 Hz tone; pipewiresink in its default mode: a "provide" node sends only a block or two of
// sound): --list-microphones lists it, the capture hears the tone in blocks stamped on
// CLOCK_MONOTONIC that follow one another, and the source going away is heard at once.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/AudioCapture.h"
#include "platform/media/Microphones.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TextFile.h"
#include "tests/support/VideoFile.h"
#include "tests/support/Processes.h"

using test_support::PipeWireSession;

namespace {

using test_support::kSnapora;

pid_t startNode(const PipeWireSession& session, const std::string& name) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto& [key, value] : session.environment())
            setenv(key.c_str(), value.c_str(), 1);
        const std::string properties =
            "stream-properties=props,media.class=Audio/Source,node.name=" + name +
            ",node.description=TestMic";
        execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "audiotestsrc", "is-live=true",
               "wave=sine", "freq=440", "volume=0.5", "!", "audioconvert", "!",
               "audio/x-raw,format=S16LE,rate=44100,channels=1", "!", "pipewiresink",
               properties.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

void endNode(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

}  // namespace

TEST(Microphone, IsListedCapturedOnTheCamerasClockAndHeardGoing) {
    PipeWireSession session;
    if (!session.available()) GTEST_SKIP() << "PipeWire cannot start here: " << session.whyNot();
    const std::string name = "test-mic-" + std::to_string(getpid());
    pid_t node = startNode(session, name);
    struct End {
        pid_t& pid;
        ~End() { endNode(pid); }
    } ending{node};
    ASSERT_TRUE(PipeWireSession::waitFor([&] { return session.hasNode(name); }, 10));

    test_support::TemporaryFolder folder;
    std::string line;
    for (const auto& [key, value] : session.environment()) line += key + "='" + value + "' ";
    const std::string listed = session.shell(kSnapora + " --list-microphones");
    EXPECT_NE(listed.find("pipewire:" + name + "\tTestMic"), std::string::npos) << listed;

    // The same in this process, and the capture.
    for (const auto& [key, value] : session.environment()) setenv(key.c_str(), value.c_str(), 1);
    auto microphones = platform::listMicrophones();
    ASSERT_FALSE(microphones.isError()) << microphones.error().message();
    std::string why;
    auto found = platform::resolveMicrophone({platform::MicrophoneChoice::Kind::Named, "TestMic"},
                                             microphones, &why);
    ASSERT_TRUE(found) << why;
    EXPECT_EQ(found->name, name);

    std::mutex mutex;
    std::vector<float> samples;
    std::vector<std::pair<double, double>> blocks;  // stamp, when it came
    std::atomic<bool> lost{false};
    std::string lostWhy;
    auto capture = platform::AudioCapture::start(
        name,
        [&](const platform::AudioBlock& block) {
            std::lock_guard lock(mutex);
            blocks.emplace_back(block.timestamp, test_support::monotonicNow());
            for (std::size_t i = 0; i < block.frames; ++i)
                samples.push_back(float(block.samples[2 * i]) / 32768.0f);
        },
        [&](const std::string& reason) {
            std::lock_guard lock(mutex);
            lostWhy = reason;
            lost = true;
        });
    ASSERT_FALSE(capture.isError()) << capture.error().message();
    ASSERT_TRUE(PipeWireSession::waitFor(
        [&] {
            std::lock_guard lock(mutex);
            return samples.size() > 48000 * 3 / 2;
        },
        10))
        << samples.size() << " samples; " << lostWhy;
    {
        std::lock_guard lock(mutex);
        EXPECT_NEAR(test_support::dominantFrequency(samples, 24000, 24000, 48000), 440, 3);
        // Each block is stamped on the monotonic clock before it came (a busy machine may hand
        // it over late, never by seconds), and the stamps never run ahead of the sound they
        // carry. (A busy machine may drop blocks, which leaves gaps between stamps, never
        // overlaps.)
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_LT(blocks[i].first, blocks[i].second) << i;
            EXPECT_GT(blocks[i].first, blocks[i].second - 1.0) << i;
        }
        const double span = blocks.back().first - blocks.front().first;
        EXPECT_GT(span, double(samples.size()) / 48000 - 0.1);
    }
    EXPECT_FALSE(lost);
    endNode(node);
    EXPECT_TRUE(PipeWireSession::waitFor([&] { return lost.load(); }, 3));
    std::lock_guard lock(mutex);
    EXPECT_EQ(lostWhy, "the microphone went away");
}
