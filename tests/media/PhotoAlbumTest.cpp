#include <gtest/gtest.h>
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
#include "platform/media/ThumbnailCache.h"
#include "platform/media/UIImageWriteToSavedPhotosAlbum.h"

using namespace platform;
using media_test::TemporaryDirectory;

namespace {

namespace fs = std::filesystem;

// A picture of width x height whose pixels are noise when `noisy` (so its JPEG is large),
// else one colour.
std::shared_ptr<UIImage> makeImage(int width, int height, UIImageOrientation orientation,
                                   bool noisy = false) {
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(target.pixels + target.image->bytesPerRow() * y);
        for (int x = 0; x < width; ++x) row[x] = noisy ? (random() | 0xFF000000u) : 0xFF3366CCu;
    }
    return UIImage::imageWithCGImage(target.image, 1, orientation);
}

// Records each completion of an album write.
class SaveObserver : public Object {
public:
    struct Report {
        std::shared_ptr<UIImage> image;
        std::shared_ptr<NSError> error;
        void* context;
    };

    static std::shared_ptr<SaveObserver> create() {
        return std::shared_ptr<SaveObserver>(new SaveObserver);
    }
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<SaveObserver, Object>("SaveObserver")
                .selector("saved_to_album:didFinishSavingWithError:contextInfo:",
                          &SaveObserver::saved)
                .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }

    void saved(std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error, void* context) {
        reports.push_back({std::move(image), std::move(error), context});
    }

    std::vector<Report> reports;

protected:
    SaveObserver() = default;
};

constexpr const char* kSelector = "saved_to_album:didFinishSavingWithError:contextInfo:";

// A completion target that records, when it goes, the thread its destructor ran on.
class DestructionRecorder : public Object {
public:
    struct Record {
        std::mutex mutex;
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
    ~DestructionRecorder() override {
        std::lock_guard lock(m_record->mutex);
        m_record->destroyedOn = std::this_thread::get_id();
    }

    void saved(std::shared_ptr<UIImage>, std::shared_ptr<NSError>, void*) {
        std::lock_guard lock(m_record->mutex);
        ++m_record->completions;
    }

protected:
    explicit DestructionRecorder(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

private:
    std::shared_ptr<Record> m_record;
};

std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> result;
    for (const auto& p : paths) result.push_back(fs::path(p).filename().string());
    return result;
}

void setModificationTime(const std::string& path, int secondsAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

class PhotoAlbumTest : public ::testing::Test {
protected:
    void SetUp() override {
        album = root / "album";
        MediaConfiguration::setAlbumDirectory(album);
        observer = SaveObserver::create();
    }
    void TearDown() override { MediaConfiguration::setAlbumDirectory(""); }

    void save(std::shared_ptr<UIImage> image, void* context = nullptr) {
        UIImageWriteToSavedPhotosAlbum(std::move(image), observer, kSelector, context);
    }

    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    std::string album;
    std::shared_ptr<SaveObserver> observer;
};

}  // namespace

TEST(PhotoAlbumNames, NumbersComeFromImgNames) {
    struct Case {
        const char* name;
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
    setModificationTime(album + "/early.png", 300);
    setModificationTime(album + "/late.jpg", 100);
    // Numbered photos come first whatever their times.
    setModificationTime(album + "/IMG_0010.JPG", 50);
    setModificationTime(album + "/IMG_0002.JPG", 10);
    const std::vector<std::string> expected = {"IMG_0002.JPG", "IMG_0010.JPG", "early.png",
                                               "late.jpg"};
    EXPECT_EQ(names(PhotoAlbum(album).photos()), expected);
    EXPECT_TRUE(PhotoAlbum(root / "missing").photos().empty());
}

TEST_F(PhotoAlbumTest, SavesAnUprightJpegAndReportsSuccess) {
    auto image = makeImage(40, 30, UIImageOrientationRight);
    int context = 0;
    save(image, &context);
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), 1u);
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), 0u);

    ASSERT_EQ(observer->reports.size(), 1u);
    EXPECT_EQ(observer->reports[0].image, image);
    EXPECT_EQ(observer->reports[0].error, nullptr);
    EXPECT_EQ(observer->reports[0].context, &context);

    const auto photos = PhotoAlbum(album).photos();
    ASSERT_EQ(names(photos), std::vector<std::string>{"IMG_0001.JPG"});
    auto decoded = decodeImageFile(photos[0]);
    ASSERT_FALSE(decoded.isError()) << decoded.error().message();
    // Stored as it displays: the sideways 40 x 30 picture is a 30 x 40 upright file.
    EXPECT_EQ(decoded.value().orientation, UIImageOrientationUp);
    EXPECT_EQ(decoded.value().image->width(), 30);
    EXPECT_EQ(decoded.value().image->height(), 40);
    const std::string bytes = media_test::readText(photos[0]);
    EXPECT_NE(bytes.find("Snapora"), std::string::npos);
    EXPECT_NE(bytes.find(exifDateTimeNow().substr(0, 8)), std::string::npos);
}

