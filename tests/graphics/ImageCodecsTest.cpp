/*
 * Exercises the JPEG and PNG encoders and decoders with pictures made in memory, fixture files and
 * byte streams built or damaged by hand. The round trips draw a picture from a formula, encode it,
 * decode the bytes and compare size, format and pixels; the failure tests feed broken input and
 * expect an error result, often with a certain message. Pixels are read back through one helper as
 * blue, green, red, alpha, whichever of the two pixel formats the image has. libpng and libexif
 * are also called directly, so that some files and tags are made or read without the code under
 * test.
 */
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PixelTestSupport.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/JPEGStream.h"
#include "tests/support/InkJPEG.h"

namespace {

using platform::decodeImage;
using platform::decodeImageFile;

const std::string kFixtures = SNAPORA_FIXTURES_DIR;

// Channels stand in the order of the bytes in memory, so expected values are written blue first:
// {0, 0, 255, 255} is opaque red.
struct Pixel {
    int b, g, r, a;
};

// Both pixel formats take four bytes a pixel, which is why one offset serves for either. There is
// no bounds check: x and y must lie inside the image.
Pixel pixelAt(const CGImageRef& image, int x, int y) {
    const std::uint8_t* p = image->row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Each channel climbs at its own rate, so swapped channels or axes show up. At the sizes used here
// no channel wraps: at 64 x 48 blue ends at 63 * 4 = 252, green at 47 * 5 = 235 and red at 110 * 2
// = 220. The picture stays smooth, which keeps JPEG losses small.
CGImageRef gradient(int width, int height) {
    return makeImage(width, height, CGPixelFormat::BGRX, [](int x, int y) {
        return std::array<int, 4>{x * 4 % 256, y * 5 % 256, (x + y) * 2 % 256, 255};
    });
}

TEST(ImageCodecs, ExifTagsMapToOrientationsBothWays) {
    struct Case {
        int tag;
        UIImageOrientation orientation;
    };
    const Case cases[] = {
        {1, UIImageOrientationUp},
        {2, UIImageOrientationUpMirrored},
        {3, UIImageOrientationDown},
        {4, UIImageOrientationDownMirrored},
        {5, UIImageOrientationLeftMirrored},
        {6, UIImageOrientationRight},
        {7, UIImageOrientationRightMirrored},
        {8, UIImageOrientationLeft},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::imageOrientationFromExif(c.tag), c.orientation) << c.tag;
        EXPECT_EQ(platform::exifFromImageOrientation(c.orientation), c.tag) << c.tag;
    }
    // Tags outside 1 to 8 are not an error; they read as upright.
    for (int tag : {0, 9, -1, 255})
        EXPECT_EQ(platform::imageOrientationFromExif(tag), UIImageOrientationUp) << tag;
}

// The fixtures hold the same stored quadrants (red, green / blue, white) with tags 1..8: the
// tag must become the orientation and the stored pixels must come back unturned.
TEST(ImageCodecs, FixturesWithEachExifOrientationDecodeUnturned) {
    for (int tag = 1; tag <= 8; ++tag) {
        auto path = kFixtures + "/orientation-" + std::to_string(tag) + ".jpg";
        auto decoded = decodeImageFile(path);
        ASSERT_FALSE(decoded.isError()) << decoded.error().message();
        EXPECT_EQ(decoded.value().orientation, platform::imageOrientationFromExif(tag)) << tag;
        const auto& image = decoded.value().image;
        ASSERT_EQ(image->width(), 24);
        ASSERT_EQ(image->height(), 16);
        EXPECT_EQ(image->format(), CGPixelFormat::BGRX);
        // The samples sit two pixels in from the outer edges, well away from the middle, where
        // JPEG blurs one quadrant's colour into the next.
        Pixel topLeft = pixelAt(image, 2, 2), topRight = pixelAt(image, 21, 2);
        Pixel bottomLeft = pixelAt(image, 2, 13), bottomRight = pixelAt(image, 21, 13);
        EXPECT_GT(topLeft.r, 200);
        EXPECT_LT(topLeft.g, 50);
        EXPECT_GT(topRight.g, 200);
        EXPECT_LT(topRight.r, 50);
        EXPECT_GT(bottomLeft.b, 200);
        EXPECT_LT(bottomLeft.r, 50);
        // White is told apart by its sum: 765 at best, against about 255 for a pure red, green or
        // blue.
        EXPECT_GT(bottomRight.r + bottomRight.g + bottomRight.b, 600);
    }
}

// Reads a text tag from the main image directory with libexif alone, so the encoder is checked by
// an independent reader. A file without EXIF data, or without the tag, gives an empty string. The
// entry belongs to the loaded data, so its text has to be copied before that data is released, and
// strnlen keeps the read inside the entry even if no terminating zero was stored.
std::string exifText(const std::vector<std::uint8_t>& jpeg, ExifTag tag) {
    ExifData* data = exif_data_new_from_data(jpeg.data(), unsigned(jpeg.size()));
    if (!data) return {};
    std::string text;
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], tag))
        text.assign(reinterpret_cast<const char*>(entry->data),
                    strnlen(reinterpret_cast<const char*>(entry->data), entry->size));
    exif_data_unref(data);
    return text;
}

