#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "MediaTestSupport.h"
#include "platform/core/RunLoop.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticScene.h"

using namespace platform;

namespace {

// The pixels of rows [top, bottom) whose colour differs between a and b (the X byte of BGRX
// is not looked at); -1 when the sizes differ.
long differingPixels(const CGImageRef& a, const CGImageRef& b, int top = 0, int bottom = -1) {
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) return -1;
    if (bottom < 0) bottom = a->height();
    long count = 0;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* p = a->row(y);
        const std::uint8_t* q = b->row(y);
        for (int x = 0; x < a->width(); ++x, p += 4, q += 4)
            if (std::memcmp(p, q, 3) != 0) ++count;
    }
    return count;
}

struct Frame {
    int width;
    int height;
    double t;
    UIImageOrientation shownAs;
};

std::string describe(const Frame& f) {
    std::ostringstream text;
    text << f.width << " x " << f.height << " at " << f.t << " shown as " << f.shownAs;
    return text.str();
}

}  // namespace

TEST(SyntheticScene, AKeptBackdropDrawsWhatAFreshDrawingDraws) {
    // Frames a 24th of a second apart, then a turn of the device, a new size, a jump in time
    // that changes the backdrop's colours, and back: every frame must equal a fresh drawing.
    std::vector<Frame> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back({640, 480, 20.0 + i / 24.0, UIImageOrientationUp});
    frames.push_back({640, 480, 20.5, UIImageOrientationRight});
    frames.push_back({640, 480, 20.55, UIImageOrientationRight});
    frames.push_back({640, 480, 20.6, UIImageOrientationLeft});
    frames.push_back({640, 480, 20.65, UIImageOrientationDown});
    frames.push_back({320, 240, 20.7, UIImageOrientationDown});
    frames.push_back({321, 241, 20.75, UIImageOrientationUp});  // odd sizes, fractional units
    frames.push_back({640, 480, 55.0, UIImageOrientationUp});
    frames.push_back({640, 480, 20.0, UIImageOrientationUp});
    SyntheticScene scene;
    for (const Frame& f : frames) {
        const std::string caption = "12:34:56.789";
        CGImageRef kept = scene.render(f.width, f.height, f.t, caption, f.shownAs);
        CGImageRef fresh = renderSyntheticScene(f.width, f.height, f.t, caption, f.shownAs);
        ASSERT_TRUE(kept) << describe(f);
        ASSERT_TRUE(fresh) << describe(f);
        EXPECT_EQ(differingPixels(kept, fresh), 0) << describe(f);
    }
}

TEST(SyntheticScene, TheBackdropIsDrawnAgainOnlyWhenSizeOrientationOrItsColoursChange) {
    SyntheticScene scene;
    struct Step {
        Frame frame;
        std::uint64_t backdrops;  // drawn so far
    };
    // Near t = 0 both colour drifts are at their slowest: half a second keeps one backdrop.
    const Step steps[] = {
        {{640, 480, 0.0, UIImageOrientationUp}, 1},
        {{640, 480, 0.2, UIImageOrientationUp}, 1},
        {{640, 480, 0.4, UIImageOrientationUp}, 1},
        {{640, 480, 0.4, UIImageOrientationRight}, 2},
        {{640, 480, 0.45, UIImageOrientationRight}, 2},
        {{320, 240, 0.45, UIImageOrientationRight}, 3},
        {{320, 240, 30.0, UIImageOrientationRight}, 4},  // other sky and ground colours
        {{320, 240, 30.0, UIImageOrientationRight}, 4},
    };
    for (const Step& step : steps) {
        const Frame& f = step.frame;
        ASSERT_TRUE(scene.render(f.width, f.height, f.t, "00:00:00.000", f.shownAs));
        EXPECT_EQ(scene.backdropsDrawn(), step.backdrops) << describe(f);
    }
}

