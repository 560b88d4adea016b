#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "MediaTestSupport.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/Resampler.h"
#include "platform/media/ThumbnailCache.h"
#include "tests/support/InkJPEG.h"

using namespace platform;
using media_test::TemporaryDirectory;

namespace {

namespace fs = std::filesystem;

// The tEXt chunks of a PNG file, read chunk by chunk without libpng.
std::map<std::string, std::string> textChunks(const std::string& path) {
    const std::string bytes = media_test::readText(path);
    std::map<std::string, std::string> texts;
    std::size_t at = 8;  // the signature
    // A chunk is at least 12 bytes: 4 of length, 4 of type and 4 of checksum. The test stops the
    // loop at a shorter tail, so the eight header bytes read below lie within the file.
    while (at + 12 <= bytes.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        // The length is stored big-endian and counts the data alone, so bytes 00 00 01 02 give
        // 258.
        const std::size_t length = (std::size_t(byte(at)) << 24) | (byte(at + 1) << 16) |
                                   (byte(at + 2) << 8) | byte(at + 3);
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "tEXt") {
            // substr cuts a length that runs past the end of the file down to what is there; the
            // step at the end of the loop then passes the end and finishes it.
            const std::string data = bytes.substr(at + 8, length);
            const auto nul = data.find('\0');
            // A zero byte parts the keyword from its text. A chunk without one is left out, and a
            // repeated keyword keeps its last text.
            if (nul != std::string::npos) texts[data.substr(0, nul)] = data.substr(nul + 1);
        }
        // Steps over the header, data and checksum: the 13-byte IHDR chunk at 8 is followed by a
        // chunk at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    return texts;
}

// Whole seconds only, the form in which the tests compare it with Thumb::MTime. If stat fails the
// expectation is reported and the zeroed struct gives 0.
long long mtimeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim.tv_sec;
}

// Turns the callback into a return value. The callback writes to a local by reference, so the work
// is drained before the function returns. An answer given at once from memory ends up in the same
// place.
CGImageRef requestNow(ThumbnailCache& cache, const std::string& path, ThumbnailSize size) {
    CGImageRef result;
    cache.request(path, size, [&](CGImageRef t) { result = t; });
    RunLoop::main().drainBackgroundWork();
    return result;
}

}  // namespace

TEST(ThumbnailCache, ThumbnailsKeepTheAspectWithinTheirSizeAndUnreadableFilesGetThePlaceholder) {
    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    ThumbnailCache cache(root / "thumbnails");
    const std::string inks = root / "inks.jpg";
    {
        auto photo = decodeImageFile(media_test::fixture("photo-2048x1536.jpg"));
        ASSERT_FALSE(photo.isError());
        auto bytes =
            test_support::inkJPEG(photo.value().image, test_support::InkCoding::AdobeYCCK, 80);
        ASSERT_FALSE(writeFileAtomically(inks, bytes).isError());
    }
    struct Case {
        std::string file;
        ThumbnailSize size;
        int width, height;  // 0: the placeholder
    };
    const Case cases[] = {
        {media_test::fixture("photo-2048x1536.jpg"), ThumbnailSize::Normal, 128, 96},
        {inks, ThumbnailSize::Normal, 128, 96},
        {media_test::fixture("photo-2048x1536.jpg"), ThumbnailSize::Large, 256, 192},
        // Stored 24 x 16, shown turned a quarter (EXIF 6): upright and never enlarged.
        {media_test::fixture("orientation-6.jpg"), ThumbnailSize::Large, 16, 24},
        {media_test::fixture("corrupt.jpg"), ThumbnailSize::Large, 0, 0},
        {media_test::fixture("truncated.png"), ThumbnailSize::Normal, 0, 0},
        {root / "missing.jpg", ThumbnailSize::Normal, 0, 0},
    };
    std::map<std::size_t, CGImageRef> results;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        cache.request(cases[i].file, cases[i].size,
                      [&results, i](CGImageRef t) { results[i] = t; });
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        ASSERT_TRUE(results[i]);
        if (cases[i].width == 0) {
            EXPECT_EQ(results[i], ThumbnailCache::placeholder());
            // No file for a photo that may be readable next time.
            EXPECT_FALSE(fs::exists(cache.fileFor(cases[i].file, cases[i].size)));
            continue;
        }
        EXPECT_EQ(results[i]->width(), cases[i].width);
        EXPECT_EQ(results[i]->height(), cases[i].height);
        // Now in memory: answered at once.
        EXPECT_EQ(cache.cached(cases[i].file, cases[i].size), results[i]);
        bool immediate = false;
        EXPECT_EQ(
            cache.request(cases[i].file, cases[i].size, [&](CGImageRef) { immediate = true; }), 0u);
        EXPECT_TRUE(immediate);
    }
}

