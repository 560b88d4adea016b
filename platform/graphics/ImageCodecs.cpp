/*
 * Turns JPEG and PNG bytes into four-byte-a-pixel pictures with a display orientation, and turns
 * such pictures back into JPEG or PNG bytes. The leading bytes choose the decoder, which reads the
 * header, refuses oversized pictures, allocates the target and has the library write straight into
 * its rows; ink colours and straight alpha are then converted in place. Orientation is reported
 * and the pixels are left unturned. EXIF blocks are found by walking the JPEG's segments and
 * spliced in after compression, with libexif handling their contents. Each decode or encode makes
 * its own library handle, so nothing carries over between calls.
 */
#include "platform/graphics/ImageCodecs.h"

#include <libexif/exif-data.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
#include "platform/graphics/PixelCopy.h"

namespace platform {

namespace {

constexpr std::uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// Takes 64-bit sides so that the product cannot overflow for the 32-bit sizes callers pass. 10000
// x 10000 is exactly the limit and passes; 10000 x 10001 does not. A zero or negative side is
// refused as well.
bool tooManyPixels(std::int64_t width, std::int64_t height) {
    return width <= 0 || height <= 0 || width * height > kMaxImagePixels;
}

// ---- EXIF ----

struct ExifDataDeleter {
    // Drops the reference exif_data_new gave; the IFDs and their entries are released along with
    // the data.
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataDeleter>;

// The payload of the first segment of this marker whose payload starts with `signature`, among
// the markers before the scan; empty when there is none. Walks the segment lengths with bounds
// checks, so a broken header simply reads as "no such segment".
std::span<const std::uint8_t> findSegment(std::span<const std::uint8_t> jpeg, std::uint8_t wanted,
                                          std::span<const std::uint8_t> signature) {
    // Steps over the two bytes of SOI, which are not checked here. Each turn needs four readable
    // bytes, marker and length, so an empty or tiny span ends the loop at once.
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF) return {};
        std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF) {  // fill byte
            // Moves by one byte only, so that the last 0xFF of a run becomes the start of the
            // marker: FF FF E1 is read as FF E1 on the next turn.
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)  // start of scan, end of image
            return {};
        // Big-endian, counting its own two bytes but not the marker. A length of 16 means 14
        // payload bytes from pos + 4 and the next marker at pos + 18.
        std::size_t length = (std::size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        // A length below 2 would make the subtraction below wrap round to a huge size.
        if (length < 2 || pos + 2 + length > jpeg.size()) return {};
        auto payload = jpeg.subspan(pos + 4, length - 2);
        // The size test has to come first, since std::equal reads as many payload bytes as the
        // signature has.
        if (marker == wanted && payload.size() >= signature.size() &&
            std::equal(signature.begin(), signature.end(), payload.begin()))
            return payload;
        pos += 2 + length;
    }
    return {};
}

// A segment holding the header alone counts as none. The returned span still begins with the six
// header bytes, because libexif expects them at the start of what it loads.
std::span<const std::uint8_t> findExifSegment(std::span<const std::uint8_t> jpeg) {
    auto segment = findSegment(jpeg, 0xE1, kExifHeader);
    return segment.size() > sizeof kExifHeader ? segment : std::span<const std::uint8_t>();
}

// Adobe's APP14 segment (ISO/IEC 10918-6, 6.5.3: "Adobe", version, two flag words, the
// transform), whose CMYK samples are stored inverted; libjpeg takes 12 bytes as the least.
CMYKStorage cmykStorage(std::span<const std::uint8_t> jpeg) {
    static constexpr std::uint8_t kAdobe[5] = {'A', 'd', 'o', 'b', 'e'};
    // The payload excludes the length field, so the 12 bytes are the name (5), version (2), two
    // flag words (4) and transform (1). A shorter segment is ignored.
    return findSegment(jpeg, 0xEE, kAdobe).size() >= 12 ? CMYKStorage::Inverted
                                                        : CMYKStorage::Plain;
}

// Gives the tag's number as stored, which may lie outside 1..8; imageOrientationFromExif turns
// such values into Up. Whatever prevents reading the tag gives 1, the upright value.
int readExifOrientationTag(std::span<const std::uint8_t> jpeg) {
    auto segment = findExifSegment(jpeg);
    if (segment.empty()) return 1;
    ExifDataPtr data(exif_data_new());
    if (!data) return 1;
    // Reading must not invent tags the file lacks.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // This call returns nothing, so a block that could not be parsed shows only as a missing entry
    // below.
    exif_data_load_data(data.get(), segment.data(), unsigned(segment.size()));
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // The file itself declares the entry's type and size, so both are checked before
    // exif_get_short reads two bytes. The entry belongs to data and must not be released here.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data ||
        entry->size < 2)
        return 1;
    return exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
}

