/*
 * Decodes a JPEG a few rows at a time and codes one from strips that do not depend on each other.
 * For decoding, open reads the header, picks BGRX, ink or plane output and starts libjpeg; later
 * reads take rows in file order from the same State. For coding, each strip becomes a small JPEG
 * in a local EncodeJob, from which code() cuts the entropy-coded data, and for strip 0 the header
 * too. finish() joins these pieces once the strips are stored. Errors in libjpeg jump back to a
 * small wrapper function and leave as Error values.
 */
#include "platform/graphics/JPEGStream.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/Localization.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/PixelCopy.h"

namespace platform {

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the call in progress. The functions that arm it hold only plain data.
struct ErrorManager {
    // Must stay the first member: onError turns libjpeg's pointer to it back into a pointer to the
    // whole ErrorManager.
    jpeg_error_mgr pub;
    // Valid only while the function that called setjmp is still running, so each wrapper that
    // calls into libjpeg arms it anew.
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

// Keeps the formatted text in the manager before jumping, since the wrapper returns just false and
// its caller builds the Error from that text.
[[noreturn]] void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// A warning (a cut-off file, corrupt data) stops the work as an error does: a photo missing
// its bottom is not a photo.
void onMessage(j_common_ptr info, int level) {
    // libjpeg passes -1 for a warning and 0 or more for trace messages, which are dropped here.
    if (level < 0) onError(info);
}

// Sorts failures by the message text. The wrappers below write "Premature end of data" themselves
// when libjpeg delivers no rows, so that case also comes out as Truncated.
Error jpegError(const char* message) {
    std::string text = message;
    if (text.find("Premature end") != std::string::npos)
        return Error(ErrorCode::Truncated, _("JPEG: file is truncated"));
    return Error(ErrorCode::Corrupt, formatText(_("JPEG: %s"), text.c_str()));
}

void useErrorManager(jpeg_error_mgr*& err, ErrorManager& manager) {
    // jpeg_std_error fills in the whole table, so the two handlers are replaced after it. This has
    // to happen before the jpeg_create call, which can already report an error.
    err = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = onError;
    manager.pub.emit_message = onMessage;
}

}  // namespace

// ---- decoding ----

struct JPEGRowDecoder::State {
    jpeg_decompress_struct info{};
    // info.err points into this member, so a State must not move; the decoder holds it by
    // unique_ptr.
    ErrorManager errors;
    // Set once jpeg_create_decompress has returned, and tells the destructor whether there is
    // anything to destroy.
    bool created = false;
};

namespace {

bool readHeader(JPEGRowDecoder::State* state, const std::uint8_t* data, unsigned long size) {
    if (setjmp(state->errors.jump)) return false;
    jpeg_create_decompress(&state->info);
    state->created = true;
    // libjpeg reads from this memory in place, so the caller's bytes must outlive the decoder, not
    // just the call to open.
    jpeg_mem_src(&state->info, data, size);
    // TRUE makes a file that holds only tables and no picture an error.
    jpeg_read_header(&state->info, TRUE);
    return true;
}

// Inks (CMYK, or YCCK, which libjpeg turns to CMYK) come as libjpeg gives them, four bytes a
// pixel like BGRX, and are turned to colours in place.
bool storedAsInks(const jpeg_decompress_struct& info) {
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// The output format must be chosen between reading the header and jpeg_start_decompress, which
// fixes it for the rest of the picture.
bool startDecoding(JPEGRowDecoder::State* state, bool planar) {
    if (setjmp(state->errors.jump)) return false;
    if (planar)
        state->info.raw_data_out = TRUE;
    else
        state->info.out_color_space = storedAsInks(state->info) ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&state->info);
    return true;
}

// Y'CbCr with the luma sampled once or twice each way and the chroma once: the samplings the
// planar path resamples directly.
bool storedAsPlanes(const jpeg_decompress_struct& info, int& shiftX, int& shiftY) {
    if (info.num_components != 3 || info.jpeg_color_space != JCS_YCbCr) return false;
    const jpeg_component_info* c = info.comp_info;
    for (int k = 1; k < 3; ++k)
        if (c[k].h_samp_factor != 1 || c[k].v_samp_factor != 1) return false;
    if (c[0].h_samp_factor < 1 || c[0].h_samp_factor > 2 || c[0].v_samp_factor < 1 ||
        c[0].v_samp_factor > 2)
        return false;
    // For a factor of 1 or 2, subtracting one gives its log2: 4:2:0 has luma factors 2 x 2 and
    // yields shifts 1 and 1, 4:2:2 has 2 x 1 and yields 1 and 0. When the function returns false,
    // both shifts are left untouched.
    shiftX = c[0].h_samp_factor - 1;
    shiftY = c[0].v_samp_factor - 1;
    return true;
}

bool readRaw(JPEGRowDecoder::State* state, JSAMPIMAGE planes, unsigned rows) {
    if (setjmp(state->errors.jump)) return false;
    // rows must cover at least one full group of coding blocks, which is what rowsPerRead() gives.
    if (jpeg_read_raw_data(&state->info, planes, rows) == 0) {
        std::snprintf(state->errors.message, sizeof state->errors.message, "Premature end of data");
        return false;
    }
    return true;
}

bool readScanlines(JPEGRowDecoder::State* state, std::uint8_t* const* rows, unsigned count) {
    if (setjmp(state->errors.jump)) return false;
    unsigned done = 0;
    // libjpeg may hand out fewer rows than asked for, so the loop goes on from the first unfilled
    // pointer. A read of 0 would otherwise repeat forever.
    while (done < count) {
        JDIMENSION read =
            jpeg_read_scanlines(&state->info, const_cast<JSAMPARRAY>(rows + done), count - done);
        if (read == 0) {
            std::snprintf(state->errors.message, sizeof state->errors.message,
                          "Premature end of data");
            return false;
        }
        done += read;
    }
    return true;
}

}  // namespace

ErrorOr<std::unique_ptr<JPEGRowDecoder>> JPEGRowDecoder::open(std::span<const std::uint8_t> bytes,
                                                              bool planesWhenStored) {
    // unsigned long has 32 bits on some platforms, so a larger size would be cut short by the cast
    // below.
    if (bytes.size() > 0xFFFFFFFFu) return Error(_("JPEG: file too large"));
    std::unique_ptr<JPEGRowDecoder> decoder(new JPEGRowDecoder);
    decoder->m_state = std::make_unique<State>();
    State* state = decoder->m_state.get();
    useErrorManager(state->info.err, state->errors);
    if (!readHeader(state, bytes.data(), static_cast<unsigned long>(bytes.size())))
        return jpegError(state->errors.message);
    // Widened to 64 bits so that the product of the two sides cannot overflow. The check comes
    // before jpeg_start_decompress allocates its working buffers.
    const std::int64_t width = state->info.image_width, height = state->info.image_height;
    if (width <= 0 || height <= 0 || width * height > kMaxImagePixels)
        return Error(ErrorCode::TooLarge,
                     formatText(_("JPEG: picture of %lld x %lld is too large"),
                                static_cast<long long>(width), static_cast<long long>(height)));
    // Without planesWhenStored the sampling is not looked at, and both shifts keep their initial
    // 0.
    decoder->m_planar =
        planesWhenStored && storedAsPlanes(state->info, decoder->m_shiftX, decoder->m_shiftY);
    if (!startDecoding(state, decoder->m_planar)) return jpegError(state->errors.message);
    decoder->m_orientation = jpegOrientation(bytes);
    return decoder;
}

JPEGRowDecoder::~JPEGRowDecoder() {
    if (m_state && m_state->created) jpeg_destroy_decompress(&m_state->info);
}

// The output size is set by jpeg_start_decompress, which open has run before it hands out a
// decoder.
int JPEGRowDecoder::width() const { return int(m_state->info.output_width); }
int JPEGRowDecoder::height() const { return int(m_state->info.output_height); }

std::optional<Error> JPEGRowDecoder::readRows(std::span<std::uint8_t* const> rows) {
    // Asking for more rows than are left fails before anything is decoded: with 96 of 100 rows
    // read, a request for 5 is refused and one for 4 succeeds.
    if (rows.size() > m_state->info.output_height - m_state->info.output_scanline)
        return Error(_("JPEG: no more rows"));
    if (!readScanlines(m_state.get(), rows.data(), unsigned(rows.size())))
        return jpegError(m_state->errors.message);
    if (m_state->info.out_color_space == JCS_CMYK) {
        const CMYKStorage storage =
            m_state->info.saw_Adobe_marker ? CMYKStorage::Inverted : CMYKStorage::Plain;
        // The conversion works in the caller's rows, so it runs exactly once on each batch, right
        // after that batch is read.
        for (std::uint8_t* row : rows) cmykToBGRX(row, m_state->info.output_width, storage);
    }
    return std::nullopt;
}

// Counts the blocks this plane really has, not whole groups: at 4:2:0 a width of 100 gives 13 luma
// blocks, 104 bytes, and 7 chroma blocks, 56 bytes.
std::size_t JPEGRowDecoder::planeStride(int plane) const {
    return std::size_t(m_state->info.comp_info[plane].width_in_blocks) * DCTSIZE;
}

std::optional<Error> JPEGRowDecoder::readPlanes(std::uint8_t* const* const rows[3]) {
    // A raw read advances output_scanline by a whole group, so after the last one it can lie
    // beyond output_height; hence >= and not ==.
    if (!m_planar || m_state->info.output_scanline >= m_state->info.output_height)
        return Error(_("JPEG: no more rows"));
    JSAMPARRAY planes[3];
    for (int p = 0; p < 3; ++p) planes[p] = const_cast<JSAMPARRAY>(rows[p]);
    if (!readRaw(m_state.get(), planes, unsigned(rowsPerRead())))
        return jpegError(m_state->errors.message);
    return std::nullopt;
}

// ---- encoding ----

namespace {

// Gives 4 rows of 16-pixel coding blocks or 8 rows of 8-pixel ones, unless the restart interval
// forces fewer.
constexpr int kStripRowsWanted = 64;

// What one strip's coding owns. jpeg_mem_dest allocates output, and freeing it is left to code().
struct EncodeJob {
    jpeg_compress_struct info{};
    ErrorManager errors;
    unsigned char* output = nullptr;
    unsigned long size = 0;
    bool created = false;
};

// rowPointers: the rows of BGRX or grey; or, for planes (planeRows not null), planeRows[p] the
// rows of plane p with every coding block's padding.
bool encodeRows(EncodeJob* job, int width, int rows, int quality, bool subsampling420, bool grey,
                bool first, const std::uint8_t* const* rowPointers,
                std::uint8_t* const* const* planeRows = nullptr) {
    if (setjmp(job->errors.jump)) return false;
    jpeg_compress_struct& info = job->info;
    jpeg_create_compress(&info);
    job->created = true;
    jpeg_mem_dest(&info, &job->output, &job->size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(rows);
    info.input_components = grey ? 1 : planeRows ? 3 : 4;
    info.in_color_space = grey ? JCS_GRAYSCALE : planeRows ? JCS_YCbCr : JCS_EXT_BGRX;
    // Derives the JPEG's colour space from in_color_space, which must therefore be set first. It
    // also resets raw_data_in, the transform and the sampling factors, so those are set after it.
    jpeg_set_defaults(&info);
    if (planeRows) info.raw_data_in = TRUE;
    // TRUE limits the quantiser values to 255, as baseline JPEG needs.
    jpeg_set_quality(&info, quality, TRUE);
    // As TurboJPEG codes (encodeJPEG): the fast transform below quality 96.
    info.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    if (!grey) {
        const int factor = subsampling420 ? 2 : 1;
        info.comp_info[0].h_samp_factor = factor;
        info.comp_info[0].v_samp_factor = factor;
        info.comp_info[1].h_samp_factor = info.comp_info[1].v_samp_factor = 1;
        info.comp_info[2].h_samp_factor = info.comp_info[2].v_samp_factor = 1;
    }
    // Only the first strip's headers are kept.
    info.write_JFIF_header = first ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    if (planeRows) {
        const int group = info.max_v_samp_factor * DCTSIZE;  // luma rows a call codes
        // Each call takes a full group even at the bottom: 20 rows at 4:2:0 make two calls, the
        // second reading luma rows 16 to 31 and chroma rows 8 to 15. The rows past the picture
        // must exist, and encodePlanes fills them.
        for (int done = 0; done < rows; done += group) {
            JSAMPARRAY planes[3];
            for (int p = 0; p < 3; ++p)
                planes[p] = const_cast<JSAMPARRAY>(planeRows[p]) +
                            done / group * info.comp_info[p].v_samp_factor * DCTSIZE;
            jpeg_write_raw_data(&info, planes, JDIMENSION(group));
        }
    } else {
        int done = 0;
        while (done < rows)
            done += int(jpeg_write_scanlines(&info, const_cast<JSAMPARRAY>(rowPointers + done),
                                             JDIMENSION(rows - done)));
    }
    // Flushes the last bits and stores the final buffer and its length in job->output and
    // job->size, which are not to be read earlier.
    jpeg_finish_compress(&info);
    return true;
}

// The marker segments of a JPEG up to its first scan: the offset where the SOS segment starts
// and where its entropy-coded data starts; false when the layout is not that.
bool findScan(const std::uint8_t* data, std::size_t size, std::size_t& sos, std::size_t& scan,
              std::size_t& sof) {
    // Starts after the two bytes of the SOI marker.
    std::size_t pos = 2;
    sof = 0;
    while (pos + 4 <= size && data[pos] == 0xFF) {
        const std::uint8_t marker = data[pos + 1];
        // The length counts its own two bytes but not the marker's, so a segment with length 67
        // takes up 69 bytes.
        const std::size_t length = (std::size_t(data[pos + 2]) << 8) | data[pos + 3];
        if (pos + 2 + length > size) return false;
        // Remembers the frame header, where code() later patches the height.
        if (marker >= 0xC0 && marker <= 0xC3) sof = pos;
        if (marker == 0xDA) {
            sos = pos;
            scan = pos + 2 + length;
            return sof != 0;
        }
        pos += 2 + length;
    }
    return false;
}

}  // namespace

JPEGStripEncoder::JPEGStripEncoder(int width, int height, int quality, bool subsampling420,
                                   Input input)
    : m_width(std::max(width, 1)),
      m_height(std::max(height, 1)),
      m_quality(std::clamp(quality, 1, 100)),
      m_subsampling420(subsampling420),
      m_input(input) {
    const int block = input != Input::Grey && subsampling420 ? 16 : 8;
    // At 4:2:0, a width of 4000 has 250 blocks a row, so 4 block rows fit: strips of 64 rows and
    // an interval of 1000. At 4:4:4, a width of 65535 has 8192 blocks a row, and 65535 / 8192
    // allows just 7: strips of 56 rows and an interval of 57344.
    const int blocksPerRow = (m_width + block - 1) / block;
    // A restart interval counts coding blocks and must fit 16 bits.
    const int blockRows =
        std::clamp(kStripRowsWanted / block, 1, std::max(1, 65535 / blocksPerRow));
    m_stripRows = blockRows * block;
    m_restartInterval = blockRows * blocksPerRow;
    // One slot for each strip, sized here so that threads storing their results never resize the
    // vector. An empty slot means the strip is not coded yet.
    m_segments.resize(std::size_t(stripCount()));
}

// Only the last strip can be shorter: with 64-row strips, a height of 100 leaves 36 rows for strip
// 1. The index is not checked here.
int JPEGStripEncoder::rowsOfStrip(int strip) const {
    return std::min(m_stripRows, m_height - strip * m_stripRows);
}

// Pads to whole coding blocks, so at 4:2:0 a width of 100 gives 112 bytes of luma and 56 of
// chroma.
std::size_t JPEGStripEncoder::planeStride(int plane) const {
    const std::size_t block = m_subsampling420 ? 16 : 8;
    const std::size_t luma = (std::size_t(m_width) + block - 1) / block * block;
    return plane == 0 ? luma : luma >> chromaShift();
}

// Counts a full strip even for a shorter last one, so the plane offsets are the same for all
// strips.
int JPEGStripEncoder::planeRows(int plane) const {
    return plane == 0 ? m_stripRows : m_stripRows >> chromaShift();
}

// Planes lie back to back, so planeOffset(3) is the size of the whole buffer. For width 100 and 64
// rows at 4:2:0, Cb starts at 7168, Cr at 8960, and the end is 10752.
std::size_t JPEGStripEncoder::planeOffset(int plane) const {
    std::size_t offset = 0;
    for (int p = 0; p < plane; ++p) offset += planeStride(p) * std::size_t(planeRows(p));
    return offset;
}

std::size_t JPEGStripEncoder::stripBytes() const {
    return m_input == Input::Planes
               ? planeOffset(3)
               : std::size_t(m_width) * bytesPerPixel() * std::size_t(m_stripRows);
}

std::optional<Error> JPEGStripEncoder::encodeStrip(int strip, const std::uint8_t* rows,
                                                   std::size_t stride) {
    if (strip < 0 || strip >= stripCount() || m_input == Input::Planes)
        return Error(_("JPEG: no such strip"));
    const int count = rowsOfStrip(strip);
    std::vector<const std::uint8_t*> pointers(static_cast<std::size_t>(count));
    for (int y = 0; y < count; ++y) pointers[std::size_t(y)] = rows + stride * std::size_t(y);
    return code(strip, pointers.data(), nullptr);
}

std::optional<Error> JPEGStripEncoder::encodePlanes(int strip, std::uint8_t* buffer) {
    if (strip < 0 || strip >= stripCount() || m_input != Input::Planes)
        return Error(_("JPEG: no such strip"));
    const int count = rowsOfStrip(strip);
    const int block = m_subsampling420 ? 16 : 8;
    // A last strip of 36 rows at 4:2:0 is padded to 48.
    const int padded = (count + block - 1) / block * block;
    std::vector<std::uint8_t*> pointers;
    try {
        // Room for three full-height planes, more than 4:2:0 uses. planeRows points into this
        // vector, so it must not grow afterwards.
        pointers.resize(std::size_t(padded) * 3);
    } catch (const std::bad_alloc&) {
        return Error(_("JPEG: out of memory"));
    }
    std::uint8_t* const* planeRows[3];
    std::size_t next = 0;
    for (int p = 0; p < 3; ++p) {
        const int shift = p == 0 ? 0 : chromaShift();
        const std::size_t stride = planeStride(p);
        // Rounds up, so an odd width of 101 has 51 chroma samples.
        const int width = (m_width + (1 << shift) - 1) >> shift;
        const int rows = (count + (1 << shift) - 1) >> shift;
        std::uint8_t* plane = buffer + planeOffset(p);
        planeRows[p] = pointers.data() + next;
        // The blocks past the picture's edge repeat its last column and row, as libjpeg pads
        // what it downsamples itself: the coding error stays off the picture.
        for (int y = 0; y < padded >> shift; ++y) {
            std::uint8_t* row = plane + stride * std::size_t(y);
            // Row rows - 1 already had its right edge filled in an earlier turn, so copying the
            // full stride fills the corner as well.
            if (y >= rows)
                std::memcpy(row, plane + stride * std::size_t(rows - 1), stride);
            else if (std::size_t(width) < stride)
                std::memset(row + width, row[width - 1], stride - std::size_t(width));
            pointers[next++] = row;
        }
    }
    return code(strip, nullptr, planeRows);
}

std::optional<Error> JPEGStripEncoder::code(int strip, const std::uint8_t* const* rows,
                                            std::uint8_t* const* const* planeRows) {
    const int count = rowsOfStrip(strip);
    // Local to the call, so strips on different threads share nothing until the lock below.
    EncodeJob job;
    useErrorManager(job.info.err, job.errors);
    const bool ok = encodeRows(&job, m_width, count, m_quality, m_subsampling420,
                               m_input == Input::Grey, strip == 0, rows, planeRows);
    // Runs on each return from here on, also after encodeRows failed halfway.
    struct Cleanup {
        EncodeJob& job;
        ~Cleanup() {
            if (job.created) jpeg_destroy_compress(&job.info);
            std::free(job.output);
        }
    } cleanup{job};
    if (!ok) return Error(formatText(_("JPEG: %s"), job.errors.message));

    std::size_t sos = 0, scan = 0, sof = 0;
    if (job.size < 4 || !findScan(job.output, job.size, sos, scan, sof) || scan > job.size - 2)
        return Error(_("JPEG: unexpected encoder output"));
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> segment;
    try {
        // Every strip starts with fresh DC predictions and ends padded to a whole byte, which is
        // just what a restart marker demands of the data around it.
        segment.assign(job.output + scan, job.output + job.size - 2);  // without the EOI
        if (strip == 0) {
            header.assign(job.output, job.output + sos);
            // The strip's JPEG states its own height. The field sits 5 bytes into the frame
            // header, after marker, length and precision, high byte first: 1000 is written as
            // 0x03, 0xE8.
            header[sof + 5] = std::uint8_t(m_height >> 8);
            header[sof + 6] = std::uint8_t(m_height & 0xFF);
            if (stripCount() > 1) {
                // Announces the restart interval, one full strip of coding blocks. It goes before
                // the SOS segment, as it must be known when the scan begins.
                const std::uint8_t restart[] = {0xFF,
                                                0xDD,
                                                0x00,
                                                0x04,
                                                std::uint8_t(m_restartInterval >> 8),
                                                std::uint8_t(m_restartInterval & 0xFF)};
                header.insert(header.end(), std::begin(restart), std::end(restart));
            }
            header.insert(header.end(), job.output + sos, job.output + scan);
        }
    } catch (const std::bad_alloc&) {
        return Error(_("JPEG: out of memory"));
    }
    // Held only while the finished pieces are moved in; the coding itself runs outside the lock.
    std::lock_guard lock(m_lock);
    if (strip == 0) m_header = std::move(header);
    m_segments[std::size_t(strip)] = std::move(segment);
    return std::nullopt;
}

ErrorOr<std::vector<std::uint8_t>> JPEGStripEncoder::finish() {
    std::lock_guard lock(m_lock);
    std::size_t total = m_header.size() + 2;
    for (const auto& segment : m_segments) {
        // Strip 0 stores its header and segment under one lock, so a filled slot 0 also means the
        // header is there.
        if (segment.empty()) return Error(_("JPEG: a strip is missing"));
        total += segment.size() + 2;
    }
    std::vector<std::uint8_t> out;
    try {
        out.reserve(total);
        out.insert(out.end(), m_header.begin(), m_header.end());
        for (std::size_t s = 0; s < m_segments.size(); ++s) {
            if (s > 0) {
                out.push_back(0xFF);
                // Restart markers count 0xD0 to 0xD7 and wrap around: strip 1 is preceded by 0xD0,
                // strip 8 by 0xD7, strip 9 by 0xD0 again.
                out.push_back(std::uint8_t(0xD0 + ((s - 1) & 7)));
            }
            out.insert(out.end(), m_segments[s].begin(), m_segments[s].end());
            // Frees each segment once copied, to keep the peak memory down. A second finish()
            // therefore reports a missing strip.
            std::vector<std::uint8_t>().swap(m_segments[s]);
        }
        out.push_back(0xFF);
        out.push_back(0xD9);
    } catch (const std::bad_alloc&) {
        return Error(_("JPEG: out of memory"));
    }
    return out;
}

}  // namespace platform
