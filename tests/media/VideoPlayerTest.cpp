// The viewer's player against a video of the test's own (a second of red, a second of blue):
// its first picture at once, seeking by the bar and by steps, playing on its own clock, a file
// that does not play.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/media/EncoderProbe.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/Recorder.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/media/VideoInfo.h"
#include "platform/media/VideoPlayerView.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/TestFrames.h"

using namespace platform;

namespace {

// The middle pixel's red and blue.
std::pair<int, int> middleColour(const std::shared_ptr<UIImageView>& view) {
    // Without a picture both are -1, so a wait for a colour above 200 goes on until one is shown.
    if (!view->image()) return {-1, -1};
    CGImageRef picture = view->image()->CGImage();
    // Four bytes to a pixel with blue first and red third, which is why the pair takes p[2] before
    // p[0].
    const std::uint8_t* p = picture->row(picture->height() / 2) + 4 * (picture->width() / 2);
    return {p[2], p[0]};
}

class VideoPlayerTest : public ::testing::Test {
protected:
    // Recording takes a while, so the video is made once for the whole suite with the app's own
    // recorder. If an assertion fails here, `s_path` stays empty and the tests have no file to
    // open.
    static void SetUpTestSuite() {
        VideoPlayer::setSoundOutput(SoundOutput::None);
        // Static, so that the folder outlives this function: the tests read the video from it
        // later.
        static media_test::TemporaryDirectory folder;
        RecorderSettings settings;
        settings.encoders = encodersFor(VideoContainer::WebM).value();
        auto recorder = Recorder::start(
            settings,
            RecordingFile::create(PhotoAlbum(folder.path()), VideoContainer::WebM).releaseValue());
        ASSERT_FALSE(recorder.isError());
        // Sixty frames stamped 1/30 s apart run from 0 to about 1.97 s, which makes two seconds of
        // video. Frame 30, at 1.0 s, is the first blue one. The stamps give the length, not the 10
        // ms of sleep between frames.
        for (int i = 0; i < 60; ++i) {
            recorder.value()->frameArrived(test_support::makeFrame(
                CameraPixelFormat::YUY2, 320, 240,
                i < 30 ? test_support::kRed : test_support::kBlue, i / 30.0, std::uint64_t(i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto summary = recorder.value()->finish();
        ASSERT_FALSE(summary.isError());
        s_path = summary.value().path;
    }

    // The main loop is shared by the tests, so work posted by one player must not run during the
    // next test.
    void SetUp() override { RunLoop::main().reset(); }
    void TearDown() override { RunLoop::main().reset(); }

    // Runs what the player posts until `done`, for at most `seconds`.
    template <typename Done>
    static bool pumpUntil(Done done, double seconds = 5) {
        // Unlike a plain wait, this turns the main loop on each round before asking, since the
        // player's pictures arrive through it. A condition that needs the loop can never come true
        // by sleeping alone.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < until) {
            RunLoop::main().runDue();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    static inline std::string s_path;
    std::shared_ptr<UIImageView> screen = UIImageView::create(CGRectMake(0, 0, 320, 480));
};

}  // namespace

TEST_F(VideoPlayerTest, ShowsTheFirstPictureAtOnceAndSeeksToAnyMoment) {
    auto player = VideoPlayerView::create(ThumbnailCache::uriForPath(s_path), screen);
    ASSERT_FALSE(player.isError()) << player.error().message();
    auto view = player.releaseValue();
    EXPECT_NEAR(view->duration(), 2.0, 0.05);
    // Read before the loop has been turned at all, so the first picture has to be put on the
    // screen by create itself.
    auto [red, blue] = middleColour(screen);
    EXPECT_GT(red, 200) << "the first picture, before anything plays";
    EXPECT_LT(blue, 60);
    EXPECT_FALSE(view->isPlaying());

    view->seekTo(1.5);
    EXPECT_TRUE(pumpUntil([&] { return middleColour(screen).second > 200; }))
        << "the picture at 1.5 s is blue";
    EXPECT_NEAR(view->position(), 1.5, 0.05);
    // A step back from 1.5 s would end before the start, so the position is held at 0 and the
    // picture is red again.
    view->seekBy(-VideoPlayerView::kSeekStep);
    EXPECT_TRUE(pumpUntil([&] { return middleColour(screen).first > 200; }));
    EXPECT_NEAR(view->position(), 0, 0.05) << "held at the start";
    // The bar moves the picture as a drag would leave it.
    auto bar = std::dynamic_pointer_cast<UISlider>(view->subviews()[1]);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->name(), "seekBar");
    bar->setValue(1.2f);
    // Setting the value does not count as a drag, so the handler is called by hand with the bar,
    // as a touch would have it called.
    view->seekBarChanged(bar);
    EXPECT_TRUE(pumpUntil([&] { return middleColour(screen).second > 200; }));
}

TEST_F(VideoPlayerTest, PlaysOnItsOwnClockAndPauses) {
    auto view = VideoPlayerView::create(ThumbnailCache::uriForPath(s_path), screen).releaseValue();
    view->togglePlay();
    EXPECT_TRUE(view->isPlaying());
    EXPECT_TRUE(pumpUntil([&] { return view->position() > 0.4; }));
    view->togglePlay();
    EXPECT_FALSE(view->isPlaying());
    const double paused = view->position();
    // The loop is not turned during this sleep. The position has to stay put although real time
    // goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NEAR(view->position(), paused, 0.05) << "a paused video stays where it is";
    // Played to its end, it stops on its last picture; playing again starts over.
    view->seekTo(1.8);
    view->play();
    EXPECT_TRUE(pumpUntil([&] { return !view->isPlaying(); }, 5));
    EXPECT_GT(middleColour(screen).second, 200);
    view->play();
    // A position below 1.0 while playing can only mean a fresh start, as the video stood at its
    // end, near 2 s.
    EXPECT_TRUE(pumpUntil([&] { return view->position() < 1.0 && view->isPlaying(); }));
}

TEST_F(VideoPlayerTest, AFileThatDoesNotPlayIsAnErrorThatSaysSo) {
    media_test::TemporaryDirectory folder;
    for (const char* bytes : {"", "not a video at all", "\x1a\x45\xdf\xa3 truncated"}) {
        // The same path is written anew for each content, so the answers have to follow the bytes
        // in the file and not its name, which is that of a proper video. The first is an empty
        // file.
        const std::string path = folder.path() + "/IMG_0001.webm";
        media_test::writeText(path, bytes);
        auto player = VideoPlayerView::create(ThumbnailCache::uriForPath(path), screen);
        EXPECT_TRUE(player.isError()) << bytes;
        EXPECT_TRUE(readVideoInfo(path).isError());
        EXPECT_TRUE(decodeVideoFrame(path, 0, 128).isError());
        // The thumbnail has no error to return, so a file that cannot be read is given the shared
        // placeholder.
        EXPECT_EQ(ThumbnailCache::makeThumbnail(path, ThumbnailSize::Normal),
                  ThumbnailCache::placeholder());
    }
}

TEST_F(VideoPlayerTest, TheRollShowsTheFirstFrameAndTheLength) {
    auto thumbnail = ThumbnailCache::makeThumbnail(s_path, ThumbnailSize::Normal);
    ASSERT_TRUE(thumbnail);
    ASSERT_NE(thumbnail, ThumbnailCache::placeholder());
    // 320x240 brought to a width of 128 keeps its shape: 128 * 240 / 320 is 96. The pixel looked
    // at below, row 48 and column 64, is the middle.
    EXPECT_EQ(thumbnail->width(), 128);
    EXPECT_EQ(thumbnail->height(), 96);
    const std::uint8_t* p = thumbnail->row(48) + 4 * 64;
    EXPECT_GT(p[2], 200) << "red, the first frame";
    // The length is asked for after the thumbnail was made. If none is remembered it reads as 0,
    // which cannot equal the real length.
    EXPECT_EQ(rememberedVideoLength(s_path).value_or(0), readVideoInfo(s_path).value().seconds);
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded to the nearest before they are split: 0.4 gives 0:00, but 59.6 becomes
    // 60 and so 1:00. 754 is 12 * 60 + 34. Hours appear only when there are some, and the minutes
    // then get two digits: 3723 is 3600 + 2 * 60 + 3.
    for (const Case& c : {Case{0.4, "0:00"}, Case{2.0, "0:02"}, Case{59.6, "1:00"},
                          Case{754, "12:34"}, Case{3723, "1:02:03"}})
        EXPECT_EQ(videoLengthText(c.seconds), c.text);
}