// Adds an entry with room for its value, which the caller then fills. Null means that memory ran
// out and nothing was added. The returned pointer is borrowed: it lives as long as data does.
ExifEntry* addExifEntry(ExifData* data, ExifTag tag, ExifFormat format, unsigned components,
                        ExifIfd ifd = EXIF_IFD_0) {
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(mem);
    // For example, one SHORT takes 2 bytes, one LONG 4, and ASCII one byte per component.
    unsigned size = exif_format_get_size(format) * components;
    // The value comes from the entry's own allocator, because the entry frees it through that
    // allocator later.
    void* bytes = entry ? exif_mem_alloc(mem, size) : nullptr;
    // The entry holds its own reference to the allocator, so this one can go on success and
    // failure alike.
    exif_mem_unref(mem);
    if (!bytes) {
        if (entry) exif_entry_unref(entry);
        return nullptr;
    }
    entry->data = static_cast<unsigned char*>(bytes);
    entry->size = size;
    entry->tag = tag;
    entry->format = format;
    entry->components = components;
    exif_content_add_entry(data->ifd[ifd], entry);
    // The IFD took a reference when the entry was added; giving up ours leaves data as the owner.
    exif_entry_unref(entry);
    return entry;
}

// An ASCII count includes the closing NUL, so "abc" is stored as four components.
bool addExifText(ExifData* data, ExifTag tag, const std::string& text, ExifIfd ifd = EXIF_IFD_0) {
    ExifEntry* entry = addExifEntry(data, tag, EXIF_FORMAT_ASCII, unsigned(text.size() + 1), ifd);
    if (!entry) return false;
    std::memcpy(entry->data, text.c_str(), text.size() + 1);
    return true;
}

// Make and Model in IFD 0; the shot's time and the pixel dimensions in the EXIF IFD, whose
// pointer libexif writes itself.
bool addCameraTags(ExifData* data, const ExifCameraTags& tags) {
    if (tags.empty()) return true;
    bool ok = true;
    // From here on ok stops the later additions after the first failure, and the caller reports
    // one out-of-memory error for them all.
    if (!tags.make.empty()) ok = addExifText(data, EXIF_TAG_MAKE, tags.make);
    if (ok && !tags.model.empty()) ok = addExifText(data, EXIF_TAG_MODEL, tags.model);
    if (ok && !tags.dateTimeOriginal.empty())
        ok = addExifText(data, EXIF_TAG_DATE_TIME_ORIGINAL, tags.dateTimeOriginal, EXIF_IFD_EXIF);
    // The dimensions are written as a pair or not at all; a zero or negative side means they are
    // not known.
    if (ok && tags.pixelWidth > 0 && tags.pixelHeight > 0) {
        ExifEntry* x =
            addExifEntry(data, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, 1, EXIF_IFD_EXIF);
        ExifEntry* y =
            x ? addExifEntry(data, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_LONG, 1, EXIF_IFD_EXIF)
              : nullptr;
        ok = x && y;
        if (ok) {
            // The value is laid down in raw bytes, so the byte order must be the one
            // makeExifSegment sets on data. 4000 becomes A0 0F 00 00.
            exif_set_long(x->data, EXIF_BYTE_ORDER_INTEL, ExifLong(tags.pixelWidth));
            exif_set_long(y->data, EXIF_BYTE_ORDER_INTEL, ExifLong(tags.pixelHeight));
        }
    }
    return ok;
}

