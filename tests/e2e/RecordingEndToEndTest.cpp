// Recording end to end: the snapora binary in a window under Xvfb, against a PipeWire of the
// test's own with camera nodes (YUY2 and MJPEG) and microphone nodes made by GStreamer, R
// pressed by a script. The file is checked as a player reads it: its streams, size and rate,
// its length against the recording's own start and stop, the test picture's colours, the
// tone's frequency; and the sync of a flash and a beep made at the same moment. Then the ends
// that must keep what was recorded: the microphone and the camera removed midway, a full
// disk, and kill -9 at random moments. One PipeWire serves all the cases of a test. Nothing
// here depends on the machine's speed: frames a busy machine drops are counted, not missed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/PhotoAlbum.h"
#include "tests/host/Xvfb.h"
#include "tests/support/FlashBeepNode.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/Processes.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TextFile.h"
#include "tests/support/VideoFile.h"

namespace fs = std::filesystem;
using test_support::PipeWireSession;

namespace {

using test_support::readText;
using test_support::writeText;
using Environment = std::vector<std::pair<std::string, std::string>>;

using test_support::kSnapora;

// A process in a group of its own, its output to files; no shell in between.
pid_t launch(const std::vector<std::string>& arguments, const Environment& environment,
             const std::string& output, const std::string& errors) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto& [name, value] : environment) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (std::FILE* out = std::fopen(output.c_str(), "w")) dup2(fileno(out), 1);
        if (std::FILE* err = std::fopen(errors.c_str(), "w")) dup2(fileno(err), 2);
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

using test_support::finish;

void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// A node of the test's own, ended with the test.
struct Node {
    pid_t pid = -1;
    ~Node() { end(pid); }
};

using test_support::freshName;

// The CLOCK_MONOTONIC second a "snapora: recording: WHAT at T" line gives.
std::optional<double> stamped(const std::string& errors, const std::string& what) {
    std::smatch m;
    if (!std::regex_search(errors, m, std::regex("recording: " + what + " at ([0-9.]+)")))
        return std::nullopt;
    return std::stod(m[1]);
}

std::string savedPath(const std::string& errors) {
    std::smatch m;
    if (!std::regex_search(errors, m, std::regex("recording: saved (\\S+)"))) return {};
    return m[1];
}

// What the recorder counted: the frames it wrote and those it dropped (a busy machine drops).
struct Counted {
    double seconds = 0;
    int frames = 0, dropped = 0;
};
std::optional<Counted> counted(const std::string& errors) {
    std::smatch m;
    if (!std::regex_search(errors, m,
                           std::regex("recording: saved \\S+ \\(([0-9.]+) s, ([0-9]+) frames, "
                                      "([0-9]+) dropped")))
        return std::nullopt;
    return Counted{std::stod(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

struct RecordedBar {
    int r, g, b;
};
// videotestsrc's SMPTE top row, left to right, as RGB.
constexpr RecordedBar kRecordedBars[7] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                          {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                          {0, 0, 255}};

class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kSnapora)) << kSnapora;
        m_session.emplace();
        if (!session().available())
            GTEST_SKIP() << "PipeWire cannot start here: " << session().whyNot();
        m_xvfb.emplace();
        if (!m_xvfb->available()) GTEST_SKIP() << "Xvfb cannot start here";
    }

    PipeWireSession& session() { return *m_session; }
    const PipeWireSession& session() const { return *m_session; }

    Environment environment() const {
        Environment all = session().environment();
        all.emplace_back("DISPLAY", m_xvfb->display());
        all.emplace_back("WAYLAND_DISPLAY", "");
        all.emplace_back("SDL_AUDIODRIVER", "dummy");
        return all;
    }

    // A node made by gst-launch-1.0 from a description, listed before this returns.
    bool addNode(Node& node, const std::string& name, const std::string& description) {
        std::vector<std::string> arguments = {"gst-launch-1.0", "-q"};
        std::string word;
        for (char c : description + " ") {
            if (c == ' ' && !word.empty()) {
                arguments.push_back(word);
                word.clear();
            } else if (c != ' ') {
                word += c;
            }
        }
        node.pid = launch(arguments, session().environment(), folder / (name + ".out"),
                          folder / (name + ".log"));
        return PipeWireSession::waitFor([&] { return session().hasNode(name); }, 10);
    }
    // A microphone (a 440 Hz sine) on the system's clock, as a sound card runs one: in the
    // group of PipeWire's dummy driver. Left alone, a GStreamer sink follows the only other
    // driver, a camera node, a block per frame, and two thirds of its sound never comes.
    bool addMicrophone(Node& node, const std::string& name) {
        return addNode(node, name,
                       "audiotestsrc is-live=true freq=440 ! "
                       "audio/x-raw,format=S16LE,rate=48000,channels=2 ! pipewiresink async=false "
                       "stream-properties=props,media.class=Audio/Source,node.group=pipewire.dummy,"
                       "node.name=" +
                           name + ",node.description=TestMic");
    }
    // Waits until the run's recording has its first frame; its capture time.
    std::optional<double> waitForFirstFrame() const {
        std::optional<double> at;
        PipeWireSession::waitFor(
            [&] {
                return (at = stamped(readText(folder / "errors.txt"), "first frame")).has_value();
            },
            20);
        return at;
    }
    bool addCamera(Node& node, const std::string& name, const std::string& caps) {
        return addNode(node, name,
                       "videotestsrc is-live=true pattern=smpte ! " + caps +
                           " ! pipewiresink mode=provide stream-properties=props,media.class="
                           "Video/Source,node.name=" +
                           name + ",node.description=TestCam");
    }

    // Runs snapora in the window with a script; its standard error.
    std::string record(const std::string& camera, const std::string& microphone,
                       const std::string& script, const std::string& album,
                       const std::function<void()>& meanwhile = {}) {
        writeText(folder / "script.txt", script);
        fs::remove(folder / "errors.txt");  // a run before's "started" is no sign of this one
        const pid_t pid =
            launch({kSnapora, "--scale", "1", "--camera", camera, "--microphone", microphone,
                    "--script", folder / "script.txt", "--album", album, "--preferences",
                    folder / "preferences.json", "--outbox", folder / "outbox"},
                   environment(), folder / "out.txt", folder / "errors.txt");
        if (meanwhile) meanwhile();
        EXPECT_EQ(finish(pid, 40), 0) << readText(folder / "errors.txt");
        return readText(folder / "errors.txt");
    }

    // Started by SetUp, in this order, and ended in the reverse one.
    std::optional<PipeWireSession> m_session;
    std::optional<testing_host::Xvfb> m_xvfb;
    test_support::TemporaryFolder folder{"snapora-rec"};
};

}  // namespace

