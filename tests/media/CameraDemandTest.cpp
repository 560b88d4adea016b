// When the camera the viewfinder shows streams: what covers a view wholly and what does not,
// and the camera paused for a hidden window or a covered viewfinder, kept on by a hold, and
// given back streaming when the viewfinder lets go of it.

#include <gtest/gtest.h>

#include <functional>

#include "MediaTestSupport.h"
#include "platform/media/CameraDemand.h"
#include "platform/media/CameraDevice.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

using platform::CameraDemand;

namespace {

// A camera that only says whether it streams.
class PausingCamera final : public platform::CameraDevice {
public:
    std::string name() const override { return "pausing"; }
    platform::PixelSize fullSize() const override { return {640, 480}; }
    platform::CameraOffer offer() const override {
        return {platform::CameraPixelFormat::BGRx, {640, 480}, 30};
    }
    platform::ErrorOr<void> start() override {
        running = true;
        return {};
    }
    // Stopping clears the pause as well, so a camera started again does not begin paused.
    void stop() override { running = paused = false; }
    bool isRunning() const override { return running; }
    // A pause leaves running set: a paused camera is still started, and resume() needs no new
    // start().
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    bool isPaused() const override { return paused; }

    bool running = false;
    bool paused = false;
};

// Without a background the view is clear and hides nothing itself, which the container case below
// relies on.
std::shared_ptr<UIView> viewAt(CGRect frame, std::shared_ptr<UIColor> background = nullptr) {
    auto view = UIView::create(frame);
    view->setBackgroundColor(std::move(background));
    return view;
}

// A window with a screen in it and the camera's picture inside the screen.
struct Screen {
    std::shared_ptr<UIWindow> window = UIWindow::create();
    std::shared_ptr<UIView> screen = viewAt(CGRectMake(0, 0, 320, 480));
    // The picture ends at y = 426, so the lowest 54 points of the 480-point screen are not part of
    // it and a cover need not reach them.
    std::shared_ptr<UIView> picture = viewAt(CGRectMake(0, 0, 320, 426), UIColor::blackColor());
    Screen() {
        // The window is shown explicitly, so that a case counts as covered only through what its
        // arrange step does.
        window->setHidden(false);
        window->addSubview(screen);
        screen->addSubview(picture);
    }
};

struct CoverCase {
    const char* what;
    // Runs on a newly built Screen, before the question is asked; covered is the answer expected
    // afterwards.
    std::function<void(Screen&)> arrange;
    bool covered;
};

class Covering : public ::testing::TestWithParam<CoverCase> {
protected:
    // As a fixture member it is in place before the test body builds its Screen, and it outlives
    // that Screen.
    media_test::ManualRunLoop m_loop;
};

const CoverCase kCoverCases[] = {
    {"nothing above it", [](Screen&) {}, false},
    {"an opaque view the window's size above it",
     [](Screen& s) { s.window->addSubview(viewAt(s.window->bounds(), UIColor::blackColor())); },
     true},
    {"an opaque view exactly its size, in its own superview",
     [](Screen& s) {
         // Equal edges count as covering; the cover need not reach beyond the picture.
         s.screen->addSubview(viewAt(CGRectMake(0, 0, 320, 426), UIColor::whiteColor()));
     },
     true},
    {"an opaque view drawn before it",
     [](Screen& s) {
         // Index 0 puts the view beneath the picture, so size and opacity are not enough: the
         // cover must be drawn later.
         s.screen->insertSubview(viewAt(s.window->bounds(), UIColor::blackColor()), 0);
     },
     false},
    {"a translucent view above it",
     [](Screen& s) {
         // Here the colour itself lets the picture through, while the half transparent case
         // further down has an opaque colour and lowers the view's alpha instead.
         s.window->addSubview(viewAt(s.window->bounds(), UIColor::colorWithWhite(0, 0.7f)));
     },
     false},
    {"an opaque view leaving a strip of it",
     [](Screen& s) {
         // The cover spans y 10 to 480, so the picture's top ten points still show.
         s.window->addSubview(viewAt(CGRectMake(0, 10, 320, 470), UIColor::blackColor()));
     },
     false},
    {"an opaque view above it, hidden",
     [](Screen& s) {
         auto cover = viewAt(s.window->bounds(), UIColor::blackColor());
         cover->setHidden(true);
         s.window->addSubview(cover);
     },
     false},
    {"an opaque view above it, half transparent",
     [](Screen& s) {
         auto cover = viewAt(s.window->bounds(), UIColor::blackColor());
         cover->setAlpha(0.5f);
         s.window->addSubview(cover);
     },
     false},
    {"a clear container above it whose child is opaque and covers it",
     [](Screen& s) {
         auto container = viewAt(s.window->bounds());
         // The container has no background, so the answer must come from looking into its children
         // as well.
         container->addSubview(viewAt(container->bounds(), UIColor::blackColor()));
         s.window->addSubview(container);
     },
     true},
    {"an opaque view above it moved off it",
     [](Screen& s) {
         s.window->addSubview(viewAt(CGRectMake(0, 480, 320, 480), UIColor::blackColor()));
     },
     false},
    {"an opaque view sliding over it",
     [](Screen& s) {
         auto roll = viewAt(CGRectMake(0, 480, 320, 480), UIColor::blackColor());
         s.window->addSubview(roll);
         UIView::beginAnimations();
         UIView::setAnimationDuration(0.5);
         // A centre of (160, 240) gives the 320 x 480 view the frame (0, 0, 320, 480), which would
         // cover the picture. The half-second animation has only begun when the question is asked,
         // so what counts is where the view is now, not where it will end.
         roll->setCenter(CGPointMake(160, 240));
         UIView::commitAnimations();
     },
     false},
    {"its screen hidden", [](Screen& s) { s.screen->setHidden(true); }, true},
    {"out of the window", [](Screen& s) { s.screen->removeFromSuperview(); }, true},
};

}  // namespace