// The APP1 segment (marker included) carrying the options' tags; empty when there is nothing
// to write.
ErrorOr<std::vector<std::uint8_t>> makeExifSegment(const JPEGOptions& options) {
    // Orientation 1 and values outside 2..8 write no tag, since a missing tag reads back as 1.
    bool orientation = options.exifOrientation >= 2 && options.exifOrientation <= 8;
    if (!orientation && options.exifDateTime.empty() && options.exifSoftware.empty() &&
        options.exifCamera.empty())
        return std::vector<std::uint8_t>{};
    ExifDataPtr data(exif_data_new());
    if (!data) return Error(_("JPEG: out of memory for EXIF"));
    // The whole block is little-endian. The setters here and in addCameraTags name the same
    // constant, so all of them must change together.
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    bool ok = true;
    if (orientation) {
        ExifEntry* entry = addExifEntry(data.get(), EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1);
        ok = entry != nullptr;
        if (entry)
            exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(options.exifOrientation));
    }
    if (ok && !options.exifDateTime.empty())
        ok = addExifText(data.get(), EXIF_TAG_DATE_TIME, options.exifDateTime);
    if (ok && !options.exifSoftware.empty())
        ok = addExifText(data.get(), EXIF_TAG_SOFTWARE, options.exifSoftware);
    ok = ok && addCameraTags(data.get(), options.exifCamera);
    if (!ok) return Error(_("JPEG: out of memory for EXIF"));

    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    // Produces a malloc'd block that already starts with the six-byte EXIF header, so only the
    // marker and length are put in front below.
    exif_data_save_data(data.get(), &bytes, &size);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(bytes, &std::free);
    if (!bytes || size == 0) return Error(_("JPEG: could not write EXIF"));
    // The 16-bit length field counts its own two bytes as well, which leaves at most 65533 for the
    // block.
    if (size + 2 > 0xFFFF) return Error(_("JPEG: EXIF block too large"));
    std::vector<std::uint8_t> segment;
    segment.reserve(size + 4);
    segment.push_back(0xFF);
    segment.push_back(0xE1);
    // Marker lengths are big-endian whatever the order inside the block: a block of 100 bytes
    // gives 102, written 00 66.
    segment.push_back(std::uint8_t((size + 2) >> 8));
    segment.push_back(std::uint8_t((size + 2) & 0xFF));
    segment.insert(segment.end(), bytes, bytes + size);
    return segment;
}

// ---- JPEG ----

// A fresh handle per call: after an error, libjpeg's state inside a reused handle can make
// the next, valid file fail. Making one costs microseconds.
struct TJHandle {
    tjhandle handle = nullptr;
    // Takes ownership of a handle that may be null; callers test it before use. Copying is deleted
    // because two owners would destroy the same handle twice.
    explicit TJHandle(tjhandle h) : handle(h) {}
    TJHandle(const TJHandle&) = delete;
    TJHandle& operator=(const TJHandle&) = delete;
    ~TJHandle() {
        if (handle) tjDestroy(handle);
    }
};

// Must run while the handle is alive and before another call on it, as the text describes the
// handle's latest failure. It is copied into a string first, then searched for libjpeg's wording.
Error jpegError(tjhandle handle) {
    std::string message = tjGetErrorStr2(handle);
    // A cut-off file is only a warning to libjpeg; a photo missing its bottom is an error here.
    if (message.find("Premature end") != std::string::npos)
        return Error(ErrorCode::Truncated, _("JPEG: file is truncated"));
    // TRANSLATORS: %s is the decoding library's own reason, in English.
    return Error(ErrorCode::Corrupt, formatText(_("JPEG: %s"), message.c_str()));
}

// True for the orientations that involve a quarter turn (EXIF 5 to 8), where the displayed width
// is the stored height.
bool swapsSides(UIImageOrientation orientation) {
    return orientation == UIImageOrientationLeft || orientation == UIImageOrientationRight ||
           orientation == UIImageOrientationLeftMirrored ||
           orientation == UIImageOrientationRightMirrored;
}

