// PipeWire cameras' sizes, rates and picture controls against a node of the test's own
// (ControlledCameraNode) in one private PipeWire for all the cases: the node's formats as
// offers and a chosen one asked of it, its PropInfo and Props as controls, a control set
// reaching the node and showing in its frames, what is remembered of the camera set on it
// again after a restart and after the node went and came back, and the camera list following
// nodes as they come and go.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "MediaTestSupport.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/CameraKind.h"
#include "platform/media/CameraMemory.h"
#include "platform/media/CameraSettings.h"
#include "platform/media/CameraWatch.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PipeWireCamera.h"
#include "tests/support/ControlledCameraNode.h"
#include "tests/support/PipeWireSession.h"

using namespace platform;
using test_support::ControlledCameraNode;

namespace {

// Each test publishes a camera node in a private PipeWire, opens it by name through the camera
// factory, and then compares what the camera reports with what the node was asked for. Changes
// travel between the two asynchronously, so results are polled with a deadline while the main run
// loop is kept turning. The session is shared by the whole suite, whereas nodes and the
// preferences file belong to one test. The session's environment has to be set before a camera is
// listed or opened.
template <typename Done>
bool waitFor(Done done, double seconds = 5) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    // The main loop's due work runs here on each pass, so a condition that depends on it can come
    // true while the test waits. The condition is asked once more after the loop, so one met
    // during the last sleep still counts.
    while (!done() && std::chrono::steady_clock::now() < end) {
        RunLoop::main().runDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

class PipeWireControls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_session = std::make_unique<test_support::PipeWireSession>();
        // A session that could not start leaves the environment alone, and SetUp then skips each
        // test. When it did start, the variables point PipeWire clients in this process to it.
        if (!s_session->available()) return;
        for (const auto& [key, value] : s_session->environment())
            setenv(key.c_str(), value.c_str(), 1);
    }
    static void TearDownTestSuite() { s_session.reset(); }

    void SetUp() override {
        if (!s_session->available())
            GTEST_SKIP() << "PipeWire cannot start here: " << s_session->whyNot();
        // The folder is a member of the fixture, so each test starts with a preferences file of
        // its own and remembers nothing from the one before.
        NSUserDefaults::setStandardPath(m_folder / "preferences.json");
    }
    void TearDown() override {
        // The configured camera, the watch's sources and the defaults path are shared by the
        // process, so they are put back here or the next test would inherit them.
        MediaConfiguration::setCamera(nullptr);
        CameraWatch::shared().setSources({});
        NSUserDefaults::setStandardPath({});
    }

    // A node of its own for each use, seen by PipeWire's listing before it is used.
    std::unique_ptr<ControlledCameraNode> node(const std::string& name) {
        auto made =
            std::make_unique<ControlledCameraNode>(s_session->runtime(), name, "Desk Camera");
        // A node shows up in the listing some time after it is made, and opening it by name
        // earlier could fail. A listing that returns an error counts as not there yet and is tried
        // again.
        const bool listed = waitFor([&] {
            auto nodes = listPipeWireCameras();
            return !nodes.isError() && std::ranges::any_of(nodes.value(), [&](const auto& n) {
                return n.name == name;
            });
        });
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(listed) << name;
        return made;
    }
    std::string name(const std::string& what) const {
        // The process id keeps names apart when several test processes run at once.
        return what + "-" + std::to_string(getpid());
    }
    std::shared_ptr<CameraDevice> open(const std::string& nodeName) {
        auto camera = openCamera("pipewire:" + nodeName);
        EXPECT_FALSE(camera.isError()) << camera.error().message();
        // A failed open gives null after recording the failure, so callers assert on the pointer
        // before using it.
        return camera.isError() ? nullptr : camera.releaseValue();
    }

    // The camera streaming to a sink that keeps its latest frame, once `frames` came.
    std::shared_ptr<media_test::KeepingSink> streaming(CameraDevice& camera, std::size_t frames) {
        auto sink = std::make_shared<media_test::KeepingSink>();
        camera.addSink(sink);
        EXPECT_FALSE(camera.start().isError());
        // Strictly more than `frames`: asking for 3 waits until at least 4 have come.
        EXPECT_TRUE(waitFor([&] { return sink->count() > frames; }));
        return sink;
    }

