// V4L2 cameras against devices of the test's own (FakeV4L2: this kernel has no V4L2): the
// offers a device's frame sizes and intervals make, a size chosen and the stream restarted at
// it, extended and plain controls with their menus and automatic partners, what is remembered
// of a webcam coming back by its bus whatever its path, and the list of devices with why one
// cannot be used and which are infrared or virtual.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MediaTestSupport.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/CameraKind.h"
#include "platform/media/CameraMemory.h"
#include "platform/media/CameraSettings.h"
#include "platform/media/CameraWatch.h"
#include "platform/media/EncoderProbe.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/Recorder.h"
#include "platform/media/V4L2Camera.h"
#include "tests/support/FakeV4L2.h"
#include "tests/support/VideoFile.h"

using namespace platform;
using test_support::FakeV4L2;

namespace {

using Size = FakeV4L2::Size;

// The default value is passed on twice, once as the default and once as the current value, so a
// control starts out at its default. A test that wants it elsewhere changes `value` afterwards. A
// caller with flags but no menu must pass an empty menu first, as the sharpness below does.
FakeV4L2::Control control(std::uint32_t id, std::uint32_t type, std::string name,
                          std::int64_t minimum, std::int64_t maximum, std::int64_t step,
                          std::int64_t defaultValue, std::map<std::uint32_t, std::string> menu = {},
                          std::uint32_t flags = 0) {
    return {id,   type,         std::move(name), minimum, maximum,
            step, defaultValue, defaultValue,    flags,   std::move(menu)};
}

// A webcam whose largest picture is too slow to take by default, and the controls a UVC
// webcam has (and two Snapora does not show, and a disabled one).
FakeV4L2::Device webcam(const std::string& path = "/dev/video0",
                        const std::string& bus = "usb-0000:00:14.0-1") {
    // Only the path and the bus are parameters, since they tell one webcam from another in the
    // tests below. The driver, card and capabilities keep the fake's own values until a test
    // overwrites them.
    FakeV4L2::Device d;
    d.path = path;
    d.bus = bus;
    // The sizes are picked for the rules the tests check. 1920x1080 comes at 5 frames a second
    // only, so the default falls to 1280x720 at 30. 640x480 has two rates and so makes two offers.
    // The H.264 entry makes none, even at 1920x1080 and 30.
    d.formats = {{V4L2_PIX_FMT_YUYV,
                  "YUYV 4:2:2",
                  {{1920, 1080, {5}}, {1280, 720, {30}}, {640, 480, {30, 15}}, {320, 240, {30}}}},
                 {V4L2_PIX_FMT_H264, "H.264", {{1920, 1080, {30}}}}};
    // This is the driver's order, which is not the order Snapora lists them in. Contrast has to
    // stay second, because a test below changes it as `controls[1]`. Both automatic controls start
    // switched on, which makes the white balance temperature and the absolute exposure time
    // inactive at first. Of the eleven here, eight are listed: sharpness, the older exposure and
    // pan are left out.
    d.controls = {
        control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
        control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 100, 1, 50),
        control(V4L2_CID_SHARPNESS, V4L2_CTRL_TYPE_INTEGER, "Sharpness", 0, 7, 1, 3, {},
                V4L2_CTRL_FLAG_DISABLED),
        control(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0,
                1, 1, 1),
        control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER,
                "White Balance Temperature", 2800, 6500, 10, 4600),
        control(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1,
                1, {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}),
        // Indices 0 and 2 are not in this camera's menu.
        control(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Auto Exposure", 0, 3, 1,
                V4L2_EXPOSURE_APERTURE_PRIORITY,
                {{V4L2_EXPOSURE_MANUAL, "Manual Mode"},
                 {V4L2_EXPOSURE_APERTURE_PRIORITY, "Aperture Priority Mode"}}),
        // An older driver's exposure beside the absolute one: the absolute one is shown.
        control(V4L2_CID_EXPOSURE, V4L2_CTRL_TYPE_INTEGER, "Exposure", 0, 100, 1, 10),
        control(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Exposure Time, Absolute", 3,
                2047, 1, 250),
        control(V4L2_CID_PAN_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Pan, Absolute", -36000, 36000, 3600,
                0),
        control(V4L2_CID_ZOOM_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Zoom, Absolute", 100, 500, 1, 100),
    };
    return d;
}

// Polls on the calling thread and does not run the main run loop, so a condition that depends on
// posted work has to run the loop itself, as `listedNow` does further down.
template <typename Done>
bool waitFor(Done done, double seconds = 5) {
    // The limit is cut to whole milliseconds before it is added, so 0.5 gives 500 ms. The steady
    // clock keeps a change of the system time from shortening or stretching the wait.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asked once more after the deadline, so that a condition that came true during the last sleep
    // still counts.
    return done();
}