TEST(ImageCodecs, ExifTagsSurviveEncodeAndDecode) {
    auto image = gradient(40, 30);
    for (int tag = 1; tag <= 8; ++tag) {
        platform::JPEGOptions options;
        options.exifOrientation = tag;
        options.exifDateTime = "2026:12:22 01:02:03";
        options.exifSoftware = "Snapora";
        auto bytes = platform::encodeJPEG(image, options);
        ASSERT_FALSE(bytes.isError()) << bytes.error().message();
        auto decoded = decodeImage(bytes.value());
        ASSERT_FALSE(decoded.isError()) << decoded.error().message();
        EXPECT_EQ(decoded.value().orientation, platform::imageOrientationFromExif(tag));
        // The tags are looked up in the encoded bytes, not in the decoded result, which is only
        // asked for the orientation here.
        EXPECT_EQ(exifText(bytes.value(), EXIF_TAG_DATE_TIME), "2026:12:22 01:02:03");
        EXPECT_EQ(exifText(bytes.value(), EXIF_TAG_SOFTWARE), "Snapora");
    }
}

// Many cameras write EXIF in big-endian order, often after an XMP block that also uses APP1.
TEST(ImageCodecs, ExifOrientationReadsInEitherByteOrderAfterOtherSegments) {
    // Motorola order is big-endian, Intel order little-endian.
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_MOTOROLA, EXIF_BYTE_ORDER_INTEL}) {
        ExifData* data = exif_data_new();
        exif_data_set_byte_order(data, order);
        ExifEntry* entry = exif_entry_new();
        // The entry has to be in a directory before it is initialised: libexif reaches the byte
        // order and the allocator through the entry's parent. Only after initialising does
        // entry->data point at memory that the orientation can be written to.
        exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
        exif_set_short(entry->data, order, 8);
        // The directory holds its own reference, so this gives up ours and the entry lives on
        // until the data is released.
        exif_entry_unref(entry);
        unsigned char* block = nullptr;
        unsigned int size = 0;
        // libexif allocates the block and hands it over, hence the free once it has been copied
        // into the segments.
        exif_data_save_data(data, &block, &size);
        exif_data_unref(data);
        ASSERT_TRUE(block);

        const std::string xmp = "http://ns.adobe.com/xap/1.0/";
        // An APP1 segment is the marker FF E1, a two-byte length, then the payload. The length
        // counts itself but not the marker: 28 characters, a closing zero and 2 make 31, so the
        // high byte can stay 0.
        std::vector<std::uint8_t> segments = {0xFF, 0xE1, 0, std::uint8_t(xmp.size() + 3)};
        segments.insert(segments.end(), xmp.begin(), xmp.end());
        segments.push_back(0);
        // Segment lengths are big-endian whatever order the EXIF block inside uses, so the high
        // byte goes first in both rounds of the loop.
        segments.insert(segments.end(), {0xFF, 0xE1, std::uint8_t((size + 2) >> 8),
                                         std::uint8_t((size + 2) & 0xFF)});
        segments.insert(segments.end(), block, block + size);
        std::free(block);

        auto plain = platform::encodeJPEG(gradient(16, 16), {});
        ASSERT_FALSE(plain.isError());
        auto bytes = plain.value();
        // The first two bytes are the start marker, which has to stay in front; the new segments
        // go straight after it, ahead of whatever the encoder wrote.
        bytes.insert(bytes.begin() + 2, segments.begin(), segments.end());
        auto decoded = decodeImage(bytes);
        ASSERT_FALSE(decoded.isError()) << decoded.error().message();
        // Tag 8 is the left orientation. Read in the wrong byte order, 0x0008 would become 0x0800,
        // or 2048, which is no orientation at all.
        EXPECT_EQ(decoded.value().orientation, UIImageOrientationLeft) << order;
    }
}

TEST(ImageCodecs, JPEGRoundTripStaysClose) {
    auto image = gradient(64, 48);
    for (bool subsampled : {false, true}) {
        platform::JPEGOptions options;
        options.quality = 95;
        options.chromaSubsampling420 = subsampled;
        auto bytes = platform::encodeJPEG(image, options);
        ASSERT_FALSE(bytes.isError()) << bytes.error().message();
        auto decoded = decodeImage(bytes.value());
        ASSERT_FALSE(decoded.isError()) << decoded.error().message();
        const auto& back = decoded.value().image;
        ASSERT_EQ(back->width(), 64);
        ASSERT_EQ(back->height(), 48);
        EXPECT_EQ(decoded.value().orientation, UIImageOrientationUp);
        double total = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                Pixel a = pixelAt(image, x, y), b = pixelAt(back, x, y);
                total += std::abs(a.b - b.b) + std::abs(a.g - b.g) + std::abs(a.r - b.r);
                ASSERT_EQ(b.a, 255);
            }
        }
        // The mean error of a channel over 64 * 48 * 3 = 9216 samples. Subsampled chroma is shared
        // by blocks of 2 x 2 pixels, which costs detail, so that case is allowed twice the error.
        EXPECT_LT(total / (64 * 48 * 3), subsampled ? 4.0 : 2.0);
    }
}