// The smallest scaling factor (at most 1) that keeps the stored picture at least minWidth x
// minHeight; 1 when none does.
tjscalingfactor chooseScalingFactor(int width, int height, int minWidth, int minHeight) {
    // Example: 4000 x 3000 with a minimum of 1000 x 700. 1/8 gives 500 x 375 and is rejected; 1/4
    // gives 1000 x 750 and is the smallest that passes.
    tjscalingfactor best{1, 1};
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (!factors) return best;
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        // The library also offers enlargements such as 2/1; these are skipped.
        if (f.num <= 0 || f.denom <= 0 || f.num > f.denom) continue;
        if (TJSCALED(width, f) < minWidth || TJSCALED(height, f) < minHeight) continue;
        // f < best, compared without rounding.
        if (std::int64_t(f.num) * best.denom < std::int64_t(best.num) * f.denom) best = f;
    }
    return best;
}

// Without a minimum size, the full size; minWidth and minHeight are of the picture as it
// displays.
ErrorOr<DecodedImage> decodeJPEG(std::span<const std::uint8_t> bytes,
                                 std::optional<std::pair<int, int>> minimum = std::nullopt) {
    TJHandle owner(tjInitDecompress());
    tjhandle handle = owner.handle;
    if (!handle) return Error(_("JPEG: cannot start the decoder"));
    // The library takes the size as unsigned long, which has only 32 bits on some platforms; a
    // larger size would be cut by the casts below.
    if (bytes.size() > 0xFFFFFFFFu) return Error(_("JPEG: file too large"));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsampling, &colorspace) != 0)
        return jpegError(handle);
    // A file that stops right after its first marker gets through the header read with no size.
    if (width <= 0 || height <= 0) return Error(ErrorCode::Truncated, _("JPEG: file is truncated"));
    // Judges the full stored size, so a huge picture is refused even when a small scaled result
    // was asked for.
    if (tooManyPixels(width, height))
        return Error(ErrorCode::TooLarge,
                     formatText(_("JPEG: picture of %lld x %lld is too large"),
                                static_cast<long long>(width), static_cast<long long>(height)));
    const UIImageOrientation orientation = imageOrientationFromExif(readExifOrientationTag(bytes));
    tjscalingfactor factor{1, 1};
    if (minimum) {
        auto [minWidth, minHeight] = *minimum;
        // The minimum describes the displayed picture, while scaling works on the stored one. 300
        // x 400 on display needs 400 x 300 stored when there is a quarter turn.
        if (swapsSides(orientation)) std::swap(minWidth, minHeight);
        factor = chooseScalingFactor(width, height, minWidth, minHeight);
    }
    // tjDecompress2 is given no factor, only a size, and picks the largest factor that fits in it.
    // TJSCALED rounds up as the library does (4001 at 1/4 is 1001), so the decoder arrives at
    // exactly this size.
    const int scaledWidth = TJSCALED(width, factor);
    const int scaledHeight = TJSCALED(height, factor);
    auto target = CGImage::allocate(scaledWidth, scaledHeight, CGPixelFormat::BGRX);
    if (!target.image) return Error(_("JPEG: out of memory"));
    int pitch = int(target.image->bytesPerRow());
    // libjpeg gives no RGB of inks: CMYK (YCCK turned to it) comes four bytes a pixel, as BGRX
    // does, and is turned in place.
    const bool inks = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    // Stopping on warnings makes a cut-off or damaged file fail here, so a partly filled picture
    // is dropped instead of returned.
    if (tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), target.pixels,
                      scaledWidth, pitch, scaledHeight, inks ? TJPF_CMYK : TJPF_BGRX,
                      TJFLAG_STOPONWARNING) != 0)
        return jpegError(handle);
    if (inks) {
        // Looked up once, since the storage convention holds for the whole file. The rows are
        // converted one by one because the pitch may be wider than the pixels.
        const CMYKStorage storage = cmykStorage(bytes);
        for (int y = 0; y < scaledHeight; ++y)
            cmykToBGRX(target.pixels + std::size_t(pitch) * std::size_t(y),
                       std::size_t(scaledWidth), storage);
    }
    DecodedImage decoded;
    decoded.image = std::move(target.image);
    decoded.orientation = orientation;
    return decoded;
}

// ---- PNG ----