// The fake in V4L2Io's place, the preferences in a folder of the test's own, no PipeWire.
class V4L2Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake has to be in place before a test opens or lists cameras, as both go through the
        // current V4L2Io.
        V4L2Io::setCurrent(m_fake);
        NSUserDefaults::setStandardPath(m_folder / "preferences.json");
        // The old value is copied into a string before setenv replaces it, since the pointer
        // getenv gave may not outlive that change.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime) m_runtime = runtime;
        setenv("XDG_RUNTIME_DIR", m_folder.path().c_str(), 1);
        unsetenv("PIPEWIRE_RUNTIME_DIR");
    }
    void TearDown() override {
        // These are process-wide, so what one test leaves in them would reach the next. The camera
        // in use is let go and the watch gets default sources before the fake is taken out of
        // V4L2Io's place.
        MediaConfiguration::setCamera(nullptr);
        CameraWatch::shared().setSources({});
        V4L2Io::setCurrent(nullptr);
        NSUserDefaults::setStandardPath({});
        // A variable that was not set before is unset again rather than left empty, which a
        // program can tell apart.
        if (m_runtime)
            setenv("XDG_RUNTIME_DIR", m_runtime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    // Opens by the bare device path, without the "v4l2:" that openCamera takes. A failure is
    // recorded here with its message and null comes back, so the callers assert on the pointer
    // before they use it.
    std::shared_ptr<V4L2Camera> open(const std::string& path = "/dev/video0") {
        auto camera = V4L2Camera::open(path);
        EXPECT_FALSE(camera.isError()) << camera.error().message();
        return camera.isError() ? nullptr : camera.releaseValue();
    }

    // The camera streaming to a sink that keeps its latest frame, once `frames` came.
    std::shared_ptr<media_test::KeepingSink> streaming(CameraDevice& camera, std::size_t frames) {
        // The sink goes on before the start, so it can count from the first frame. The wait is for
        // more than `frames`: with 3, at least four have come when this returns. The camera is
        // left running, and stopping it is up to the caller.
        auto sink = std::make_shared<media_test::KeepingSink>();
        camera.addSink(sink);
        EXPECT_FALSE(camera.start().isError());
        EXPECT_TRUE(waitFor([&] { return sink->count() > frames; }));
        return sink;
    }

    // The main run loop is turned by hand, so what is posted to it waits until a test calls
    // runDue. It is declared first and therefore destroyed last, after the fake and the folder.
    media_test::ManualRunLoop m_loop;
    // New for each test, so its log of calls and its count of frames begin afresh. The test of
    // devices coming and going puts one with a folder of its own here.
    std::shared_ptr<FakeV4L2> m_fake = std::make_shared<FakeV4L2>();
    test_support::TemporaryFolder m_folder{"snapora-v4l2"};
    // Empty when the variable was not set before the test, which TearDown needs to know.
    std::optional<std::string> m_runtime;
};

// Looks for the whole text of a call anywhere in the log, whatever its place or how often it was
// made. The log is taken once into a local, so that the iterator found and the end compared with
// belong to the same list.
bool called(const FakeV4L2& fake, const std::string& call) {
    const auto calls = fake.calls();
    return std::ranges::find(calls, call) != calls.end();
}

}  // namespace

TEST_F(V4L2Fixture,
       EverySizeAtEveryIntervalIsAnOfferLargestFirstAndTheDefaultIsTheLargestAtFifteen) {
    m_fake->addDevice(webcam());
    auto camera = open();
    ASSERT_TRUE(camera);
    const auto yuyv = CameraPixelFormat::YUY2;
    // One entry for each size and rate of the raw format, by falling size and, within 640x480, by
    // falling rate. The comparison is of the whole list in order, so an offer made of the H.264
    // format would fail it.
    const std::vector<CameraOffer> expected = {
        {yuyv, {1920, 1080}, 5}, {yuyv, {1280, 720}, 30}, {yuyv, {640, 480}, 30},
        {yuyv, {640, 480}, 15},  {yuyv, {320, 240}, 30},
    };
    EXPECT_EQ(camera->offers(), expected);
    // 1920x1080 at 5 is larger but below fifteen frames a second, so the next size down is the
    // default.
    EXPECT_EQ(camera->offer(), (CameraOffer{yuyv, {1280, 720}, 30}));
    // The camera has not been started here, so the device is already set to the default offer by
    // the opening itself.
    EXPECT_TRUE(called(*m_fake, "S_FMT /dev/video0 1280x720"));
    EXPECT_TRUE(called(*m_fake, "S_PARM /dev/video0 30"));

    // A range of intervals: the fastest and the common rates within it.
    FakeV4L2::Device ranged = webcam("/dev/video1");
    // The trailing `true` marks the two rates as the ends of a range instead of two single rates.
    // From 12 to 50, the upper end is offered along with the common rates 30, 25, 24, 20 and 15.
    // The lower end, 12, is not.
    ranged.formats = {{V4L2_PIX_FMT_YUYV, "YUYV", {{800, 600, {12, 50}}}, true}};
    m_fake->addDevice(ranged);
    auto range = open("/dev/video1");
    ASSERT_TRUE(range);
    std::vector<double> rates;
    for (const CameraOffer& o : range->offers()) rates.push_back(o.framesPerSecond);
    EXPECT_EQ(rates, (std::vector<double>{50, 30, 25, 24, 20, 15}));
}

