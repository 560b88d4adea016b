// The album grid over an album larger than a screen: cells and thumbnails only for what shows
// and a screen ahead.

#include <gtest/gtest.h>

#include <filesystem>

#include "MediaTestSupport.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/PhotoGridView.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/accessibility/AccessibleTree.h"

using namespace platform;
using media_test::TemporaryDirectory;

namespace {

namespace fs = std::filesystem;

// Counts the picks that reach the picker's delegate. The constructor is reached through create()
// because the recorder is handed about as a shared_ptr.
class PickedRecorder final : public Object, public UIImagePickerControllerDelegate {
public:
    static std::shared_ptr<PickedRecorder> create() {
        return std::shared_ptr<PickedRecorder>(new PickedRecorder);
    }
    void imagePickerController(std::shared_ptr<UIImagePickerController>,
                               const NSDictionary& info) override {
        // count() adds 0 when the info has no original image, so picked goes up only for picks
        // that really carry one.
        picked += info.count(UIImagePickerControllerOriginalImage);
    }
    void imagePickerControllerDidCancel(std::shared_ptr<UIImagePickerController>) override {}
    int picked = 0;
};

// At 4 photos to a row. The scrolling test asks for photos up to 248, so the album must stay
// larger than that.
constexpr int kPhotos = 400;      // 100 rows: many screens
// Six rows of 4. The sixth starts at 444 and shows only its top 36 points, but it still counts as
// on screen.
constexpr int kScreenCells = 24;  // rows at 44, 124, ... 444 of a 480-point grid

// Puts a picker over a temporary 400-photo album into a 320 x 480 window, with the shared
// thumbnail cache held paused. Each test therefore starts with its requests still pending and can
// read their order before letting them run.
class AlbumGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaConfiguration::setAlbumDirectory(album.path());
        MediaConfiguration::setThumbnailDirectory(thumbnails.path());
        for (int n = 1; n <= kPhotos; ++n) {
            const fs::path path = fs::path(album.path()) / PhotoAlbum::photoName(n);
            // Hard links give 400 separate paths without copying the picture 400 times. They need
            // the fixture and the temporary directory to be on one file system; otherwise this
            // overload throws.
            fs::create_hard_link(media_test::fixture("orientation-1.jpg"), path);
            photos.push_back(path.string());
        }
        // Must come before the layout below, which is what makes the grid ask for thumbnails.
        cache().setPaused(true);
        picker = UIImagePickerController::create();
        picker->setSourceType(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
        picker->setDelegate(recorder);
        window = UIWindow::create(CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
        window->addSubview(picker->view());
        // Cells exist only after this pass, so the tests can look at them straight away.
        window->layoutIfNeeded();
        grid = std::dynamic_pointer_cast<PhotoGridView>(window->findDescendantNamed("photoGrid"));
        // A fatal failure here makes GoogleTest skip the test body, which is why the tests use
        // grid without checking it again.
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override {
        // The cache is shared between tests, so it is released and its remaining work run while
        // this test's directories still exist.
        cache().setPaused(false);
        RunLoop::main().drainBackgroundWork();
        window->removeFromSuperview();
        MediaConfiguration::setAlbumDirectory("");
    }

    static ThumbnailCache& cache() { return ThumbnailCache::shared(); }

    std::vector<std::string> photoRange(int from, int to) const {  // 1-based, inclusive
        // photoRange(1, 48) takes indices 0 to 47. The caller keeps from at 1 or more and to at
        // kPhotos or less, as nothing is checked here.
        return {photos.begin() + from - 1, photos.begin() + to};
    }
    // The numbers N of the cells "photo:N" that exist.
    std::vector<int> cellNumbers() const {
        std::vector<int> numbers;
        for (const auto& view : grid->subviews())
            if (view->name().starts_with("photo:"))
                numbers.push_back(std::stoi(view->name().substr(6)));
        // Sorted because reused cells need not sit among the subviews in photo order. Duplicates
        // are kept, so two cells for one photo would fail a comparison with numbers().
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
    static std::vector<int> numbers(int from, int to) {
        std::vector<int> n;
        for (int i = from; i <= to; ++i) n.push_back(i);
        return n;
    }

    // Declared first and so destroyed last, after the views, the picker and the directories.
    media_test::ManualRunLoop loop;
    TemporaryDirectory album;
    TemporaryDirectory thumbnails;
    std::vector<std::string> photos;
    std::shared_ptr<PickedRecorder> recorder = PickedRecorder::create();
    std::shared_ptr<UIImagePickerController> picker;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<PhotoGridView> grid;
};

}  // namespace

TEST_F(AlbumGridTest, OnlyTheRowsOnScreenHaveCellsAndThumbnailsAreAskedForThemThenAScreenAhead) {
    EXPECT_EQ(picker->albumPhotos().size(), std::size_t(kPhotos));
    EXPECT_EQ(cellNumbers(), numbers(1, kScreenCells));
    EXPECT_GE(grid->contentSize().height, 44 + 100 * 80);
    // The screen first, in reading order, then the next screen down.
    EXPECT_EQ(cache().pendingPhotos(), photoRange(1, 2 * kScreenCells));
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), std::size_t(2 * kScreenCells));

