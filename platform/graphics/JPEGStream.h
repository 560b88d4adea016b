#pragma once

// JPEG by rows, for pipelines that never hold a whole picture (libjpeg-turbo's libjpeg API):
// a decoder that hands out rows as BGRX or as the file's own Y'CbCr planes, and an encoder that
// codes a picture in horizontal strips on any threads and joins them with restart markers into
// one baseline JPEG. The strips decode to exactly the pixels one pass over the whole picture
// gives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/UIImage.h"

namespace platform {

class JPEGRowDecoder {
public:
    // Reads the header; refuses pictures over kMaxImagePixels as decodeImage does.
    // planesWhenStored: a file stored as Y'CbCr with 4:4:4, 4:2:2, 4:4:0 or 4:2:0 sampling is
    // read as its planes (readPlanes: no colour conversion, no chroma upsampling); any other
    // file, or without it, as BGRX rows (readRows); a CMYK or YCCK file's inks become
    // colours as decodeImage makes them.
    static ErrorOr<std::unique_ptr<JPEGRowDecoder>> open(std::span<const std::uint8_t> bytes,
                                                         bool planesWhenStored = false);
    ~JPEGRowDecoder();
    JPEGRowDecoder(const JPEGRowDecoder&) = delete;
    JPEGRowDecoder& operator=(const JPEGRowDecoder&) = delete;

    int width() const;
    int height() const;
    UIImageOrientation orientation() const { return m_orientation; }

    // Decodes the next rows.size() rows, each width() * 4 bytes of BGRX. A truncated or
    // corrupt file is an error, as a warning stops decodeImage.
    std::optional<Error> readRows(std::span<std::uint8_t* const> rows);

    // ---- planes (planar() only) ----
    bool planar() const { return m_planar; }
    // log2 of the chroma subsampling: the chroma planes are ceil(width / 2^x) x
    // ceil(height / 2^y), their samples centred on the luma samples they cover.
    int chromaShiftX() const { return m_shiftX; }
    int chromaShiftY() const { return m_shiftY; }
    // Luma rows one readPlanes gives (chroma rows: this >> chromaShiftY()); the last read of
    // a picture runs past height() into the coding blocks' padding.
    int rowsPerRead() const { return 8 << m_shiftY; }
    // The bytes a row of plane p (0 Y, 1 Cb, 2 Cr) needs, padded to whole coding blocks.
    std::size_t planeStride(int plane) const;
    // The next rowsPerRead() rows of each plane, to rows[p][0...].
    std::optional<Error> readPlanes(std::uint8_t* const* const rows[3]);

    struct State;

private:
    JPEGRowDecoder() = default;
    std::unique_ptr<State> m_state;
    UIImageOrientation m_orientation = UIImageOrientationUp;
    bool m_planar = false;
    int m_shiftX = 0, m_shiftY = 0;
};

class JPEGStripEncoder {
public:
    // 4 bytes a pixel (alpha dropped), one grey byte, or Y'CbCr planes (chroma halved both ways
    // with 4:2:0, samples centred as JPEG places them)
    enum class Input { BGRX, Grey, Planes };

    // quality 1..100; 4:2:0 or 4:4:4 colour; Grey gives a one-component JPEG.
    JPEGStripEncoder(int width, int height, int quality, bool subsampling420, Input input);

    // Rows of every strip but the last (a multiple of the coding block's height).
    int stripRows() const { return m_stripRows; }
    int stripCount() const { return (m_height + m_stripRows - 1) / m_stripRows; }
    int rowsOfStrip(int strip) const;
    Input input() const { return m_input; }
    std::size_t bytesPerPixel() const { return m_input == Input::Grey ? 1 : 4; }

    // Codes strip s from its rows; strips may be coded in any order, on any threads.
    std::optional<Error> encodeStrip(int strip, const std::uint8_t* rows, std::size_t stride);

    // Planes: a strip's buffer holds plane p's rows at planeOffset(p), planeStride(p) bytes
    // apart, with room for the coding blocks' padding (planeRows(p) rows). The caller writes
    // the picture's samples; encodePlanes fills the padding from the edges, then codes.
    int chromaShift() const { return m_subsampling420 ? 1 : 0; }
    std::size_t planeStride(int plane) const;
    int planeRows(int plane) const;
    std::size_t planeOffset(int plane) const;
    std::size_t stripBytes() const;
    std::optional<Error> encodePlanes(int strip, std::uint8_t* buffer);
    // The whole file once every strip is coded.
    ErrorOr<std::vector<std::uint8_t>> finish();

private:
    std::optional<Error> code(int strip, const std::uint8_t* const* rows,
                              std::uint8_t* const* const* planeRows);

    int m_width, m_height, m_quality;
    bool m_subsampling420;
    Input m_input;
    int m_stripRows = 0;
    int m_restartInterval = 0;  // in coding blocks (MCUs)
    std::mutex m_lock;
    std::vector<std::uint8_t> m_header;                  // up to and with the SOS segment
    std::vector<std::vector<std::uint8_t>> m_segments;  // entropy-coded data by strip
};

}  // namespace platform