// libpng reports errors by longjmp; the functions that call it with setjmp armed hold only
// plain data, so no destructor is skipped.
struct PngContext {
    // Used while decoding: input is borrowed and must outlive the read, and position never passes
    // its end.
    std::span<const std::uint8_t> input;
    std::size_t position = 0;
    // Used while encoding, where pngWrite appends to it; null when decoding.
    std::vector<std::uint8_t>* output = nullptr;
    // Lives in the caller's frame, so it survives the jump. Still empty after a failure, it tells
    // decodePNG that libpng itself reported nothing.
    char message[200] = {};
};

// libpng requires that this does not return. The text is copied, cut to the buffer if need be,
// before the jump unwinds the frames it may live in. The jump lands in the setjmp armed last,
// whose function must still be running.
void pngError(png_structp png, png_const_charp message) {
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

// Without a handler of our own, libpng would print its warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    // Comparing with what is left avoids the overflow that position + length could have. png_error
    // does not return, so the copy runs only when enough bytes remain.
    if (context->input.size() - context->position < length) png_error(png, "file is truncated");
    std::memcpy(data, context->input.data() + context->position, length);
    context->position += length;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    bool ok = true;
    // A C++ exception must not travel through libpng's C frames, so it is caught here and turned
    // into a libpng error.
    try {
        context->output->insert(context->output->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Raised after the handler has ended: a jump out of the catch block would skip the cleanup of
    // the caught exception.
    if (!ok) png_error(png, "out of memory");
}

// Nothing is buffered here. An empty function is needed all the same, because for null libpng
// installs its own flush, which treats the io pointer as a FILE.
void pngFlush(png_structp) {}

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool hasAlpha = false;
};

// Reads the chunks up to the picture data. On a libpng error control returns to the setjmp and the
// result is false, with the reason in the context's message.
bool pngReadHeader(png_structp png, png_infop info, PngHeader* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    int colorType = png_get_color_type(png, info);
    // Transparency given by a tRNS chunk counts as alpha too, because png_set_expand later turns
    // it into a fourth channel.
    header->hasAlpha =
        (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    return true;
}

// Asks for every colour type to come out as B, G, R and a fourth byte. The requests must precede
// png_read_update_info, which works out the new row size from them.
bool pngSetUpTransforms(png_structp png, png_infop info, bool hasAlpha) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Without alpha the fourth byte is added as 0xFF, giving BGRX rows.
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The target rows are sized for four bytes a pixel, so any other result is refused before
    // libpng writes into them. No message is set in that case.
    return png_get_rowbytes(png, info) == png_get_image_width(png, info) * 4;
}

// Arms setjmp afresh, since a jump buffer is dead once the function that filled it has returned.
bool pngReadRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    // Reads on to the end of the file, so a fault after the last row also fails the decode.
    png_read_end(png, nullptr);
    return true;
}

// libpng allocates and clears the length a chunk declares before it reads the chunk: a 60-byte
// file declaring a text chunk of 1.5 GB costs 1.5 GB and seconds. No chunk can be longer than
// the bytes after it (its length, type and checksum take 12). Picture data is streamed, not
// held, so a cut there is left to the decoder, which names the header's faults first.
bool pngChunksFit(std::span<const std::uint8_t> bytes) {
    // Relies on the caller having matched the signature: with fewer than eight bytes the
    // subtraction below would wrap.
    std::size_t position = sizeof kPNGSignature;
    while (bytes.size() - position >= 8) {
        const std::uint8_t* chunk = bytes.data() + position;
        const std::size_t length = std::size_t(chunk[0]) << 24 | std::size_t(chunk[1]) << 16 |
                                   std::size_t(chunk[2]) << 8 | chunk[3];
        const std::size_t left = bytes.size() - position;
        // In a 60-byte file, the chunk after IHDR starts at 33 (8 for the signature, 25 for IHDR).
        // 27 bytes are left, so it may declare at most 15.
        if (left < 12 || length > left - 12) return std::memcmp(chunk + 4, "IDAT", 4) == 0;
        // Whatever follows IEND is not looked at.
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return true;
        position += 12 + length;
    }
    return true;
}

