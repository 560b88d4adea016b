// The camera screen losing the camera in use, with two and three cameras of a catalogue of the
// test's own on the manual clock: each removed in turn, the one taken in its place removed
// too, one that sends nothing when taken again at once and delivers after a rest.

#include <gtest/gtest.h>

#include <map>

#include "MediaTestSupport.h"
#include "platform/core/Timer.h"
#include "platform/core/UIDevice.h"
#include "platform/media/CameraCatalogue.h"
#include "platform/media/CameraSwitchingPolicy.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/PipeWireSession.h"

using namespace platform;

namespace {

// How a camera of the catalogue behaves each time it is started.
struct Behaviour {
    bool listed = true;
    // Starts that send nothing, from the next one on (a node taken again at once).
    int silentStarts = 0;
};

// A camera that sends a frame 24 times a second on the run loop's clock, or nothing, and is
// given up as a silent device is, kStartSeconds after its start.
class FakeCamera final : public CameraDevice {
public:
    static constexpr double kStartSeconds = 5;
    FakeCamera(std::string source, std::string name, bool silent)
        : m_source(std::move(source)), m_name(std::move(name)), m_silent(silent) {}
    ~FakeCamera() override = default;
    std::string name() const override { return m_name; }
    std::string source() const override { return m_source; }
    PixelSize fullSize() const override { return {8, 6}; }
    CameraOffer offer() const override { return {CameraPixelFormat::BGRx, {8, 6}, 24}; }
    ErrorOr<void> start() override {
        m_running = true;
        if (m_silent)
            m_giveUp.start(kStartSeconds, [this] { lose("sends no frames"); });
        else
            m_frames.startRepeating(1.0 / 24, [this] {
                auto picture = CGImage::allocate(8, 6, CGPixelFormat::BGRX);
                std::fill_n(picture.pixels, 8 * 6 * 4, std::uint8_t(m_sequence));
                deliver(frameOfPicture(picture.image, m_sequence++, std::nullopt));
            });
        return {};
    }
    void stop() override {
        m_running = false;
        m_frames.stop();
        m_giveUp.stop();
    }
    bool isRunning() const override { return m_running; }
    std::optional<std::string> failure() const override { return m_failure; }
    void lose(const std::string& why) {
        m_frames.stop();
        m_giveUp.stop();
        m_failure = m_name + ": " + why;
        endStream(*m_failure);
    }

private:
    std::string m_source, m_name;
    bool m_silent;
    bool m_running = false;
    std::uint64_t m_sequence = 0;
    std::optional<std::string> m_failure;
    Timer m_frames;
    Timer m_giveUp;
};

class CameraSwitching : public ::testing::Test {
protected:
    void SetUp() override {
        UIDevice::currentDevice()->reset();
        MediaConfiguration::setCameraCatalogue(CameraCatalogue{
            [this] {
                std::vector<std::string> sources;
                for (const auto& [source, behaviour] : behaviours)
                    if (behaviour.listed) sources.push_back(source);
                sources.push_back("synthetic");
                return sources;
            },
            [this](const std::string& source) -> ErrorOr<std::shared_ptr<CameraDevice>> {
                std::shared_ptr<CameraDevice> camera;
                if (source == "synthetic") {
                    camera = SyntheticCamera::create({64, 48});
                } else {
                    auto it = behaviours.find(source);
                    if (it == behaviours.end() || !it->second.listed)
                        return Error(source + ": no such camera");
                    const bool silent = it->second.silentStarts > 0;
                    if (silent) --it->second.silentStarts;
                    auto fake =
                        std::make_shared<FakeCamera>(source, "Cam " + source.substr(5), silent);
                    opened[source] = fake;
                    camera = fake;
                }
                TRY(camera->start());
                return camera;
            }});
        window = UIWindow::create(CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->removeFromSuperview();
        MediaConfiguration::setCameraCatalogue(std::nullopt);
        MediaConfiguration::setCamera(nullptr);
    }

    void showCamera(const std::string& source) {
        auto camera = MediaConfiguration::cameraCatalogue().openStarted(source);
        ASSERT_FALSE(camera.isError());
        picker = UIImagePickerController::create();
        picker->setCamera(camera.value());
        picker->setSourceType(UIImagePickerControllerSourceTypeCamera);
        window->addSubview(picker->view());
        run(0.5);
    }
    void run(double seconds) { RunLoop::main().runUntil(RunLoop::main().now() + seconds); }
    // Unplugged: it fails and leaves the catalogue.
    void remove(const std::string& source) {
        behaviours[source].listed = false;
        opened.at(source)->lose("the camera went away");
    }
    std::string inUse() const { return picker->camera()->source(); }
    std::string notice() const { return picker->cameraNoticeLabel()->text(); }
    // The live picture moves on: the camera in use delivers and the viewfinder shows it.
    bool delivering() {
        const auto before = picker->previewView()->frameSequence();
        const auto image = picker->previewView()->image();
        run(0.5);
        return picker->previewView()->image() != image &&
               picker->previewView()->frameSequence() != before;
    }

    media_test::ManualRunLoop loop;
    std::map<std::string, Behaviour> behaviours;
    std::map<std::string, std::shared_ptr<FakeCamera>> opened;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIImagePickerController> picker;
};

}  // namespace

TEST_F(CameraSwitching, EachCameraRemovedInTurnGivesWayToTheNextThatIsThere) {
    struct Case {
        std::vector<std::string> cameras;
        std::string first;
        // The cameras taken in turn as each one in use is removed, the test scene last.
        std::vector<std::string> then;
    };
    const Case cases[] = {
        {{"fake:A", "fake:B"}, "fake:A", {"fake:B", "synthetic"}},
        {{"fake:A", "fake:B"}, "fake:B", {"fake:A", "synthetic"}},
        {{"fake:A", "fake:B", "fake:C"}, "fake:B", {"fake:A", "fake:C", "synthetic"}},
        {{"fake:A", "fake:B", "fake:C"}, "fake:C", {"fake:A", "fake:B", "synthetic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " of " + std::to_string(c.cameras.size()));
        behaviours.clear();
        for (const auto& source : c.cameras) behaviours[source] = {};
        showCamera(c.first);
        ASSERT_TRUE(delivering());
        std::string current = c.first;
        for (const std::string& next : c.then) {
            testing::internal::CaptureStderr();
            remove(current);
            run(0.1);
            const std::string said = testing::internal::GetCapturedStderr();
            ASSERT_EQ(inUse(), next);
            const std::string lost = "Cam " + current.substr(5);
            const std::string now = next == "synthetic" ? "test scene" : "Cam " + next.substr(5);
            EXPECT_EQ(notice(), "Camera lost: " + lost + "\nNow: " + now);
            EXPECT_EQ(said, "snapora: camera: " + lost +
                                ": the camera went away; going on with the " +
                                (next == "synthetic" ? "test scene" : "camera " + next) + "\n");
            // It delivers, and goes on delivering.
            EXPECT_TRUE(delivering());
            EXPECT_TRUE(delivering());
            EXPECT_EQ(inUse(), next);
            current = next;
        }
        EXPECT_EQ(MediaConfiguration::cameraNotice(), "No camera found: test scene");
        picker->view()->removeFromSuperview();
    }
}

TEST_F(CameraSwitching,
       ACameraSilentWhenTakenAgainAtOnceIsTriedAgainAfterARestAndTakesTheScenesPlace) {
    behaviours["fake:A"] = {};
    behaviours["fake:B"] = {true, 1};  // sends nothing the first time, delivers after
    showCamera("fake:A");
    testing::internal::CaptureStderr();
    remove("fake:A");
    run(0.1);
    EXPECT_EQ(inUse(), "fake:B");
    // Given its time, then counted lost: the test scene stands in.
    run(FakeCamera::kStartSeconds - 0.5);
    EXPECT_EQ(inUse(), "fake:B");
    run(1);
    EXPECT_EQ(inUse(), "synthetic");
    EXPECT_EQ(notice(), "Camera lost: Cam B\nNow: test scene");
    // Rested, it is tried again in the background and, delivering, takes over.
    run(CameraSwitchingPolicy::kRetrySeconds + 0.5);
    EXPECT_EQ(inUse(), "fake:B");
    EXPECT_EQ(notice(), "Now: Cam B");
    EXPECT_TRUE(delivering());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Cam B: sends no frames; going on with the test scene"), std::string::npos)
        << said;
    EXPECT_NE(said.find("fake:B delivers again"), std::string::npos) << said;
    // The standing notice of the scene is gone with it.
    EXPECT_EQ(MediaConfiguration::cameraNotice(), "");
}

TEST_F(CameraSwitching, ACameraThatNeverDeliversIsTriedAFewTimesOnlyAndTheCKeyEndsTheWaiting) {
    behaviours["fake:A"] = {};
    behaviours["fake:B"] = {true, 100};
    showCamera("fake:A");
    testing::internal::CaptureStderr();
    remove("fake:A");
    const double perTry = CameraSwitchingPolicy::kRetrySeconds + FakeCamera::kStartSeconds;
    run(FakeCamera::kStartSeconds + 1 + CameraSwitchingPolicy::kRetries * perTry + 1);
    EXPECT_EQ(inUse(), "synthetic");
    EXPECT_EQ(behaviours["fake:B"].silentStarts, 100 - 1 - CameraSwitchingPolicy::kRetries);
    // Nothing more is tried.
    run(3 * perTry);
    EXPECT_EQ(behaviours["fake:B"].silentStarts, 100 - 1 - CameraSwitchingPolicy::kRetries);
    (void)testing::internal::GetCapturedStderr();

    // Lost and waited for again: the C key is the user's choice, and the waiting ends there.
    behaviours["fake:B"].silentStarts = 1;
    testing::internal::CaptureStderr();
    picker->switchToNextCamera();  // the scene -> B, silent
    EXPECT_EQ(inUse(), "fake:B");
    run(FakeCamera::kStartSeconds + 1);
    EXPECT_EQ(inUse(), "synthetic");
    picker->switchToNextCamera();  // -> B, delivering now
    EXPECT_EQ(inUse(), "fake:B");
    EXPECT_TRUE(delivering());
    picker->switchToNextCamera();  // -> the scene, chosen
    run(2 * perTry);
    EXPECT_EQ(inUse(), "synthetic");
    (void)testing::internal::GetCapturedStderr();
}

// The same with real PipeWire cameras made by GStreamer, whose nodes may send nothing when
// taken again a moment after their last use: the camera in use removed, the other one (used
// a moment before) is shown and said, at once or, when it sends nothing, after the test
// scene stood in and it was tried again.
TEST(CameraSwitchingPipeWire, RemovingTheCameraInUseEndsOnTheOtherOneThoughItWasJustUsed) {
    test_support::PipeWireSession session;
    if (!session.available()) GTEST_SKIP() << "PipeWire cannot start here: " << session.whyNot();
    for (const auto& [key, value] : session.environment()) setenv(key.c_str(), value.c_str(), 1);
    RunLoop::main().reset();
    RunLoop::main().setClock(std::make_shared<SystemClock>());
    const std::string a = "switch-a-" + std::to_string(getpid()),
                      b = "switch-b-" + std::to_string(getpid());
    using Picture = test_support::PipeWireSession::Picture;
    ASSERT_TRUE(session.addCamera(a, "Camera A", Picture::YUY2_1280x720)) << session.whyNot();
    ASSERT_TRUE(session.addCamera(b, "Camera B", Picture::YUY2_1280x720)) << session.whyNot();
    auto turnUntil = [](auto done, double seconds) {
        const double end = RunLoop::main().now() + seconds;
        while (!done() && RunLoop::main().now() < end) {
            RunLoop::main().waitForPost(0.02);
            RunLoop::main().runDue();
        }
        return done();
    };
    {
        // B used a moment before, as the C key would.
        auto used = MediaConfiguration::cameraCatalogue().openStarted("pipewire:" + b);
        ASSERT_FALSE(used.isError()) << used.error().message();
        auto sink = std::make_shared<media_test::KeepingSink>();
        used.value()->addSink(sink);
        ASSERT_TRUE(turnUntil([&] { return sink->count() > 5; }, 5));
        used.value()->stop();
    }
    auto camera = MediaConfiguration::cameraCatalogue().openStarted("pipewire:" + a);
    ASSERT_FALSE(camera.isError()) << camera.error().message();
    auto window = UIWindow::create(CGRectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto picker = UIImagePickerController::create();
    picker->setCamera(camera.value());
    picker->setSourceType(UIImagePickerControllerSourceTypeCamera);
    window->addSubview(picker->view());
    ASSERT_TRUE(turnUntil([&] { return picker->previewView()->image() != nullptr; }, 5));

    testing::internal::CaptureStderr();
    session.removeCamera(a);
    auto inUse = [&] { return picker->camera()->source(); };
    bool named = false;
    const bool shown = turnUntil(
        [&] {
            const bool now = inUse() == "pipewire:" + b;
            named = named || (now && picker->cameraNoticeLabel()->text().find("Now: Camera B") !=
                                         std::string::npos);
            return now && named && picker->previewView()->frameSequence() > 10;
        },
        30);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shown) << inUse() << ", " << picker->cameraNoticeLabel()->text() << "\n" << said;
    EXPECT_NE(said.find("Camera A: the camera went away"), std::string::npos) << said;
    picker->view()->removeFromSuperview();
    MediaConfiguration::setCamera(nullptr);
    RunLoop::main().drainBackgroundWork();
    RunLoop::main().reset();
}