TEST(ImageCodecs, PNGRoundTripIsExact) {
    auto opaque = makeImage(33, 17, CGPixelFormat::BGRX, [](int x, int y) {
        return std::array<int, 4>{x * 7 % 256, y * 13 % 256, (x * y) % 256, 255};
    });
    // Valid premultiplied values (colour <= alpha), including fully transparent pixels.
    auto translucent = makeImage(33, 17, CGPixelFormat::BGRAPremultiplied, [](int x, int y) {
        // Since x / 32 and y / 16 never exceed 1, no colour exceeds its alpha. At (16, 8) alpha is
        // 136 and all three colours are 68. At (0, 0) alpha is 0 and so are the colours.
        int a = (x * 8 + y) % 256;
        return std::array<int, 4>{a * x / 32, a * y / 16, a / 2, a};
    });
    for (const auto& image : {opaque, translucent}) {
        auto bytes = platform::encodePNG(image);
        ASSERT_FALSE(bytes.isError()) << bytes.error().message();
        auto decoded = decodeImage(bytes.value());
        ASSERT_FALSE(decoded.isError()) << decoded.error().message();
        const auto& back = decoded.value().image;
        // The format has to survive too: the opaque picture returns as BGRX, the other one as
        // premultiplied BGRA.
        ASSERT_EQ(back->format(), image->format());
        ASSERT_EQ(back->width(), 33);
        ASSERT_EQ(back->height(), 17);
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 33; ++x) {
                Pixel a = pixelAt(image, x, y), b = pixelAt(back, x, y);
                // PNG stores colour that is not multiplied by alpha, so translucent pixels are
                // divided when written and multiplied when read. Equality here means that the
                // rounding of the two steps cancels out.
                ASSERT_TRUE(a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a) << x << "," << y;
            }
        }
    }
}

// One grey channel: R = G = B comes back exactly, colour becomes its BT.601 luma
// (0.299 R + 0.587 G + 0.114 B, rounded), and alpha stays as a second channel.
TEST(ImageCodecs, GreyPNGIsOneChannelOfLuma) {
    struct Case {
        const char* name;
        std::array<int, 4> bgra;  // premultiplied
        int colourType;
        Pixel back;
    };
    // With full red, 0.299 * 255 = 76.2 gives 76; green gives 149.7, so 150; blue gives 29.1, so
    // 29. The half grey of 50 at alpha 102 is stored as 50 * 255 / 102 = 125 and is multiplied
    // back to 50.
    const Case cases[] = {
        {"grey", {77, 77, 77, 255}, PNG_COLOR_TYPE_GRAY, {77, 77, 77, 255}},
        {"white", {255, 255, 255, 255}, PNG_COLOR_TYPE_GRAY, {255, 255, 255, 255}},
        {"red", {0, 0, 255, 255}, PNG_COLOR_TYPE_GRAY, {76, 76, 76, 255}},
        {"green", {0, 255, 0, 255}, PNG_COLOR_TYPE_GRAY, {150, 150, 150, 255}},
        {"blue", {255, 0, 0, 255}, PNG_COLOR_TYPE_GRAY, {29, 29, 29, 255}},
        {"half grey", {50, 50, 50, 102}, PNG_COLOR_TYPE_GRAY_ALPHA, {50, 50, 50, 102}},
        {"clear", {0, 0, 0, 0}, PNG_COLOR_TYPE_GRAY_ALPHA, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opaque cases use the format without alpha, and for them a single grey channel is
        // expected in the file; the others need the second channel.
        const auto format =
            c.bgra[3] == 255 ? CGPixelFormat::BGRX : CGPixelFormat::BGRAPremultiplied;
        auto image = makeImage(3, 2, format, [&](int, int) { return c.bgra; });
        auto bytes = platform::encodePNG(image, platform::PNGChannels::Grey);
        ASSERT_FALSE(bytes.isError()) << bytes.error().message();
        constexpr std::size_t kColourTypeAt = 25;  // signature 8, IHDR length, type, w, h, depth
        ASSERT_GT(bytes.value().size(), kColourTypeAt);
        // The decoder widens grey to four channels again, so its output cannot show how many were
        // stored. The colour type in the file's header can: it sits at 8 + 4 + 4 + 4 + 4 + 1 = 25.
        EXPECT_EQ(bytes.value()[kColourTypeAt], c.colourType);
        auto decoded = decodeImage(bytes.value());
        ASSERT_FALSE(decoded.isError()) << decoded.error().message();
        const auto& back = decoded.value().image;
        ASSERT_EQ(back->width(), 3);
        ASSERT_EQ(back->height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const Pixel got = pixelAt(back, x, y);
                EXPECT_TRUE(got.b == c.back.b && got.g == c.back.g && got.r == c.back.r &&
                            got.a == c.back.a)
                    << x << "," << y << ": " << got.b << "," << got.g << "," << got.r << ","
                    << got.a;
            }
    }
}

// A PNG of other layouts, written by libpng's simplified API from `pixels` in `format`.
std::vector<std::uint8_t> pngOf(int width, int height, png_uint_32 format, const void* pixels,
                                const void* colormap = nullptr, int colors = 0) {
    png_image image;
    // libpng wants the structure cleared and its version set before the first call; the fields
    // left at zero include its internal state pointer.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    image.colormap_entries = png_uint_32(colors);
    png_alloc_size_t size = 0;
    // Without a buffer the call only reports the size needed, and the second call then writes the
    // file. The row stride of 0 means tightly packed rows, and the 0 before the pixels keeps
    // 16-bit samples at 16 bits. EXPECT is used because ASSERT cannot return from a function that
    // has a value to return.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap));
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap));
    out.resize(size);
    return out;
}

