// The camera screen's recording against a camera of the test's own that pushes frames from a
// thread of its own, as a live camera does: R starts and stops it, what the indicator says,
// and the ends that keep the file (another camera, the camera lost, the app quitting).

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/core/NSNotificationCenter.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/media/Microphones.h"
#include "platform/media/RecordingIndicatorView.h"
#include "platform/media/RecordingSession.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/VideoFile.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Seconds on the monotonic clock, which setting the wall clock does not move, so frame stamps
// cannot jump back. 12 s and 500,000,000 ns give 12.5.
double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Grey 320 x 240 YUY2 frames at 30 a second to whatever sink is attached.
class PushingCamera {
public:
    explicit PushingCamera(std::string source) : m_source(std::move(source)) {}
    // The thread has to be joined before the members go: destroying a std::thread that is still
    // joinable ends the program.
    ~PushingCamera() { detach(); }

    // The callbacks hold a plain pointer to this camera, so the source must not be used once the
    // camera is gone.
    RecordingSource recordingSource() {
        RecordingSource source;
        source.cameraSource = m_source;
        source.identity = {"Test", "Test Camera", {}};
        source.attach = [this](const std::shared_ptr<FrameSink>& sink) -> ErrorOr<void> {
            attach(sink);
            return {};
        };
        source.detach = [this](const std::shared_ptr<FrameSink>&) { detach(); };
        return source;
    }
    // As an unplugged camera: the sink hears why, and no frame follows.
    void lose() {
        // Joining the thread first makes sure that no frame can follow the end of the stream. The
        // detach leaves m_sink set, so there is still someone to tell.
        detach();
        if (m_sink) m_sink->streamEnded("the camera was unplugged");
    }

private:
    void attach(const std::shared_ptr<FrameSink>& sink) {
        m_sink = sink;
        // Set before the thread starts, or its loop could find false and end at once. A second
        // attach needs a detach first, as a running std::thread cannot be assigned over.
        m_running = true;
        m_thread = std::thread([this, sink] {
            // One buffer of 320 x 240 x 2 = 153,600 bytes serves all frames; it is not written
            // again, so an encoder may still read it while the next frame goes out. 128 in Y, U
            // and V is mid grey.
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(320 * 240 * 2, 128);
            for (std::uint64_t n = 0; m_running; ++n) {
                auto frame = std::make_shared<VideoFrame>();
                frame->width = 320;
                frame->height = 240;
                // The stride is 640 bytes: 320 pixels of two bytes each.
                frame->planes[0] = {bytes->data(), 640, bytes->size()};
                // The frame's own share of the buffer keeps its plane valid after this thread has
                // ended.
                frame->storage = bytes;
                frame->timestamp = monotonicNow();
                frame->sequence = n;
                sink->frameArrived(frame);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }
    void detach() {
        // The thread sees the flag after its sleep, so the join can take some 33 ms. The joinable
        // check lets this run twice, as when the destructor follows lose().
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
    }

    std::string m_source;
    std::shared_ptr<FrameSink> m_sink;
    // Atomic because the test's thread clears it while the pushing thread reads it.
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

// Counts the notices of a recording's change. The selector registered here must be spelled like
// the one given to addObserver in SetUp.
class Observer : public Object {
public:
    static const ClassInfo& classInfo() {
        static const ClassInfo info = ClassBuilder<Observer, Object>("RecordingTestObserver")
                                          .selector("changed:", &Observer::changed)
                                          .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    void changed(const std::shared_ptr<NSNotification>&) { ++count; }
    int count = 0;
};

class RecordingSessionTest : public ::testing::Test {
protected:
    // The run loop, the session and the settings are shared by the whole process, so each test
    // points them at its own clock and temporary folder before it records.
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(clock);
        MediaConfiguration::setAlbumDirectory(folder.path() + "/album");
        NSUserDefaults::setStandardPath(folder.path() + "/preferences.json");
        // The sound is the microphone tests' business; here there is none.
        MicrophoneChoice::setCurrent({MicrophoneChoice::Kind::Off, {}});
        RecordingSession::shared().addIndicator(indicator);
        NSNotificationCenter::defaultCenter()->addObserver(
            observer, "changed:", kRecordingDidChangeNotification, nullptr);
    }
    // Any recording still running is finished while its folder exists, since the fixture's members
    // go after this. The shared settings are then put back for the next test.
    void TearDown() override {
        auto& session = RecordingSession::shared();
        session.finishAll();
        session.setSource(std::nullopt);
        NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
        MicrophoneChoice::setCurrent({});
        NSUserDefaults::setStandardPath({});
        RunLoop::main().reset();
    }
    // Lets the session's timers run, as the window's loop would, for `seconds` of real time.
    void runFor(double seconds) {
        // Frames arrive in real time but timers follow the manual clock, so both move on together:
        // each turn adds 0.05 s and sleeps 50 ms. 0.6 s makes at most 12 turns, fewer on a busy
        // machine.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < until) {
            clock->advance(0.05);
            RunLoop::main().runUntil(clock->now());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::vector<std::string> album() const {
        std::vector<std::string> names;
        // With an error code, a folder that does not exist yet gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder.path() + "/album", ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    media_test::TemporaryDirectory folder;
    std::shared_ptr<RecordingIndicatorView> indicator = RecordingIndicatorView::create();
    std::shared_ptr<Observer> observer = std::shared_ptr<Observer>(new Observer);
};

}  // namespace

TEST_F(RecordingSessionTest, RStartsAndStopsARecordingThatTheIndicatorShows) {
    auto& session = RecordingSession::shared();
    EXPECT_FALSE(session.toggle()) << "no camera to record from";
    PushingCamera camera("pipewire:test");
    session.setSource(camera.recordingSource());

    ASSERT_TRUE(session.toggle());
    ASSERT_TRUE(session.isRecording());
    EXPECT_EQ(observer->count, 1);
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_TRUE(indicator->showsDot());
    // The time recorded shows as it grows (in the camera's time, however busy the machine).
    for (int i = 0; i < 100 && !indicator->text().starts_with("00:01"); ++i) runFor(0.1);
    // The loop above gives up after 100 turns, about ten seconds, so the text is checked again
    // here.
    EXPECT_TRUE(indicator->text().starts_with("00:01")) << indicator->text();

    ASSERT_TRUE(session.toggle());
    EXPECT_FALSE(session.isRecording());
    EXPECT_EQ(observer->count, 2);
    // The session stops recording at once, but the file is completed in the background; the folder
    // and the notice are looked at after that work is done.
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(album(), std::vector<std::string>{"IMG_0001.webm"});
    EXPECT_FALSE(indicator->showsDot());
    EXPECT_EQ(indicator->text(), "Saved IMG_0001.webm");
    ASSERT_TRUE(session.lastSummary());
    EXPECT_NEAR(test_support::discoverVideo(session.lastSummary()->path).seconds,
                session.lastSummary()->seconds, 0.05);
    // Sure to be past one second, as the recording was stopped after the indicator had shown
    // 00:01.
    EXPECT_GT(session.lastSummary()->seconds, 1.0);
    runFor(0.1);
    // The manual clock jumps five seconds, so the notice's time runs out without the test waiting
    // for it.
    clock->advance(5);
    RunLoop::main().runUntil(clock->now());
    EXPECT_TRUE(indicator->isHidden()) << "the notice goes after a while";
}

TEST_F(RecordingSessionTest, EachEndKeepsTheFileWhole) {
    struct Case {
        const char* name;
        std::function<void(RecordingSession&, PushingCamera&)> end;
        // What the indicator must say afterwards; an empty text means that it is not checked.
        const char* notice;
    };
    const Case cases[] = {
        {"another camera",
         [](RecordingSession& s, PushingCamera&) {
             // This camera lives just inside the lambda, so the session is made to let go of it
             // before it is destroyed.
             PushingCamera other("pipewire:other");
             s.setSource(other.recordingSource());
             s.setSource(std::nullopt);
         },
         "Saved IMG_0001.webm"},
        {"the camera lost",
         [this](RecordingSession&, PushingCamera& camera) {
             // The loss is reported through the sink; the loop then runs for half a second so that
             // the session can act on it.
             camera.lose();
             runFor(0.5);
         },
         "Camera lost: the recording is saved as IMG_0001.webm"},
        {"quitting", [](RecordingSession& s, PushingCamera&) { s.finishAll(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& session = RecordingSession::shared();
        PushingCamera camera("pipewire:test");
        session.setSource(camera.recordingSource());
        ASSERT_TRUE(session.toggle());
        runFor(0.6);
        c.end(session, camera);
        EXPECT_FALSE(session.isRecording());
        RunLoop::main().drainBackgroundWork();
        EXPECT_EQ(album(), std::vector<std::string>{"IMG_0001.webm"});
        if (*c.notice) {
            EXPECT_EQ(indicator->text(), c.notice);
        }
        const auto info = test_support::discoverVideo(folder.path() + "/album/IMG_0001.webm");
        EXPECT_TRUE(info.readable) << info.error;
        // How much of the 0.6 s reached the file depends on how busy the machine is.
        EXPECT_GT(info.seconds, 0);
        // The source goes before this turn's camera does, and the album is emptied so that the
        // next case again starts at IMG_0001.
        session.setSource(std::nullopt);
        fs::remove_all(folder.path() + "/album");
    }
}