// Works on names alone, so neither the photo nor the cache folder needs to exist.
TEST(ThumbnailCache, TheURIAndFileNameAreTheOnesFileManagersUse) {
    ThumbnailCache cache("/home/u/.cache/thumbnails");
    // Each byte of the UTF-8 path outside the plain characters is escaped by itself, so the
    // two-byte \xc3\x89 becomes %C3%89. A space, # and % are escaped too, while the slashes stay.
    EXPECT_EQ(ThumbnailCache::uriForPath("/tmp/a b/\xc3\x89t\xc3\xa9 #1%.jpg"),
              "file:///tmp/a%20b/%C3%89t%C3%A9%20%231%25.jpg");
    // The file name depends on the photo's path and not on the size: the normal one below has the
    // same name in another folder.
    EXPECT_EQ(cache.fileFor("/tmp/a b/\xc3\x89t\xc3\xa9 #1%.jpg", ThumbnailSize::Large),
              "/home/u/.cache/thumbnails/large/17503935eca5a5bf56ab0c96c5a2b93c.png");
    EXPECT_EQ(cache.fileFor("/tmp/a b/\xc3\x89t\xc3\xa9 #1%.jpg", ThumbnailSize::Normal),
              "/home/u/.cache/thumbnails/normal/17503935eca5a5bf56ab0c96c5a2b93c.png");
    // A relative path names the file from the working folder.
    EXPECT_EQ(ThumbnailCache::uriForPath("x.jpg"),
              ThumbnailCache::uriForPath((fs::current_path() / "x.jpg").string()));
}