TEST_F(V4L2Fixture, AChosenOfferRestartsTheStreamAtItAndItsFramesAndShotsHaveItsSize) {
    m_fake->addDevice(webcam());
    auto camera = open();
    ASSERT_TRUE(camera);
    auto sink = std::make_shared<media_test::KeepingSink>();
    camera->addSink(sink);
    ASSERT_FALSE(camera->start().isError());
    // Waits for a picture of the default width first, so that the change below is made to a stream
    // that is really delivering and not to one still starting.
    ASSERT_TRUE(waitFor([&] { return sink->latest() && sink->latest()->width == 1280; }));

    const CameraOffer small{CameraPixelFormat::YUY2, {640, 480}, 15};
    ASSERT_FALSE(camera->chooseOffer(small).isError());
    EXPECT_EQ(camera->offer(), small);
    EXPECT_TRUE(camera->isRunning());
    EXPECT_TRUE(called(*m_fake, "S_FMT /dev/video0 640x480"));
    EXPECT_TRUE(called(*m_fake, "S_PARM /dev/video0 15"));
    // A frame of the old size can still be the latest one just after the change, so this waits for
    // the new width before the height is looked at.
    ASSERT_TRUE(waitFor([&] { return sink->latest() && sink->latest()->width == 640; }));
    EXPECT_EQ(sink->latest()->height, 480);
    // The sinks stayed on: a restart is no end of their stream.
    EXPECT_TRUE(sink->ended().empty());
    // The still has to follow the stream to the new size, not keep the 1280x720 it was opened at.
    auto shot = media_test::captureNow(*camera);
    ASSERT_FALSE(shot.isError()) << shot.error().message();
    EXPECT_EQ(shot.value().image->width(), 640);
    EXPECT_EQ(shot.value().image->height(), 480);

    // What the camera does not offer is refused, and the camera goes on as it was.
    auto refused = camera->chooseOffer({CameraPixelFormat::YUY2, {800, 600}, 30});
    // 800x600 is not among the webcam's sizes. The refusal must come before the device is touched,
    // so the offer in use still reads 640x480 at 15 afterwards.
    ASSERT_TRUE(refused.isError());
    EXPECT_EQ(refused.error().code(), ErrorCode::Invalid);
    EXPECT_EQ(camera->offer(), small);
    camera->stop();
}

TEST_F(V4L2Fixture, ARecordingMadeAfterASizeIsChosenHasThatSize) {
    const auto& encoders = encodersFor(VideoContainer::WebM);
    // Without WebM encoders on this machine there is nothing to record with, which is a reason to
    // skip and not a failure.
    if (encoders.isError()) GTEST_SKIP() << encoders.error().message();
    m_fake->addDevice(webcam());
    auto camera = open();
    ASSERT_TRUE(camera);
    ASSERT_FALSE(camera->start().isError());
    // Chosen while the camera runs and before the recorder is added as a sink, so the recorder is
    // never handed a 1280x720 frame.
    ASSERT_FALSE(camera->chooseOffer({CameraPixelFormat::YUY2, {320, 240}, 30}).isError());
    RecorderSettings settings;
    settings.recording.container = VideoContainer::WebM;
    settings.encoders = encoders.value();
    auto file = RecordingFile::create(PhotoAlbum(m_folder / "album"), VideoContainer::WebM);
    ASSERT_FALSE(file.isError()) << file.error().message();
    auto recorder = Recorder::start(settings, file.releaseValue());
    ASSERT_FALSE(recorder.isError()) << recorder.error().message();
    camera->addSink(recorder.value());
    // The count starts only after the recorder is listening. More than twenty frames made from
    // here on give the file enough to be read back.
    const std::size_t made = m_fake->framesMade();
    ASSERT_TRUE(waitFor([&] { return m_fake->framesMade() > made + 20; }));
    // The recorder is taken off the camera before it is finished, so no frame reaches it while the
    // file is being closed.
    camera->removeSink(recorder.value());
    camera->stop();
    auto summary = recorder.value()->finish();
    ASSERT_FALSE(summary.isError()) << summary.error().message();
    // The size is read from the finished file, not from the recorder's settings, so this covers
    // the path from the camera through the encoder into the container.
    const auto info = test_support::discoverVideo(summary.value().path);
    ASSERT_TRUE(info.readable) << info.error;
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
}

