// Every kind of camera feeding its viewfinder and two more sinks, one fast (it only counts) and
// one deliberately slow (it holds each frame a tenth of a second on a worker of its own): the
// fast one sees every frame, the slow one drops frames and says how many, and the viewfinder
// makes its pictures as if the slow one were not there. The cameras that draw their own
// frames run on the manual clock in this process; the PipeWire cameras (YUY2, MJPEG, and one
// reached as V4L2 through pw-v4l2) each run in a child process of this test, all at once.
// Frames a sink still holds when its camera goes away stay whole.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "MediaTestSupport.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/ViewfinderSink.h"
#include "tests/support/PipeWireSession.h"

using namespace platform;

namespace {

constexpr std::uint64_t kFrames = 300;

// Counts every frame and the gaps in their numbers (frames the camera dropped).
class FastSink final : public FrameSink {
public:
    void frameArrived(const VideoFrameRef& frame) override {
        const auto n = m_count++;
        if (n > 0 && frame->sequence != m_last + 1) ++m_gaps;
        m_last = frame->sequence;
    }
    std::uint64_t count() const { return m_count; }
    std::uint64_t gaps() const { return m_gaps; }

private:
    std::atomic<std::uint64_t> m_count{0};
    std::atomic<std::uint64_t> m_gaps{0};
    std::uint64_t m_last = 0;
};

// Holds each frame it takes for a tenth of a second, as a slow encoder would.
class SlowSink final : public FrameSink {
public:
    SlowSink()
        : m_worker([this] {
              while (auto frame = m_mailbox.take()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  ++m_handled;
              }
          }) {}
    ~SlowSink() override {
        m_mailbox.close();
        m_worker.join();
    }
    void frameArrived(const VideoFrameRef& frame) override {
        ++m_arrived;
        m_mailbox.put(frame);
    }
    std::uint64_t framesDropped() const override { return m_mailbox.dropped(); }
    std::uint64_t arrived() const { return m_arrived; }

private:
    FrameMailbox m_mailbox{2};
    std::atomic<std::uint64_t> m_arrived{0};
    std::atomic<std::uint64_t> m_handled{0};
    std::thread m_worker;
};

struct Fed {
    std::uint64_t fast = 0, gaps = 0, slowArrived = 0, slowDropped = 0, pictures = 0;
    double seconds = 0;
};

// Runs a started camera until the fast sink has `frames` frames; `turn` moves the camera's
// clock on (the manual one), or waits a little (a real camera's).
template <typename Turn>
Fed feed(const std::shared_ptr<CameraDevice>& camera, std::uint64_t frames, Turn turn) {
    auto fast = std::make_shared<FastSink>();
    auto slow = std::make_shared<SlowSink>();
    auto viewfinder = ViewfinderSink::create(camera, nullptr, nullptr);
    camera->addSink(viewfinder);
    camera->addSink(fast);
    camera->addSink(slow);
    const auto start = std::chrono::steady_clock::now();
    if (auto started = camera->start(); started.isError()) {
        ADD_FAILURE() << started.error().message();
        return {};
    }
    const auto deadline = start + std::chrono::seconds(40);
    while (fast->count() < frames && std::chrono::steady_clock::now() < deadline &&
           !camera->failure())
        turn();
    Fed fed;
    fed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    camera->removeSink(fast);
    camera->removeSink(slow);
    camera->removeSink(viewfinder);
    if (auto failed = camera->failure()) ADD_FAILURE() << *failed;
    fed.fast = fast->count();
    fed.gaps = fast->gaps();
    fed.slowArrived = slow->arrived();
    fed.slowDropped = slow->framesDropped();
    fed.pictures = viewfinder->picturesMade();
    camera->stop();
    return fed;
}

// A camera of the main loop never skips a frame; a real one may, on a machine too busy to give
// its buffers back in time, but only now and then.
enum class Skips { Never, Seldom };

void expectEveryFrameSeenAndTheSlowSinkDropping(const Fed& fed, Skips skips = Skips::Never) {
    EXPECT_GE(fed.fast, kFrames);
    if (skips == Skips::Never)
        EXPECT_EQ(fed.gaps, 0u);
    else
        EXPECT_LE(fed.gaps, fed.fast / 10);
    EXPECT_EQ(fed.slowArrived, fed.fast);
    // It takes ten frames a second at most and holds no more than three at a time: the rest it
    // dropped, whatever rate the camera kept.
    EXPECT_LE(fed.slowDropped, fed.slowArrived);
    EXPECT_LE(double(fed.slowArrived - fed.slowDropped), 10 * fed.seconds + 3);
    EXPECT_GT(fed.slowDropped, 0u);
}

}  // namespace