// Follows one photo to its stored file and checks the place, the text keys, the permissions and
// the picture. The space in the photo's name makes the URI key differ from the plain path.
TEST(ThumbnailCache, AThumbnailLandsInTheSharedCacheWithItsKeysForTheOwnerOnly) {
    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    const std::string photo = root / "my photo.jpg";
    fs::copy_file(media_test::fixture("photo-2048x1536.jpg"), photo);
    // Neither cache nor cache/thumbnails exists yet, so the cache has to create each level itself,
    // and the folder loop below checks the mode of all three.
    ThumbnailCache cache(root / "cache/thumbnails");
    ASSERT_TRUE(requestNow(cache, photo, ThumbnailSize::Large));

    const std::string file = cache.fileFor(photo, ThumbnailSize::Large);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::path(file).parent_path(), fs::path(root / "cache/thumbnails/large"));
    // Not const, because operator[] inserts an empty text for a missing key; the comparison below
    // then fails instead of the lookup.
    auto keys = textChunks(file);
    EXPECT_EQ(keys["Thumb::URI"], "file://" + (root / "my%20photo.jpg"));
    EXPECT_EQ(keys["Thumb::MTime"], std::to_string(mtimeOf(photo)));
    EXPECT_EQ(keys["Thumb::Size"], std::to_string(fs::file_size(photo)));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto* folder : {"cache", "cache/thumbnails", "cache/thumbnails/large"}) {
        ASSERT_EQ(::stat((root / folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // Nothing left behind but the thumbnail.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "cache/thumbnails/large"),
                            fs::directory_iterator()),
              1);
    auto decoded = decodeImageFile(file);
    ASSERT_FALSE(decoded.isError());
    EXPECT_EQ(decoded.value().image->width(), 256);
    EXPECT_EQ(decoded.value().image->height(), 192);
}

// A later run reads the file while its keys match the photo, and makes the thumbnail again
// when they do not.
TEST(ThumbnailCache, AFileIsUsedOnlyWhileItsURIAndTimeMatchThePhoto) {
    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    const std::string photo = root / "p.jpg";
    fs::copy_file(media_test::fixture("photo-2048x1536.jpg"), photo);
    const std::string cacheRoot = root / "thumbnails";
    const std::string file = ThumbnailCache(cacheRoot).fileFor(photo, ThumbnailSize::Normal);
    const std::string uri = ThumbnailCache::uriForPath(photo);

    // A marker picture in the file, so a thumbnail read from it shows.
    auto marker = CGImage::allocate(64, 48, CGPixelFormat::BGRX);
    std::fill_n(reinterpret_cast<std::uint32_t*>(marker.pixels), 64 * 48, 0xFF00FF00u);
    struct stat st {};
    ASSERT_EQ(::stat(photo.c_str(), &st), 0);
    const ThumbnailCache::Source current{uri, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
    auto with = [&](auto change) {
        ThumbnailCache::Source source = current;
        change(source);
        return source;
    };
    using Source = ThumbnailCache::Source;
    struct Case {
        const char* what;
        Source stored;
        bool read;
    };
    const Case cases[] = {
        {"every key matches", current, true},
        {"stale time", with([](Source& s) { s.mtime -= 60; }), false},
        {"another photo's URI", with([](Source& s) { s.uri += "x"; }), false},
        {"another size", with([](Source& s) { *s.size += 1; }), false},
        {"another nanosecond", with([](Source& s) { *s.mtimeNanoseconds += 1; }), false},
        // As other programs write them: the URI and the seconds alone.
        {"no size and no nanoseconds",
         with([](Source& s) { s.size.reset(), s.mtimeNanoseconds.reset(); }), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(ThumbnailCache::writeCachedFile(file, marker.image, c.stored).isError());
        ThumbnailCache cache(cacheRoot);  // a new run: nothing in memory
        CGImageRef got = requestNow(cache, photo, ThumbnailSize::Normal);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->width() == 64, c.read);
        if (!c.read) {
            // Made again from the photo and stored over the stale file.
            EXPECT_EQ(got->width(), 128);
            EXPECT_EQ(textChunks(file)["Thumb::MTime"], std::to_string(mtimeOf(photo)));
            EXPECT_EQ(textChunks(file)["Thumb::URI"], uri);
            EXPECT_EQ(textChunks(file)["Thumb::Size"], std::to_string(st.st_size));
        }
    }
    // Nor a file whose picture is larger than any thumbnail, nor a corrupt one.
    auto huge = CGImage::allocate(2000, 4, CGPixelFormat::BGRX);
    std::fill_n(reinterpret_cast<std::uint32_t*>(huge.pixels), 2000 * 4, 0xFF00FF00u);
    ASSERT_FALSE(ThumbnailCache::writeCachedFile(file, huge.image, current).isError());
    {
        ThumbnailCache fresh(cacheRoot);
        CGImageRef made = requestNow(fresh, photo, ThumbnailSize::Normal);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->width(), 128);
    }
    ASSERT_FALSE(writeFileAtomically(file, std::string_view("not a png")).isError());
    ThumbnailCache cache(cacheRoot);
    CGImageRef got = requestNow(cache, photo, ThumbnailSize::Normal);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width(), 128);
}

