// The recorder against frames the test pushes itself, as a camera pushes them to its sinks:
// each format and container, the frames' own stamps, frames dropped when the encoder is behind,
// a recording cut short and recovered, a full disk, and the album's shared numbering.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/Recorder.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/SolidImage.h"
#include "tests/support/TestFrames.h"
#include "tests/support/VideoFile.h"

namespace fs = std::filesystem;
using namespace platform;
using test_support::Colour;
using test_support::kBlue;
using test_support::kRed;
using test_support::makeFrame;

namespace {

// A frame of noise, which no encoder can make small.
VideoFrameRef noiseFrame(double timestamp, std::uint64_t sequence, int width = 1280,
                         int height = 720) {
    static std::mt19937 random(7);
    auto frame = makeFrame(CameraPixelFormat::YUY2, width, height, kRed, timestamp, sequence);
    auto* bytes = const_cast<std::uint8_t*>(frame->planes[0].data);
    for (std::size_t i = 0; i < frame->planes[0].size; ++i) bytes[i] = std::uint8_t(random());
    return frame;
}

void backdate(const std::string& path, int secondsAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override { album = root / "album"; }

    std::shared_ptr<Recorder> start(VideoContainer container = VideoContainer::WebM,
                                    long maxSeconds = 0, long maxMegabytes = 0) {
        const auto& encoders = encodersFor(container);
        if (encoders.isError()) return nullptr;
        RecorderSettings settings;
        settings.recording.container = container;
        settings.recording.maxSeconds = maxSeconds;
        settings.recording.maxMegabytes = maxMegabytes;
        settings.encoders = encoders.value();
        settings.cameraMake = "Acme";
        settings.cameraModel = "Acme Desk Camera";
        auto file = RecordingFile::create(PhotoAlbum(album), container);
        if (file.isError()) {
            ADD_FAILURE() << file.error().message();
            return nullptr;
        }
        auto recorder = Recorder::start(settings, file.releaseValue());
        if (recorder.isError()) {
            ADD_FAILURE() << recorder.error().message();
            return nullptr;
        }
        return recorder.releaseValue();
    }

    // Hands frames over as a camera does, a little apart so the encoder keeps up.
    static void feed(Recorder& recorder, const std::vector<VideoFrameRef>& frames) {
        for (const auto& frame : frames) {
            recorder.frameArrived(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
    }

    media_test::TemporaryDirectory root;
    std::string album;
};

}  // namespace

TEST_F(RecorderTest, EachFormatAndContainerKeepsTheCamerasSizeStampsAndColours) {
    struct Case {
        CameraPixelFormat format;
        int width, height;
        VideoContainer container;
        const char* container_caps;
        const char* codec;
    };
    const Case cases[] = {
        {CameraPixelFormat::YUY2, 640, 360, VideoContainer::WebM, "video/webm", "video/x-vp8"},
        {CameraPixelFormat::NV12, 320, 240, VideoContainer::WebM, "video/webm", "video/x-vp8"},
        {CameraPixelFormat::MJPEG, 640, 480, VideoContainer::WebM, "video/webm", "video/x-vp8"},
        {CameraPixelFormat::YUY2, 640, 360, VideoContainer::MP4, "video/quicktime", "video/x-h264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(cameraPixelFormatName(c.format)) + " to " +
                     RecordingSettings::nameOf(c.container));
        if (encodersFor(c.container).isError()) {
            std::printf("skipped: %s\n", encodersFor(c.container).error().message().c_str());
            continue;
        }
        auto recorder = start(c.container);
        ASSERT_TRUE(recorder);
        // 30 frames a second, with a stall of half a second after the 15th: the file keeps
        // the stamps, not a rate of its own.
        std::vector<VideoFrameRef> frames;
        std::vector<double> stamps;
        const double base = 5000.25;
        for (int i = 0; i < 30; ++i) {
            const double t = i / 30.0 + (i >= 15 ? 0.5 : 0.0);
            stamps.push_back(t);
            frames.push_back(makeFrame(c.format, c.width, c.height, i < 15 ? kRed : kBlue, base + t,
                                       std::uint64_t(i)));
        }
        feed(*recorder, frames);
        auto summary = recorder->finish();
        ASSERT_FALSE(summary.isError()) << summary.error().message();
        EXPECT_EQ(summary.value().frames + summary.value().dropped, 30u);
        EXPECT_EQ(fs::path(summary.value().path).filename(),
                  std::string("IMG_0001.") + RecordingSettings::extensionOf(c.container));
        EXPECT_EQ(namesIn(album),
                  std::vector<std::string>{fs::path(summary.value().path).filename().string()})
            << "the temporary file is gone";

        const auto info = test_support::discoverVideo(summary.value().path);
        ASSERT_TRUE(info.readable) << info.error;
        EXPECT_EQ(info.container, c.container_caps);
        EXPECT_EQ(info.videoCodec, c.codec);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_TRUE(info.audioCodec.empty()) << "no microphone, no sound";
        EXPECT_NEAR(info.seconds, stamps.back() + 1 / 30.0, 0.05);
        EXPECT_NE(info.tags.find(R"(Acme\ Desk\ Camera)"), std::string::npos) << info.tags;
        EXPECT_NE(info.tags.find("datetime"), std::string::npos) << info.tags;

        const auto decoded = test_support::decodeFrames(summary.value().path);
        ASSERT_EQ(decoded.size(), summary.value().frames);
        for (const auto& frame : decoded) {
            // Each frame lies at one of the stamps it was pushed with, first frame at 0.
            const auto nearest =
                *std::min_element(stamps.begin(), stamps.end(), [&](double a, double b) {
                    return std::abs(a - frame.time) < std::abs(b - frame.time);
                });
            EXPECT_NEAR(frame.time, nearest, 0.002);
            const Colour& expected = nearest < 0.5 ? kRed : kBlue;
            // Past the first frame after the change, the encoder has caught up with it.
            if (std::abs(nearest - stamps[15]) < 0.01) continue;
            EXPECT_NEAR(frame.red, expected.r, 40) << "at " << frame.time;
            EXPECT_NEAR(frame.green, expected.g, 40) << "at " << frame.time;
            EXPECT_NEAR(frame.blue, expected.b, 40) << "at " << frame.time;
        }
        fs::remove_all(album);
    }
}

TEST_F(RecorderTest, FramesTheEncoderCannotTakeInTimeAreDroppedAndCounted) {
    auto recorder = start();
    ASSERT_TRUE(recorder);
    // Noise at 720p, handed over all at once: far faster than any encoder takes it.
    constexpr int kFrames = 90;
    std::vector<VideoFrameRef> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(noiseFrame(100 + i / 30.0, std::uint64_t(i), 640, 360));
    for (const auto& frame : frames) recorder->frameArrived(frame);
    EXPECT_GT(recorder->framesDropped(), 0u);
    auto summary = recorder->finish();
    ASSERT_FALSE(summary.isError()) << summary.error().message();
    EXPECT_GT(summary.value().dropped, 0u);
    EXPECT_EQ(summary.value().frames + summary.value().dropped, std::uint64_t(kFrames));
    EXPECT_EQ(test_support::decodeFrames(summary.value().path).size(), summary.value().frames);
}

TEST_F(RecorderTest, WithoutAFrameNothingIsKept) {
    auto recorder = start();
    ASSERT_TRUE(recorder);
    auto summary = recorder->finish();
    EXPECT_TRUE(summary.isError());
    EXPECT_TRUE(namesIn(album).empty()) << "not even the temporary file";
}

TEST_F(RecorderTest, ARecordingCutShortIsBroughtInWholeAtTheNextStart) {
    double lastStamp = 0;
    {
        auto recorder = start();
        ASSERT_TRUE(recorder);
        // As a camera sends them, in real time, for a second and a half.
        for (int i = 0; i < 45; ++i) {
            lastStamp = i / 30.0;
            recorder->frameArrived(makeFrame(CameraPixelFormat::YUY2, 320, 240, kRed,
                                             7 + lastStamp, std::uint64_t(i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        // Dropped unfinished, as a crash leaves it: no end of stream, no index.
    }
    const auto left = namesIn(album);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(left.front().starts_with(".IMG_") && left.front().ends_with(".tmp"))
        << left.front();
    // A temporary changed in the last seconds may still be written to: made older.
    backdate(album + "/" + left.front(), 10);

    const auto recovered = PhotoAlbum(album).recoverLeftovers();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(fs::path(recovered.front()).filename(), "IMG_0001.webm");
    EXPECT_EQ(namesIn(album), std::vector<std::string>{"IMG_0001.webm"});
    const auto info = test_support::discoverVideo(recovered.front());
    ASSERT_TRUE(info.readable) << info.error;
    const auto decoded = test_support::decodeFrames(recovered.front());
    ASSERT_FALSE(decoded.empty());
    // The remuxed file knows its own length: that of the frames it holds.
    EXPECT_NEAR(info.seconds, decoded.back().time + 1 / 30.0, 0.1);
    // What the file lost is what was still on its way: well inside the two seconds promised.
    EXPECT_GT(decoded.back().time, lastStamp - 1.0);
}

TEST_F(RecorderTest, AFullDiskStopsTheRecordingAndKeepsWhatWasWritten) {
    // With room for a few seconds the recording stops while it can still be finished whole;
    // with less than its first frames need, a write fails and what is there is kept as it is.
    struct Case {
        const char* size;
        bool finishedWhole;
    };
    for (const Case& c : {Case{"6m", true}, Case{"96k", false}}) {
        SCOPED_TRACE(c.size);
        fs::create_directories(album);
        media_test::TmpfsMount mount(album, std::string("size=") + c.size);
        if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
        auto recorder = start();
        ASSERT_TRUE(recorder);
        int i = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!recorder->stopReason() && std::chrono::steady_clock::now() < giveUp) {
            recorder->frameArrived(noiseFrame(i / 30.0, std::uint64_t(i), 640, 360));
            ++i;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(recorder->stopReason(), RecorderStop::DiskFull) << recorder->stopDetail();
        auto summary = recorder->finish();
        if (summary.isError()) {
            // Not one frame got onto the disk: nothing is left behind either.
            EXPECT_FALSE(c.finishedWhole) << summary.error().message();
            EXPECT_TRUE(namesIn(album).empty());
        } else {
            EXPECT_EQ(fs::path(summary.value().path).filename(), "IMG_0001.webm");
            const auto decoded = test_support::decodeFrames(summary.value().path);
            if (c.finishedWhole) {
                ASSERT_GE(decoded.size(), 2u);
                EXPECT_NEAR(test_support::discoverVideo(summary.value().path).seconds,
                            decoded.back().time + 1 / 30.0, 0.05)
                    << "the length was written at the end";
            }
        }
    }
}

TEST_F(RecorderTest, ARecordingStopsAtItsLengthOrSizeLimit) {
    struct Case {
        long maxSeconds, maxMegabytes;
        RecorderStop reason;
    };
    for (const Case& c :
         {Case{1, 0, RecorderStop::LengthLimit}, Case{0, 1, RecorderStop::SizeLimit}}) {
        SCOPED_TRACE(c.maxSeconds ? "length" : "size");
        auto recorder = start(VideoContainer::WebM, c.maxSeconds, c.maxMegabytes);
        ASSERT_TRUE(recorder);
        int i = 0;
        while (!recorder->stopReason() && i < 300) {
            recorder->frameArrived(noiseFrame(i / 30.0, std::uint64_t(i), 640, 360));
            ++i;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(recorder->stopReason(), c.reason);
        auto summary = recorder->finish();
        ASSERT_FALSE(summary.isError()) << summary.error().message();
        const auto decoded = test_support::decodeFrames(summary.value().path);
        ASSERT_FALSE(decoded.empty());
        if (c.maxSeconds) {
            EXPECT_LT(decoded.back().time, double(c.maxSeconds));
        }
        if (c.maxMegabytes) {
            EXPECT_LE(fs::file_size(summary.value().path),
                      std::uintmax_t(c.maxMegabytes) * 1'000'000);
        }
        fs::remove_all(album);
    }
}

TEST_F(RecorderTest, RecordingsAreNumberedWithThePhotos) {
    fs::create_directories(album);
    media_test::writeText(album + "/IMG_0007.JPG", "x");
    auto recorder = start();
    ASSERT_TRUE(recorder);
    feed(*recorder, {makeFrame(CameraPixelFormat::YUY2, 320, 240, kRed, 1, 0),
                     makeFrame(CameraPixelFormat::YUY2, 320, 240, kRed, 1.04, 1)});
    auto summary = recorder->finish();
    ASSERT_FALSE(summary.isError()) << summary.error().message();
    EXPECT_EQ(fs::path(summary.value().path).filename(), "IMG_0008.webm");
    auto photo = PhotoAlbum(album).store(*test_support::solidImage(8, 8, 1, 2, 3));
    ASSERT_FALSE(photo.isError());
    EXPECT_EQ(fs::path(photo.value()).filename(), "IMG_0009.JPG");
    std::vector<std::string> listed;
    for (const auto& path : PhotoAlbum(album).photos())
        listed.push_back(fs::path(path).filename().string());
    EXPECT_EQ(listed, (std::vector<std::string>{"IMG_0007.JPG", "IMG_0008.webm", "IMG_0009.JPG"}));
}
