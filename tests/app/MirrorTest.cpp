// The mirrored live picture of a camera that faces the person, on the screen's pixels, and
// the saved photo's pixels: as the camera sees it, or mirrored too when that is asked for.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/CameraMemory.h"
#include "platform/media/LivePictureView.h"
#include "platform/media/SavedPhotoMirror.h"
#include "platform/ui/render/Renderer.h"
#include "tests/app/CameraTestSupport.h"

using namespace camera_test;

namespace {

// A webcam whose picture is dark on its left half and bright on its right.
class HalvesCamera final : public platform::CameraDevice {
public:
    // Columns 0 to 31 get grey 20 and columns 32 to 63 get 235, so a flip swaps the two halves and
    // the side of the dark one tells whether it happened. Each memset fills the 4 bytes of a
    // pixel, and rows are found through bytesPerRow because a row may be padded.
    HalvesCamera() {
        auto made = CGImage::allocate(64, 48, CGPixelFormat::BGRX);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                std::memset(made.pixels + made.image->bytesPerRow() * y + 4 * x, x < 32 ? 20 : 235,
                            4);
        m_picture = made.image;
    }
    std::string name() const override { return "halves"; }
    // Makes the live picture start mirrored, which the tests below take as their starting point.
    bool mirroredByDefault() const override { return true; }
    platform::PixelSize fullSize() const override { return {64, 48}; }
    platform::CameraOffer offer() const override {
        return {platform::CameraPixelFormat::BGRx, fullSize(), 0};
    }
    // Delivers a single frame before returning; the waiting in the fixture's start() needs that
    // frame to reach the preview.
    platform::ErrorOr<void> start() override {
        m_running = true;
        deliver(platform::frameOfPicture(m_picture, 1, std::nullopt));
        return {};
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    bool followsDeviceOrientation() const override { return false; }
    bool fitsViewfinder() const override { return true; }
    // Answers at once with the unflipped picture, so a mirrored photo in the album can only have
    // been turned after the capture.
    void capture(CaptureCallback callback) override {
        callback(platform::CameraFrame{m_picture, std::nullopt});
    }

private:
    CGImageRef m_picture;
    bool m_running = false;
};

enum class Side { DarkLeft, BrightLeft };

// Lets a failed EXPECT_EQ print the side in words.
std::ostream& operator<<(std::ostream& os, Side side) {
    return os << (side == Side::DarkLeft ? "dark on the left" : "bright on the left");
}

// Averages the three colour bytes and leaves out the fourth.
int grey(const std::uint8_t* bgrx) { return (bgrx[0] + bgrx[1] + bgrx[2]) / 3; }

Side sideOf(int left, int right) { return left < right ? Side::DarkLeft : Side::BrightLeft; }

class Mirror : public CameraScreen {
protected:
    // The camera is put in place before launch(), which each test reaches through start().
    void SetUp() override {
        CameraScreen::SetUp();
        halves = std::make_shared<HalvesCamera>();
        platform::MediaConfiguration::setCamera(halves);
    }
    void start() {
        launch();
        ASSERT_TRUE(
            waitFor([&] { return camera->previewView() && camera->previewView()->image(); }));
    }
    // The viewfinder's middle row, left and right of the centre (the mask over it is the same
    // on both sides).
    Side onScreen() {
        // At scale 1 a point is a pixel. Row 213 is half of 426, and columns 100 and 220 each lie
        // 60 from the centre of a 320-wide screen. The flush has to come before the pixels are
        // read directly.
        cairo_surface_t* screen = renderer.renderScreen(window, now(), 1);
        cairo_surface_flush(screen);
        const std::uint8_t* row =
            cairo_image_surface_get_data(screen) + cairo_image_surface_get_stride(screen) * 213;
        return sideOf(grey(row + 4 * 100), grey(row + 4 * 220));
    }
    // Steps the clock until no exposure is buffered, at most 40 times 0.25, or 10 seconds. The
    // last photo is read because earlier cases leave theirs in the album. The DarkLeft returned on
    // a failure is only a filler: the EXPECT before it has already failed the test.
    Side inTheSavedPhoto() {
        tap(camera->exposeButton());
        for (int i = 0; i < 40 && camera->exposuresBuffered() > 0; ++i) advance(0.25);
        const auto photos = albumPhotos();
        EXPECT_FALSE(photos.empty());
        if (photos.empty()) return Side::DarkLeft;
        auto decoded = platform::decodeImageFile(photos.back());
        EXPECT_FALSE(decoded.isError());
        if (decoded.isError()) return Side::DarkLeft;
        const CGImage& photo = *decoded.value().image;
        const std::uint8_t* row = photo.row(photo.height() / 2);
        // Samples a quarter and three quarters of the way across, well away from the edge between
        // the halves: columns 16 and 48 in a photo 64 wide.
        return sideOf(grey(row + 4 * (photo.width() / 4)), grey(row + 4 * (photo.width() * 3 / 4)));
    }

    std::shared_ptr<HalvesCamera> halves;
    platform::Renderer renderer;
};

// The last row is the telling one: with saved photos mirrored too, the photo follows the live
// picture, so after M both are dark on the left. With the setting off, the photo stays dark on the
// left whatever the screen shows.
TEST_F(Mirror, AWebcamShowsMirroredAndSavesAsItSeesUnlessAskedOtherwise) {
    const struct {
        const char* what;
        bool pressM;
        bool mirrorSavedPhotos;
        Side screen, photo;
    } cases[] = {
        {"as it starts", false, false, Side::BrightLeft, Side::DarkLeft},
        {"after M", true, false, Side::DarkLeft, Side::DarkLeft},
        {"mirror saved photos too", false, true, Side::BrightLeft, Side::BrightLeft},
        {"mirror saved photos too, after M", true, true, Side::DarkLeft, Side::DarkLeft},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // M toggles, so a case that pressed it would hand its state to the next one; each case
        // therefore starts mirrored again.
        camera->setPreviewMirrored(true);
        platform::SavedPhotoMirror::setOn(c.mirrorSavedPhotos);
        if (c.pressM) {
            EXPECT_TRUE(camera->keyCommand("M"));
        }
        settle();
        EXPECT_EQ(onScreen(), c.screen);
        EXPECT_EQ(inTheSavedPhoto(), c.photo);
    }
}

TEST_F(Mirror, TheChoiceIsKeptPerCameraAndTheTestSceneIsNotMirrored) {
    start();
    EXPECT_TRUE(camera->isPreviewMirrored());
    EXPECT_TRUE(camera->keyCommand("M"));
    EXPECT_FALSE(camera->isPreviewMirrored());
    EXPECT_EQ(camera->cameraNoticeLabel()->text(), "Not mirrored");
    // Turning the picture over also stores the choice under this camera's identity, not just in
    // the view.
    EXPECT_EQ(platform::CameraMemory::recall(halves->identity()).mirrored, false);

    // The test scene shows as it is.
    camera->switchToCamera("synthetic");
    settle();
    ASSERT_EQ(camera->camera()->source(), "synthetic");
    EXPECT_FALSE(camera->isPreviewMirrored());
}

}  // namespace
