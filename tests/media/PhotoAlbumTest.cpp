/*
 * Drives the photo album end to end in a temporary folder: how names are numbered and listed, how
 * a save reaches its completion, how failures are reported, and what becomes of leftovers and
 * unsaved photos. The fixture points the static album setting at its own folder and puts the main
 * run loop on a manual clock. A save only starts background work; its completion arrives while
 * drainBackgroundWork() runs, and the observer stores it. Tests therefore drain first, then read
 * the reports, then open a new PhotoAlbum on the folder to see what is on disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "MediaTestSupport.h"
#include "platform/core/FileSystem.h"
#include "platform/core/NSError.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/Resampler.h"
#include "platform/media/AlbumWrite.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/UIImageWriteToSavedPhotosAlbum.h"
#include "platform/media/UnsavedPhotos.h"
#include "tests/support/PrivateTrashHome.h"

using namespace platform;
using media_test::TemporaryDirectory;

namespace {

namespace fs = std::filesystem;

// A picture of width x height whose pixels are noise when `noisy` (so its JPEG is large),
// else one colour.
std::shared_ptr<UIImage> makeImage(int width, int height, UIImageOrientation orientation,
                                   bool noisy = false) {
    // The allocation gives both the image and a writable pointer to its pixels, so the pixels are
    // filled in before the image is wrapped and shared.
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    // The fixed seed gives the same noise, and so the same JPEG input, on each run.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        // Rows are found through bytesPerRow() rather than width * 4, so padding at the end of a
        // row does no harm.
        auto* row =
            reinterpret_cast<std::uint32_t*>(target.pixels + target.image->bytesPerRow() * y);
        // The top byte is FF in both cases. As a little-endian word 0xFF3366CC lies in memory as
        // CC 66 33 FF, which in BGRX is blue CC, green 66, red 33.
        for (int x = 0; x < width; ++x) row[x] = noisy ? (random() | 0xFF000000u) : 0xFF3366CCu;
    }
    // The orientation is only attached to the image: the pixels stay width x height however the
    // picture is to be shown.
    return UIImage::imageWithCGImage(target.image, 1, orientation);
}

// Records each completion of an album write.
class SaveObserver : public Object {
public:
    // The arguments of one completion. The shared pointers keep the image and error alive as long
    // as the report exists, which matters to tests about images being let go.
    struct Report {
        std::shared_ptr<UIImage> image;
        std::shared_ptr<NSError> error;
        // Not owned and not followed; tests only compare its address.
        void* context;
    };

    // The constructor is protected, which std::make_shared cannot reach, so the object is made
    // with new inside the class.
    static std::shared_ptr<SaveObserver> create() {
        return std::shared_ptr<SaveObserver>(new SaveObserver);
    }
    // Built once, on first use. The selector text must equal kSelector, because the save finds the
    // method to call by that string.
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<SaveObserver, Object>("SaveObserver")
                .selector("saved_to_album:didFinishSavingWithError:contextInfo:",
                          &SaveObserver::saved)
                .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }

    // Takes no lock, so completions have to run on the thread that later reads the reports, the
    // one draining the main loop.
    void saved(std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error, void* context) {
        reports.push_back({std::move(image), std::move(error), context});
    }

    // In order of arrival; tests index it to match a report with its save.
    std::vector<Report> reports;

protected:
    SaveObserver() = default;
};

// The fixture and the recorder below both use this text; a change here must also be made in
// SaveObserver::classInfo().
constexpr const char* kSelector = "saved_to_album:didFinishSavingWithError:contextInfo:";

// A completion target that records, when it goes, the thread its destructor ran on.
class DestructionRecorder : public Object {
public:
    // Lives apart from the recorder and is shared with the test, so it can still be read once the
    // recorder has been destroyed.
    struct Record {
        std::mutex mutex;
        // Empty until the destructor has run, which lets a test tell "not destroyed yet" from
        // "destroyed on the wrong thread".
        std::optional<std::thread::id> destroyedOn;
        int completions = 0;
    };

    static std::shared_ptr<DestructionRecorder> create(std::shared_ptr<Record> record) {
        return std::shared_ptr<DestructionRecorder>(new DestructionRecorder(std::move(record)));
    }
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<DestructionRecorder, Object>("DestructionRecorder")
                .selector(kSelector, &DestructionRecorder::saved)
                .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    // Locks because the destructor may run on a worker while the test reads the record; that wrong
    // thread is just what the tests look for.
    ~DestructionRecorder() override {
        std::lock_guard lock(m_record->mutex);
        m_record->destroyedOn = std::this_thread::get_id();
    }

    // Counts the call and stores none of its arguments, so the recorder never prolongs the life of
    // an image.
    void saved(std::shared_ptr<UIImage>, std::shared_ptr<NSError>, void*) {
        std::lock_guard lock(m_record->mutex);
        ++m_record->completions;
    }

protected:
    explicit DestructionRecorder(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

private:
    std::shared_ptr<Record> m_record;
};

// Drops the folders but keeps the order, so comparisons also check how the list was sorted.
std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> result;
    for (const auto& p : paths) result.push_back(fs::path(p).filename().string());
    return result;
}

// A larger number makes the file older; 0 means modified just now.
void setModificationTime(const std::string& path, int secondsAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

// Shared set-up of the album tests. The loop is declared first, so the main run loop is reset
// before the other members are built.
class PhotoAlbumTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the path is set; the folder does not exist yet. Tests that need files in it create
        // it, and the others leave that to the save.
        album = root / "album";
        MediaConfiguration::setAlbumDirectory(album);
        observer = SaveObserver::create();
    }
    // The setting is static and outlives the fixture, so without this it would go on naming the
    // folder of a finished test.
    void TearDown() override { MediaConfiguration::setAlbumDirectory(""); }

    // Returns before any report exists: callers must drain the main loop before they look at
    // observer->reports.
    void save(std::shared_ptr<UIImage> image, void* context = nullptr) {
        UIImageWriteToSavedPhotosAlbum(std::move(image), observer, kSelector, context);
    }

    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    std::string album;
    std::shared_ptr<SaveObserver> observer;
};

}  // namespace

// Reading a number ignores letter case but wants the whole name to fit: IMG_, digits only, then
// .JPG. Writing pads to four digits and grows beyond them, so 7 becomes IMG_0007.JPG and 10000
// becomes IMG_10000.JPG.
TEST(PhotoAlbumNames, NumbersComeFromImgNames) {
    struct Case {
        const char* name;
        // Empty for a name that must not count as a numbered photo, including one with too many
        // digits.
        std::optional<long> number;
    };
    const Case cases[] = {
        {"IMG_0001.JPG", 1},      {"IMG_0042.jpg", 42},
        {"img_12345.JPG", 12345}, {"IMG_.JPG", {}},
        {"IMG_00a1.JPG", {}},     {"IMG_0001.PNG", {}},
        {"XIMG_0001.JPG", {}},    {"IMG_-001.JPG", {}},
        {"IMG_0001.JPG.tmp", {}}, {"IMG_99999999999.JPG", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PhotoAlbum::photoNumber(c.name), c.number) << c.name;
    EXPECT_EQ(PhotoAlbum::photoName(7), "IMG_0007.JPG");
    EXPECT_EQ(PhotoAlbum::photoName(10000), "IMG_10000.JPG");
}

TEST_F(PhotoAlbumTest, ListsOldestFirstAndLeavesOutWhatIsNotAPhoto) {
    fs::create_directories(album);
    for (const char* name : {"IMG_0010.JPG", "IMG_0002.JPG", "late.jpg", "early.png", "notes.txt",
                             ".IMG_0011.JPG.0123456789abcdef.tmp"})
        media_test::writeText(album + "/" + name, "x");
    fs::create_directories(album + "/IMG_0020.JPG");  // a folder, not a photo
    // Files without a number are sorted by time: early.png at 300 seconds old goes before late.jpg
    // at 100.
    setModificationTime(album + "/early.png", 300);
    setModificationTime(album + "/late.jpg", 100);
    // Numbered photos come first whatever their times.
    setModificationTime(album + "/IMG_0010.JPG", 50);
    // The newest file of all is still expected first, since 2 is the lowest number.
    setModificationTime(album + "/IMG_0002.JPG", 10);
    const std::vector<std::string> expected = {"IMG_0002.JPG", "IMG_0010.JPG", "early.png",
                                               "late.jpg"};
    EXPECT_EQ(names(PhotoAlbum(album).photos()), expected);
    // A folder that does not exist is an empty album, not an error.
    EXPECT_TRUE(PhotoAlbum(root / "missing").photos().empty());
}

TEST_F(PhotoAlbumTest, SavesAnUprightJpegAndReportsSuccess) {
    // The Right orientation shows the picture turned by a quarter, which swaps its sides and makes
    // an ignored orientation visible in the saved size.
    auto image = makeImage(40, 30, UIImageOrientationRight);
    int context = 0;
    save(image, &context);
    // The write is counted as soon as save() returns; otherwise a drain could find nothing to wait
    // for.
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), 1u);
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), 0u);

    ASSERT_EQ(observer->reports.size(), 1u);
    // Compares pointers: the completion gets the very object that was passed in, not a copy.
    EXPECT_EQ(observer->reports[0].image, image);
    EXPECT_EQ(observer->reports[0].error, nullptr);
    EXPECT_EQ(observer->reports[0].context, &context);

    const auto photos = PhotoAlbum(album).photos();
    // An ASSERT, because photos[0] is used next.
    ASSERT_EQ(names(photos), std::vector<std::string>{"IMG_0001.JPG"});
    auto decoded = decodeImageFile(photos[0]);
    ASSERT_FALSE(decoded.isError()) << decoded.error().message();
    // Stored as it displays: the sideways 40 x 30 picture is a 30 x 40 upright file.
    EXPECT_EQ(decoded.value().orientation, UIImageOrientationUp);
    EXPECT_EQ(decoded.value().image->width(), 30);
    EXPECT_EQ(decoded.value().image->height(), 40);
    const std::string bytes = media_test::readText(photos[0]);
    EXPECT_NE(bytes.find("Snapora"), std::string::npos);
    // In the EXIF form YYYY:MM:DD the first eight characters are the year and month with their
    // colons, so a change of day between saving and checking does not matter within a month.
    EXPECT_NE(bytes.find(exifDateTimeNow().substr(0, 8)), std::string::npos);
}

TEST_F(PhotoAlbumTest, NamesAreNeverReusedAndExistingFilesStay) {
    fs::create_directories(album);
    media_test::writeText(album + "/IMG_0003.JPG", "keep me");
    // A leftover of a write that crashed before taking its name.
    media_test::writeText(album + "/.IMG_0004.JPG.00000000deadbeef.tmp", "partial");
    // The highest photo is 3, so the two saves take 4 and 5. The leftover temporary named for
    // IMG_0004.JPG does not reserve that number.
    save(makeImage(8, 8, UIImageOrientationUp));
    save(makeImage(8, 8, UIImageOrientationUp));
    RunLoop::main().drainBackgroundWork();

    ASSERT_EQ(observer->reports.size(), 2u);
    EXPECT_EQ(observer->reports[0].error, nullptr);
    EXPECT_EQ(observer->reports[1].error, nullptr);
    EXPECT_EQ(media_test::readText(album + "/IMG_0003.JPG"), "keep me");
    const std::vector<std::string> expected = {"IMG_0003.JPG", "IMG_0004.JPG", "IMG_0005.JPG"};
    EXPECT_EQ(names(PhotoAlbum(album).photos()), expected);

    // Even when the highest photo is deleted its number is not taken again while a higher
    // one exists.
    fs::remove(album + "/IMG_0004.JPG");
    // Only 3 and 5 are left. Numbering goes on from the highest, giving 6, and does not fill the
    // gap at 4.
    save(makeImage(8, 8, UIImageOrientationUp));
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(names(PhotoAlbum(album).photos()).back(), "IMG_0006.JPG");
}

TEST_F(PhotoAlbumTest, ANumberInTheTrashIsNotTakenWhileThePhotoIsThere) {
    // Must hold before anything else here: the test writes into the trash and later deletes it
    // whole, which must not happen to the user's real one.
    ASSERT_TRUE(test_support::PrivateTrashHome::instance().inEffect());
    const fs::path trash = test_support::PrivateTrashHome::instance().trash();
    fs::create_directories(album);
    fs::create_directories(trash / "info");
    fs::create_directories(trash / "files");
    media_test::writeText(album + "/IMG_0003.JPG", "shown");
    // Makes a trashed file as the desktop trash stores it: the content under files, and under info
    // a record whose Path says where it came from.
    auto trashRecord = [&](const std::string& name, const std::string& from) {
        media_test::writeText((trash / "files" / name).string(), "trashed");
        media_test::writeText(
            (trash / "info" / (name + ".trashinfo")).string(),
            "[Trash Info]\nPath=" + from + "\nDeletionDate=2027-01-02T11:32:58\n");
    };
    // One of the album's, and one of another folder, which does not count.
    trashRecord("IMG_0007.JPG", album + "/IMG_0007.JPG");
    trashRecord("IMG_0009.JPG", root.path() + "/elsewhere/IMG_0009.JPG");
    // The album shows 3 and its own trashed photo is 7, so the next is 8. Had the 9 from the other
    // folder counted, it would be 10.
    save(makeImage(8, 8, UIImageOrientationUp));
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(names(PhotoAlbum(album).photos()).back(), "IMG_0008.JPG");

    // Emptied from the trash, the number is free again; the album's own numbers still rule.
    fs::remove_all(trash);
    // With the trash and IMG_0008.JPG gone, 3 is the highest number known, so the next save takes
    // 4.
    fs::remove(album + "/IMG_0008.JPG");
    save(makeImage(8, 8, UIImageOrientationUp));
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(names(PhotoAlbum(album).photos()).back(), "IMG_0004.JPG");
}

TEST_F(PhotoAlbumTest, NumberingNeverEndsWhateverNamesTheFolderHolds) {
    struct Case {
        const char* name;
        std::vector<std::string> present;
        std::vector<std::string> expected;  // the next three saves
    };
    // The first two names hold readable numbers, the second very high; the loop below adds 1000
    // more, from IMG_1000000000.JPG to IMG_1000000999.JPG.
    std::vector<std::string> strays = {"IMG_0001.JPG", "IMG_999999999.JPG"};
    // Names one past what photoNumber() reads: each one cost a failed link() per save, and a
    // thousand of them left no name at all.
    for (int i = 0; i < 1000; ++i)
        strays.push_back("IMG_" + std::to_string(1'000'000'000L + i) + ".JPG");
    // The usual rule is one above the highest: 41 leads to 42. When a name sits near the end of
    // the range, the lowest free numbers are used instead: with 1, 3 and 99999999 present the
    // saves take 2, 4 and 5, stepping over 3.
    const Case cases[] = {
        {"empty", {}, {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}},
        {"one above the highest",
         {"IMG_0002.JPG", "IMG_0041.JPG"},
         {"IMG_0042.JPG", "IMG_0043.JPG", "IMG_0044.JPG"}},
        {"a stray high name is passed over",
         strays,
         {"IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"}},
        {"at the end of the numbers the lowest free ones",
         {"IMG_0001.JPG", "IMG_0003.JPG", "IMG_99999999.JPG"},
         {"IMG_0002.JPG", "IMG_0004.JPG", "IMG_0005.JPG"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder, so that photos from the previous case do not affect the numbering.
        fs::remove_all(album);
        fs::create_directories(album);
        for (const auto& name : c.present) media_test::writeText(album + "/" + name, "x");
        std::vector<std::string> saved;
        for (int i = 0; i < 3; ++i) {
            // Calls store() directly, without the run loop, and on a new PhotoAlbum each time, so
            // the next number has to come from the folder rather than from the object.
            auto path = PhotoAlbum(album).store(*makeImage(8, 8, UIImageOrientationUp));
            ASSERT_FALSE(path.isError()) << path.error().reason;
            saved.push_back(fs::path(path.value()).filename().string());
            // A saved name must read back as a number, or later saves could not count it.
            EXPECT_TRUE(PhotoAlbum::photoNumber(saved.back()));
        }
        EXPECT_EQ(saved, c.expected);
        // Each file already there keeps its content: a save must not replace one, whichever number
        // it tries.
        for (const auto& name : c.present) EXPECT_EQ(media_test::readText(album + "/" + name), "x");
    }
}

// An album write killed at some moment, as its temporary file shows it.
std::string temporaryFor(const std::string& album, const std::string& name, const char* hex) {
    // For IMG_0005.JPG and a1 padded to sixteen digits this gives
    // .IMG_0005.JPG.00000000000000a1.tmp: hidden by its dot, and carrying the name the photo was
    // meant to get.
    return album + "/." + name + "." + hex + ".tmp";
}

// Lists hidden files too, unlike photos(). Directory order is unspecified, so the names are
// sorted; those with a leading dot come first.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> result;
    for (const auto& e : fs::directory_iterator(folder)) result.push_back(e.path().filename());
    std::sort(result.begin(), result.end());
    return result;
}

// Sets up one leftover for each moment a write can be cut short. Recovery must name the whole
// photo, remove the half, already linked and old empty ones, and leave alone what is locked or was
// only just created.
TEST_F(PhotoAlbumTest, OpeningTheAlbumBringsInWholePhotosAndRemovesOtherLeftovers) {
    fs::create_directories(album);
    auto jpeg = encodeJPEG(makeImage(40, 30, UIImageOrientationUp)->CGImage(), JPEGOptions{});
    ASSERT_FALSE(jpeg.isError());
    const std::string whole(jpeg.value().begin(), jpeg.value().end());
    media_test::writeText(album + "/IMG_0005.JPG", "taken meanwhile");
    media_test::writeText(album + "/.hidden", "not ours");
    // Killed after the last byte, before the name: the name it was meant for is taken now.
    const std::string complete = temporaryFor(album, "IMG_0005.JPG", "00000000000000a1");
    media_test::writeText(complete, whole);
    // Killed half-way.
    const std::string half = temporaryFor(album, "IMG_0006.JPG", "00000000000000a2");
    // Half of the bytes still starts like a JPEG, so a check of the beginning alone would take it
    // for a photo.
    media_test::writeText(half, whole.substr(0, whole.size() / 2));
    // Killed between link() and removing the temporary: the photo has its name already.
    media_test::writeText(album + "/IMG_0007.JPG", whole);
    const std::string linked = temporaryFor(album, "IMG_0007.JPG", "00000000000000a3");
    // A hard link, so both names stand for the same file, as they do after link() and before the
    // temporary is removed.
    ASSERT_EQ(::link((album + "/IMG_0007.JPG").c_str(), linked.c_str()), 0);
    // Killed right after creating it, long ago; and one a writer has just created (or is
    // writing on a file system without locks).
    const std::string emptyOld = temporaryFor(album, "IMG_0008.JPG", "00000000000000a4");
    media_test::writeText(emptyOld, "");
    // Old enough that no writer can still be about to fill it; the same empty file when fresh must
    // stay.
    setModificationTime(emptyOld, 60);
    const std::string emptyNew = temporaryFor(album, "IMG_0009.JPG", "00000000000000a5");
    media_test::writeText(emptyNew, "");
    // Another snapora writing into the same album right now holds its temporary's lock.
    const std::string live = temporaryFor(album, "IMG_0010.JPG", "00000000000000a6");
    // Whole and, with the next line, old as well, so the lock is the only thing that keeps
    // recovery away from it.
    media_test::writeText(live, whole);
    setModificationTime(live, 60);
    // Ages the other leftovers, so that being recent is no reason to pass over them.
    for (const auto& leftover : {complete, half, linked}) setModificationTime(leftover, 60);
    const int liveFd = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(liveFd, 0);
    // A flock lock belongs to the open file description, so even another open() in this same
    // process meets it. That lets the test play the other writer itself.
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    // Just created, however long the set-up took on a busy machine.
    setModificationTime(emptyNew, 0);
    ::testing::internal::CaptureStderr();
    const auto recovered = PhotoAlbum(album).recoverLeftovers();
    ::testing::internal::GetCapturedStderr();
    // Only the complete file comes in. Its intended number 5 is taken and the highest photo is 7,
    // so it becomes 8; the empty leftover meant for 8 does not hold that number.
    ASSERT_EQ(names(recovered), std::vector<std::string>{"IMG_0008.JPG"});
    EXPECT_EQ(media_test::readText(recovered[0]), whole);
    EXPECT_EQ(names(PhotoAlbum(album).photos()),
              (std::vector<std::string>{"IMG_0005.JPG", "IMG_0007.JPG", "IMG_0008.JPG"}));
    EXPECT_EQ(media_test::readText(album + "/IMG_0005.JPG"), "taken meanwhile");
    EXPECT_EQ(folderNames(album),
              (std::vector<std::string>{".IMG_0009.JPG.00000000000000a5.tmp",
                                        ".IMG_0010.JPG.00000000000000a6.tmp", ".hidden",
                                        "IMG_0005.JPG", "IMG_0007.JPG", "IMG_0008.JPG"}));

    // Once the writer is gone (its lock with it) and the empty one has aged, they are dealt
    // with too.
    ::close(liveFd);
    // Now both reasons for sparing the last two files are gone: the lock went with the descriptor,
    // and the empty file is a minute old.
    setModificationTime(emptyNew, 60);
    ::testing::internal::CaptureStderr();
    // The unlocked photo was meant for 10 but gets 9, the next after 8. The empty one is simply
    // removed.
    EXPECT_EQ(names(PhotoAlbum(album).recoverLeftovers()),
              std::vector<std::string>{"IMG_0009.JPG"});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(folderNames(album),
              (std::vector<std::string>{".hidden", "IMG_0005.JPG", "IMG_0007.JPG", "IMG_0008.JPG",
                                        "IMG_0009.JPG"}));
}

// Noisy and plain pictures alternate, so the writes differ in the work they need and could
// overtake each other. The widths 10 to 15 show which write produced which file.
TEST_F(PhotoAlbumTest, CompletionsComeInTheOrderTheWritesStarted) {
    int contexts[6];
    for (int i = 0; i < 6; ++i)
        save(makeImage(10 + i, 10, UIImageOrientationUp, i % 2 == 0), &contexts[i]);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(observer->reports.size(), 6u);
    // Listed by number, so photos[i] is the file with the i-th name given out.
    const auto photos = PhotoAlbum(album).photos();
    ASSERT_EQ(photos.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(observer->reports[i].context, &contexts[i]);
        // The n-th write took the n-th name.
        auto decoded = decodeImageFile(photos[i]);
        ASSERT_FALSE(decoded.isError());
        EXPECT_EQ(decoded.value().image->width(), 10 + i);
    }
}

TEST_F(PhotoAlbumTest, AWriteReleasesItsTargetAndImageOnTheMainLoop) {
    // The worker keeps the finished write alive until the main loop has run its completion:
    // whatever the write still holds then would be released on the worker.
    auto record = std::make_shared<DestructionRecorder::Record>();
    auto image = makeImage(12, 9, UIImageOrientationUp);
    // Watches the image without owning it; the only strong reference is moved into the write
    // below.
    std::weak_ptr<UIImage> weakImage = image;
    std::promise<void> completionRan;
    // The captures are built on this thread, so the background work is already registered before
    // the drain below can look for it. The target is created in place and the image moved in,
    // leaving the write as their only owner here.
    std::thread worker([write = AlbumWrite(PhotoAlbum(album), std::move(image),
                                           DestructionRecorder::create(record), kSelector, nullptr,
                                           RunLoop::main().startBackgroundWork()),
                        ran = completionRan.get_future()]() mutable {
        write.run();
        // Holds the worker inside the lambda, and the finished write with it, until the test has
        // looked at what was released.
        ran.wait();
    });
    RunLoop::main().drainBackgroundWork();
    std::optional<std::thread::id> destroyedOn;
    int completions = 0;
    {
        std::lock_guard lock(record->mutex);
        destroyedOn = record->destroyedOn;
        completions = record->completions;
    }
    // Read before the promise is set, while the worker still owns the write. Afterwards the write
    // itself is destroyed, and an expired pointer would prove nothing.
    const bool imageReleased = weakImage.expired();
    completionRan.set_value();
    // The thread is joined before the checks, so the worker is finished whatever they find.
    worker.join();
    EXPECT_EQ(completions, 1);
    // This thread drained the loop, so it must also be the one that dropped the last reference to
    // the target.
    EXPECT_EQ(destroyedOn, std::optional(std::this_thread::get_id()));
    EXPECT_TRUE(imageReleased);
    EXPECT_EQ(PhotoAlbum(album).photos().size(), 1u);
}

// The same rule through the public call, with several saves under way together and each recorder
// owned only by its save.
TEST_F(PhotoAlbumTest, TargetsOfSavesGoOnTheMainThread) {
    std::vector<std::shared_ptr<DestructionRecorder::Record>> records;
    for (int i = 0; i < 4; ++i) {
        records.push_back(std::make_shared<DestructionRecorder::Record>());
        UIImageWriteToSavedPhotosAlbum(makeImage(8, 8, UIImageOrientationUp),
                                       DestructionRecorder::create(records.back()), kSelector,
                                       nullptr);
    }
    RunLoop::main().drainBackgroundWork();
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::lock_guard lock(records[i]->mutex);
        EXPECT_EQ(records[i]->completions, 1) << i;
        // An ASSERT, because the next line reads the optional's value.
        ASSERT_TRUE(records[i]->destroyedOn.has_value()) << i;
        EXPECT_EQ(*records[i]->destroyedOn, std::this_thread::get_id()) << i;
    }
}

TEST_F(PhotoAlbumTest, AFolderThatCannotBeCreatedIsReported) {
    // A regular file in the middle of the path makes creating the album folder fail for any user,
    // root included.
    media_test::writeText(root / "file", "a file where a folder should be");
    MediaConfiguration::setAlbumDirectory(root / "file/album");
    auto image = makeImage(8, 8, UIImageOrientationUp);
    save(image);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(observer->reports.size(), 1u);
    const auto& error = observer->reports[0].error;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), kPhotoAlbumErrorDomain);
    EXPECT_EQ(error->code(), static_cast<long>(PhotoAlbumError::FolderNotCreatable));
    EXPECT_NE(error->localizedDescription().find("cannot be created"), std::string::npos)
        << error->localizedDescription();
    // The caller gets its image back with the error, so it can try again.
    EXPECT_EQ(observer->reports[0].image, image);
}

// mkdir says "File exists" of a link whose target is gone; the user is told of the link.
TEST_F(PhotoAlbumTest, AnAlbumLinkToNothingIsReportedAsSuch) {
    std::filesystem::create_symlink(root / "gone", root / "album");
    MediaConfiguration::setAlbumDirectory(root / "album");
    save(makeImage(8, 8, UIImageOrientationUp));
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(observer->reports.size(), 1u);
    ASSERT_NE(observer->reports[0].error, nullptr);
    const std::string text = observer->reports[0].error->localizedDescription();
    EXPECT_EQ(observer->reports[0].error->code(),
              static_cast<long>(PhotoAlbumError::FolderNotCreatable));
    // The / binds tighter than the +, so each path is joined first and the text is then put around
    // it.
    EXPECT_NE(text.find(root / "album" + ": a link to " + root / "gone" + ", which does not exist"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("exists:"), std::string::npos) << text;
    EXPECT_EQ(text.find("File exists"), std::string::npos) << text;
}

TEST_F(PhotoAlbumTest, PermissionDeniedIsReported) {
    fs::create_directories(album);
    // Declared outside the branch so that the mount lasts until the end of the test.
    std::optional<media_test::TmpfsMount> mount;
    if (::geteuid() == 0) {
        // Root passes permission checks, so use a read-only file system instead.
        mount.emplace(album, "size=64k");
        if (!mount->mounted() || !mount->remountReadOnly()) GTEST_SKIP() << "cannot mount tmpfs";
    } else {
        ::chmod(album.c_str(), 0555);
    }
    save(makeImage(8, 8, UIImageOrientationUp));
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(observer->reports.size(), 1u);
    ASSERT_NE(observer->reports[0].error, nullptr);
    EXPECT_EQ(observer->reports[0].error->code(),
              static_cast<long>(PhotoAlbumError::PermissionDenied))
        << observer->reports[0].error->localizedDescription();
    // The album can still be read, and the failed save has put no photo in it.
    EXPECT_TRUE(PhotoAlbum(album).photos().empty());
}

TEST_F(PhotoAlbumTest, AFullDiskIsReportedAndThePictureIsKept) {
    fs::create_directories(album);
    // Covers the album folder with a file system of 64 KB, so the disk fills up without touching
    // the real one.
    media_test::TmpfsMount mount(album, "size=64k");
    if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    // Noise does not compress: far more than 64 KB of JPEG.
    auto image = makeImage(400, 300, UIImageOrientationLeft, true);
    // Kept to check afterwards that the image still has the same pixels object, not one replaced
    // during the failed save.
    const CGImageRef pixels = image->CGImage();
    save(image);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(observer->reports.size(), 1u);
    const auto& report = observer->reports[0];
    ASSERT_NE(report.error, nullptr);
    EXPECT_EQ(report.error->code(), static_cast<long>(PhotoAlbumError::DiskFull))
        << report.error->localizedDescription();
    EXPECT_NE(report.error->localizedDescription().find("No space left"), std::string::npos);
    // Nothing partial is left in the album, and the picture is still whole in memory.
    EXPECT_TRUE(fs::is_empty(album));
    EXPECT_EQ(report.image, image);
    EXPECT_EQ(report.image->CGImage(), pixels);
    EXPECT_EQ(report.image->imageOrientation(), UIImageOrientationLeft);
}

// A null image still leads to exactly one completion, with an error, so a caller waiting for it is
// not left hanging.
TEST_F(PhotoAlbumTest, ANilImageIsReportedNotSaved) {
    save(nullptr);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(observer->reports.size(), 1u);
    EXPECT_NE(observer->reports[0].error, nullptr);
    EXPECT_TRUE(PhotoAlbum(album).photos().empty());
}

// A photo whose save failed is kept at quit while the app still holds it (the alert, a retry
// under way), as the album would have written it; one let go (OK), or saved on a retry, is not.
TEST_F(PhotoAlbumTest, APhotoNotSavedIsKeptAtQuitWhileTheAppStillHoldsIt) {
    // Makes the first three saves fail, because the album folder would lie below a regular file.
    media_test::writeText(root / "file", "a file where a folder should be");
    MediaConfiguration::setAlbumDirectory(root / "file/album");
    auto held = makeImage(40, 30, UIImageOrientationUp);
    auto letGo = makeImage(40, 30, UIImageOrientationUp);
    auto retried = makeImage(40, 30, UIImageOrientationUp);
    ::testing::internal::CaptureStderr();
    for (const auto& image : {held, letGo, retried}) save(image);
    RunLoop::main().drainBackgroundWork();
    const std::string failures = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(observer->reports.size(), 3u);
    // Drops one of the two references left to this image; the other is in its report.
    letGo.reset();
    // Reports are in save order, so index 1 is the one for letGo. Erasing it releases the image,
    // as when the app is done with it.
    observer->reports.erase(observer->reports.begin() + 1);
    MediaConfiguration::setAlbumDirectory(album);
    // The retry goes to an album that works. The image is still held here, but being saved it must
    // no longer count as unsaved.
    save(retried);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(PhotoAlbum(album).photos().size(), 1u);

    const std::string folder = root / "unsaved";
    ::testing::internal::CaptureStderr();
    const auto kept = UnsavedPhotos::shared().keep(folder);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Of the three, only held is both unsaved and still alive.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fs::path(kept[0]).parent_path(), fs::path(folder));
    EXPECT_NE(said.find(kept[0]), std::string::npos) << said;
    struct stat st {};
    ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
    // Kept photos are private: the file can be read and written by its owner alone, and the
    // folder, checked next, can be entered only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The photo as the album writes it: a JPEG of the picture, its EXIF with it.
    const std::string bytes = media_test::readText(kept[0]);
    EXPECT_NE(bytes.find("Exif"), std::string::npos);
    auto decoded = decodeImageFile(kept[0]);
    ASSERT_FALSE(decoded.isError());
    EXPECT_EQ(decoded.value().image->width(), 40);
    // Kept once: a second flush has nothing new.
    EXPECT_TRUE(UnsavedPhotos::shared().keep(folder).empty());
    // Reporting of saves is not switched on in this test, so the three failures must not be
    // announced on stderr.
    EXPECT_EQ(failures.find("not saved"), std::string::npos) << "said outside a scripted run";
}

TEST_F(PhotoAlbumTest, PhotosKeptEarlierComeIntoAWritableAlbumAsTheNextPhotos) {
    const std::string folder = root / "unsaved";
    fs::create_directories(folder);
    fs::create_directories(album);
    media_test::writeText(album + "/IMG_0007.JPG",
                          media_test::readText(media_test::fixture("orientation-1.jpg")));
    // The exact bytes are kept to compare with what arrives in the album.
    const std::string kept = media_test::readText(media_test::fixture("orientation-6.jpg"));
    media_test::writeText(folder + "/20270102-101010-1.jpg", kept);
    media_test::writeText(folder + "/damaged.jpg", "not a picture");

    // An album that cannot take them leaves them where they are.
    media_test::writeText(root / "file", "x");
    ::testing::internal::CaptureStderr();
    // This album's folder cannot be created, so nothing is brought in, and the message names the
    // folder where the photos still are.
    EXPECT_TRUE(UnsavedPhotos::bringIn(folder, PhotoAlbum(root / "file/album")).empty());
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(folder), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(folder + "/20270102-101010-1.jpg"));

    ::testing::internal::CaptureStderr();
    const auto brought = UnsavedPhotos::bringIn(folder, PhotoAlbum(album));
    said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(brought.size(), 1u);
    // The album already has 7, so the kept photo becomes 8; its own file name plays no part.
    EXPECT_EQ(fs::path(brought[0]).filename(), "IMG_0008.JPG");
    // The file comes over byte for byte and is not encoded again.
    EXPECT_EQ(media_test::readText(brought[0]), kept);
    EXPECT_NE(said.find(brought[0]), std::string::npos) << said;
    // Gone from the folder once it is in the album, so a later start does not bring it in twice.
    EXPECT_FALSE(fs::exists(folder + "/20270102-101010-1.jpg"));
    // What is not a photo is not taken into the album, nor thrown away.
    EXPECT_TRUE(fs::exists(folder + "/damaged.jpg"));
}

// Scripted runs say what was not saved, as they say what was.
TEST_F(PhotoAlbumTest, AScriptedRunSaysEachPhotoNotSaved) {
    media_test::writeText(root / "file", "x");
    MediaConfiguration::setAlbumDirectory(root / "file/album");
    // A static switch, so it affects every album until it is turned off again.
    PhotoAlbum::setReportsSaves(true);
    ::testing::internal::CaptureStderr();
    save(makeImage(8, 8, UIImageOrientationUp));
    save(makeImage(8, 8, UIImageOrientationUp));
    RunLoop::main().drainBackgroundWork();
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Turned off before the first ASSERT, which would leave the test early and let the switch
    // carry over into others.
    PhotoAlbum::setReportsSaves(false);
    ASSERT_EQ(observer->reports.size(), 2u);
    const std::string line = "snapora: album: not saved: ";
    std::size_t count = 0;
    // Counts the line's occurrences, going on one character after each match until find() returns
    // npos; two failed saves must give two.
    for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << said;
    EXPECT_NE(said.find(root / "file"), std::string::npos) << said;
    EXPECT_EQ(said.find("Could not save the photo"), std::string::npos) << said;
}