// Grey, grey with alpha, a palette with a transparent entry and 16-bit colour all arrive as
// BGRX when opaque, else as premultiplied BGRA.
TEST(ImageCodecs, PNGLayoutsDecodeToOurTwoFormats) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> png;
        CGPixelFormat format;
        Pixel first, second;
    };
    const std::uint8_t grey[] = {10, 240};
    // Grey and alpha pairs, not premultiplied: the second pixel should arrive as 200 * 51 / 255 =
    // 40 with alpha 51.
    const std::uint8_t greyAlpha[] = {200, 255, 200, 51};
    const std::uint8_t palette[] = {30, 60, 90, 255, 0, 0, 0, 0};  // RGBA entries
    const std::uint8_t indices[] = {0, 1};
    // Multiplying by 257 repeats a byte in both halves of the 16-bit value: 257 * 250 is 0xFAFA.
    // Dropping the low byte and scaling by 255 / 65535 then both give 250, so the expected pixels
    // do not depend on how the depth is reduced.
    const std::uint16_t deep[] = {257 * 1, 257 * 2, 257 * 3, 257 * 250, 257 * 251, 257 * 252};
    const Case cases[] = {
        {"grey",
         pngOf(2, 1, PNG_FORMAT_GRAY, grey),
         CGPixelFormat::BGRX,
         {10, 10, 10, 255},
         {240, 240, 240, 255}},
        {"grey+alpha",
         pngOf(2, 1, PNG_FORMAT_GA, greyAlpha),
         CGPixelFormat::BGRAPremultiplied,
         {200, 200, 200, 255},
         {40, 40, 40, 51}},
        {"palette",
         pngOf(2, 1, PNG_FORMAT_RGBA_COLORMAP, indices, palette, 2),
         CGPixelFormat::BGRAPremultiplied,
         {90, 60, 30, 255},
         {0, 0, 0, 0}},
        {"16-bit",
         pngOf(2, 1, PNG_FORMAT_LINEAR_RGB, deep),
         CGPixelFormat::BGRX,
         {3, 2, 1, 255},
         {252, 251, 250, 255}},
    };
    for (const auto& c : cases) {
        auto decoded = decodeImage(c.png);
        ASSERT_FALSE(decoded.isError()) << c.name << ": " << decoded.error().message();
        const auto& image = decoded.value().image;
        EXPECT_EQ(image->format(), c.format) << c.name;
        ASSERT_EQ(image->width(), 2);
        for (int x = 0; x < 2; ++x) {
            // The two expected pixels are the left and the right one of a picture two wide and one
            // high.
            Pixel want = x == 0 ? c.first : c.second, got = pixelAt(image, x, 0);
            EXPECT_TRUE(want.b == got.b && want.g == got.g && want.r == got.r && want.a == got.a)
                << c.name << " pixel " << x << ": " << got.b << "," << got.g << "," << got.r << ","
                << got.a;
        }
    }
}

TEST(ImageCodecs, BrokenFixturesGiveErrors) {
    struct Case {
        const char* name;
        const char* prefix;
    };
    const Case cases[] = {{"truncated.jpg", "JPEG: "},
                          {"corrupt.jpg", "JPEG: "},
                          {"truncated.png", "PNG: "},
                          {"corrupt.png", "PNG: "}};
    for (const auto& c : cases) {
        auto path = kFixtures + "/" + c.name;
        auto decoded = decodeImageFile(path);
        ASSERT_TRUE(decoded.isError()) << c.name;
        // rfind with position 0 can only match at the start, so this is a prefix test: first the
        // path, then the codec, then the reason.
        EXPECT_EQ(decoded.error().message().rfind(path + ": " + c.prefix, 0), 0u)
            << decoded.error().message();
    }
    // Cut inside the picture data, which libjpeg alone would only warn about.
    auto truncated = decodeImageFile(kFixtures + "/truncated.jpg");
    EXPECT_NE(truncated.error().message().find("JPEG: file is truncated"), std::string::npos)
        << truncated.error().message();
}

