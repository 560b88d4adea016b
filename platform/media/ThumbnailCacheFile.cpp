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
#include <map>
#include <string_view>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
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
// Only libpng's calls here: a failure jumps back to the setjmp, past any object made since.
bool readInfo(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return png_get_image_width(png, info) <= kMaxThumbnailSide &&
           png_get_image_height(png, info) <= kMaxThumbnailSide;
}

bool readKeys(png_structp png, png_infop info, std::map<std::string, std::string>& keys) {
    if (!readInfo(png, info)) return false;
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i)
        if (texts[i].key)
            keys[texts[i].key] =
                std::string(texts[i].text ? texts[i].text : "", texts[i].text_length);
    return true;
}

template <typename Number>
bool holds(const std::map<std::string, std::string>& keys, const char* key, Number expected,
           bool required) {
    auto it = keys.find(key);
    if (it == keys.end()) return !required;
    const std::string& text = it->second;
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value == expected;
}

bool keysMatch(std::span<const std::uint8_t> bytes, const ThumbnailCache::Source& source) {
    PngIO io{bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &io, readBytes);
    std::map<std::string, std::string> keys;
    const bool read = readKeys(png, info, keys);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) return false;
    auto uri = keys.find("Thumb::URI");
    if (uri == keys.end() || uri->second != source.uri) return false;
    // Other programs' files may leave out the size; ours have it, and the nanoseconds.
    return holds(keys, "Thumb::MTime", source.mtime, true) &&
           (!source.size || holds(keys, "Thumb::Size", *source.size, false)) &&
           (!source.mtimeNanoseconds ||
            holds(keys, ThumbnailCache::kNanosecondsKey, *source.mtimeNanoseconds, false));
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
        return Error(_("out of memory"));
    }
    png_set_write_fn(png, &io, writeBytes, flushBytes);
    std::vector<png_text> texts;
    for (const auto& [key, value] : keys) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(key.c_str());
        text.text = const_cast<char*>(value.c_str());
        text.text_length = value.size();
        texts.push_back(text);
    }
    std::vector<png_byte> row(static_cast<std::size_t>(image.width()) * 4);
    const bool ok = writeAll(png, info, image, texts, row);
    png_destroy_write_struct(&png, &info);
    if (!ok) return Error(_("the thumbnail could not be encoded"));
    return std::move(io.output);
}

}  // namespace

CGImageRef ThumbnailCache::readCachedFile(const std::string& file, const Source& source) {
    auto bytes = readFile(file, kMaxThumbnailFile);
    if (bytes.isError() || !keysMatch(bytes.value(), source)) return nullptr;
    auto decoded = decodeImage(bytes.value());
    if (decoded.isError()) return nullptr;
    const CGImageRef& image = decoded.value().image;
    if (!image || image->width() <= 0 || image->height() <= 0) return nullptr;
    return image;
}

ErrorOr<void> ThumbnailCache::writeCachedFile(const std::string& file, const CGImageRef& thumbnail,
                                              const Source& source) {
    if (!thumbnail) return Error(ErrorCode::Invalid, _("no thumbnail"), file);
    std::vector<std::pair<std::string, std::string>> keys = {
        {"Thumb::URI", source.uri}, {"Thumb::MTime", std::to_string(source.mtime)}};
    if (source.size) keys.emplace_back("Thumb::Size", std::to_string(*source.size));
    if (source.mtimeNanoseconds)
        keys.emplace_back(kNanosecondsKey, std::to_string(*source.mtimeNanoseconds));
    keys.emplace_back("Software", "Snapora");
    auto png = encodeWithKeys(*thumbnail, keys);
    if (png.isError()) return png.releaseError().about(file);
    // The cache's folders and files are the owner's alone, as the thumbnail rules ask.
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    TRY(createDirectories(folder.parent_path().string(), FileAccess::Private));
    TRY(createDirectories(folder.string(), FileAccess::Private));
    // A reader sees the old file or the whole new one, never a part; a thumbnail lost in a
    // crash is made again, so it is not flushed.
    return writeFileAtomically(file, std::span<const std::uint8_t>(png.value()),
                               ReplaceExisting::Yes, FileAccess::Private, Durability::Cache);
}

}  // namespace platform