TEST_P(Covering, SaysWhetherNothingOfTheViewShows) {
    Screen s;
    GetParam().arrange(s);
    EXPECT_EQ(CameraDemand::isFullyCovered(*s.picture), GetParam().covered) << GetParam().what;
}

// Cases are named by index because the descriptions contain spaces, which GoogleTest does not
// allow in test names; the description appears in the failure message instead.
INSTANTIATE_TEST_SUITE_P(Cases, Covering, ::testing::ValuesIn(kCoverCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(CameraDemandTest, AHiddenWindowOrACoveredViewfinderPausesTheCameraAndAHoldKeepsItOn) {
    media_test::ManualRunLoop loop;
    auto clock = std::make_shared<::ManualClock>();
    ::RunLoop::main().setClock(clock);
    auto& demand = CameraDemand::shared();
    Screen s;
    auto camera = std::make_shared<PausingCamera>();
    ASSERT_FALSE(camera->start().isError());
    demand.watch(camera, s.picture);
    EXPECT_FALSE(camera->paused);

    demand.setWindowVisibility(CameraDemand::WindowVisibility::Hidden);
    EXPECT_TRUE(camera->paused);
    {
        // The hold lasts as long as this object. It overrides the hidden window at once, and when
        // the block ends the camera pauses again without the run loop being run.
        auto hold = demand.keepOn();
        EXPECT_FALSE(camera->paused);
    }
    EXPECT_TRUE(camera->paused);
    // This also puts the shared demand's visibility back, since that object outlives the test.
    demand.setWindowVisibility(CameraDemand::WindowVisibility::Shown);
    EXPECT_FALSE(camera->paused);

    // Coverage is looked at on the run loop's beat.
    auto cover = viewAt(s.window->bounds(), UIColor::blackColor());
    s.window->addSubview(cover);
    EXPECT_FALSE(camera->paused);
    // Both steps are needed: advancing the clock makes the next look due, and runDue() carries it
    // out. Adding the cover alone left the camera streaming.
    clock->advance(CameraDemand::kLookSeconds);
    ::RunLoop::main().runDue();
    EXPECT_TRUE(camera->paused);

    // Let go of while paused, it streams again: the next viewfinder finds it as it left it.
    demand.unwatch(camera);
    // The cover is still in place here, so it is the unwatch that resumes the camera, not a change
    // in coverage.
    EXPECT_FALSE(camera->paused);
    cover->removeFromSuperview();
}