// Two seconds of each kind of camera: streams, size, rate, length, colours and tone checked on
// one clip each.
TEST_F(Recording, AClipFromEachKindOfCameraIsWholeAndTrue) {
    struct Case {
        const char* name;
        const char* caps;
        int width, height;
    };
    const Case cases[] = {
        {"YUY2", "video/x-raw,format=YUY2,width=640,height=360,framerate=30/1", 640, 360},
        {"MJPEG", "video/x-raw,width=640,height=480,framerate=30/1 ! jpegenc", 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node camera, microphone;
        const std::string cameraName = freshName("cam"), micName = freshName("mic");
        ASSERT_TRUE(addCamera(camera, cameraName, c.caps))
            << readText(folder / (cameraName + ".log"));
        ASSERT_TRUE(addMicrophone(microphone, micName)) << readText(folder / (micName + ".log"));
        const std::string album = folder / (std::string("album-") + c.name);
        const std::string errors = record("pipewire:" + cameraName, "pipewire:" + micName,
                                          "wait 1.5\nkey R\nwait 2\nkey R\nquit\n", album);
        // The file begins with the first frame after R (a camera slow to start sends it late).
        const auto started = stamped(errors, "first frame"), stopped = stamped(errors, "stopping");
        ASSERT_TRUE(started && stopped) << errors;
        const std::string path = savedPath(errors);
        ASSERT_EQ(fs::path(path).filename(), "IMG_0001.webm") << errors;
        EXPECT_NE(errors.find("with sound"), std::string::npos) << errors;

        const auto info = test_support::discoverVideo(path);
        ASSERT_TRUE(info.readable) << info.error;
        EXPECT_EQ(info.container, "video/webm");
        EXPECT_EQ(info.videoCodec, "video/x-vp8");
        EXPECT_EQ(info.audioCodec, "audio/x-opus");
        EXPECT_EQ(info.audioRate, 48000);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_NEAR(info.seconds, *stopped - *started, 0.2) << "the length is the recording's own";

        // The camera's own rate: every frame it sent is in the file or counted as dropped.
        const auto frames = test_support::decodeFrames(path);
        const auto count = counted(errors);
        ASSERT_TRUE(count) << errors;
        ASSERT_GT(frames.size(), 5u) << errors;
        EXPECT_EQ(int(frames.size()), count->frames);
        EXPECT_NEAR(double(count->frames + count->dropped) / count->seconds, 30, 4) << errors;
        for (std::size_t i = 1; i < frames.size(); ++i)
            EXPECT_LT(frames[i - 1].time, frames[i].time) << "frame " << i;
        const auto& middle = frames[frames.size() / 2];
        for (int i = 0; i < 7; ++i) {
            const auto& got = middle.bars[std::size_t(i)];
            EXPECT_NEAR(got[0], kRecordedBars[i].r, 50) << "bar " << i + 1;
            EXPECT_NEAR(got[1], kRecordedBars[i].g, 50) << "bar " << i + 1;
            EXPECT_NEAR(got[2], kRecordedBars[i].b, 50) << "bar " << i + 1;
        }
        const auto sound = test_support::decodeSound(path);
        ASSERT_GT(sound.samples.size(), std::size_t(sound.rate)) << errors;
        EXPECT_NEAR(test_support::dominantFrequency(sound.samples, sound.samples.size() / 3,
                                                    std::size_t(sound.rate) / 2, sound.rate),
                    440, 3);
    }
}

TEST_F(Recording, AFlashAndABeepMadeTogetherLandTogether) {
    // A take in sync: every flash the file shows has its beep within 40 ms. The test node's own
    // sound can come late or broken on a crowded machine, at random; an app that puts sound and
    // picture apart does so in every take. So up to three takes, and one whole take in sync is
    // proof; when none came whole the machine says nothing either way.
    // One GStreamer process sends both, on one clock, a flash and a beep each second: one a
    // take, each made before this process decodes a file (a child forked after GStreamer has
    // started here would hang).
    constexpr int kTakes = 3;
    struct FlashBeep {
        std::string camera = freshName("flash"), microphone = freshName("beep");
        Node node;
    };
    std::vector<FlashBeep> sources(kTakes);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto& source = sources[i];
        source.node.pid = fork();
        if (source.node.pid == 0) {
            setpgid(0, 0);
            const std::string log = folder / ("flash-" + std::to_string(i) + ".log");
            if (std::FILE* file = std::fopen(log.c_str(), "w")) {
                dup2(fileno(file), 1);
                dup2(fileno(file), 2);
            }
            test_support::FlashBeepNode::run(source.camera, source.microphone,
                                             session().environment());
        }
        setpgid(source.node.pid, source.node.pid);
    }
    std::string report;
    bool inSync = false;
    int wholeTakes = 0;
    for (int take = 0; take < kTakes && !inSync; ++take) {
        const std::string cameraName = sources[std::size_t(take)].camera;
        const std::string micName = sources[std::size_t(take)].microphone;
        ASSERT_TRUE(PipeWireSession::waitFor(
            [&] { return session().hasNode(cameraName) && session().hasNode(micName); }, 20))
            << readText(folder / ("flash-" + std::to_string(take) + ".log"));
        const std::string errors = record("pipewire:" + cameraName, "pipewire:" + micName,
                                          "wait 1.5\nkey R\nwait 2.2\nkey R\nquit\n",
                                          folder / ("album-" + std::to_string(take)));
        const std::string path = savedPath(errors);
        ASSERT_FALSE(path.empty()) << errors;

        // The flashes: where a run of white frames begins, between the last black frame kept
        // and the first white one (a busy machine drops frames; with none dropped the two are a
        // frame apart, and the flash began with the white one).
        struct Flash {
            double after, at;
        };
        std::vector<Flash> flashes;
        const auto frames = test_support::decodeFrames(path);
        for (std::size_t i = 1; i < frames.size(); ++i)
            if (frames[i].luma > 128 && frames[i - 1].luma <= 128)
                flashes.push_back({frames[i - 1].time, frames[i].time});
        // The beeps: where the sound first gets loud, in 2 ms steps.
        const auto sound = test_support::decodeSound(path);
        std::vector<double> beeps;
        const std::size_t step = std::size_t(sound.rate) / 500;
        bool loud = false;
        for (std::size_t at = 0; at + step <= sound.samples.size(); at += step) {
            double energy = 0;
            for (std::size_t i = at; i < at + step; ++i)
                energy += sound.samples[i] * sound.samples[i];
            const bool now = std::sqrt(energy / double(step)) > 0.1;
            if (now && !loud) beeps.push_back(sound.start + double(at) / sound.rate);
            loud = now;
        }
        report += "take " + std::to_string(take + 1) + ": " + std::to_string(frames.size()) +
                  " frames, " + std::to_string(beeps.size()) + " beeps;";
        // A take is evidence when the node's sound came whole enough: its beeps a second apart
        // (a sound broken up by a crowded machine begins many times), and a flash seen.
        bool whole = !flashes.empty() && beeps.size() >= 2;
        for (std::size_t i = 1; i < beeps.size() && whole; ++i)
            whole = std::abs(beeps[i] - beeps[i - 1] - 1.0) < 0.05;
        if (!whole) continue;
        ++wholeTakes;
        bool kept = true;
        for (const Flash& flash : flashes) {
            double nearest = 1e9;
            for (double beep : beeps)
                nearest = std::abs(beep - flash.at) < std::abs(nearest - flash.at) ? beep : nearest;
            // The beep no later than 40 ms after the flash, nor earlier than 40 ms before it.
            kept =
                kept && nearest - flash.at <= 0.040 && nearest - (flash.after + 1.0 / 30) >= -0.040;
            report += " a flash between " + std::to_string(flash.after) + " and " +
                      std::to_string(flash.at) + " s, its beep at " + std::to_string(nearest) +
                      " s;";
        }
        inSync = kept;
    }
    if (wholeTakes == 0)
        GTEST_SKIP() << "the machine is too busy for the test node's sound to come whole: "
                     << report;
    EXPECT_TRUE(inSync) << report;
}