// The peak resident memory of this process since the last reset, in bytes.
std::size_t residentPeakSinceReset(bool reset) {
    // On Linux, writing 5 to clear_refs lowers the recorded peak to the memory resident now.
    // Calling with true just before the work therefore gives the baseline, and calling with false
    // afterwards gives the highest point reached since. If the file cannot be opened, the peak is
    // left as it was.
    if (reset) {
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
    }
    std::FILE* f = std::fopen("/proc/self/status", "r");
    // Without a /proc file system there is nothing to read and the result is 0.
    if (!f) return 0;
    char line[256];
    std::size_t kb = 0;
    // VmHWM is the peak resident size, given in units of 1024 bytes; the lines before it do not
    // match and are skipped.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %zu kB", &kb) == 1) break;
    std::fclose(f);
    return kb * 1024;
}

// A chunk declaring more bytes than the file holds is refused before anything is set aside
// for it: a 60-byte file once cost 1.5 GB (libpng clears the declared length first).
TEST(ImageCodecs, APNGChunkLongerThanTheFileCostsNothing) {
    auto png = platform::encodePNG(gradient(4, 3));
    ASSERT_FALSE(png.isError());
    // 33 bytes are the 8 of the signature plus the header chunk: length 4, type 4, data 13 and
    // checksum 4.
    std::vector<std::uint8_t> bytes(png.value().begin(), png.value().begin() + 33);  // + IHDR
    // A text chunk of 0x5D250400 bytes, of which two are there.
    const std::uint8_t chunk[] = {0x5D, 0x25, 0x04, 0x00, 't', 'E', 'X', 't', 'e', 'o'};
    bytes.insert(bytes.end(), std::begin(chunk), std::end(chunk));
    const std::size_t before = residentPeakSinceReset(true);
    auto decoded = platform::decodeImage(bytes);
    const std::size_t peak = residentPeakSinceReset(false);
    ASSERT_TRUE(decoded.isError());
    EXPECT_EQ(decoded.error().message(), "PNG: file is truncated");
    // The declared length is 1,562,706,944 bytes. An allowance of 64 MiB leaves room for ordinary
    // allocations and is still far below that.
    EXPECT_LT(peak, before + (64u << 20)) << "the declared 1.5 GB were set aside";
}

// Every cut of a valid file is an error, never a crash nor a half picture.
TEST(ImageCodecs, EveryTruncationIsAnError) {
    auto image = gradient(48, 32);
    auto jpeg = platform::encodeJPEG(image, {});
    auto png = platform::encodePNG(image);
    ASSERT_FALSE(jpeg.isError());
    ASSERT_FALSE(png.isError());
    for (const auto* bytes : {&jpeg.value(), &png.value()}) {
        // The last two bytes of a JPEG are its end marker, which libjpeg does not need.
        std::size_t full = bytes->size() - (bytes == &jpeg.value() ? 2 : 0);
        // The step grows with the length: each cut up to 16 bytes is tried, then about every
        // sixteenth part more, for instance 11 bytes further on from 160. Headers are covered
        // densely while long files stay quick. Length 0, the empty input, is included.
        for (std::size_t length = 0; length < full; length += 1 + length / 16) {
            std::span<const std::uint8_t> cut(bytes->data(), length);
            EXPECT_TRUE(decodeImage(cut).isError()) << length << " of " << bytes->size();
        }
    }
}

// Damage anywhere in the headers, the EXIF block or the data gives an error or a picture of
// the stated size, never a crash; a damaged PNG chunk fails its checksum.
TEST(ImageCodecs, DamagedBytesNeverCrash) {
    platform::JPEGOptions options;
    options.exifOrientation = 6;
    options.exifDateTime = "2026:12:22 01:02:03";
    options.exifSoftware = "Snapora";
    auto jpeg = platform::encodeJPEG(gradient(48, 32), options);
    auto png = platform::encodePNG(gradient(48, 32));
    ASSERT_FALSE(jpeg.isError());
    ASSERT_FALSE(png.isError());
    for (const auto* original : {&jpeg.value(), &png.value()}) {
        bool isPNG = original == &png.value();
        // Starts after the first two bytes, which in a JPEG are the start marker. Each position up
        // to 64 is damaged, later ones at growing distances.
        for (std::size_t at = 2; at < original->size(); at += 1 + at / 64) {
            // Flips the lowest bit, the highest bit, and then the whole byte.
            for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
                auto bytes = *original;
                bytes[at] ^= flip;
                auto decoded = decodeImage(bytes);
                if (decoded.isError()) continue;
                // Bytes 0 to 7 of a PNG are its signature and belong to no chunk, so the checksum
                // rule starts at 8. JPEG data carries no checksum, so a damaged JPEG may well
                // decode.
                EXPECT_FALSE(isPNG && at >= 8) << "PNG damaged at " << at;
                const auto& image = decoded.value().image;
                // A flip in a JPEG's frame header can change the stated size itself, so 48 x 32
                // cannot be demanded here.
                EXPECT_GT(image->width(), 0);
                EXPECT_GT(image->height(), 0);
            }
        }
    }
}