TEST_F(V4L2Fixture, ControlsComeWithTheirRangesDefaultsValuesAndMenus) {
    FakeV4L2::Device device = webcam();
    device.controls[1].value = 40;  // the contrast set away from its default before
    m_fake->addDevice(device);
    auto camera = open();
    ASSERT_TRUE(camera);
    struct Expected {
        PictureControlKind kind;
        std::uint32_t id;
        PictureControlType type;
        std::int64_t minimum, maximum, step, defaultValue, value;
        bool inactive;
    };
    using K = PictureControlKind;
    using T = PictureControlType;
    // The order is Snapora's own: exposure comes before the power line frequency, though the
    // device lists them the other way round. The two rows that end in `true` are the manual ones
    // whose automatic partner is on. Contrast has 40 as its value and still 50 as its default.
    const Expected expected[] = {
        {K::Brightness, V4L2_CID_BRIGHTNESS, T::Integer, 0, 255, 1, 128, 128, false},
        {K::Contrast, V4L2_CID_CONTRAST, T::Integer, 0, 100, 1, 50, 40, false},
        {K::WhiteBalanceAuto, V4L2_CID_AUTO_WHITE_BALANCE, T::Boolean, 0, 1, 1, 1, 1, false},
        {K::WhiteBalanceTemperature, V4L2_CID_WHITE_BALANCE_TEMPERATURE, T::Integer, 2800, 6500, 10,
         4600, 4600, true},
        {K::ExposureAuto, V4L2_CID_EXPOSURE_AUTO, T::Menu, 0, 3, 1, 3, 3, false},
        {K::ExposureTime, V4L2_CID_EXPOSURE_ABSOLUTE, T::Integer, 3, 2047, 1, 250, 250, true},
        {K::PowerLineFrequency, V4L2_CID_POWER_LINE_FREQUENCY, T::Menu, 0, 2, 1, 1, 1, false},
        {K::Zoom, V4L2_CID_ZOOM_ABSOLUTE, T::Integer, 100, 500, 1, 100, 100, false},
    };
    const auto controls = camera->pictureControls();
    // Asserted, not just expected, because the loop indexes both lists by the same number.
    ASSERT_EQ(controls.size(), std::size(expected));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(controls[i].name);
        const auto& c = controls[i];
        const auto& e = expected[i];
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.type, e.type);
        EXPECT_EQ(c.minimum, e.minimum);
        EXPECT_EQ(c.maximum, e.maximum);
        EXPECT_EQ(c.step, e.step);
        EXPECT_EQ(c.defaultValue, e.defaultValue);
        EXPECT_EQ(c.value, e.value);
        EXPECT_EQ(c.inactive, e.inactive);
        EXPECT_FALSE(c.readOnly);
    }
    // The control's range is 0 to 3, but only the indices the driver names become entries, so
    // there are two and not four. An entry carries the driver's index, 1 or 3, because that is the
    // value to set, not its place in the list.
    EXPECT_EQ(controls[4].menu, (std::vector<PictureControlMenuEntry>{
                                    {1, "Manual Mode"}, {3, "Aperture Priority Mode"}}));
    EXPECT_EQ(controls[6].menu,
              (std::vector<PictureControlMenuEntry>{{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}));
}

TEST_F(V4L2Fixture, AControlSetShowsInTheNextFrame) {
    m_fake->addDevice(webcam());
    auto camera = open();
    ASSERT_TRUE(camera);
    auto sink = streaming(*camera, 3);
    // The first byte of a YUYV picture is the first pixel's luma, and the fake paints its
    // brightness there. That makes a control's value readable from a frame. No frame yet reads as
    // 0, which matches neither 128 nor 200.
    auto luma = [&] {
        auto frame = sink->latest();
        return frame ? frame->planes[0].data[0] : 0;
    };
    EXPECT_EQ(luma(), 128);
    // Taken before the control is set, so that the frames counted from here include one that was
    // made with the old value.
    const std::size_t before = sink->count();
    ASSERT_FALSE(camera->setPictureControl(PictureControlKind::Brightness, 200).isError());
    // The number is V4L2_CID_BRIGHTNESS in hexadecimal. It shows that the extended call was used,
    // where the plain one would be logged as S_CTRL.
    EXPECT_TRUE(called(*m_fake, "S_EXT_CTRLS /dev/video0 0x00980900 200"));
    EXPECT_EQ(findPictureControl(camera->pictureControls(), PictureControlKind::Brightness)->value,
              200);
    ASSERT_TRUE(waitFor([&] { return luma() == 200; }));
    // At most the frame already on its way shows the old value.
    EXPECT_LE(sink->count(), before + 2);
    // Out of range: brought into it, not refused.
    ASSERT_FALSE(camera->setPictureControl(PictureControlKind::Brightness, 999).isError());
    // 999 lies above the maximum of 255, so 255 is what reaches the device.
    EXPECT_EQ(m_fake->value("/dev/video0", V4L2_CID_BRIGHTNESS), 255);
    camera->stop();
}

