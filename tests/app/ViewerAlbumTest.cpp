// The viewer among the album's photos: previous and next in the roll's order, the photo to the
// trash (a private one) with Undo, the last photo, an album without a trash, a read-only album,
// and the keys that reach the viewer only when nothing covers it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ViewerTestSupport.h"
#include "platform/core/TrashFolders.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/host/DesktopPanel.h"
#include "platform/host/HostSession.h"
#include "platform/host/KeyCommands.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/services/FileOpener.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "tests/support/PrivateTrashHome.h"
#include "tests/support/TmpfsMount.h"

using namespace viewer_test;

namespace {

namespace fs = std::filesystem;

// Photo n of the album is a 16 x 12 JPEG of grey level 20 + 6 n, so any picture shown says
// which one it is.
int levelOf(int n) { return 20 + 6 * n; }

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ViewerAlbum : public ViewerScreen {
protected:
    void SetUp() override {
        ViewerScreen::SetUp();
        ASSERT_TRUE(test_support::PrivateTrashHome::instance().inEffect());
        album = directory() + "/album";
    }
    void TearDown() override {
        ViewerScreen::TearDown();
        std::error_code ignored;
        fs::remove_all(test_support::PrivateTrashHome::instance().trash(), ignored);
    }

    void writePhotos(int count) {
        for (int n = 1; n <= count; ++n) {
            auto made = CGImage::allocate(16, 12, CGPixelFormat::BGRX);
            std::fill(made.pixels, made.pixels + made.image->bytesPerRow() * 12,
                      static_cast<std::uint8_t>(levelOf(n)));
            auto jpeg = platform::encodeJPEG(made.image, platform::JPEGOptions{});
            ASSERT_FALSE(jpeg.isError());
            std::ofstream(photoPath(n), std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.value().data()),
                       static_cast<std::streamsize>(jpeg.value().size()));
        }
        picker->reloadAlbum();
        ASSERT_EQ(picker->albumPhotos().size(), static_cast<std::size_t>(count));
    }
    std::string photoPath(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", n);
        return album + name;
    }
    // What a pick of photo n does: the picker knows it, the viewer shows it.
    void openPhoto(int n) {
        picker->setShownPhoto(photoPath(n));
        auto decoded = platform::decodeImageFile(photoPath(n));
        ASSERT_FALSE(decoded.isError());
        showViewer(UIImage::imageWithCGImage(decoded.value().image));
    }
    // The photo the viewer shows, by its grey level; 0 for none.
    int shownPhotoNumber() {
        auto image = shown()->imageView()->image();
        if (!image) return 0;
        const int level = image->CGImage()->row(0)[1];
        for (int n = 1; n <= 40; ++n)
            if (std::abs(level - levelOf(n)) <= 2) return n;
        return -1;
    }
    bool key(const char* name) {
        return platform::performKey(session, name, now()) == platform::KeyResult::Done;
    }

    std::string album;
    platform::HostSession session{1, platform::HostClock::Manual};
};