TEST(ImageCodecs, GarbageGivesErrors) {
    // In turn: nothing, plain text, a JPEG start with half a marker, a JPEG of start, empty
    // segment and end with no picture between them, a bare PNG signature, and a PNG header chunk
    // that promises 13 bytes but holds 3.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        {0xFF, 0xD8, 0xFF},
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xD9},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3},
    };
    for (const auto& input : inputs) EXPECT_TRUE(decodeImage(input).isError()) << input.size();
}

// The CRC-32 that PNG puts after each chunk, worked out bit by bit: it starts from all ones, takes
// the low bit first and is inverted at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores numbers with the high byte first: 13 is written as 0, 0, 0, 13.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// A well-formed PNG header claiming width x height, then the start of a picture data chunk
// whose bytes never come.
std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The header's data is 13 bytes long: width 4, height 4 and the five single bytes below.
    putBigEndian(out, 13);
    // The checksum covers the chunk's type and data but not its length, so the position is noted
    // after the length is written.
    std::size_t chunk = out.size();
    for (char c : std::string("IHDR")) out.push_back(std::uint8_t(c));
    putBigEndian(out, width);
    putBigEndian(out, height);
    for (std::uint8_t b : {8, 6, 0, 0, 0})  // 8-bit RGBA, not interlaced
        out.push_back(b);
    putBigEndian(out, crc32(out.data() + chunk, out.size() - chunk));
    // The data chunk declares 1 MiB but only 16 zero bytes follow. A decoder that read on past the
    // header would meet the end of the file, so an error about the size shows that it stopped at
    // the header.
    putBigEndian(out, 1u << 20);
    for (char c : std::string("IDAT")) out.push_back(std::uint8_t(c));
    out.resize(out.size() + 16, 0);
    return out;
}

TEST(ImageCodecs, OversizePicturesAreRefusedFromTheHeader) {
    auto png = decodeImage(pngHeaderOnly(20000, 20000));
    ASSERT_TRUE(png.isError());
    EXPECT_NE(png.error().message().find("PNG: picture of 20000 x 20000 is too large"),
              std::string::npos)
        << png.error().message();

    // A small JPEG whose frame header is rewritten to claim 20000 x 20000.
    auto jpeg = platform::encodeJPEG(gradient(16, 16), {});
    ASSERT_FALSE(jpeg.isError());
    auto bytes = jpeg.value();
    bool patched = false;
    // FF C0 opens a baseline frame header: marker 2 bytes, length 2, sample depth 1, then height
    // and width with 2 each, which puts them at i + 5 to i + 8. 20000 is 0x4E20 and is written as
    // 4E, 20. The loop bound keeps the writes inside the data, and only the first match is
    // changed.
    for (std::size_t i = 2; i + 9 < bytes.size() && !patched; ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = 20000 >> 8;
            bytes[i + 6] = 20000 & 0xFF;
            bytes[i + 7] = 20000 >> 8;
            bytes[i + 8] = 20000 & 0xFF;
            patched = true;
        }
    }
    // Had the encoder written another kind of frame, no FF C0 header would be found and the rest
    // would test an ordinary small picture.
    ASSERT_TRUE(patched);
    auto decoded = decodeImage(bytes);
    ASSERT_TRUE(decoded.isError());
    EXPECT_NE(decoded.error().message().find("JPEG: picture of 20000 x 20000 is too large"),
              std::string::npos)
        << decoded.error().message();
}

TEST(ImageCodecs, MissingFileNamesThePathOnce) {
    auto decoded = decodeImageFile("/nonexistent/photo.jpg");
    ASSERT_TRUE(decoded.isError());
    EXPECT_EQ(decoded.error().message(),
              std::string("/nonexistent/photo.jpg: ") + std::strerror(ENOENT));
    // Besides the text, the error keeps the system code, so a caller can recognise a missing file
    // without comparing messages.
    EXPECT_TRUE(decoded.error().isSystem(ENOENT));
}

// Both say what is wrong with the bytes rather than something about their size.
TEST(ImageCodecs, AJPEGCutAfterItsFirstMarkerIsTruncated) {
    for (const auto& bytes : {std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF},
                              std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}}) {
        auto decoded = decodeImage(bytes);
        ASSERT_TRUE(decoded.isError());
        EXPECT_EQ(decoded.error().message(), "JPEG: file is truncated") << bytes.size();
        EXPECT_TRUE(decoded.error().is(platform::ErrorCode::Truncated));
    }
}

TEST(ImageCodecs, RealPhotoDecodes) {
    auto decoded = decodeImageFile(kFixtures + "/photo-2048x1536.jpg");
    ASSERT_FALSE(decoded.isError()) << decoded.error().message();
    EXPECT_EQ(decoded.value().image->width(), 2048);
    EXPECT_EQ(decoded.value().image->height(), 1536);
    EXPECT_EQ(decoded.value().orientation, UIImageOrientationUp);
}

TEST(ImageCodecs, EncodersRefuseNoPicture) {
    // A null picture has to give an error result and must not be dereferenced.
    EXPECT_TRUE(platform::encodeJPEG(nullptr, {}).isError());
    EXPECT_TRUE(platform::encodePNG(nullptr).isError());
}