TEST(CameraSinks, TheCamerasThatDrawTheirOwnFramesFeedEverySinkOnTheManualClock) {
    media_test::ManualRunLoop loop;
    media_test::TemporaryDirectory photos;
    std::filesystem::copy_file(media_test::fixture("orientation-1.jpg"), photos / "1.jpg");
    struct Case {
        std::string source;
        std::uint64_t pictures;  // the viewfinder's: a still picture sent again makes none
    };
    const Case cases[] = {{"synthetic", kFrames}, {"folder:" + photos.path(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto camera = openCamera(c.source);
        ASSERT_FALSE(camera.isError()) << camera.error().message();
        const Fed fed = feed(camera.value(), kFrames, [] {
            RunLoop::main().drainBackgroundWork();
            RunLoop::main().runUntil(RunLoop::main().now() + 1.0 / 24);
        });
        expectEveryFrameSeenAndTheSlowSinkDropping(fed);
        EXPECT_EQ(fed.pictures, c.pictures);
    }
}

// The child process of the test below: feeds the sinks from the camera it is given and says
// what they saw, one line on stdout.
TEST(CameraSinksChild, FeedsTheSinksOfTheCameraItIsGiven) {
    const char* source = std::getenv("SNAPORA_SINKS_CHILD");
    if (!source) GTEST_SKIP() << "runs only as the camera sinks test's child";
    RunLoop::main().setClock(std::make_shared<SystemClock>());
    auto camera = openCamera(source);
    ASSERT_FALSE(camera.isError()) << camera.error().message();
    const Fed fed = feed(camera.value(), kFrames,
                         [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    std::printf("fed %llu %llu %llu %llu %llu %.3f\n", static_cast<unsigned long long>(fed.fast),
                static_cast<unsigned long long>(fed.gaps),
                static_cast<unsigned long long>(fed.slowArrived),
                static_cast<unsigned long long>(fed.slowDropped),
                static_cast<unsigned long long>(fed.pictures), fed.seconds);
    std::fflush(stdout);
}

TEST(CameraSinks, ThePipeWireCamerasFeedEverySinkAtTheirRate) {
    test_support::PipeWireSession session;
    if (!session.available()) GTEST_SKIP() << "PipeWire cannot start here: " << session.whyNot();
    using Picture = test_support::PipeWireSession::Picture;
    struct Case {
        const char* what;
        Picture picture;
        bool throughV4L2;
    };
    std::vector<Case> cases = {{"PipeWire YUY2", Picture::YUY2_1280x720, false},
                               {"PipeWire MJPEG", Picture::MJPEG_1920x1080, false}};
#if !defined(__SANITIZE_ADDRESS__)
    // pw-v4l2 preloads a library that wraps mmap and ioctl, which AddressSanitizer's runtime
    // does not stand for.
    if (std::system("command -v pw-v4l2 >/dev/null 2>&1") == 0)
        cases.push_back({"V4L2 through pw-v4l2", Picture::YUY2_1280x720, true});
#endif
    struct Child {
        const Case* c;
        pid_t pid;
        std::string output;
    };
    std::vector<Child> children;
    media_test::TemporaryDirectory outputs;
    // This binary by its path: pw-v4l2 is a script, in which /proc/self/exe is its shell.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const Case& c : cases) {
        const std::string name =
            "sinks-" + std::to_string(getpid()) + "-" + std::to_string(children.size());
        ASSERT_TRUE(session.addCamera(name, c.what, c.picture)) << session.whyNot();
        const std::string output = outputs.path() + "/" + name + ".txt";
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            for (const auto& [key, value] : session.environment())
                setenv(key.c_str(), value.c_str(), 1);
            setenv("SNAPORA_SINKS_CHILD",
                   c.throughV4L2 ? "v4l2:/dev/video0" : ("pipewire:" + name).c_str(), 1);
            if (c.throughV4L2) setenv("PIPEWIRE_V4L2_TARGET", name.c_str(), 1);
            if (std::FILE* out = std::fopen(output.c_str(), "w")) dup2(fileno(out), 1);
            const char* filter =
                "--gtest_filter=CameraSinksChild.FeedsTheSinksOfTheCameraItIsGiven";
            if (c.throughV4L2)
                execlp("pw-v4l2", "pw-v4l2", self.c_str(), filter, static_cast<char*>(nullptr));
            else
                execl(self.c_str(), "test_media", filter, static_cast<char*>(nullptr));
            _exit(127);
        }
        children.push_back({&c, pid, output});
    }
    for (Child& child : children) {
        int status = 0;
        const bool done = test_support::PipeWireSession::waitFor(
            [&] { return waitpid(child.pid, &status, WNOHANG) == child.pid; }, 60);
        if (!done) {
            kill(-child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
        }
        SCOPED_TRACE(child.c->what);
        const std::string text = media_test::readText(child.output);
        const auto at = text.find("fed ");
        ASSERT_NE(at, std::string::npos) << text;
        Fed fed;
        std::istringstream(text.substr(at + 4)) >> fed.fast >> fed.gaps >> fed.slowArrived >>
            fed.slowDropped >> fed.pictures >> fed.seconds;
        expectEveryFrameSeenAndTheSlowSinkDropping(fed, Skips::Seldom);
        // The slow sink holds three frames at a time for a tenth of a second each, which would
        // keep a camera that waited for it to ten frames a second; the camera goes faster, and
        // the viewfinder makes pictures of a good share of its frames. (Its full rate on a quiet
        // machine is the camera bench's to show.)
        EXPECT_GT(static_cast<double>(fed.fast) / fed.seconds, 13)
            << fed.fast << " in " << fed.seconds;
        EXPECT_GE(fed.pictures, fed.fast / 3);
    }
}

namespace {

// Every byte of a frame's planes, summed.
std::uint64_t sumOf(const VideoFrame& frame) {
    std::uint64_t sum = 0;
    for (int i = 0; i < frame.planeCount; ++i) {
        const auto& plane = frame.planes[static_cast<std::size_t>(i)];
        for (std::size_t at = 0; at < plane.size; ++at) sum += plane.data[at];
    }
    return sum;
}

// Keeps the frames it is given, each with the sum of its bytes as it arrived.
class HoldingSink final : public FrameSink {
public:
    void frameArrived(const VideoFrameRef& frame) override {
        const std::uint64_t sum = sumOf(*frame);
        std::lock_guard lock(m_mutex);
        if (m_kept.size() < kKept) m_kept.push_back({frame, sum});
    }
    std::size_t kept() const {
        std::lock_guard lock(m_mutex);
        return m_kept.size();
    }
    // The frames whose bytes are no longer what they were.
    int changed() const {
        std::lock_guard lock(m_mutex);
        int changed = 0;
        for (const auto& [frame, sum] : m_kept) changed += sumOf(*frame) != sum;
        return changed;
    }
    void letGo() {
        std::lock_guard lock(m_mutex);
        m_kept.clear();
    }
    static constexpr std::size_t kKept = 6;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<VideoFrameRef, std::uint64_t>> m_kept;
};

}  // namespace

// A sink that holds frames past the camera's loss (a slow encoder, a still being converted)
// reads them whole after the stream let their buffers go, and giving them back then is
// harmless.
TEST(CameraSinks, FramesHeldWhenThePipeWireCameraGoesStayWhole) {
    test_support::PipeWireSession session;
    if (!session.available()) GTEST_SKIP() << "PipeWire cannot start here: " << session.whyNot();
    for (const auto& [key, value] : session.environment()) setenv(key.c_str(), value.c_str(), 1);
    RunLoop::main().reset();
    RunLoop::main().setClock(std::make_shared<SystemClock>());
    const std::string name = "held-" + std::to_string(getpid());
    ASSERT_TRUE(
        session.addCamera(name, "Held", test_support::PipeWireSession::Picture::YUY2_1280x720))
        << session.whyNot();
    auto opened = openCamera("pipewire:" + name);
    ASSERT_FALSE(opened.isError()) << opened.error().message();
    const auto camera = opened.value();
    auto keeping = std::make_shared<HoldingSink>();
    camera->addSink(keeping);
    ASSERT_FALSE(camera->start().isError());
    ASSERT_TRUE(test_support::PipeWireSession::waitFor(
        [&] { return keeping->kept() == HoldingSink::kKept; }, 10));
    session.removeCamera(name);
    ASSERT_TRUE(
        test_support::PipeWireSession::waitFor([&] { return camera->failure().has_value(); }, 10));
    // Time for the stream to let its buffers go.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(keeping->changed(), 0);
    keeping->letGo();
    camera->removeSink(keeping);
    camera->stop();
}
