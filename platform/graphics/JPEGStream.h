#pragma once

// JPEG by rows, for pipelines that never hold a whole picture (libjpeg-turbo's libjpeg API):
// a decoder that hands out rows as BGRX, and an encoder that codes a picture in horizontal
// strips on any threads and joins them with restart markers into one baseline JPEG. The strips
// decode to exactly the pixels one pass over the whole picture gives.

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
    static ErrorOr<std::unique_ptr<JPEGRowDecoder>> open(std::span<const std::uint8_t> bytes);
    ~JPEGRowDecoder();
    JPEGRowDecoder(const JPEGRowDecoder&) = delete;
    JPEGRowDecoder& operator=(const JPEGRowDecoder&) = delete;

    int width() const;
    int height() const;
    UIImageOrientation orientation() const { return m_orientation; }

    // Decodes the next rows.size() rows, each width() * 4 bytes of BGRX. A truncated or
    // corrupt file is an error, as a warning stops decodeImage.
    std::optional<Error> readRows(std::span<std::uint8_t* const> rows);

    struct State;

private:
    JPEGRowDecoder() = default;
    std::unique_ptr<State> m_state;
    UIImageOrientation m_orientation = UIImageOrientationUp;
};

class JPEGStripEncoder {
public:
    enum class Input { BGRX, Grey };  // 4 bytes a pixel (alpha dropped), or one grey byte

    // quality 1..100; 4:2:0 or 4:4:4 colour; Grey gives a one-component JPEG.
    JPEGStripEncoder(int width, int height, int quality, bool subsampling420, Input input);

    // Rows of every strip but the last (a multiple of the coding block's height).
    int stripRows() const { return m_stripRows; }
    int stripCount() const { return (m_height + m_stripRows - 1) / m_stripRows; }
    int rowsOfStrip(int strip) const;
    std::size_t bytesPerPixel() const { return m_input == Input::Grey ? 1 : 4; }

    // Codes strip s from its rows; strips may be coded in any order, on any threads.
    std::optional<Error> encodeStrip(int strip, const std::uint8_t* rows, std::size_t stride);
    // The whole file once every strip is coded.
    ErrorOr<std::vector<std::uint8_t>> finish();

private:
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