// Four flat quadrants (red, green / blue, white), so a picture decoded small still shows
// which corner is which.
CGImageRef quadrants(int width, int height) {
    return makeImage(width, height, CGPixelFormat::BGRX, [=](int x, int y) {
        const bool right = x >= width / 2, bottom = y >= height / 2;
        if (!bottom)
            return right ? std::array<int, 4>{0, 255, 0, 255} : std::array<int, 4>{0, 0, 255, 255};
        return right ? std::array<int, 4>{255, 255, 255, 255} : std::array<int, 4>{255, 0, 0, 255};
    });
}

// Allows up to 23 per channel for JPEG loss. The quadrant colours differ by 255 in at least one
// channel, so none passes for another. Alpha is not compared.
bool near(Pixel p, Pixel q) {
    return std::abs(p.b - q.b) < 24 && std::abs(p.g - q.g) < 24 && std::abs(p.r - q.r) < 24;
}

// The smallest scale that still covers the asked size, measured on the picture as it displays.
TEST(ImageCodecs, ScaledDecodeTakesTheSmallestScaleThatCoversTheAskedSize) {
    struct Case {
        int exifOrientation;
        // The asked size is of the displayed picture. With tag 6 the stored 640 x 480 displays as
        // 480 x 640, so an eighth shows as 60 x 80: enough for 60 x 80 but too narrow for 80 x 60,
        // which needs a quarter, stored as 160 x 120. A size of zero or less asks for nothing.
        int minWidth, minHeight;
        int width, height;  // stored pixels decoded
    };
    const Case cases[] = {
        {1, 80, 60, 80, 60},      // exactly an eighth
        {1, 81, 60, 160, 120},    // an eighth is a pixel short: a quarter
        {1, 160, 160, 240, 180},  // three eighths: 180 >= 160
        {1, 300, 1, 320, 240},    // a half
        {1, 1, 1, 80, 60},
        {1, 0, -5, 80, 60},         // nothing asked: the smallest
        {1, 640, 480, 640, 480},    // the full size
        {1, 2000, 2000, 640, 480},  // more than there is: the full size, never enlarged
        // Turned a quarter: the asked width is of the displayed picture, the stored height.
        {6, 60, 80, 80, 60},
        {6, 80, 60, 160, 120},
        {8, 480, 100, 640, 480},
    };
    for (const auto& c : cases) {
        platform::JPEGOptions options;
        options.exifOrientation = c.exifOrientation;
        options.quality = 95;
        auto jpeg = platform::encodeJPEG(quadrants(640, 480), options);
        ASSERT_FALSE(jpeg.isError());
        auto decoded = platform::decodeImageScaled(jpeg.value(), c.minWidth, c.minHeight);
        ASSERT_FALSE(decoded.isError()) << decoded.error().message();
        const auto& image = decoded.value().image;
        // The decoded pixels stay as stored, unturned; the orientation comes back beside them, so
        // displaying the picture still means applying it.
        EXPECT_EQ(image->width(), c.width) << c.exifOrientation << " " << c.minWidth;
        EXPECT_EQ(image->height(), c.height) << c.exifOrientation << " " << c.minWidth;
        EXPECT_EQ(decoded.value().orientation,
                  platform::imageOrientationFromExif(c.exifOrientation));
        // The picture itself, not just its size: each quadrant in its corner.
        const int w = image->width(), h = image->height();
        // Samples the middle of each quadrant, where the blur along the borders does not reach
        // even at the smallest scale.
        EXPECT_TRUE(near(pixelAt(image, w / 4, h / 4), {0, 0, 255, 255}));
        EXPECT_TRUE(near(pixelAt(image, 3 * w / 4, h / 4), {0, 255, 0, 255}));
        EXPECT_TRUE(near(pixelAt(image, w / 4, 3 * h / 4), {255, 0, 0, 255}));
        EXPECT_TRUE(near(pixelAt(image, 3 * w / 4, 3 * h / 4), {255, 255, 255, 255}));
    }
}

TEST(ImageCodecs, ScaledDecodeOfAPNGIsTheFullPicture) {
    auto png = platform::encodePNG(quadrants(64, 48));
    ASSERT_FALSE(png.isError());
    // The asked size has no effect on a PNG, so a caller of the scaled decode must be ready for a
    // picture much larger than it asked for.
    auto decoded = platform::decodeImageScaled(png.value(), 8, 6);
    ASSERT_FALSE(decoded.isError());
    EXPECT_EQ(decoded.value().image->width(), 64);
    EXPECT_EQ(decoded.value().image->height(), 48);
}