ErrorOr<DecodedImage> decodePNG(std::span<const std::uint8_t> bytes) {
    if (!pngChunksFit(bytes)) return Error(_("PNG: file is truncated"));
    PngContext context;
    context.input = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Keeps the addresses of both pointers and stands before the null test, so a reader whose info
    // struct could not be made is released too.
    struct Guard {
        png_structp* png;
        png_infop* info;
        ~Guard() { png_destroy_read_struct(png, info, nullptr); }
    } guard{&png, &info};
    if (!png || !info) return Error(_("PNG: cannot start the decoder"));
    png_set_read_fn(png, &context, pngRead);
    // libpng's own limit, in case a chunk tries to allocate beyond what we check below.
    png_set_user_limits(png, 1'000'000, 1'000'000);
    png_set_chunk_malloc_max(png, 64u << 20);

    PngHeader header;
    if (!pngReadHeader(png, info, &header)) return Error(formatText(_("PNG: %s"), context.message));
    if (tooManyPixels(header.width, header.height))
        return Error(formatText(_("PNG: picture of %lld x %lld is too large"),
                                static_cast<long long>(header.width),
                                static_cast<long long>(header.height)));
    if (!pngSetUpTransforms(png, info, header.hasAlpha))
        return Error(formatText(
            _("PNG: %s"), context.message[0] ? context.message : _("unsupported pixel layout")));

    auto format = header.hasAlpha ? CGPixelFormat::BGRAPremultiplied : CGPixelFormat::BGRX;
    auto target = CGImage::allocate(int(header.width), int(header.height), format);
    if (!target.image) return Error(_("PNG: out of memory"));
    std::size_t stride = target.image->bytesPerRow();
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[header.height]);
    if (!rows) return Error(_("PNG: out of memory"));
    // Points each row into the new picture, so libpng decodes in place and no copy follows.
    for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = target.pixels + stride * y;
    if (!pngReadRows(png, rows.get())) return Error(formatText(_("PNG: %s"), context.message));

    // PNG stores straight alpha while the picture format wants premultiplied colour, so the rows
    // are converted once they are complete.
    if (header.hasAlpha) {
        for (png_uint_32 y = 0; y < header.height; ++y) {
            std::uint8_t* p = rows[y];
            for (png_uint_32 x = 0; x < header.width; ++x, p += 4) {
                unsigned a = p[3];
                if (a == 255) continue;
                // Rounded c * a / 255.
                for (int c = 0; c < 3; ++c) {
                    // For c = 200 and a = 128: t = 25728, t >> 8 = 100, and (25728 + 100) >> 8 =
                    // 100, where the exact value is 100.4. With a = 0 the result is 0.
                    unsigned t = p[c] * a + 128;
                    p[c] = std::uint8_t((t + (t >> 8)) >> 8);
                }
            }
        }
    }
    // No orientation is read from a PNG, so it stays at the default of DecodedImage.
    DecodedImage decoded;
    decoded.image = std::move(target.image);
    return decoded;
}

// Y' of ITU-R BT.601 in libjpeg's fixed point, as its RGB to grey conversion computes it, so
// R = G = B gives back that value.
std::uint8_t lumaOf(const std::uint8_t* bgr) {
    // The weights add up to 65536, so a grey pixel of value v gives (65536 v + 32768) >> 16 = v
    // exactly. The input is in B, G, R order.
    return std::uint8_t((19595u * bgr[2] + 38470u * bgr[1] + 7471u * bgr[0] + 32768u) >> 16);
}