    static std::unique_ptr<test_support::PipeWireSession> s_session;
    media_test::ManualRunLoop m_loop;
    test_support::TemporaryFolder m_folder{"snapora-pw-controls"};
};

std::unique_ptr<test_support::PipeWireSession> PipeWireControls::s_session;

}  // namespace

TEST_F(PipeWireControls, TheNodesFormatsAreOffersAndAChosenOneIsAskedOfIt) {
    const std::string n = name("offers");
    auto camera_node = node(n);
    auto camera = open(n);
    ASSERT_TRUE(camera);
    // Its source reads back through the kinds' table as the node it was opened by.
    const std::string source = camera->source();
    const CameraKind* kind = cameraKindOf(source);
    ASSERT_NE(kind, nullptr) << source;
    EXPECT_EQ(kind->id, CameraKindId::PipeWire);
    EXPECT_EQ(cameraSourceArgument(*kind, source), std::optional<std::string_view>(n));
    const auto bgrx = CameraPixelFormat::BGRx;
    const std::vector<CameraOffer> expected = {{bgrx, {1920, 1080}, 10},
                                               {bgrx, {1280, 720}, 30},
                                               {bgrx, {1280, 720}, 15},
                                               {bgrx, {640, 480}, 30}};
    EXPECT_EQ(camera->offers(), expected);
    // The offer in use at first is 1280x720 at 30, not the largest, which runs at only 10.
    EXPECT_EQ(camera->offer(), expected[1]);

    // It keeps the latest frame, as a recorder holds a few: the old stream goes all the same.
    auto sink = std::make_shared<media_test::KeepingSink>();
    camera->addSink(sink);
    // Zero until the first frame arrives, so the waits below just go on instead of reading a null
    // frame.
    auto width = [&] { return sink->latest() ? sink->latest()->width : 0; };
    ASSERT_FALSE(camera->start().isError());
    ASSERT_TRUE(waitFor([&] { return width() == 1280; }));
    EXPECT_EQ(camera_node->formatAsked(), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));

    // Chosen while streaming: the size has to change under the sink already attached, and the
    // empty ended() below shows that the sink was not told the stream was over.
    ASSERT_FALSE(camera->chooseOffer(expected[3]).isError());
    EXPECT_EQ(camera->offer(), expected[3]);
    ASSERT_TRUE(waitFor([&] { return width() == 640; }));
    EXPECT_EQ(sink->latest()->height, 480);
    EXPECT_EQ(camera_node->formatAsked(), (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
    EXPECT_TRUE(sink->ended().empty());
    auto shot = media_test::captureNow(*camera);
    ASSERT_FALSE(shot.isError()) << shot.error().message();
    EXPECT_EQ(shot.value().image->width(), 640);
    EXPECT_EQ(shot.value().image->height(), 480);
    camera->stop();
}

TEST_F(PipeWireControls, TheNodesPropInfoAndPropsAreItsControls) {
    const std::string n = name("props");
    auto camera_node = node(n);
    auto camera = open(n);
    ASSERT_TRUE(camera);
    const auto controls = camera->pictureControls();
    // Asserted before the loop, which indexes the five expected rows by the controls' positions.
    ASSERT_EQ(controls.size(), 5u);
    struct Expected {
        PictureControlKind kind;
        PictureControlType type;
        std::int64_t minimum, maximum, step, defaultValue, value;
        bool inactive;
    };
    using K = PictureControlKind;
    using T = PictureControlType;
    // Brightness has the value 100 but the default 128, so a reader that mixed up the two would be
    // caught. The temperature is inactive because automatic white balance is 1.
    const Expected expected[] = {
        {K::Brightness, T::Integer, 0, 255, 1, 128, 100, false},
        {K::Contrast, T::Integer, 0, 64, 1, 32, 32, false},
        {K::WhiteBalanceAuto, T::Boolean, 0, 1, 1, 1, 1, false},
        {K::WhiteBalanceTemperature, T::Integer, 2800, 6500, 10, 4600, 4600, true},
        {K::PowerLineFrequency, T::Menu, 0, 2, 1, 1, 1, false},
    };
    for (std::size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(controls[i].name);
        EXPECT_EQ(controls[i].kind, expected[i].kind);
        EXPECT_EQ(controls[i].type, expected[i].type);
        EXPECT_EQ(controls[i].minimum, expected[i].minimum);
        EXPECT_EQ(controls[i].maximum, expected[i].maximum);
        EXPECT_EQ(controls[i].step, expected[i].step);
        EXPECT_EQ(controls[i].defaultValue, expected[i].defaultValue);
        EXPECT_EQ(controls[i].value, expected[i].value);
        EXPECT_EQ(controls[i].inactive, expected[i].inactive);
    }
    EXPECT_EQ(controls[4].menu,
              (std::vector<PictureControlMenuEntry>{{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}));
}

TEST_F(PipeWireControls, AControlSetReachesTheNodeAndShowsInItsFrames) {
    const std::string n = name("set");
    auto camera_node = node(n);
    auto camera = open(n);
    ASSERT_TRUE(camera);
    auto sink = std::make_shared<media_test::KeepingSink>();
    camera->addSink(sink);
    ASSERT_FALSE(camera->start().isError());
    // The first byte of the first plane follows the node's brightness, and -1 stands for no frame
    // yet, a value no byte can have. Waiting for 100 first makes the later 200 a change seen in
    // the stream.
    auto level = [&] {
        auto frame = sink->latest();
        return frame ? int(frame->planes[0].data[0]) : -1;
    };
    ASSERT_TRUE(waitFor([&] { return level() == 100; }));
    ASSERT_FALSE(camera->setPictureControl(PictureControlKind::Brightness, 200).isError());
    EXPECT_TRUE(waitFor([&] { return camera_node->value(SPA_PROP_brightness) == 200; }));
    EXPECT_TRUE(waitFor([&] { return level() == 200; }));

    // The temperature is the camera's own until automatic white balance is off.
    EXPECT_TRUE(
        camera->setPictureControl(PictureControlKind::WhiteBalanceTemperature, 3000).isError());
    ASSERT_FALSE(camera->setPictureControl(PictureControlKind::WhiteBalanceAuto, 0).isError());
    ASSERT_FALSE(
        camera->setPictureControl(PictureControlKind::WhiteBalanceTemperature, 3000).isError());
    // Both values are checked in one condition, so the temperature has to arrive without automatic
    // white balance being turned on again.
    EXPECT_TRUE(waitFor([&] {
        return camera_node->value(ControlledCameraNode::kWhiteBalanceAuto) == 0 &&
               camera_node->value(ControlledCameraNode::kWhiteBalanceTemperature) == 3000;
    }));
    camera->stop();
}

TEST_F(PipeWireControls, WhatWasSetComesBackAfterARestartAndAfterTheNodeReturns) {
    const std::string n = name("memory");
    auto camera_node = node(n);
    {
        auto camera = open(n);
        ASSERT_TRUE(camera);
        ASSERT_FALSE(camera->start().isError());
        // The settings act on the configured camera, so it is put in place before any of them is
        // changed.
        MediaConfiguration::setCamera(camera);
        auto& settings = CameraSettings::shared();
        ASSERT_FALSE(settings.setControl(PictureControlKind::Brightness, 60).isError());
        ASSERT_FALSE(settings.setControl(PictureControlKind::PowerLineFrequency, 2).isError());
        ASSERT_FALSE(settings.chooseOffer({CameraPixelFormat::BGRx, {640, 480}, 30}).isError());
        EXPECT_TRUE(waitFor([&] { return camera_node->value(SPA_PROP_brightness) == 60; }));
        MediaConfiguration::setCamera(nullptr);
        camera->stop();
        // Written out now, because the first pass below reads the file again. The block's end also
        // lets go of this camera before the node is opened anew.
        ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
    }
    // Nothing is set again between the passes, so both rely on what the block above stored.
    for (const char* when : {"after a restart", "after the node returned"}) {
        SCOPED_TRACE(when);
        if (std::string(when) == "after a restart") {
            // The next launch reads the file afresh; the node has its defaults again.
            NSUserDefaults::setStandardPath(m_folder / "preferences.json");
            camera_node->reset();
        } else {
            // Another node by the same name, as a camera plugged in again.
            camera_node.reset();
            camera_node = node(n);
        }
        // The node is back at 100, so the 60 seen below can only come from what was remembered.
        ASSERT_EQ(camera_node->value(SPA_PROP_brightness), 100);
        auto camera = open(n);
        ASSERT_TRUE(camera);
        // The remembered size is already chosen on opening, before the stream starts; the node is
        // asked for it only later, hence the wait further down.
        EXPECT_EQ(camera->offer().size, (PixelSize{640, 480}));
        ASSERT_FALSE(camera->start().isError());
        EXPECT_TRUE(waitFor([&] {
            return camera_node->value(SPA_PROP_brightness) == 60 &&
                   camera_node->value(ControlledCameraNode::kPowerLine) == 2;
        }));
        EXPECT_TRUE(waitFor([&] {
            return camera_node->formatAsked() == std::pair<std::uint32_t, std::uint32_t>{640, 480};
        })) << camera_node->formatAsked().first << " x " << camera_node->formatAsked().second
            << " asked of the node; the camera streams at " << describeCameraOffer(camera->offer())
            << ", " << camera_node->formatsSet() << " formats set";
        camera->stop();
    }
}

TEST_F(PipeWireControls, TheListFollowsNodesAsTheyComeAndGo) {
    CameraWatch::Sources sources;
    // The watch lists PipeWire cameras only, so other kinds of camera on the machine play no part.
    sources.list = [] { return cameraKindOf("pipewire")->list(nullptr); };
    CameraWatch::shared().setSources(sources);
    auto& settings = CameraSettings::shared();
    auto watching = settings.observe([] {});
    const std::string n = name("plugged");
    auto listed = [&] {
        const auto cameras = settings.cameras();
        return std::ranges::any_of(cameras,
                                   [&](const auto& e) { return e.source == "pipewire:" + n; });
    };
    // Waits for a first listing to finish; before that, an absent node would prove nothing.
    ASSERT_TRUE(waitFor([&] { return CameraWatch::shared().listings() > 0; }));
    EXPECT_FALSE(listed());
    // Made directly and not through node(), which would do its own waiting on a listing. Here the
    // watch has to notice the node by itself.
    auto camera_node = std::make_unique<ControlledCameraNode>(s_session->runtime(), n, "Plugged");
    EXPECT_TRUE(waitFor(listed));
    camera_node.reset();
    EXPECT_TRUE(waitFor([&] { return !listed(); }));
    CameraWatch::shared().stop();
}

TEST_F(PipeWireControls, APausedStreamSendsNothingAndComesBackWithoutReconnecting) {
    const std::string n = name("paused");
    auto camera_node = node(n);
    auto camera = open(n);
    ASSERT_TRUE(camera);
    auto sink = streaming(*camera, 3);
    // The count of formats set so far is the baseline for telling a kept stream from a
    // renegotiated one.
    const int connections = camera_node->formatsSet();

    camera->pause();
    EXPECT_TRUE(camera->isPaused());
    // Paused is a state within running, so both hold until stop().
    EXPECT_TRUE(camera->isRunning());
    // A frame already on its way may still come; then nothing, past the watchdog's patience.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t before = sink->count();
    // The condition is never true, so this lets 3.5 seconds pass. Unlike a plain sleep it keeps
    // the main loop turning, so work due there gets its chance to report a failure or deliver a
    // frame. The result is not needed.
    waitFor([] { return false; }, 3.5);
    EXPECT_EQ(sink->count(), before);
    EXPECT_FALSE(camera->failure()) << *camera->failure();

    // Another size chosen meanwhile waits for the resume too.
    const CameraOffer small{CameraPixelFormat::BGRx, {640, 480}, 30};
    // Accepted while paused, but no frame may come of it until the resume.
    ASSERT_FALSE(camera->chooseOffer(small).isError());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink->count(), before);

    camera->resume();
    const std::size_t paused = sink->count();
    // At least three new frames within half a second. At 30 a second they take about a tenth of
    // one, which leaves the rest for switching to the new size.
    EXPECT_TRUE(waitFor([&] { return sink->count() > paused + 2; }, 0.5));
    EXPECT_EQ(sink->latest()->width, 640);
    // The stream was let go of once, for the size; the pause itself kept it.
    EXPECT_EQ(camera_node->formatsSet(), connections + 1);
    EXPECT_TRUE(sink->ended().empty());
    camera->stop();
    // Stopping also clears the paused state, even though this stream was already resumed.
    EXPECT_FALSE(camera->isPaused());
}