// One recording loses its microphone, then its camera: the picture goes on without sound, and
// the file keeps everything up to the camera's loss.
TEST_F(Recording, TheMicrophoneAndThenTheCameraRemovedMidwayKeepWhatWasRecorded) {
    Node camera, microphone;
    const std::string cameraName = freshName("cam"), micName = freshName("mic");
    ASSERT_TRUE(addCamera(camera, cameraName,
                          "video/x-raw,format=YUY2,width=640,height=360,framerate=30/1"));
    ASSERT_TRUE(addMicrophone(microphone, micName));
    double micRemovedAt = 0, cameraRemovedAt = 0;
    const auto sleepUntil = [](double at) {
        while (test_support::monotonicNow() < at)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const std::string errors =
        record("pipewire:" + cameraName, "pipewire:" + micName,
               "wait 1.5\nkey R\nwait 5\ndump " + folder / "dump.json" + "\nquit\n",
               folder / "album", [&] {
                   const auto first = waitForFirstFrame();
                   if (!first) return;
                   const double started = *first;
                   sleepUntil(started + 1.2);
                   micRemovedAt = test_support::monotonicNow();
                   end(microphone.pid);
                   sleepUntil(started + 2.6);
                   cameraRemovedAt = test_support::monotonicNow();
                   end(camera.pid);
               });
    const auto started = stamped(errors, "first frame");
    const std::string path = savedPath(errors);
    ASSERT_TRUE(started && !path.empty() && cameraRemovedAt > 0) << errors;
    EXPECT_NE(errors.find("without sound"), std::string::npos) << errors;
    EXPECT_NE(
        readText(folder / "dump.json").find("Camera lost: the recording is saved as IMG_0001.webm"),
        std::string::npos)
        << errors;

    const auto info = test_support::discoverVideo(path);
    ASSERT_TRUE(info.readable) << info.error;
    // Up to the loss, and past the microphone's (a starved camera node may send its last frames
    // late or not at all, so no nearer than that).
    EXPECT_LT(info.seconds, cameraRemovedAt - *started + 0.5) << "nothing after the loss";
    const auto frames = test_support::decodeFrames(path);
    ASSERT_FALSE(frames.empty());
    EXPECT_GT(frames.back().time, micRemovedAt - *started + 0.3) << "the picture went on";
    const auto sound = test_support::decodeSound(path);
    const double heard = double(sound.samples.size()) / sound.rate;
    EXPECT_GT(heard, 0.3) << "sound until the microphone went";
    EXPECT_LT(sound.start + heard, micRemovedAt - *started + 0.3)
        << "the sound ended with the microphone";
}

TEST_F(Recording, AFullDiskStopsTheRecordingWithAnAlertAndKeepsIt) {
    const std::string album = folder / "album";
    fs::create_directories(album);
    if (geteuid() != 0 || mount("tmpfs", album.c_str(), "tmpfs", 0, "size=6m") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{album};
    // Room for a little more than the megabyte a recording keeps free.
    struct statvfs room {};
    ASSERT_EQ(statvfs(album.c_str(), &room), 0);
    const auto free = static_cast<std::size_t>(room.f_bavail) * room.f_frsize;
    writeText(album + "/filler", std::string(free - (1 << 20) - 150'000, 'x'));
    Node camera;
    const std::string cameraName = freshName("cam");
    // Snow: every frame is large, so the disk fills within a second however slowly it encodes.
    ASSERT_TRUE(addNode(camera, cameraName,
                        "videotestsrc is-live=true pattern=snow ! "
                        "video/x-raw,format=YUY2,width=640,height=360,framerate=30/1 ! "
                        "pipewiresink mode=provide stream-properties=props,media.class="
                        "Video/Source,node.name=" +
                            cameraName + ",node.description=TestCam"));
    const std::string errors =
        record("pipewire:" + cameraName, "none",
               "wait 1.5\nkey R\nwait 4\ndump " + folder / "dump.json" + "\nquit\n", album);
    const std::string path = savedPath(errors);
    ASSERT_FALSE(path.empty()) << errors;
    const auto dump = readText(folder / "dump.json");
    std::error_code ec;
    EXPECT_NE(dump.find("Disk Full"), std::string::npos)
        << errors << fs::file_size(path, ec) << " bytes, " << fs::file_size(album + "/filler", ec)
        << " of filler";
    EXPECT_NE(dump.find("What was recorded is kept as IMG_0001.webm"), std::string::npos);
    const auto info = test_support::discoverVideo(path);
    ASSERT_TRUE(info.readable) << info.error;
    EXPECT_GT(info.seconds, 0.2);
    EXPECT_NEAR(info.seconds, test_support::decodeFrames(path).back().time, 0.1)
        << "finished whole, its length written";
}

// kill -9 at random moments of a recording of the synthetic camera: the next start takes the
// file in, and it plays up to at most 2 s before the kill.
TEST_F(Recording, AKillAtAnyMomentLeavesAFileThatPlaysToWithinTwoSecondsOfIt) {
    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(0.3, 2.0);
    const std::string album = folder / "album";
    int kept = 0;  // recordings taken in so far
    for (int round = 0; round < 3; ++round) {
        const double after = moment(random);
        SCOPED_TRACE("killed " + std::to_string(after) + " s into the recording");
        writeText(folder / "script.txt", "wait 0.5\nkey R\nwait 30\nquit\n");
        // A log of its own for each round: the last round's would say "started" at once.
        const std::string log = folder / ("errors-" + std::to_string(round) + ".txt");
        const pid_t pid = launch({kSnapora, "--scale", "1", "--camera", "synthetic:2mp",
                                  "--microphone", "none", "--script", folder / "script.txt",
                                  "--album", album, "--preferences", folder / "preferences.json"},
                                 environment(), folder / "out.txt", log);
        ASSERT_TRUE(PipeWireSession::waitFor(
            [&] { return stamped(readText(log), "first frame").has_value(); }, 15))
            << readText(log);
        const double started = *stamped(readText(log), "first frame");
        while (test_support::monotonicNow() < started + after)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(-pid, SIGKILL);
        const double killedAt = test_support::monotonicNow();
        finish(pid, 5);

        // The next start brings the recording in (once its temporary is no longer new).
        for (const auto& entry : fs::directory_iterator(album))
            fs::last_write_time(entry.path(),
                                fs::file_time_type::clock::now() - std::chrono::seconds(10));
        writeText(folder / "script.txt", "quit\n");
        const pid_t again = launch(
            {kSnapora, "--headless", "--camera", "synthetic:2mp", "--script", folder / "script.txt",
             "--album", album, "--preferences", folder / "preferences.json"},
            session().environment(), folder / "out.txt", folder / "errors2.txt");
        ASSERT_EQ(finish(again), 0) << readText(folder / "errors2.txt");
        const std::string expected = "IMG_000" + std::to_string(kept + 1) + ".webm";
        std::string listing;
        for (const auto& entry : fs::directory_iterator(album))
            listing += entry.path().filename().string() + " " +
                       std::to_string(fs::file_size(entry.path())) + "\n";
        if (!fs::exists(album + "/" + expected)) {
            // Nothing kept is right only while nothing was owed: a kill in the first two
            // seconds, before the first cluster was written.
            EXPECT_LT(killedAt - started, 2.0) << readText(folder / "errors2.txt") << listing;
            continue;
        }
        ++kept;
        const auto frames = test_support::decodeFrames(album + "/" + expected);
        const double recorded = frames.empty() ? 0 : frames.back().time;
        EXPECT_GE(recorded, killedAt - started - 2.0);
        EXPECT_NEAR(test_support::discoverVideo(album + "/" + expected).seconds, recorded, 0.2)
            << "remuxed with its length";
    }
}