// Writes the picture row by row. scratch must hold four bytes a pixel when alpha or grey is set,
// and is not touched otherwise. It belongs to the caller, because a jump back to setjmp would skip
// destructors here.
bool pngWriteAll(png_structp png, png_infop info, const CGImage* image, bool alpha, bool grey,
                 std::uint8_t* scratch) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_uint_32 width = png_uint_32(image->width());
    png_uint_32 height = png_uint_32(image->height());
    const int colourType = grey ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Level 6 costs several times level 3's time for a few percent on photos.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    if (!grey) png_set_bgr(png);
    if (!alpha && !grey) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the X byte
    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint8_t* src = image->row(int(y));
        if (!alpha && !grey) {
            // libpng swaps and drops bytes in its own copy of the row, so the immutable picture
            // stays unchanged despite the cast.
            png_write_row(png, const_cast<png_bytep>(src));
            continue;
        }
        std::uint8_t* d = scratch;
        for (png_uint_32 x = 0; x < width; ++x) {
            const std::uint8_t* s = src + 4 * x;
            std::uint8_t colour[3] = {s[0], s[1], s[2]};
            const unsigned a = alpha ? s[3] : 255u;
            // Undoes the premultiplication with rounding: 100 at alpha 128 gives (25500 + 64) /
            // 128 = 199. Alpha 0 gives black and avoids dividing by zero, and the cap at 255
            // covers a colour byte larger than its alpha.
            if (alpha)
                for (int c = 0; c < 3; ++c)
                    colour[c] =
                        a == 0 ? 0 : std::uint8_t(std::min(255u, (s[c] * 255u + a / 2) / a));
            if (grey) {
                *d++ = lumaOf(colour);
            } else {
                // Stays in B, G, R order, since png_set_bgr makes libpng swap it on writing.
                for (int c = 0; c < 3; ++c) *d++ = colour[c];
            }
            if (alpha) *d++ = std::uint8_t(a);
        }
        png_write_row(png, scratch);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

// For 1 to 8 this is the inverse of exifFromImageOrientation; a change to one needs the matching
// change in the other. Any other number counts as upright.
UIImageOrientation imageOrientationFromExif(int tag) {
    switch (tag) {
        case 2:
            return UIImageOrientationUpMirrored;
        case 3:
            return UIImageOrientationDown;
        case 4:
            return UIImageOrientationDownMirrored;
        case 5:
            return UIImageOrientationLeftMirrored;
        case 6:
            return UIImageOrientationRight;
        case 7:
            return UIImageOrientationRightMirrored;
        case 8:
            return UIImageOrientationLeft;
        default:
            return UIImageOrientationUp;
    }
}

// Looks only at the segments before the scan and decodes no pixels. Without a readable tag the
// answer is Up.
UIImageOrientation jpegOrientation(std::span<const std::uint8_t> jpeg) {
    return imageOrientationFromExif(readExifOrientationTag(jpeg));
}

int exifFromImageOrientation(UIImageOrientation orientation) {
    switch (orientation) {
        case UIImageOrientationUp:
            return 1;
        case UIImageOrientationUpMirrored:
            return 2;
        case UIImageOrientationDown:
            return 3;
        case UIImageOrientationDownMirrored:
            return 4;
        case UIImageOrientationLeftMirrored:
            return 5;
        case UIImageOrientationRight:
            return 6;
        case UIImageOrientationRightMirrored:
            return 7;
        case UIImageOrientationLeft:
            return 8;
    }
    // Reached only by a value that is none of the enumerators; it is treated as upright.
    return 1;
}

ErrorOr<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes) {
    // SOI plus the first byte of the next marker. The size is tested first so that a shorter input
    // is not read past its end.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return decodeJPEG(bytes);
    if (bytes.size() >= sizeof kPNGSignature &&
        std::memcmp(bytes.data(), kPNGSignature, sizeof kPNGSignature) == 0)
        return decodePNG(bytes);
    // An empty input gets its own error, apart from content that is of another type.
    if (bytes.empty()) return Error(ErrorCode::Truncated, _("empty file"));
    return Error(ErrorCode::Unsupported, _("not a JPEG or PNG file"));
}

ErrorOr<DecodedImage> decodeImageFile(const std::string& path) {
    const auto bytes = TRY(readFile(path, kMaxImageFileBytes));
    return decodeImage(bytes).about(path);
}

// Only JPEG is scaled while decoding; a PNG comes back at full size. The result can be larger than
// the minimum, and is smaller only when the stored picture already is. Minimums below 1 count as
// 1.
ErrorOr<DecodedImage> decodeImageScaled(std::span<const std::uint8_t> bytes, int minWidth,
                                        int minHeight) {
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return decodeJPEG(bytes, std::pair(std::max(minWidth, 1), std::max(minHeight, 1)));
    return decodeImage(bytes);
}