    cache().setPaused(false);
    RunLoop::main().drainBackgroundWork();
    for (int n : numbers(1, kScreenCells)) {
        // cellForPhoto counts from 0 while names and numbers() count from 1. The cast gives null
        // both for a missing cell and for one of another type.
        auto cell = std::dynamic_pointer_cast<UIImageView>(grid->cellForPhoto(n - 1));
        ASSERT_NE(cell, nullptr);
        EXPECT_NE(cell->image(), nullptr) << n;
    }
    // Nothing more was made than what was asked.
    const auto files = std::distance(fs::recursive_directory_iterator(thumbnails.path()),
                                     fs::recursive_directory_iterator());
    EXPECT_EQ(files, 1 + 2 * kScreenCells);  // the large/ folder and its thumbnails
}

TEST_F(AlbumGridTest, RowsScrolledAwayAreAbandonedAndTheNewOnesAskedForInTheOrderSeen) {
    // Far down: photos 201.. on screen (row 50 at the top).
    grid->setContentOffset(CGPointMake(0, 44 + 50 * 80));
    EXPECT_EQ(cellNumbers(), numbers(201, 200 + kScreenCells));
    EXPECT_EQ(cache().pendingPhotos(), photoRange(201, 200 + 2 * kScreenCells));
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), std::size_t(2 * kScreenCells));

    // Back up a little: the screen ahead is now above, the nearest row first.
    grid->setContentOffset(CGPointMake(0, 44 + 40 * 80));
    EXPECT_EQ(cellNumbers(), numbers(161, 160 + kScreenCells));
    auto expected = photoRange(161, 160 + kScreenCells);
    // Rows run upwards but photos within a row still run left to right: 157 to 160 for row 39, and
    // finally 137 to 140 for row 34.
    for (int row = 39; row >= 34; --row) {
        auto ahead = photoRange(row * 4 + 1, row * 4 + 4);
        expected.insert(expected.end(), ahead.begin(), ahead.end());
    }
    EXPECT_EQ(cache().pendingPhotos(), expected);

    cache().setPaused(false);
    RunLoop::main().drainBackgroundWork();
    // Indices are one less than photo numbers: 160 is photo 161, the first on screen, and 136 is
    // photo 137, the first of row 34.
    EXPECT_NE(cache().cached(photos[160], ThumbnailSize::Large), nullptr);
    EXPECT_NE(cache().cached(photos[136], ThumbnailSize::Large), nullptr);  // row 34, ahead
    EXPECT_EQ(cache().cached(photos[135], ThumbnailSize::Large), nullptr);  // row 33, beyond
    // The first screens, left before any of their thumbnails started, were never made.
    EXPECT_EQ(cache().cached(photos[0], ThumbnailSize::Large), nullptr);
    EXPECT_EQ(cache().cached(photos[200], ThumbnailSize::Large), nullptr);
}