TEST_F(V4L2Fixture, AManualControlWaitsForItsAutomaticPartnerToBeOff) {
    m_fake->addDevice(webcam());
    auto camera = open();
    ASSERT_TRUE(camera);
    // Off is not the same value for both partners: 0 for the white balance switch, but the menu
    // entry V4L2_EXPOSURE_MANUAL for the exposure. The manual values lie within their ranges and
    // on their steps, 3000 in 2800 to 6500 by 10 and 500 in 3 to 2047, so a refusal can only come
    // from the partner being on.
    struct Pair {
        PictureControlKind automatic, manual;
        std::int64_t off, manualValue;
        std::uint32_t manualId;
    };
    const Pair pairs[] = {
        {PictureControlKind::WhiteBalanceAuto, PictureControlKind::WhiteBalanceTemperature, 0, 3000,
         V4L2_CID_WHITE_BALANCE_TEMPERATURE},
        {PictureControlKind::ExposureAuto, PictureControlKind::ExposureTime, V4L2_EXPOSURE_MANUAL,
         500, V4L2_CID_EXPOSURE_ABSOLUTE},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(pictureControlKey(p.manual)));
        // Refused as Unsupported while the partner is on. Setting a manual value does not switch
        // the automatic off by itself; the caller has to do that first, and the very same call
        // then succeeds.
        auto refused = camera->setPictureControl(p.manual, p.manualValue);
        ASSERT_TRUE(refused.isError());
        EXPECT_EQ(refused.error().code(), ErrorCode::Unsupported);
        ASSERT_FALSE(camera->setPictureControl(p.automatic, p.off).isError());
        // The controls are read again after the partner changed, since the inactive mark of the
        // one depends on the value of the other.
        EXPECT_FALSE(findPictureControl(camera->pictureControls(), p.manual)->inactive);
        ASSERT_FALSE(camera->setPictureControl(p.manual, p.manualValue).isError());
        EXPECT_EQ(m_fake->value("/dev/video0", p.manualId), p.manualValue);
    }
}

TEST_F(V4L2Fixture, ADeviceAnsweringOnlyThePlainControlCallsIsAskedControlByControl) {
    struct Case {
        const char* driver;
        bool settable;
    };
    // pw-v4l2 says every control is read-only, yet sets them; another driver means it.
    for (const Case& c : {Case{"PipeWire", true}, Case{"uvcvideo", false}}) {
        SCOPED_TRACE(c.driver);
        FakeV4L2::Device device = webcam();
        device.driver = c.driver;
        // The extended calls are taken away, so the list has to be put together from plain
        // queries, and values have to be set through S_CTRL.
        device.extendedControls = false;
        // The second round puts a fresh device at the same path, with the contrast back at 50. The
        // 70 set in the first round would otherwise hide a refusal that did not hold.
        m_fake->addDevice(device);
        auto camera = open();
        ASSERT_TRUE(camera);
        const auto controls = camera->pictureControls();
        // The same eight as with the extended calls, the power line menu included, so the older
        // way of asking loses nothing that is shown.
        ASSERT_EQ(controls.size(), 8u);
        EXPECT_EQ(controls[6].kind, PictureControlKind::PowerLineFrequency);
        EXPECT_EQ(controls[6].menu.size(), 3u);
        auto set = camera->setPictureControl(PictureControlKind::Contrast, 70);
        // The driver's name decides here. The read-only mark is overlooked for "PipeWire", where
        // 70 arrives, and believed for "uvcvideo", where the call fails and the contrast stays at
        // 50.
        EXPECT_EQ(set.isError(), !c.settable);
        EXPECT_EQ(m_fake->value("/dev/video0", V4L2_CID_CONTRAST), c.settable ? 70 : 50);
        if (c.settable) {
            EXPECT_TRUE(called(*m_fake, "S_CTRL /dev/video0 0x00980901 70"));
        }
    }
}

TEST_F(V4L2Fixture, WhatIsRememberedOfAWebcamComesBackByItsBusWhateverItsPath) {
    m_fake->addDevice(webcam());
    auto first = open();
    ASSERT_TRUE(first);
    const std::string identity = first->identity();
    // Made of the bus and the card's name, without the path. That lets a webcam be known again at
    // another node, and keeps two of the same name on different ports apart.
    EXPECT_EQ(identity, "v4l2-bus:usb-0000:00:14.0-1 Fake Webcam");
    first.reset();
    // Written straight into the memory, with no camera open, so that the cases below test only how
    // it is read back when a camera opens.
    CameraMemory::rememberOffer(identity, {CameraPixelFormat::YUY2, {640, 480}, 15});
    CameraMemory::rememberControl(identity, PictureControlKind::Brightness, 90);
    // The manual value can only be set once its automatic partner is off, which is set first.
    CameraMemory::rememberControl(identity, PictureControlKind::WhiteBalanceTemperature, 3500);
    CameraMemory::rememberControl(identity, PictureControlKind::WhiteBalanceAuto, 0);
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());

    struct Case {
        std::string path, bus;
        bool remembered;
    };
    const Case cases[] = {
        {"/dev/video0", "usb-0000:00:14.0-1", true},
        {"/dev/video4", "usb-0000:00:14.0-1", true},   // plugged in again, another node
        {"/dev/video6", "usb-0000:00:14.0-2", false},  // another webcam of the same kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Only one webcam is present at a time. This takes away the one the identity was read
        // from; in later rounds it is already gone, and the end of the loop removes each case's
        // own.
        m_fake->removeDevice("/dev/video0");
        m_fake->addDevice(webcam(c.path, c.bus));
        // Opened by its source through openCamera, which is where remembered settings are put on
        // the camera before it is handed back.
        auto camera = openCamera("v4l2:" + c.path);
        ASSERT_FALSE(camera.isError()) << camera.error().message();
        const auto controls = camera.value()->pictureControls();
        auto value = [&](PictureControlKind k) { return findPictureControl(controls, k)->value; };
        // The last case differs from the first in the port only, and has to come up with the
        // defaults: 1280x720, brightness 128, white balance automatic at 4600.
        const PixelSize size = c.remembered ? PixelSize{640, 480} : PixelSize{1280, 720};
        EXPECT_EQ(camera.value()->offer().size, size);
        EXPECT_EQ(value(PictureControlKind::Brightness), c.remembered ? 90 : 128);
        EXPECT_EQ(value(PictureControlKind::WhiteBalanceAuto), c.remembered ? 0 : 1);
        EXPECT_EQ(value(PictureControlKind::WhiteBalanceTemperature), c.remembered ? 3500 : 4600);
        m_fake->removeDevice(c.path);
    }
}