ErrorOr<DecodedImage> decodeImageFileScaled(const std::string& path, int minWidth, int minHeight) {
    const auto bytes = TRY(readFile(path, kMaxImageFileBytes));
    return decodeImageScaled(bytes, minWidth, minHeight).about(path);
}

ErrorOr<std::vector<std::uint8_t>> encodeJPEG(const CGImageRef& image, const JPEGOptions& options) {
    if (!image || image->width() <= 0 || image->height() <= 0)
        return Error(_("JPEG: no picture to encode"));
    TJHandle owner(tjInitCompress());
    tjhandle handle = owner.handle;
    if (!handle) return Error(_("JPEG: cannot start the encoder"));
    // Built before compressing, so that an EXIF failure ends the call before the costly step.
    auto exif = TRY(makeExifSegment(options));

    // BGRA premultiplied over black is its colour bytes, so both layouts encode as BGRX.
    unsigned char* jpeg = nullptr;
    // With a null buffer and a size of zero the library allocates the output itself, which is why
    // tjFree has to release it.
    unsigned long size = 0;
    int quality = std::clamp(options.quality, 1, 100);
    // Greyscale takes precedence over the chroma setting, as there is no chroma left to subsample.
    int subsampling = options.greyscale              ? TJSAMP_GRAY
                      : options.chromaSubsampling420 ? TJSAMP_420
                                                     : TJSAMP_444;
    int status = tjCompress2(handle, image->data(), image->width(), int(image->bytesPerRow()),
                             image->height(), TJPF_BGRX, &jpeg, &size, subsampling, quality, 0);
    // Takes ownership before the status is checked, so a buffer left by a failed call is released
    // too.
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, &tjFree);
    if (status != 0 || !jpeg || size < 4)
        return Error(formatText(_("JPEG: %s"), tjGetErrorStr2(handle)));

    std::vector<std::uint8_t> out;
    const auto& segment = exif;
    // EXIF goes right after SOI and the JFIF APP0 segment, where readers look for it.
    std::size_t insertAt = 2;
    // APP0 has its marker at 2 and its length at 4, and the length counts itself, so the next
    // segment starts at 4 + length: 20 for a length of 16. If APP0 is absent or overruns the data,
    // EXIF goes right after SOI.
    if (!segment.empty() && size >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
        std::size_t length = (std::size_t(jpeg[4]) << 8) | jpeg[5];
        if (4 + length <= size) insertAt = 4 + length;
    }
    try {
        out.reserve(size + segment.size());
        out.insert(out.end(), jpeg, jpeg + insertAt);
        out.insert(out.end(), segment.begin(), segment.end());
        out.insert(out.end(), jpeg + insertAt, jpeg + size);
    } catch (const std::bad_alloc&) {
        return Error(_("JPEG: out of memory"));
    }
    return out;
}

ErrorOr<std::vector<std::uint8_t>> encodePNG(const CGImageRef& image, PNGChannels channels) {
    if (!image || image->width() <= 0 || image->height() <= 0)
        return Error(_("PNG: no picture to encode"));
    bool alpha = !image->isOpaque();
    const bool grey = channels == PNGChannels::Grey;
    std::vector<std::uint8_t> out;
    std::unique_ptr<std::uint8_t[]> scratch;
    // Four bytes a pixel fits the widest converted row, colour with alpha; grey rows use one or
    // two. Opaque colour rows go to libpng directly and need no buffer.
    if (alpha || grey) {
        scratch.reset(new (std::nothrow) std::uint8_t[std::size_t(image->width()) * 4]);
        if (!scratch) return Error(_("PNG: out of memory"));
    }
    PngContext context;
    // pngWrite appends to out through this pointer, so out must outlive the writing. After a
    // failure its partial contents are discarded with it.
    context.output = &out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    struct Guard {
        png_structp* png;
        png_infop* info;
        ~Guard() { png_destroy_write_struct(png, info); }
    } guard{&png, &info};
    if (!png || !info) return Error(_("PNG: cannot start the encoder"));
    png_set_write_fn(png, &context, pngWrite, pngFlush);
    if (!pngWriteAll(png, info, image.get(), alpha, grey, scratch.get()))
        return Error(formatText(_("PNG: %s"), context.message));
    return out;
}

}  // namespace platform