// Thumbnails come from a reduced decode: they must show what a full-size decode shows, turned
// upright, for each turn of the stored picture.
TEST(ThumbnailCache, AThumbnailFromAReducedDecodeMatchesOneFromTheFullPicture) {
    // makeThumbnail returns its picture directly, so this test has no run loop and no cache
    // object.
    TemporaryDirectory root;
    // Stored 1280 x 960 in four quadrants of colour, with a dark band through the middle
    // column.
    auto target = CGImage::allocate(1280, 960, CGPixelFormat::BGRX);
    for (int y = 0; y < 960; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(target.pixels + target.image->bytesPerRow() * y);
        for (int x = 0; x < 1280; ++x) {
            const std::uint32_t colours[4] = {0xFFE02020u, 0xFF20E020u, 0xFF2020E0u, 0xFFE0E0E0u};
            // The row picks 0 or 2 and the column adds 0 or 1: the pixel at x 700, y 500 gets
            // index 3, the light grey. Four different corners make each turn tell apart from the
            // others.
            row[x] = colours[(y >= 480) * 2 + (x >= 640)];
            // Covers columns 601 to 679 and is written after the quadrant colour, which it
            // replaces. Its edges show a sideways shift.
            if (std::abs(x - 640) < 40) row[x] = 0xFF101010u;
        }
    }
    // EXIF 1 is unturned, 3 is a half turn, and 6 and 8 are the two quarter turns.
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
        // A quarter turn swaps the sides: 1280 x 960 is shown as 960 x 1280, which fits the large
        // size as 192 x 256.
        const bool turned = tag == 6 || tag == 8;
        const int w = turned ? 192 : 256;
        const int h = turned ? 256 : 192;
        // The yardstick: the full decode is turned upright first and then scaled straight to the
        // size expected of the thumbnail.
        CGImageRef reference = resampleImage(upright, w, h, ResampleFilter::Lanczos3);
        ASSERT_TRUE(reference);

        CGImageRef thumbnail = ThumbnailCache::makeThumbnail(path, ThumbnailSize::Large);
        ASSERT_NE(thumbnail, ThumbnailCache::placeholder()) << tag;
        ASSERT_EQ(thumbnail->width(), w);
        ASSERT_EQ(thumbnail->height(), h);
        // The largest difference catches a local error such as a moved edge; the sum, averaged
        // below, catches a slight change over the whole picture.
        int worst = 0;
        long long total = 0;
        // Samples every sixth pixel in both directions and keeps four pixels away from the border.
        // The innermost loop takes the three colour bytes and skips the fourth.
        for (int y = 4; y < h - 4; y += 6)
            for (int x = 4; x < w - 4; x += 6)
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(thumbnail->row(y)[4 * x + c]) -
                                           int(reference->row(y)[4 * x + c]));
                    worst = std::max(worst, d);
                    total += d;
                }
        // Edges soften a little differently at the two scales; anything turned or shifted is far
        // off.
        EXPECT_LT(worst, 32) << "EXIF orientation " << tag;
        // Divides by about the number of samples: 42 * 32 * 3 = 4032 for a 256 x 192 thumbnail.
        EXPECT_LT(double(total) / ((w / 6) * (h / 6) * 3), 2.0) << "EXIF orientation " << tag;
    }
}

// A grid shown again before its thumbnails are made asks for them again: one job answers
// every request.
TEST(ThumbnailCache, RequestsForAPhotoBeingMadeShareOneThumbnail) {
    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    ThumbnailCache cache(root / "thumbnails");
    const std::string photo = media_test::fixture("orientation-6.jpg");
    std::vector<CGImageRef> answers;
    // Nothing is drained between the requests, so the second and third come while the first is
    // still waiting.
    for (int i = 0; i < 3; ++i)
        cache.request(photo, ThumbnailSize::Normal, [&](CGImageRef t) { answers.push_back(t); });
    RunLoop::main().drainBackgroundWork();
    ASSERT_EQ(answers.size(), 3u);
    // Checked first, because three placeholders would be equal as well and would pass the
    // comparisons below.
    EXPECT_NE(answers[0], ThumbnailCache::placeholder());
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(answers[2], answers[0]);
    EXPECT_EQ(cache.cached(photo, ThumbnailSize::Normal), answers[0]);
}

// Jobs start in the order asked; a cancelled one that has not started is dropped with its
// background work, unless another request still waits for it.
TEST(ThumbnailCache, CancelledRequestsThatHaveNotStartedAreDropped) {
    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    std::vector<std::string> photos;
    for (int i = 0; i < 4; ++i) {
        photos.push_back(root / ("p" + std::to_string(i) + ".jpg"));
        fs::copy_file(media_test::fixture("orientation-1.jpg"), photos.back());
    }
    ThumbnailCache cache(root / "thumbnails");
    // While paused the cache queues jobs without starting them, which lets the cancels below reach
    // every job before it starts.
    cache.setPaused(true);
    std::vector<std::string> answered;
    std::vector<ThumbnailCache::Ticket> tickets;
    for (const auto& p : photos)
        tickets.push_back(cache.request(p, ThumbnailSize::Large,
                                        [&answered, p](CGImageRef) { answered.push_back(p); }));
    // A second request for photo 2.
    cache.request(photos[2], ThumbnailSize::Large,
                  [&answered](CGImageRef) { answered.push_back("again"); });
    // Five requests but four photos: the repeated one joins the job already waiting and does not
    // change the order.
    EXPECT_EQ(cache.pendingPhotos(), photos);
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), 4u);

    cache.cancel(tickets[1]);
    // The ticket withdraws one callback and not the job. Photo 2 is still made for the second
    // request, so "again" is answered and the path of photo 2 is not.
    cache.cancel(tickets[2]);  // photo 2 is still wanted
    cache.cancel(tickets[1]);  // twice: nothing more
    EXPECT_EQ(cache.pendingPhotos(), (std::vector<std::string>{photos[0], photos[2], photos[3]}));
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), 3u);

    cache.setPaused(false);
    RunLoop::main().drainBackgroundWork();
    std::vector<std::string> expected{"again", photos[0], photos[3]};
    // Sorting both lists compares which callbacks ran and how often, leaving their order out.
    std::sort(answered.begin(), answered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(answered, expected);
    // A dropped job leaves no file, while photo 2, cancelled once but still wanted, gets one.
    EXPECT_FALSE(fs::exists(cache.fileFor(photos[1], ThumbnailSize::Large)));
    EXPECT_TRUE(fs::exists(cache.fileFor(photos[2], ThumbnailSize::Large)));
    EXPECT_EQ(RunLoop::main().backgroundWorkCount(), 0u);
}