TEST_F(AlbumGridTest, DraggingShowsMoreCellsThatATapPicks) {
    cache().setPaused(false);
    RunLoop::main().drainBackgroundWork();
    // Drag up by two rows and a half.
    double t = RunLoop::main().now();
    window->handleTouch(UITouchPhaseBegan, CGPointMake(200, 400), t);
    // Five moves of 40 points make 200, which is 2.5 rows of 80.
    for (int step = 1; step <= 5; ++step)
        window->handleTouch(UITouchPhaseMoved, CGPointMake(200, 400 - 40 * step), t += 0.02);
    window->handleTouch(UITouchPhaseEnded, CGPointMake(200, 200), t += 0.02);
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(grid->contentOffset().y, 200);
    // Rows 1 (its last 4 points) to 7 show; row 0 is gone.
    EXPECT_EQ(cellNumbers(), numbers(5, 32));
    // Photo 30 is in row 7, below the first screen, so tapping it shows that touches are matched
    // to cells after scrolling.
    auto cell = std::dynamic_pointer_cast<UIImageView>(window->findDescendantNamed("photo:30"));
    ASSERT_NE(cell, nullptr);
    EXPECT_NE(cell->image(), nullptr);
    // Cells are reused: the grid holds no more views than a screen's rows.
    EXPECT_EQ(grid->subviews().size(), cellNumbers().size());

    const CGRect frame = cell->convertRectToView(cell->bounds(), nullptr);
    const CGPoint centre = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    // The touch ends where it began, so it is a tap and not a drag. The expected total of 1 also
    // shows that the earlier drag picked nothing.
    window->handleTouch(UITouchPhaseBegan, centre, t += 0.5);
    window->handleTouch(UITouchPhaseEnded, centre, t += 0.05);
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(recorder->picked, 1);
}

TEST_F(AlbumGridTest, AReopenedGridShowsItsThumbnailsAtOnce) {
    cache().setPaused(false);
    // Fills the shared cache through the first picker, which the second one then draws from.
    RunLoop::main().drainBackgroundWork();
    picker->view()->removeFromSuperview();
    auto again = UIImagePickerController::create();
    again->setSourceType(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    window->addSubview(again->view());
    window->layoutIfNeeded();
    // From memory: nothing to wait for.
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), 0u);
    for (int n : numbers(1, kScreenCells)) {
        auto cell = std::dynamic_pointer_cast<UIImageView>(
            again->view()->findDescendantNamed("photo:" + std::to_string(n)));
        ASSERT_NE(cell, nullptr);
        EXPECT_NE(cell->image(), nullptr) << n;
    }
    again->view()->removeFromSuperview();
}

// The keyboard reaches every photo: Tab walks them in the roll's order, the grid scrolling so
// the focused photo and the next row show whole (below the bar), Shift+Tab walks back, and
// the focused photo is what a click there picks.
TEST_F(AlbumGridTest, TabWalksEveryPhotoInOrderScrollingThemIntoSight) {
    cache().setPaused(false);
    const auto focusedNumber = [&]() -> int {
        auto focused = window->focusedView();
        if (!focused || !focused->name().starts_with("photo:")) return 0;
        return std::stoi(focused->name().substr(6));
    };
    const auto shownWhole = [&](const std::shared_ptr<UIView>& v) {
        const CGRect f = v->convertRectToView(v->bounds(), nullptr);
        return f.origin.y >= UINavigationBar::kHeight && CGRectGetMaxY(f) <= 480;
    };
    std::vector<int> walked;
    for (int step = 0; step < 60 && walked.size() < 40; ++step) {
        ASSERT_TRUE(window->moveFocus(UIWindow::FocusDirection::Forward));
        if (const int n = focusedNumber()) {
            walked.push_back(n);
            EXPECT_TRUE(shownWhole(window->focusedView())) << "photo " << n;
        }
    }
    EXPECT_EQ(walked, numbers(1, 40));  // past the first screen's 20 whole photos
    EXPECT_GT(grid->contentOffset().y, 0);
    // A screen reader hears the photo Tab is on, and only that one.
    platform::AccessibleTree tree("Snapora");
    tree.update(window, {});
    int focusedNodes = 0;
    for (const auto& node : tree.snapshot()->nodes)
        if (node.states.has(platform::AccessibleState::Focused)) {
            ++focusedNodes;
            EXPECT_EQ(node.viewName, "photo:40");
        }
    EXPECT_EQ(focusedNodes, 1);

    for (int n = 39; n >= 30; --n) {
        ASSERT_TRUE(window->moveFocus(UIWindow::FocusDirection::Backward));
        EXPECT_EQ(focusedNumber(), n);
        EXPECT_TRUE(shownWhole(window->focusedView())) << "photo " << n;
    }

    const CGRect frame =
        window->focusedView()->convertRectToView(window->focusedView()->bounds(), nullptr);
    const CGPoint centre = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    double t = RunLoop::main().now();
    window->handleTouch(UITouchPhaseBegan, centre, t += 0.5);
    window->handleTouch(UITouchPhaseEnded, centre, t += 0.05);
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(recorder->picked, 1);
}