TEST(SyntheticScene, MovingPartsMoveOverAKeptBackdrop) {
    SyntheticScene scene;
    CGImageRef first = scene.render(640, 480, 0.0, "", UIImageOrientationUp);
    CGImageRef next = scene.render(640, 480, 1.0 / 24, "", UIImageOrientationUp);
    ASSERT_EQ(scene.backdropsDrawn(), 1u);
    EXPECT_GT(differingPixels(first, next), 0);
    // Each frame is a picture of its own: drawing the next one leaves the first as it was.
    EXPECT_EQ(differingPixels(first, renderSyntheticScene(640, 480, 0.0, "")), 0);
}

TEST(SyntheticScene, BadSizesGiveNoPicture) {
    SyntheticScene scene;
    for (const auto& [width, height] : {std::pair{0, 480}, {640, 0}, {-5, 10}, {1 << 20, 1 << 20}})
        EXPECT_FALSE(scene.render(width, height, 0.0, "")) << width << " x " << height;
    // And the scene still draws after them.
    EXPECT_TRUE(scene.render(64, 48, 0.0, ""));
}

TEST(SyntheticCamera, TheLivePictureMovesWithTheRunLoopsClock) {
    media_test::ManualRunLoop loop;
    auto clock = std::make_shared<ManualClock>();
    RunLoop::main().setClock(clock);
    auto a = SyntheticCamera::create({2048, 1536});
    auto b = SyntheticCamera::create({2048, 1536});
    auto fromA = std::make_shared<media_test::KeepingSink>();
    auto fromB = std::make_shared<media_test::KeepingSink>();
    a->addSink(fromA);
    b->addSink(fromB);
    clock->set(3.0);
    a->sendFrame();
    b->sendFrame();
    CGImageRef first = fromA->picture();
    clock->set(3.0 + 1.0 / 24);
    a->sendFrame();
    CGImageRef later = fromA->picture();
    // Above the caption (which shows the time of day) the picture depends on the clock alone.
    const int aboveCaption = 300;
    EXPECT_EQ(differingPixels(first, fromB->picture(), 0, aboveCaption), 0);
    EXPECT_GT(differingPixels(first, later, 0, aboveCaption), 0);
}

TEST(SyntheticCamera, TheLivePictureComesUprightInTheShapeItShows) {
    media_test::ManualRunLoop loop;
    auto camera = SyntheticCamera::create({2048, 1536});
    auto sink = std::make_shared<media_test::KeepingSink>();
    camera->addSink(sink);
    struct Case {
        UIImageOrientation shownAs;
        int width, height;
    };
    const Case cases[] = {
        {UIImageOrientationUp, 640, 480},
        {UIImageOrientationRight, 480, 640},
        {UIImageOrientationDown, 640, 480},
        {UIImageOrientationLeft, 480, 640},
    };
    for (const Case& c : cases) {
        camera->setPictureOrientation(c.shownAs);
        // What the stream says it sends, before it sends it.
        EXPECT_EQ(camera->offer().size, (PixelSize{c.width, c.height})) << c.shownAs;
        camera->sendFrame();
        // Drawn upright: the frame says it shows as it is.
        ASSERT_TRUE(sink->latest());
        EXPECT_EQ(sink->latest()->orientation, UIImageOrientationUp) << c.shownAs;
        CGImageRef preview = sink->picture();
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->width(), c.width) << c.shownAs;
        EXPECT_EQ(preview->height(), c.height) << c.shownAs;
        // As stored, sky at the top and ground low down: it is shown unturned.
        const std::uint8_t* sky = preview->row(2) + 2 * 4;
        EXPECT_GT(sky[0], sky[2]) << c.shownAs;  // blue over red
        const std::uint8_t* ground = preview->row(c.height * 4 / 5) + (c.width - 2) * 4;
        EXPECT_GT(ground[1], ground[0]) << c.shownAs;  // green over blue
        // The scene at this moment (its motion starts at 20 s), as it shows, above the caption.
        CGImageRef upright =
            renderSyntheticScene(c.width, c.height, 20.0, "", UIImageOrientationUp);
        EXPECT_EQ(differingPixels(preview, upright, 0, c.height / 2), 0) << c.shownAs;
    }
}