// The argument is the cell's side in pixels, here 78 points times the scale. 78 fits within 128,
// while 156 and 234 need the 256 size.
TEST(ThumbnailCache, TheSizeCoversTheCellAtTheWindowsScale) {
    EXPECT_EQ(ThumbnailCache::sizeForCell(78), ThumbnailSize::Normal);  // scale 1
    EXPECT_EQ(ThumbnailCache::sizeForCell(156), ThumbnailSize::Large);  // scale 2
    EXPECT_EQ(ThumbnailCache::sizeForCell(234), ThumbnailSize::Large);  // scale 3
}

// A photo replaced by another within the same second (a burst, a copy over it) must not keep
// the old one's thumbnail: the size tells them apart, and so do the nanoseconds where the file
// system keeps them.
TEST(ThumbnailCache, APhotoReplacedWithinTheSameSecondGetsANewThumbnail) {
    media_test::ManualRunLoop loop;
    TemporaryDirectory root;
    const std::string landscape = media_test::fixture("orientation-1.jpg");  // 24 x 16
    const std::string portrait = media_test::fixture("orientation-6.jpg");   // 16 x 24 upright
    // The landscape picture padded past its end to the portrait one's size: another photo of
    // the same size.
    std::string padded = media_test::readText(landscape);
    const std::size_t portraitSize = fs::file_size(portrait);
    ASSERT_LE(padded.size(), portraitSize);
    padded.resize(portraitSize, '\0');
    const std::string sameSize = root / "padded.jpg";
    ASSERT_FALSE(writeFileAtomically(sameSize, padded).isError());

    struct Case {
        const char* what;
        std::string original;
        long nanoseconds;  // of the portrait replacing it, in the same second
    };
    const Case cases[] = {
        {"another size, the same time to the nanosecond", landscape, 100},
        {"the same size, another nanosecond", sameSize, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string photo = root / "IMG_0001.JPG";
        const std::string cacheRoot = root / "thumbnails";
        fs::remove_all(cacheRoot);
        auto stamp = [&](long nanoseconds) {
            const timespec times[2] = {{1'700'000'000, nanoseconds}, {1'700'000'000, nanoseconds}};
            ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
        };
        fs::copy_file(c.original, photo, fs::copy_options::overwrite_existing);
        stamp(100);
        {
            ThumbnailCache cache(cacheRoot);
            CGImageRef first = requestNow(cache, photo, ThumbnailSize::Normal);
            ASSERT_TRUE(first);
            ASSERT_EQ(first->width(), 24);
        }
        fs::copy_file(portrait, photo, fs::copy_options::overwrite_existing);
        stamp(c.nanoseconds);
        struct stat st {};
        ASSERT_EQ(::stat(photo.c_str(), &st), 0);
        if (st.st_mtim.tv_nsec != c.nanoseconds) GTEST_SKIP() << "no nanoseconds on this disk";
        ThumbnailCache cache(cacheRoot);  // a new run: nothing in memory
        CGImageRef again = requestNow(cache, photo, ThumbnailSize::Normal);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->width(), 16) << "the replaced photo's thumbnail was kept";
        EXPECT_EQ(again->height(), 24);
    }
}
