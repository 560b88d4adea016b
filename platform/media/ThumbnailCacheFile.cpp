// The thumbnail cache's files: PNG with the Thumb:: text keys, written whole.

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/core/FileSystem.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/media/ThumbnailCache.h"

namespace platform {

namespace {

// 4u << 20 is 4,194,304 bytes, the limit handed to readFile when a cached file is loaded.
constexpr std::size_t kMaxThumbnailFile = 4u << 20;
// Checked against the width and height in the PNG header, before any pixels are decoded: 1024
// passes, 1025 does not.
constexpr png_uint_32 kMaxThumbnailSide = 1024;

// The state behind libpng's io pointer for both directions: reading uses input and position,
// writing only appends to output. input is a view, so the bytes must outlive the PngIO.
struct PngIO {
    std::span<const std::uint8_t> input;
    std::size_t position = 0;
    std::vector<std::uint8_t> output;
};

// libpng requires that its error handler does not return. The jump lands in the setjmp of readKeys
// or writeAll, which then return false.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
    // position never passes the size, so the subtraction cannot wrap, while position + length
    // could overflow.
    if (io->input.size() - io->position < length) png_error(png, "truncated");
    std::memcpy(data, io->input.data() + io->position, length);
    io->position += length;
}

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
    // The failure is only noted in the handler and raised after it: a longjmp out of the catch
    // block would skip the end of the exception's handling, and an exception must not travel
    // through libpng's C frames.
    bool ok = true;
    try {
        io->output.insert(io->output.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) png_error(png, "out of memory");
}

// Output goes to memory, so there is nothing to flush. With a null here libpng would use its own
// flush, which takes the io pointer for a FILE.
void flushBytes(png_structp) {}

// The text keys before the picture data (where thumbnailers put them), of a picture no larger
// than the largest thumbnail size there is (a file that says more is not decoded).
bool readKeys(png_structp png, png_infop info, std::string* uri, std::string* mtime) {
    // A libpng error resumes here with a nonzero value. The caller owns png, info and both
    // strings, so they are still released after a jump.
    if (setjmp(png_jmpbuf(png))) return false;
    // Stops at the first picture data, so text stored after it is not seen and leaves the strings
    // empty.
    png_read_info(png, info);
    if (png_get_image_width(png, info) > kMaxThumbnailSide ||
        png_get_image_height(png, info) > kMaxThumbnailSide)
        return false;
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        const std::string_view key = texts[i].key ? texts[i].key : "";
        const std::string value(texts[i].text ? texts[i].text : "", texts[i].text_length);
        // When a key is repeated, the last one counts.
        if (key == "Thumb::URI") *uri = value;
        if (key == "Thumb::MTime") *mtime = value;
    }
    return true;
}

bool keysMatch(std::span<const std::uint8_t> bytes, const std::string& uri, long long mtime) {
    PngIO io{bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // png may itself be null here; libpng's destroy call accepts that.
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &io, readBytes);
    std::string storedUri, storedTime;
    const bool read = readKeys(png, info, &storedUri, &storedTime);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read || storedUri != uri) return false;
    long long value = 0;
    const auto [end, error] =
        std::from_chars(storedTime.data(), storedTime.data() + storedTime.size(), value);
    // The whole text must be the number: "1700000000" can match, but "1700000000.5" stops parsing
    // at the dot and fails, as does an empty text.
    return error == std::errc() && end == storedTime.data() + storedTime.size() && value == mtime;
}