TEST_F(V4L2Fixture, SettingsMadeForTheCameraInUseAreRememberedAndResetBringsTheDefaultsBack) {
    m_fake->addDevice(webcam());
    auto camera = openCamera("v4l2:/dev/video0");
    ASSERT_FALSE(camera.isError());
    // The shared settings act on the camera in use, so it has to be set before any of the calls
    // below.
    MediaConfiguration::setCamera(camera.value());
    auto& settings = CameraSettings::shared();
    int heard = 0;
    auto watching = settings.observe([&] { ++heard; });
    // Reports still waiting from setting the camera are run off and the count put back to 0, so
    // that only the changes below are counted.
    RunLoop::main().runDue();
    heard = 0;

    // The automatic white balance has to go off first, or the temperature on the next line would
    // be refused.
    ASSERT_FALSE(settings.setControl(PictureControlKind::WhiteBalanceAuto, 0).isError());
    ASSERT_FALSE(settings.setControl(PictureControlKind::WhiteBalanceTemperature, 5000).isError());
    ASSERT_FALSE(settings.setControl(PictureControlKind::Brightness, 150).isError());
    ASSERT_FALSE(settings.chooseOffer({CameraPixelFormat::YUY2, {320, 240}, 30}).isError());
    EXPECT_TRUE(settings.mirrored());  // a webcam's default
    settings.setMirrored(false);
    // Reports are posted to the run loop, not made on the spot. The three controls, the size and
    // the mirror are five changes, yet they are told as one.
    RunLoop::main().runDue();
    EXPECT_EQ(heard, 1);  // one report for the lot
    // The file is read directly below, so the preferences have to be written out first.
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
    std::ifstream file(m_folder / "preferences.json");
    // The last argument keeps the parser from throwing, so a damaged file does not end the test
    // with an exception.
    const auto saved = nlohmann::json::parse(file, nullptr, false);
    const auto& entry = saved["CAMERAS"][camera.value()->identity()];
    EXPECT_EQ(entry["controls"]["brightness"], 150);
    EXPECT_EQ(entry["controls"]["white_balance_automatic"], 0);
    EXPECT_EQ(entry["controls"]["white_balance_temperature"], 5000);
    EXPECT_EQ(entry["offer"]["width"], 320);
    EXPECT_EQ(entry["mirror"], false);

    ASSERT_FALSE(settings.resetControls().isError());
    // Reset reaches the device as well as the memory: 128 and automatic on are the defaults the
    // fake was given.
    EXPECT_EQ(m_fake->value("/dev/video0", V4L2_CID_BRIGHTNESS), 128);
    EXPECT_EQ(m_fake->value("/dev/video0", V4L2_CID_AUTO_WHITE_BALANCE), 1);
    const auto recalled = CameraMemory::recall(camera.value()->identity());
    // The remembered controls are dropped, not stored again with their default values.
    EXPECT_TRUE(recalled.controls.empty());
    // Reset is of the controls: the size and the mirror stay as chosen.
    EXPECT_EQ(recalled.offer->size, (PixelSize{320, 240}));
    EXPECT_EQ(recalled.mirrored, false);
}