TEST_F(PhotoAlbumTest, NamesAreNeverReusedAndExistingFilesStay) {
    fs::create_directories(album);
    media_test::writeText(album + "/IMG_0003.JPG", "keep me");
    // A leftover of a write that crashed before taking its name.
    media_test::writeText(album + "/.IMG_0004.JPG.00000000deadbeef.tmp", "partial");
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
    save(makeImage(8, 8, UIImageOrientationUp));
    RunLoop::main().drainBackgroundWork();
    EXPECT_EQ(names(PhotoAlbum(album).photos()).back(), "IMG_0006.JPG");
}

TEST_F(PhotoAlbumTest, CompletionsComeInTheOrderTheWritesStarted) {
    int contexts[6];
    for (int i = 0; i < 6; ++i)
        save(makeImage(10 + i, 10, UIImageOrientationUp, i % 2 == 0), &contexts[i]);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(observer->reports.size(), 6u);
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
    std::weak_ptr<UIImage> weakImage = image;
    std::promise<void> completionRan;
    std::thread worker([write = AlbumWrite(PhotoAlbum(album), std::move(image),
                                           DestructionRecorder::create(record), kSelector,
                                           nullptr, RunLoop::main().startBackgroundWork()),
                        ran = completionRan.get_future()]() mutable {
        write.run();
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
    const bool imageReleased = weakImage.expired();
    completionRan.set_value();
    worker.join();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(destroyedOn, std::optional(std::this_thread::get_id()));
    EXPECT_TRUE(imageReleased);
    EXPECT_EQ(PhotoAlbum(album).photos().size(), 1u);
}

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
        ASSERT_TRUE(records[i]->destroyedOn.has_value()) << i;
        EXPECT_EQ(*records[i]->destroyedOn, std::this_thread::get_id()) << i;
    }
}