TEST_F(ViewerAlbum, PreviousAndNextWalkTheAlbumInTheRollsOrderWithTheZoomBackAtOne) {
    writePhotos(4);
    openPhoto(2);
    auto v = shown();
    struct Step {
        const char* key;
        int photo;  // shown after it
        bool moves;
    };
    const Step steps[] = {{"Right", 3, true},     {"PageDown", 4, true}, {"Right", 4, false},
                          {"PageDown", 4, false}, {"Left", 3, true},     {"PageUp", 2, true},
                          {"Left", 1, true},      {"PageUp", 1, false},  {"Right", 2, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        v->scrollView()->setZoomScale(4);
        ASSERT_TRUE(key(step.key));
        advance(0.5);
        EXPECT_EQ(shownPhotoNumber(), step.photo);
        EXPECT_EQ(v->shownItem(), photoPath(step.photo));
        EXPECT_EQ(picker->shownPhoto(), photoPath(step.photo));
        // A step to another photo shows it whole; one past an end leaves the zoom alone.
        EXPECT_FLOAT_EQ(v->scrollView()->zoomScale(), step.moves ? 1 : 4);
    }
}

TEST_F(ViewerAlbum, AStepShowsTheNextPhotoWholeAndTurnedWithTheDevice) {
    writePhotos(2);
    openPhoto(1);
    auto v = shown();
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    advance(0.5);
    v->scrollView()->setZoomScale(3);
    v->next();
    advance(0.5);
    EXPECT_EQ(shownPhotoNumber(), 2);
    EXPECT_FLOAT_EQ(v->scrollView()->zoomScale(), 1);
    const CGAffineTransform t = v->imageView()->transform();
    EXPECT_TRUE(near(t.a, 0, 1e-5f) && near(t.b, 1) && near(t.c, -1) && near(t.d, 0, 1e-5f))
        << t.a << " " << t.b << " " << t.c << " " << t.d;
    EXPECT_EQ(v->imageView()->bounds(), CGRectMake(0, 0, 480, 320));
    const CGRect frame = v->imageView()->frame();
    EXPECT_TRUE(near(frame.origin.x, 0, 1e-3f) && near(frame.origin.y, 0, 1e-3f) &&
                near(frame.size.width, 320, 1e-3f) && near(frame.size.height, 480, 1e-3f));
}

TEST_F(ViewerAlbum, TheRollsGridFollowsWhenGoingBack) {
    writePhotos(36);  // nine rows: more than a screen
    openPhoto(1);
    auto v = shown();
    for (int i = 0; i < 33; ++i) v->next();
    advance(0.5);
    ASSERT_EQ(shownPhotoNumber(), 34);
    v.reset();
    tapNamed("back");
    advance(1.0);
    ASSERT_TRUE(viewer.expired());
    // The cell of the photo last shown is on screen, whole, below the bar.
    auto cell = topMostNamed(window, "photo:34");
    ASSERT_TRUE(cell) << "the grid did not follow";
    const CGRect frame = cell->convertRectToView(cell->bounds(), nullptr);
    EXPECT_GE(frame.origin.y, 44);
    EXPECT_LE(CGRectGetMaxY(frame), 480);
}

TEST_F(ViewerAlbum, DeleteMovesThePhotoToTheTrashShowsTheNextAndUndoPutsItBack) {
    writePhotos(3);
    const std::string trashed = photoPath(2);
    const std::string bytes = readBytes(trashed);
    // Thumbnails the roll made of it, in the shared cache.
    auto& cache = platform::ThumbnailCache::shared();
    for (auto size : {platform::ThumbnailSize::Normal, platform::ThumbnailSize::Large}) {
        fs::create_directories(fs::path(cache.fileFor(trashed, size)).parent_path());
        std::ofstream(cache.fileFor(trashed, size)) << "png";
    }
    openPhoto(2);
    auto v = shown();

    ASSERT_TRUE(key("Delete"));
    advance(0.5);
    EXPECT_FALSE(fs::exists(trashed));
    auto records = platform::trashRecordsFrom(album);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].originalPath, trashed);
    EXPECT_EQ(readBytes(records[0].filePath), bytes);
    for (auto size : {platform::ThumbnailSize::Normal, platform::ThumbnailSize::Large})
        EXPECT_FALSE(fs::exists(cache.fileFor(trashed, size)));
    EXPECT_EQ(shownPhotoNumber(), 3);
    EXPECT_EQ(picker->albumPhotos().size(), 2u);
    auto notice = NoticeView::current();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), "Moved to Trash");
    ASSERT_TRUE(notice->actionButton());
    EXPECT_EQ(notice->actionButton()->currentTitle(), "Undo");

    // Ctrl+Z while the notice shows: the same bytes under the same name, shown again.
    ASSERT_TRUE(key("Ctrl+Z"));
    advance(0.5);
    EXPECT_EQ(readBytes(trashed), bytes);
    EXPECT_TRUE(platform::trashRecordsFrom(album).empty());
    EXPECT_EQ(picker->albumPhotos().size(), 3u);
    EXPECT_EQ(shownPhotoNumber(), 2);
    EXPECT_EQ(NoticeView::current(), nullptr);
    EXPECT_FALSE(key("Ctrl+Z")) << "one undo";
    // And on through the album from there.
    ASSERT_TRUE(key("Right"));
    advance(0.5);
    EXPECT_EQ(shownPhotoNumber(), 3);
    ASSERT_TRUE(key("Left"));
    advance(0.5);
    EXPECT_EQ(shownPhotoNumber(), 2);

    // Once the notice has gone there is nothing to undo.
    ASSERT_TRUE(key("Delete"));
    advance(NoticeView::kActionSeconds + 0.5);
    EXPECT_EQ(NoticeView::current(), nullptr);
    EXPECT_FALSE(key("Ctrl+Z"));
    v->undo();
    EXPECT_FALSE(fs::exists(trashed));
}