TEST_F(V4L2Fixture, TheListSaysWhyADeviceCannotBeUsedAndPutsInfraredAndVirtualOnesLast) {
    FakeV4L2::Device metadata = webcam("/dev/video1");
    // A node that captures metadata only. It gives no pictures, so it does not appear in the
    // expected list at all, not even with a problem.
    metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    FakeV4L2::Device infrared = webcam("/dev/video2");
    infrared.card = "Integrated IR Camera";
    // Greyscale is the only format it has, so it shows two things at once: its class as infrared,
    // and the message that names the format which cannot be read.
    infrared.formats = {{V4L2_PIX_FMT_GREY, "Greyscale 8-bit (Y800)", {{640, 360, {15}}}}};
    FakeV4L2::Device locked = webcam("/dev/video3");
    locked.openError = EACCES;
    FakeV4L2::Device busy = webcam("/dev/video4");
    busy.busyElsewhere = true;
    FakeV4L2::Device loopback = webcam("/dev/video5");
    loopback.driver = "v4l2 loopback";
    loopback.card = "OBS Virtual Camera";
    loopback.caps |= V4L2_CAP_VIDEO_OUTPUT;
    FakeV4L2::Device real = webcam("/dev/video6");
    // Added in an order that differs from that of the paths, so the listing has to do the sorting
    // itself.
    for (const auto& d : {infrared, metadata, locked, busy, loopback, real}) m_fake->addDevice(d);

    struct Expected {
        std::string source;
        CameraClass cameraClass;
        std::string problem;
    };
    // Real cameras come first by path, including those that cannot be used, then the infrared one,
    // then the virtual one. The synthetic scene closes the list although its class is Real.
    const Expected expected[] = {
        {"v4l2:/dev/video3", CameraClass::Real, "no permission to open it"},
        {"v4l2:/dev/video4", CameraClass::Real, "in use by another program"},
        {"v4l2:/dev/video6", CameraClass::Real, ""},
        {"v4l2:/dev/video2", CameraClass::Infrared,
         "offers no picture format Snapora can read (it offers Greyscale 8-bit (Y800))"},
        {"v4l2:/dev/video5", CameraClass::Virtual, ""},
        {"synthetic", CameraClass::Real, ""},
    };
    const auto listed = listCameras();
    ASSERT_EQ(listed.size(), std::size(expected));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].source, expected[i].source);
        EXPECT_EQ(listed[i].cameraClass, expected[i].cameraClass) << listed[i].source;
        EXPECT_EQ(listed[i].problem, expected[i].problem) << listed[i].source;
    }
    // A camera of ours is busy with us, not with another program.
    auto ours = open("/dev/video6");
    ASSERT_TRUE(ours);
    ASSERT_FALSE(ours->start().isError());
    for (const auto& c : listCameras())
        if (c.source == "v4l2:/dev/video6") {
            EXPECT_EQ(c.problem, "");
        }
    ours->stop();
    ours.reset();

    // Only a real camera is taken by default: without one, the test scene, not the loopback.
    auto first = openDefaultCamera();
    EXPECT_EQ(first->source(), "v4l2:/dev/video6");
    first->stop();
    m_fake->removeDevice("/dev/video6");
    std::string why;
    // With video6 gone, what is left is locked, busy, infrared or virtual, so the synthetic scene
    // is opened. `why` is filled with the reasons the others failed.
    auto fallback = openDefaultCamera({}, &why);
    EXPECT_EQ(fallback->source(), "synthetic");
    EXPECT_NE(why.find("in use by another program"), std::string::npos) << why;
    // Chosen by name it is taken.
    auto chosen = openDefaultCamera("v4l2:/dev/video5");
    // The rule against virtual cameras is only for the choice made without a name.
    EXPECT_EQ(chosen->source(), "v4l2:/dev/video5");
    chosen->stop();
}

TEST_F(V4L2Fixture, TheListFollowsDevicesAsTheyComeAndGo) {
    test_support::TemporaryFolder dev("snapora-dev");
    // This fake is given a folder to stand for the device folder. It replaces the one from SetUp
    // and has to be made current again, or the cameras would still be looked for in the old one.
    m_fake = std::make_shared<FakeV4L2>(dev.path());
    V4L2Io::setCurrent(m_fake);
    m_fake->addDevice(webcam());
    CameraWatch::Sources sources;
    // Lists V4L2 devices alone and leaves PipeWire out, so a change in the list can come only from
    // the fake.
    sources.list = [] { return cameraKindOf("v4l2")->list(nullptr); };
    sources.pipeWire = false;
    CameraWatch::shared().setSources(sources);
    auto& settings = CameraSettings::shared();
    int heard = 0;
    auto watching = settings.observe([&] { ++heard; });
    // New listings reach the settings through the run loop, so it is turned before each look. That
    // makes this fit to be polled by waitFor.
    auto listedNow = [&](const std::string& source) {
        RunLoop::main().runDue();
        const auto cameras = settings.cameras();
        return std::ranges::any_of(cameras, [&](const auto& e) { return e.source == source; });
    };
    ASSERT_TRUE(waitFor([&] { return listedNow("v4l2:/dev/video0"); }));

    // Plugged in: the node appears in the folder watched.
    m_fake->addDevice(webcam("/dev/video2", "usb-0000:00:14.0-3"));
    std::ofstream(dev / "video2").put('\n');
    heard = 0;
    ASSERT_TRUE(waitFor([&] { return listedNow("v4l2:/dev/video2"); }));
    EXPECT_GE(heard, 1);
    // Unplugged.
    m_fake->removeDevice("/dev/video2");
    std::filesystem::remove(dev / "video2");
    ASSERT_TRUE(waitFor([&] { return !listedNow("v4l2:/dev/video2"); }));
    // Other files in the folder are no news.
    const auto listings = CameraWatch::shared().listings();
    std::ofstream(dev / "ttyS9").put('\n');
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RunLoop::main().runDue();
    EXPECT_EQ(CameraWatch::shared().listings(), listings);

    // A device that fails to start says why, there, until it starts.
    FakeV4L2::Device taken = webcam("/dev/video0");
    // The same path now answers as busy. The reason is carried into the settings' list by the
    // failed start, after the run loop has been turned.
    taken.busyElsewhere = true;
    m_fake->removeDevice("/dev/video0");
    m_fake->addDevice(taken);
    auto failed = openStartedCamera("v4l2:/dev/video0");
    ASSERT_TRUE(failed.isError());
    RunLoop::main().runDue();
    const auto cameras = settings.cameras();
    ASSERT_FALSE(cameras.empty());
    EXPECT_EQ(cameras.front().problem, "in use by another program");
    EXPECT_FALSE(cameras.front().usable());
    // The shared watch would outlive `dev`, which is deleted when this body ends and before
    // TearDown, so it is stopped while the folder is still there.
    CameraWatch::shared().stop();
}