// row holds a line of output; made by the caller, since a failure jumps out of here.
bool writeAll(png_structp png, png_infop info, const CGImage& image, std::vector<png_text>& texts,
              std::vector<png_byte>& row) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Opaque pictures are written with three bytes a pixel, others with four; the header, the
    // conversion and the row layout all follow this flag.
    const bool alpha = !image.isOpaque();
    const auto width = static_cast<png_uint_32>(image.width());
    const auto height = static_cast<png_uint_32>(image.height());
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Set before png_write_info, so the keys come ahead of the picture data, where readKeys looks
    // for them.
    png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    // Fast: a screenful is written while the grid shows; the files stay small enough.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint8_t* src = image.row(static_cast<int>(y));
        png_byte* out = row.data();
        for (png_uint_32 x = 0; x < width; ++x, src += 4) {
            const unsigned a = alpha ? src[3] : 255;
            // Stored premultiplied; PNG keeps straight colour.
            auto straight = [a](unsigned c) -> png_byte {
                // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 =
                // 128. Opaque pixels come out unchanged, a = 0 avoids the division, and min holds
                // a colour larger than its alpha to 255.
                return a == 0 ? 0 : static_cast<png_byte>(std::min(255u, (c * 255 + a / 2) / a));
            };
            *out++ = straight(src[2]);
            *out++ = straight(src[1]);
            *out++ = straight(src[0]);
            if (alpha) *out++ = static_cast<png_byte>(a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    return true;
}

ErrorOr<std::vector<std::uint8_t>> encodeWithKeys(
    const CGImage& image, const std::vector<std::pair<std::string, std::string>>& keys) {
    PngIO io;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Error("out of memory");
    }
    png_set_write_fn(png, &io, writeBytes, flushBytes);
    std::vector<png_text> texts;
    for (const auto& [key, value] : keys) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        // png_text wants non-const pointers. They point into keys, which outlives the writeAll
        // call.
        text.key = const_cast<char*>(key.c_str());
        text.text = const_cast<char*>(value.c_str());
        text.text_length = value.size();
        texts.push_back(text);
    }
    // Four bytes a pixel covers both layouts; an opaque picture leaves the last quarter unused.
    std::vector<png_byte> row(static_cast<std::size_t>(image.width()) * 4);
    const bool ok = writeAll(png, info, image, texts, row);
    png_destroy_write_struct(&png, &info);
    if (!ok) return Error("the thumbnail could not be encoded");
    // A member is not moved implicitly on return, so without std::move the whole file would be
    // copied.
    return std::move(io.output);
}

// Uses errno as the failed call left it, so call it before anything else that can change errno.
std::string failure(const std::string& path) { return path + ": " + std::strerror(errno); }

// Makes the missing folders of path for the owner alone.
ErrorOr<void> makePrivateFolders(const std::filesystem::path& path) {
    std::filesystem::path built;
    for (const auto& part : path) {
        built /= part;
        // EEXIST is expected for "/" and every folder already there; those keep their permissions.
        // It also covers another process making the same folder meanwhile.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return Error(failure(built));
    }
    struct stat st {};
    // mkdir reports EEXIST for a plain file too, so the last part is checked to be a folder.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Error(path.string() + ": not a folder");
    return {};
}

}  // namespace

CGImageRef ThumbnailCache::readCachedFile(const std::string& file, const std::string& uri,
                                          long long mtime) {
    auto bytes = readFile(file, kMaxThumbnailFile);
    if (bytes.isError() || !keysMatch(bytes.value(), uri, mtime)) return nullptr;
    // Decoded only after the keys and the size limit have passed, so a stale file costs no pixel
    // work.
    auto decoded = decodeImage(bytes.value());
    if (decoded.isError()) return nullptr;
    const CGImageRef& image = decoded.value().image;
    if (!image || image->width() <= 0 || image->height() <= 0) return nullptr;
    return image;
}

ErrorOr<void> ThumbnailCache::writeCachedFile(const std::string& file, const CGImageRef& thumbnail,
                                              const std::string& uri, long long mtime,
                                              long long fileSize) {
    if (!thumbnail) return Error(ErrorCode::Invalid, "no thumbnail", file);
    // Encoded fully in memory first: a failure here leaves the disk untouched.
    auto png = encodeWithKeys(*thumbnail, {{"Thumb::URI", uri},
                                           {"Thumb::MTime", std::to_string(mtime)},
                                           {"Thumb::Size", std::to_string(fileSize)},
                                           {"Software", "Snapora"}});
    if (png.isError()) return png.releaseError().about(file);
    const std::filesystem::path target(file);
    if (auto made = makePrivateFolders(target.parent_path()); made.isError()) return made;

    // A reader sees the old file or the whole new one, never a part.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
    // mkstemp fills in the X's in place, giving each writer its own file. It lies in the target's
    // folder because rename cannot cross file systems.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return Error(failure(temporary));
    const auto& bytes = png.value();
    std::size_t done = 0;
    // Set on the descriptor, so the mode is exactly 0600 whatever the umask.
    bool ok = ::fchmod(fd, 0600) == 0;
    while (ok && done < bytes.size()) {
        // write may take only part of the data; done carries on from there, and a signal's
        // interruption is retried.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // The reason is taken now, since close may overwrite errno.
    std::string why = ok ? std::string() : failure(file);
    // close comes first in the condition so that it runs even after a failed write; it can also
    // report a late write error.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = failure(file);
    }
    if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
        ok = false;
        why = failure(file);
    }
    // Whichever step failed, the temporary file is removed and an earlier thumbnail stays in
    // place.
    if (!ok) {
        ::unlink(temporary.c_str());
        return Error(why);
    }
    return {};
}

}  // namespace platform