TEST_F(ViewerAlbum, DeletingTheLastPhotoGoesBackToTheRollWhereUndoStillWorks) {
    writePhotos(2);
    openPhoto(2);
    shown()->moveToTrash();
    advance(1.0);
    EXPECT_TRUE(viewer.expired()) << "the viewer stays after its last photo went";
    EXPECT_EQ(picker->albumPhotos().size(), 1u);
    EXPECT_TRUE(topMostNamed(window, "photo:1"));
    EXPECT_FALSE(topMostNamed(window, "photo:2"));

    // Undo from the roll: by its button, as a click on it.
    tapNamed("Undo");
    advance(0.5);
    EXPECT_TRUE(fs::exists(photoPath(2)));
    EXPECT_EQ(picker->albumPhotos().size(), 2u);
    EXPECT_TRUE(topMostNamed(window, "photo:2"));
    EXPECT_EQ(picker->shownPhoto(), photoPath(2));

    // The only photo: back to an empty roll.
    for (int n : {2, 1}) {
        openPhoto(n);
        shown()->moveToTrash();
        advance(1.0);
        EXPECT_TRUE(viewer.expired());
    }
    EXPECT_TRUE(picker->albumPhotos().empty());
}

TEST_F(ViewerAlbum, WithoutATrashItAsksBeforeDeletingForGood) {
    test_support::TmpfsMount disk(album, "size=256k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    writePhotos(2);
    openPhoto(1);
    for (const char* answer : {"Cancel", "Delete for Good"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(key("Delete"));
        advance(0.5);
        EXPECT_TRUE(fs::exists(photoPath(1))) << "deleted before the answer";
        EXPECT_TRUE(topMostNamed(window, "Delete for Good"));
        // The sheet covers the viewer: its keys do not reach it meanwhile.
        EXPECT_FALSE(key("Right"));
        tapNamed(answer);
        advance(0.5);
    }
    EXPECT_FALSE(fs::exists(photoPath(1)));
    EXPECT_EQ(shownPhotoNumber(), 2);
    ASSERT_TRUE(NoticeView::current());
    EXPECT_FALSE(NoticeView::current()->hasAction()) << "nothing to undo";
}

TEST_F(ViewerAlbum, AReadOnlyAlbumKeepsThePhotoAndSaysWhy) {
    test_support::TmpfsMount disk(album, "size=256k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    writePhotos(2);
    ASSERT_TRUE(disk.remountReadOnly());
    openPhoto(1);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(key("Delete"));
    advance(0.5);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(photoPath(1)));
    EXPECT_EQ(shownPhotoNumber(), 1);
    auto alert = UIAlertView::visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Not Moved to Trash");
    EXPECT_NE(alert->message().find("cannot be changed"), std::string::npos) << alert->message();
    EXPECT_EQ(NoticeView::current(), nullptr);
    // The alert covers the viewer: no key of the viewer gets through until OK.
    EXPECT_FALSE(key("Right"));
    EXPECT_FALSE(key("Delete"));
    tapNamed("OK");
    EXPECT_TRUE(key("Right"));
    advance(0.5);
    EXPECT_EQ(shownPhotoNumber(), 2);
}

TEST_F(ViewerAlbum, OpenWithAndShowInFolderAskForTheShownPhoto) {
    writePhotos(2);
    openPhoto(2);
    auto& opener = platform::FileOpener::shared();
    opener.reset();
    ASSERT_TRUE(key("O"));
    ASSERT_TRUE(key("F"));
    settle();
    const std::vector<std::string> uri{platform::FileOpener::uriFor(photoPath(2))};
    EXPECT_EQ(opener.openedFiles(), uri);
    EXPECT_EQ(opener.shownInFolder(), uri);
    opener.reset();
}

}  // namespace

namespace {

// The panel beside the viewer does what the viewer's keys do, to the photo shown.
TEST_F(ViewerAlbum, ThePanelBesideTheViewerStepsOpensShowsAndTrashes) {
    writePhotos(3);
    openPhoto(2);
    auto& opener = platform::FileOpener::shared();
    opener.reset();
    auto press = [&](const char* name) {
        session.refreshPanel();
        const auto at = session.centreOfView(name);
        ASSERT_TRUE(at) << name;
        session.touch(platform::TouchPhase::Began, *at, now());
        session.touch(platform::TouchPhase::Ended, *at, now());
        advance(0.5);
    };
    session.refreshPanel();
    EXPECT_EQ(session.panel().pageName(), "photo");
    press("next");
    EXPECT_EQ(shownPhotoNumber(), 3);
    press("previous");
    press("previous");
    EXPECT_EQ(shownPhotoNumber(), 1);
    press("openWith");
    press("showInFolder");
    settle();
    const std::vector<std::string> uri{platform::FileOpener::uriFor(photoPath(1))};
    EXPECT_EQ(opener.openedFiles(), uri);
    EXPECT_EQ(opener.shownInFolder(), uri);
    press("delete");
    EXPECT_FALSE(fs::exists(photoPath(1)));
    EXPECT_EQ(shownPhotoNumber(), 2);
    opener.reset();
}

}  // namespace
