// The parts frames go through on their way from a camera: the mailbox a slow sink keeps, the
// camera's list of sinks, the still capture and the viewfinder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "MediaTestSupport.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/FrameSinks.h"
#include "platform/media/StillCapture.h"
#include "platform/media/ViewfinderSink.h"

using namespace platform;

namespace {

// A frame whose bytes are a picture of one blue level, `width` x `height`.
VideoFrameRef solidFrame(std::uint8_t blue, std::uint64_t sequence, int width = 8, int height = 6) {
    auto made = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    std::fill_n(reinterpret_cast<std::uint32_t*>(made.pixels), width * height, 0xFF000000u | blue);
    return frameOfPicture(made.image, sequence, std::nullopt);
}

// A frame the converters cannot read: MJPEG bytes that are not a JPEG.
VideoFrameRef brokenFrame() {
    auto frame = std::make_shared<VideoFrame>();
    static const std::uint8_t bytes[16] = {1, 2, 3};
    frame->format = CameraPixelFormat::MJPEG;
    frame->width = 8;
    frame->height = 6;
    frame->planes[0] = {bytes, 0, sizeof bytes};
    return frame;
}

// A camera whose frames the test hands out itself, from whichever thread it likes.
class HandCamera final : public CameraDevice {
public:
    std::string name() const override { return "hand"; }
    PixelSize fullSize() const override { return {8, 6}; }
    CameraOffer offer() const override { return {CameraPixelFormat::BGRx, {8, 6}, 30}; }
    ErrorOr<void> start() override {
        running = true;
        return {};
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    void send(const VideoFrameRef& frame) { deliver(frame); }
    void end(const std::string& why) { endStream(why); }
    int unreadable() const { return unreadableInARow(); }
    bool running = false;
};

}  // namespace

TEST(FrameMailbox, AFullMailboxDropsItsOldestFrameAndCountsIt) {
    FrameMailbox mailbox(2);
    for (std::uint64_t i = 0; i < 5; ++i) mailbox.put(solidFrame(1, i));
    EXPECT_EQ(mailbox.dropped(), 3u);
    EXPECT_EQ(mailbox.take()->sequence, 3u);
    EXPECT_EQ(mailbox.take()->sequence, 4u);
    // Closing wakes a waiting worker; frames put after are not taken.
    std::thread worker([&] { EXPECT_EQ(mailbox.take(), nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mailbox.close();
    worker.join();
    mailbox.put(solidFrame(1, 9));
    EXPECT_EQ(mailbox.take(), nullptr);
}

TEST(FrameSinks, ASinkRemovedOrAddedWhileAFrameIsHandedOutTakesEffectForTheNext) {
    FrameSinks sinks;
    auto kept = std::make_shared<media_test::KeepingSink>();
    // A sink that takes another one away (and itself) when it gets its frame.
    struct Remover final : FrameSink {
        FrameSinks* sinks = nullptr;
        std::shared_ptr<FrameSink> self, other, added;
        int frames = 0;
        void frameArrived(const VideoFrameRef&) override {
            ++frames;
            sinks->remove(other);
            sinks->remove(self);
            sinks->add(added);
        }
    };
    auto remover = std::make_shared<Remover>();
    auto added = std::make_shared<media_test::KeepingSink>();
    remover->sinks = &sinks;
    remover->self = remover;
    remover->other = kept;
    remover->added = added;
    sinks.add(remover);
    sinks.add(kept);
    sinks.add(kept);  // once only
    EXPECT_EQ(sinks.size(), 2u);
    sinks.deliver(solidFrame(1, 0));
    // The frame under way still reached the sink it removed; the one it added waits.
    EXPECT_EQ(kept->count(), 1u);
    EXPECT_EQ(added->count(), 0u);
    sinks.deliver(solidFrame(1, 1));
    EXPECT_EQ(remover->frames, 1);
    EXPECT_EQ(kept->count(), 1u);
    EXPECT_EQ(added->count(), 1u);
    remover->self.reset();
}

TEST(StillCapture, AShotTakesTheNextFrameWholeAndWaitsPastOneThatCannotBeRead) {
    std::atomic<int> unreadable{0};
    StillCapture still([&](const std::string&) { ++unreadable; },
                       StillCapture::Takes::StreamFrames);
    still.frameArrived(solidFrame(7, 0));  // nobody waits: not taken
    std::promise<ErrorOr<CameraFrame>> promise;
    still.add([&](ErrorOr<CameraFrame> frame) { promise.set_value(std::move(frame)); });
    EXPECT_TRUE(still.waiting());
    still.frameArrived(brokenFrame());
    // The broken frame is reported and the shot waits on for the next one.
    for (int i = 0; i < 200 && unreadable == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(unreadable.load(), 1);
    for (int i = 0; i < 200 && !still.waiting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    still.frameArrived(solidFrame(42, 2, 40, 30));
    auto frame = promise.get_future().get();
    ASSERT_FALSE(frame.isError()) << frame.error().message();
    EXPECT_EQ(frame.value().image->width(), 40);
    EXPECT_EQ(frame.value().image->data()[0], 42);
    EXPECT_FALSE(still.waiting());
}

TEST(StillCapture, AStreamThatEndsFailsTheShotsWaitingWithItsReason) {
    StillCapture still(nullptr, StillCapture::Takes::StillsOnly);
    std::promise<ErrorOr<CameraFrame>> promise;
    still.add([&](ErrorOr<CameraFrame> frame) { promise.set_value(std::move(frame)); });
    // A camera drawing its own stills: its stream frames are not shots.
    still.frameArrived(solidFrame(7, 0));
    EXPECT_TRUE(still.waiting());
    still.streamEnded("hand: the camera went away");
    auto frame = promise.get_future().get();
    ASSERT_TRUE(frame.isError());
    EXPECT_EQ(frame.error().message(), "hand: the camera went away");
}

class ViewfinderSinkTest : public ::testing::Test {
protected:
    std::shared_ptr<ViewfinderSink> sinkFor(const std::shared_ptr<CameraDevice>& camera) {
        return ViewfinderSink::create(
            camera, [this](const ViewfinderSink::Picture& p) { shown.push_back(p); },
            [this](const std::string& why) { ended.push_back(why); });
    }
    media_test::ManualRunLoop loop;
    std::vector<ViewfinderSink::Picture> shown;
    std::vector<std::string> ended;
};

TEST_F(ViewfinderSinkTest, FramesOfTheMainLoopShowAtOnceAndOneSentAgainShowsOnce) {
    auto camera = std::make_shared<HandCamera>();
    auto sink = sinkFor(camera);
    camera->addSink(sink);
    auto frame = solidFrame(5, 1);
    camera->send(frame);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].sequence, 1u);
    EXPECT_EQ(shown[0].image->data()[0], 5);
    // The same picture again (a still camera sends it on) makes no new picture.
    camera->send(frame);
    EXPECT_EQ(shown.size(), 1u);
    camera->send(solidFrame(6, 2));
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(sink->picturesMade(), 2u);
}

TEST_F(ViewfinderSinkTest, FramesOfACaptureThreadShowTheNewestOnTheMainLoop) {
    auto camera = std::make_shared<HandCamera>();
    auto sink = sinkFor(camera);
    camera->addSink(sink);
    std::thread capture([&] {
        for (std::uint64_t i = 0; i < 50; ++i) camera->send(solidFrame(9, i));
    });
    capture.join();
    // The first picture counts as background work until it is shown.
    RunLoop::main().drainBackgroundWork();
    ASSERT_FALSE(shown.empty());
    for (int i = 0; i < 400 && shown.back().sequence != 49; ++i) {
        RunLoop::main().waitForPost(0.005);
        RunLoop::main().runDue();
    }
    EXPECT_EQ(shown.back().sequence, 49u);
    // What it could not take in time it dropped, and said so; the rest it showed or let the
    // newer one take its turn.
    EXPECT_EQ(sink->picturesMade() + sink->framesDropped(), 50u);
    EXPECT_LE(shown.size(), sink->picturesMade());
}

TEST_F(ViewfinderSinkTest, FramesItCannotReadAreTheCamerasToCountAndTheEndIsHeard) {
    auto camera = std::make_shared<HandCamera>();
    auto sink = sinkFor(camera);
    camera->addSink(sink);
    for (int i = 0; i < 3; ++i) camera->send(brokenFrame());
    EXPECT_EQ(camera->unreadable(), 3);
    camera->send(solidFrame(1, 1));
    EXPECT_EQ(camera->unreadable(), 0);
    camera->end("hand: gone");
    RunLoop::main().runDue();
    EXPECT_EQ(ended, std::vector<std::string>{"hand: gone"});
    // Closed, it hears nothing more.
    sink->close();
    camera->send(solidFrame(2, 2));
    camera->end("again");
    RunLoop::main().runDue();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(ended.size(), 1u);
}