TEST_F(PhotoAlbumTest, AFolderThatCannotBeCreatedIsReported) {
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
    EXPECT_NE(text.find(root / "album" + ": a link to " + root / "gone" + ", which does not exist"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("exists:"), std::string::npos) << text;
    EXPECT_EQ(text.find("File exists"), std::string::npos) << text;
}

TEST_F(PhotoAlbumTest, PermissionDeniedIsReported) {
    fs::create_directories(album);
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
    EXPECT_TRUE(PhotoAlbum(album).photos().empty());
}

TEST_F(PhotoAlbumTest, AFullDiskIsReportedAndThePictureIsKept) {
    fs::create_directories(album);
    media_test::TmpfsMount mount(album, "size=64k");
    if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    // Noise does not compress: far more than 64 KB of JPEG.
    auto image = makeImage(400, 300, UIImageOrientationLeft, true);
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

TEST_F(PhotoAlbumTest, ANilImageIsReportedNotSaved) {
    save(nullptr);
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(observer->reports.size(), 1u);
    EXPECT_NE(observer->reports[0].error, nullptr);
    EXPECT_TRUE(PhotoAlbum(album).photos().empty());
}

TEST(ThumbnailCache, ThumbnailsAreSquareAndUnreadableFilesGetThePlaceholder) {
    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    ThumbnailCache cache(root / "thumbs");
    std::map<std::string, CGImageRef> results;
    const std::string files[] = {media_test::fixture("corrupt.jpg"),
                                 media_test::fixture("photo-2048x1536.jpg"),
                                 media_test::fixture("truncated.png"), root / "missing.jpg",
                                 media_test::fixture("orientation-6.jpg")};
    for (const auto& f : files) cache.request(f, [&results, f](CGImageRef t) { results[f] = t; });
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(results.size(), 5u);
    for (const auto& f : files) {
        ASSERT_TRUE(results[f]) << f;
        EXPECT_EQ(results[f]->width(), ThumbnailCache::kSide);
        EXPECT_EQ(results[f]->height(), ThumbnailCache::kSide);
    }
    EXPECT_EQ(results[files[0]], ThumbnailCache::placeholder());
    EXPECT_EQ(results[files[3]], ThumbnailCache::placeholder());
    EXPECT_NE(results[files[1]], ThumbnailCache::placeholder());
    EXPECT_NE(results[files[4]], ThumbnailCache::placeholder());
    // Now in memory: answered at once.
    EXPECT_EQ(cache.cached(files[1]), results[files[1]]);
    bool immediate = false;
    cache.request(files[1], [&](CGImageRef) { immediate = true; });
    EXPECT_TRUE(immediate);
}

TEST(ThumbnailCache, TheDiskCopyIsKeyedByPathTimeAndSize) {
    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    const std::string photo = root / "p.jpg";
    fs::copy_file(media_test::fixture("photo-2048x1536.jpg"), photo);
    CGImageRef first;
    {
        ThumbnailCache cache(root / "thumbs");
        cache.request(photo, [&](CGImageRef t) { first = t; });
        RunLoop::main().drainBackgroundWork();
    }
    ASSERT_TRUE(first);
    struct stat st {};
    ASSERT_EQ(::stat(photo.c_str(), &st), 0);
    const std::string key = ThumbnailCache::diskKey(
        photo, static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec,
        st.st_size);
    ASSERT_TRUE(fs::exists(root / ("thumbs/" + key)));

    // A new cache (a later run) reads the disk copy: replace it with a marker picture.
    auto marker =
        CGImage::allocate(ThumbnailCache::kSide, ThumbnailCache::kSide, CGPixelFormat::BGRX);
    std::fill_n(reinterpret_cast<std::uint32_t*>(marker.pixels),
                ThumbnailCache::kSide * ThumbnailCache::kSide, 0xFF00FF00u);
    auto png = encodePNG(marker.image);
    ASSERT_FALSE(png.isError());
    ASSERT_FALSE(writeFileAtomically(root / ("thumbs/" + key), png.value()).isError());
    CGImageRef second;
    ThumbnailCache later(root / "thumbs");
    later.request(photo, [&](CGImageRef t) { second = t; });
    RunLoop::main().drainBackgroundWork();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->row(80)[1], 0xFF);  // the marker's green

    // A changed photo is a new key.
    EXPECT_NE(ThumbnailCache::diskKey(photo, 1, st.st_size), key);
    EXPECT_NE(ThumbnailCache::diskKey(photo, 0, st.st_size + 1),
              ThumbnailCache::diskKey(photo, 0, st.st_size));
    EXPECT_NE(ThumbnailCache::diskKey(photo + "x", 0, 1), ThumbnailCache::diskKey(photo, 0, 1));
}

// Thumbnails come from a reduced decode: they must show what a full-size decode shows, turned
// upright and cut to the centre square, for each turn of the stored picture.
TEST(ThumbnailCache, AThumbnailFromAReducedDecodeMatchesOneFromTheFullPicture) {
    TemporaryDirectory root;
    // Stored 1280 x 960 in four quadrants of colour, with a dark band through the middle
    // column so the centre square's crop shows.
    auto target = CGImage::allocate(1280, 960, CGPixelFormat::BGRX);
    for (int y = 0; y < 960; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(target.pixels + target.image->bytesPerRow() * y);
        for (int x = 0; x < 1280; ++x) {
            const std::uint32_t colours[4] = {0xFFE02020u, 0xFF20E020u, 0xFF2020E0u, 0xFFE0E0E0u};
            row[x] = colours[(y >= 480) * 2 + (x >= 640)];
            if (std::abs(x - 640) < 40) row[x] = 0xFF101010u;
        }
    }
    for (int tag : {1, 3, 6, 8}) {
        JPEGOptions options;
        options.quality = 95;
        options.exifOrientation = tag;
        auto jpeg = encodeJPEG(target.image, options);
        ASSERT_FALSE(jpeg.isError());
        const std::string path = root / ("turn-" + std::to_string(tag) + ".jpg");
        ASSERT_FALSE(writeFileAtomically(path, jpeg.value()).isError());

        auto full = decodeImageFile(path);
        ASSERT_FALSE(full.isError());
        CGImageRef upright = uprightImage(full.value().image, full.value().orientation);
        const int side = std::min(upright->width(), upright->height());
        CGImageRef square = CGImageCreateWithImageInRect(
            upright,
            CGRectMake((upright->width() - side) / 2, (upright->height() - side) / 2, side, side));
        CGImageRef reference = resampleImage(square, ThumbnailCache::kSide, ThumbnailCache::kSide,
                                             ResampleFilter::Lanczos3);
        ASSERT_TRUE(reference);

        CGImageRef thumbnail = ThumbnailCache::makeThumbnail(path);
        ASSERT_NE(thumbnail, ThumbnailCache::placeholder()) << tag;
        ASSERT_EQ(thumbnail->width(), ThumbnailCache::kSide);
        ASSERT_EQ(thumbnail->height(), ThumbnailCache::kSide);
        int worst = 0;
        for (int y = 4; y < ThumbnailCache::kSide - 4; y += 6)
            for (int x = 4; x < ThumbnailCache::kSide - 4; x += 6)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(thumbnail->row(y)[4 * x + c]) -
                                                     int(reference->row(y)[4 * x + c])));
        // Edges soften a little differently at the two scales; anything turned or shifted is far
        // off.
        EXPECT_LT(worst, 32) << "EXIF orientation " << tag;
        long long total = 0;
        for (int y = 0; y < ThumbnailCache::kSide; ++y)
            for (int x = 0; x < ThumbnailCache::kSide * 4; ++x)
                if (x % 4 != 3)
                    total += std::abs(int(thumbnail->row(y)[x]) - int(reference->row(y)[x]));
        EXPECT_LT(double(total) / (ThumbnailCache::kSide * ThumbnailCache::kSide * 3), 2.0)
            << "EXIF orientation " << tag;
    }
}

// A grid shown again before its thumbnails are made asks for them again: one job answers
// every request.
TEST(ThumbnailCache, RequestsForAPhotoBeingMadeShareOneThumbnail) {
    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    ThumbnailCache cache(root / "thumbs");
    const std::string photo = media_test::fixture("orientation-6.jpg");
    std::vector<CGImageRef> answers;
    for (int i = 0; i < 3; ++i) cache.request(photo, [&](CGImageRef t) { answers.push_back(t); });
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_NE(answers[0], ThumbnailCache::placeholder());
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(answers[2], answers[0]);
    EXPECT_EQ(cache.cached(photo), answers[0]);
}
