// Zooming a photo the device has turned: it stays turned at every zoom, centred in the
// content and whole at 1x, and back at 1x (or back in portrait) the screen is what it was.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ViewerTestSupport.h"
#include "platform/ui/render/Renderer.h"

using namespace viewer_test;

namespace {

// A 64 x 48 photo with a bright mark in its top-left corner, so a turn, a mirror or a shift
// all show.
std::shared_ptr<UIImage> markedPhoto() {
    auto made = CGImage::allocate(64, 48, CGPixelFormat::BGRX);
    VERIFY(made.image);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = made.pixels + y * made.image->bytesPerRow() + x * 4;
            const bool mark = x < 16 && y < 12;
            p[0] = mark ? 30 : 90;
            p[1] = mark ? 240 : std::uint8_t(60 + x * 2);
            p[2] = mark ? 250 : std::uint8_t(40 + y * 3);
            p[3] = 255;
        }
    return UIImage::imageWithCGImage(made.image);
}

struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Colour channels differing by more than `tolerance`; the screens compared are drawn the same
// way, so only the rounding of a transform taken apart and put together again may differ.
long differingPixels(const Screen& a, const Screen& b, int tolerance = 2) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (std::abs(int(a.pixels[i]) - int(b.pixels[i])) > tolerance) ++n;
    return n;
}

class ViewerTurnedZoom : public ViewerScreen {
protected:
    Screen screen() {
        advance(1.0);
        cairo_surface_t* s = renderer.renderScreen(window, now(), 1.0);
        cairo_surface_flush(s);
        Screen out;
        out.width = cairo_image_surface_get_width(s);
        out.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const std::uint8_t* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                for (int c = 0; c < 3; ++c) out.pixels.push_back(data[y * stride + x * 4 + c]);
        return out;
    }
    void doubleTapPhoto() {
        tapAt(CGPointMake(100, 300));
        tapAt(CGPointMake(100, 300));
        advance(1.0);
    }
    platform::Renderer renderer;
};

TEST_F(ViewerTurnedZoom, StaysTurnedCentredAndWholeAtEveryZoom) {
    struct Turn {
        UIDeviceOrientation orientation;
        CGFloat cos, sin;
    };
    const Turn turns[] = {{UIDeviceOrientationPortrait, 1, 0},
                          {UIDeviceOrientationPortraitUpsideDown, -1, 0},
                          {UIDeviceOrientationLandscapeLeft, 0, 1},
                          {UIDeviceOrientationLandscapeRight, 0, -1}};
    // How each zoom is reached and left: a pinch, the zoom set (the 0 key), a double tap.
    enum class Way { Pinch, Set, DoubleTap };
    const struct {
        CGFloat zoom;
        Way in, out;
    } zooms[] = {
        {2, Way::Pinch, Way::DoubleTap}, {8, Way::Set, Way::Set}, {2, Way::Set, Way::Pinch}};

    for (const Turn& turn : turns) {
        SCOPED_TRACE(testing::Message() << "orientation " << turn.orientation);
        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
        showViewer(markedPhoto());
        auto v = shown();
        const Screen portrait = screen();
        UIDevice::currentDevice()->setOrientation(turn.orientation);
        const Screen turned = screen();

        for (const auto& z : zooms) {
            SCOPED_TRACE(testing::Message() << "zoom " << z.zoom);
            if (z.in == Way::Pinch)
                ASSERT_TRUE(window->handlePinch(CGPointMake(160, 240), z.zoom));
            else
                v->scrollView()->setZoomScale(z.zoom, true);
            advance(1.0);
            ASSERT_FLOAT_EQ(v->scrollView()->zoomScale(), z.zoom);
            // Still turned with the device, scaled by the zoom.
            const CGAffineTransform t = v->imageView()->transform();
            EXPECT_TRUE(near(t.a, z.zoom * turn.cos, 1e-4f) &&
                        near(t.b, z.zoom * turn.sin, 1e-4f) &&
                        near(t.c, -z.zoom * turn.sin, 1e-4f) && near(t.d, z.zoom * turn.cos, 1e-4f))
                << t.a << " " << t.b << " " << t.c << " " << t.d;
            // The turned photo is the whole content, from its origin: every part can be
            // scrolled to, none lies beyond.
            const CGRect frame = v->imageView()->frame();
            EXPECT_TRUE(near(frame.origin.x, 0, 1e-2f) && near(frame.origin.y, 0, 1e-2f) &&
                        near(frame.size.width, 320 * z.zoom, 1e-2f) &&
                        near(frame.size.height, 480 * z.zoom, 1e-2f))
                << frame.origin.x << " " << frame.origin.y << " " << frame.size.width << " "
                << frame.size.height;
            EXPECT_TRUE(near(v->scrollView()->contentSize().width, 320 * z.zoom, 1e-2f) &&
                        near(v->scrollView()->contentSize().height, 480 * z.zoom, 1e-2f));

            if (z.out == Way::DoubleTap)
                doubleTapPhoto();
            else if (z.out == Way::Pinch)
                ASSERT_TRUE(window->handlePinch(CGPointMake(160, 240), 1 / z.zoom));
            else
                v->scrollView()->setZoomScale(1, true);
            ASSERT_FLOAT_EQ(v->scrollView()->zoomScale(), 1);
            EXPECT_EQ(differingPixels(screen(), turned), 0) << "back at 1x";
        }

        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
        EXPECT_EQ(differingPixels(screen(), portrait), 0) << "back in portrait";
        v.reset();
        tapNamed("back");
        advance(1.0);
        ASSERT_TRUE(viewer.expired());
    }
}

// Turned while zoomed, the zoomed photo turns about the content's middle and stays whole there.
TEST_F(ViewerTurnedZoom, TurningWhileZoomedKeepsTheContentWhole) {
    showViewer(markedPhoto());
    auto v = shown();
    const Screen portrait = screen();
    v->scrollView()->setZoomScale(4);
    for (auto o : {UIDeviceOrientationLandscapeLeft, UIDeviceOrientationPortraitUpsideDown,
                   UIDeviceOrientationLandscapeRight, UIDeviceOrientationPortrait}) {
        UIDevice::currentDevice()->setOrientation(o);
        advance(1.0);
        const CGRect frame = v->imageView()->frame();
        EXPECT_TRUE(near(frame.origin.x, 0, 1e-2f) && near(frame.origin.y, 0, 1e-2f) &&
                    near(frame.size.width, 1280, 1e-2f) && near(frame.size.height, 1920, 1e-2f))
            << "orientation " << o;
    }
    v->scrollView()->setZoomScale(1);
    EXPECT_EQ(differingPixels(screen(), portrait), 0);
}

}  // namespace