TEST(ImageCodecs, ScaledDecodeOfBrokenFilesGivesErrors) {
    for (const char* name : {"truncated.jpg", "corrupt.jpg", "truncated.png", "corrupt.png"}) {
        const std::string path = kFixtures + "/" + name;
        auto decoded = platform::decodeImageFileScaled(path, 160, 160);
        ASSERT_TRUE(decoded.isError()) << name;
        // The scaled decode puts the path in front of the message just as the full one does.
        EXPECT_EQ(decoded.error().message().rfind(path + ": ", 0), 0u);
    }
    auto jpeg = platform::encodeJPEG(gradient(48, 32), {});
    ASSERT_FALSE(jpeg.isError());
    // The end marker's two bytes are left out as above. Adding 2 to the length avoids a
    // subtraction from an unsigned size, which could wrap.
    for (std::size_t length = 0; length + 2 < jpeg.value().size(); length += 1 + length / 8) {
        std::span<const std::uint8_t> cut(jpeg.value().data(), length);
        EXPECT_TRUE(platform::decodeImageScaled(cut, 6, 4).isError()) << length;
    }
    EXPECT_TRUE(platform::decodeImageFileScaled("/nonexistent/photo.jpg", 1, 1).isError());
}

TEST(ImageCodecs, ScaledDecodeOfTheRealPhoto) {
    auto decoded = platform::decodeImageFileScaled(kFixtures + "/photo-2048x1536.jpg", 160, 160);
    ASSERT_FALSE(decoded.isError()) << decoded.error().message();
    EXPECT_EQ(decoded.value().image->width(), 256);  // an eighth: 192 >= 160
    EXPECT_EQ(decoded.value().image->height(), 192);
}

}  // namespace

// Six flat patches of colour, 16 x 16 pixels each, three across: what inks make of each shows
// at its middle.
constexpr std::array<std::array<int, 3>, 6> kPatches = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {128, 128, 128}, {200, 100, 30}}};

// The patch number is the row of patches times three plus the column: pixel (40, 20) lies in row
// 1, column 2, so it takes patch 5, (200, 100, 30). The table is in red, green, blue order, hence
// the reversal.
CGImageRef patches() {
    return makeImage(48, 32, CGPixelFormat::BGRX, [](int x, int y) {
        const auto& rgb = kPatches[std::size_t(y / 16 * 3 + x / 16)];
        return std::array<int, 4>{rgb[2], rgb[1], rgb[0], 255};
    });
}

// Checks the patches in a picture decoded at the given number of eighths of its 48 x 32 size. At 4
// the picture is 24 x 16 and a patch is 8 wide, so patch 5 is sampled at (20, 12), its middle. A
// failed ASSERT leaves only this function; the calling test goes on.
void expectPatches(const CGImageRef& image, int eighths) {
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 48 * eighths / 8);
    ASSERT_EQ(image->height(), 32 * eighths / 8);
    const int side = 16 * eighths / 8;
    for (std::size_t i = 0; i < kPatches.size(); ++i) {
        const Pixel p = pixelAt(image, int(i % 3) * side + side / 2, int(i / 3) * side + side / 2);
        const auto& rgb = kPatches[i];
        EXPECT_NEAR(p.r, rgb[0], 8) << "patch " << i;
        EXPECT_NEAR(p.g, rgb[1], 8) << "patch " << i;
        EXPECT_NEAR(p.b, rgb[2], 8) << "patch " << i;
        EXPECT_EQ(p.a, 255);
    }
}

// CMYK and YCCK files, inverted as Adobe's programs store them or plain, decode to the colours
// of their inks whole, reduced (thumbnails) and by rows (the streamed operations).
TEST(ImageCodecs, InkJPEGsDecodeToTheirColours) {
    using test_support::InkCoding;
    for (const InkCoding coding :
         {InkCoding::AdobeCMYK, InkCoding::AdobeYCCK, InkCoding::PlainCMYK}) {
        SCOPED_TRACE(test_support::inkCodingName(coding));
        const auto jpeg = test_support::inkJPEG(patches(), coding);
        auto whole = decodeImage(jpeg);
        ASSERT_FALSE(whole.isError()) << whole.error().message();
        expectPatches(whole.value().image, 8);
        // 24 x 16 is exactly half of 48 x 32, so four eighths are enough and no larger scale
        // should be chosen.
        auto half = platform::decodeImageScaled(jpeg, 24, 16);
        ASSERT_FALSE(half.isError()) << half.error().message();
        expectPatches(half.value().image, 4);

        auto decoder = platform::JPEGRowDecoder::open(jpeg, true);
        ASSERT_FALSE(decoder.isError()) << decoder.error().message();
        // The rows are read below as whole BGRX pixels through one pointer per row, which a
        // decoder delivering separate planes would not fit.
        EXPECT_FALSE(decoder.value()->planar());
        // The allocation gives the image together with a writable pointer to its pixels, so the
        // decoder fills the image in place and it can be checked without a copy.
        auto rows = CGImage::allocate(48, 32, CGPixelFormat::BGRX);
        std::vector<std::uint8_t*> pointers;
        for (int y = 0; y < 32; ++y)
            pointers.push_back(rows.pixels + rows.image->bytesPerRow() * y);
        // An empty result means success; a value would be the error. All 32 rows are asked for in
        // one call.
        ASSERT_FALSE(decoder.value()->readRows(pointers).has_value());
        expectPatches(rows.image, 8);
    }
}