TEST_F(V4L2Fixture, APausedCameraStopsStreamingKeepsTheDeviceAndResumesForAShot) {
    m_fake->addDevice(webcam());
    auto camera = open();
    ASSERT_TRUE(camera);
    auto sink = streaming(*camera, 2);
    // Marks the place in the log after the opening and the first start, so that what pausing and
    // resuming call can be cut out and compared exactly.
    const std::size_t callsBefore = m_fake->calls().size();

    camera->pause();
    EXPECT_TRUE(camera->isPaused());
    // Paused is a state within running: only stop ends the latter, as the last line shows.
    EXPECT_TRUE(camera->isRunning());
    EXPECT_EQ(m_fake->calls().back(), "STREAMOFF /dev/video0");
    // Counted after pause has returned. That the number still holds 300 ms later shows that no
    // frame is delivered late.
    const std::size_t before = sink->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink->count(), before);

    camera->resume();
    // The limit is half a second instead of the usual five, since resuming without setting up the
    // device again has to be quick.
    EXPECT_TRUE(waitFor([&] { return sink->count() > before + 2; }, 0.5));
    // Streaming off and on, on the device kept open: set up once, not again.
    const auto calls = m_fake->calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(callsBefore), calls.end()),
              (std::vector<std::string>{"STREAMOFF /dev/video0", "STREAMON /dev/video0"}));
    EXPECT_TRUE(sink->ended().empty());

    // A shot asked of a paused camera gets its picture.
    camera->pause();
    // Asking for the shot resumes the stream, and the camera is not paused again afterwards.
    auto shot = media_test::captureNow(*camera);
    ASSERT_FALSE(shot.isError()) << shot.error().message();
    EXPECT_FALSE(camera->isPaused());
    camera->stop();
    EXPECT_FALSE(camera->isRunning());
}

// A camera names itself by a source its kind's table reads back: the kind, the argument it
// was opened with, and a source that opens the same camera again (as a remembered choice is).
TEST_F(V4L2Fixture, EveryCamerasSourceReadsBackAsItsKindAndOpensItAgain) {
    m_fake->addDevice(webcam("/dev/video7"));
    struct Case {
        std::string opened;
        CameraKindId kind;
        std::optional<std::string> argument;
        PixelSize size;
    };
    const std::string folder = SNAPORA_FIXTURES_DIR;
    // A source is expected back in its shortest form: the scene opened as "synthetic:3mp" has the
    // default size of 2048x1536 and names no argument, while "2mp" has to be kept. The folder
    // gives no size, as that would depend on its pictures, and {} makes the check at the end pass
    // over it.
    const Case cases[] = {
        {"v4l2:/dev/video7", CameraKindId::V4L2, "/dev/video7", {1280, 720}},
        {"folder:" + folder, CameraKindId::Folder, folder, {}},
        {"synthetic", CameraKindId::TestScene, std::nullopt, {2048, 1536}},
        {"synthetic:3mp", CameraKindId::TestScene, std::nullopt, {2048, 1536}},
        {"synthetic:2mp", CameraKindId::TestScene, "2mp", {1600, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        auto opened = openCamera(c.opened);
        ASSERT_FALSE(opened.isError()) << opened.error().message();
        const std::string source = opened.value()->source();
        opened.releaseValue().reset();  // a webcam opens for one at a time
        const CameraKind* kind = cameraKindOf(source);
        ASSERT_NE(kind, nullptr) << source;
        EXPECT_EQ(kind->id, c.kind) << source;
        const auto argument = cameraSourceArgument(*kind, source);
        // No argument is kept apart from an empty one, so the comparison is between optionals and
        // not between plain strings.
        EXPECT_EQ(argument ? std::optional<std::string>(*argument) : std::nullopt, c.argument);
        EXPECT_TRUE(isValidCameraSource(source)) << source;
        auto again = openCamera(source);
        ASSERT_FALSE(again.isError()) << again.error().message();
        // Opening by the name a camera gave must give that same name again, or a remembered choice
        // would drift from one start to the next.
        EXPECT_EQ(again.value()->source(), source);
        if (c.size.width > 0) {
            EXPECT_EQ(again.value()->fullSize(), c.size);
        }
    }
}
