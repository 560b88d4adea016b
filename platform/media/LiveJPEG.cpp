#include "platform/media/LiveJPEG.h"

#include <libyuv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr int kFastBits = 10;
constexpr std::uint32_t kEndOfBlock = 0xFF;
// Zeros after the data: a block reads at most about 250 bytes past where it starts, and a
// block starts only while the data lasts.
constexpr std::size_t kPadding = 512;

// Where each coefficient in coding order sits in its block (row * 8 + column).
constexpr std::array<std::uint8_t, 64> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The coding position of the coefficient at row * 8 + column.
constexpr std::array<std::uint8_t, 64> kCodingOrder = [] {
    std::array<std::uint8_t, 64> order{};
    for (int k = 0; k < 64; ++k) order[kNaturalOrder[k]] = static_cast<std::uint8_t>(k);
    return order;
}();

// The last coding position a block rebuilt at columns x rows needs.
constexpr int lastNeeded(int columns, int rows) {
    int last = 0;
    for (int v = 0; v < rows; ++v)
        for (int u = 0; u < columns; ++u) last = std::max<int>(last, kCodingOrder[v * 8 + u]);
    return last;
}

struct HuffmanTable {
    bool defined = false;
    // Codes of up to kFastBits: length << 8 | symbol; 0 for a longer code.
    std::array<std::uint16_t, 1 << kFastBits> fast{};
    // The same with the value's bits taken too when they fit: length of both | zeros before
    // the coefficient << 8 | value << 16; kEndOfBlock zeros end the block; 0: decode the long
    // way.
    std::array<std::uint32_t, 1 << kFastBits> fastValue{};
    std::array<std::int32_t, 17> maxCode{};  // the largest code of each length, -1 for none
    std::array<std::int32_t, 17> offset{};   // a code of that length plus this: its symbol's index
    std::array<std::uint8_t, 256> symbols{};
    int count = 0;
};

struct Component {
    int id = 0;
    int h = 1, v = 1;
    int quant = 0;
    int dcTable = 0, acTable = 0;
};

struct Frame {
    int width = 0, height = 0;
    int components = 0;
    std::array<Component, 3> component{};
    std::array<std::array<std::uint16_t, 64>, 4> quant{};  // in coding order
    std::array<bool, 4> quantDefined{};
    std::array<const HuffmanTable*, 4> dc{}, ac{};
    int restartInterval = 0;
    bool adobeRGB = false;
    std::size_t scanStart = 0;
};

int extend(std::uint32_t bits, int size) {
    const int v = static_cast<int>(bits);
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// False for a table a baseline 8-bit frame cannot hold: too many codes, or sizes past 11 bits
// (a DC difference) or 10 bits (a coefficient).
bool buildTable(HuffmanTable& t, const std::uint8_t counts[16], const std::uint8_t* symbols,
                bool forAC) {
    t = HuffmanTable{};
    int total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    if (total > 256) return false;
    std::copy(symbols, symbols + total, t.symbols.begin());
    t.count = total;
    for (int i = 0; i < total; ++i) {
        const int size = symbols[i] & 15;
        if (forAC ? size > 10 : symbols[i] > 11) return false;
    }
    std::int32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        t.offset[length] = k - code;
        for (int i = 0; i < counts[length - 1]; ++i, ++k, ++code) {
            if (code >= (1 << length)) return false;  // more codes than the length holds
            if (length <= kFastBits) {
                const int shift = kFastBits - length;
                for (int fill = 0; fill < (1 << shift); ++fill)
                    t.fast[(code << shift) | fill] =
                        static_cast<std::uint16_t>(length << 8 | t.symbols[k]);
            }
        }
        t.maxCode[length] = counts[length - 1] ? code - 1 : -1;
        code <<= 1;
    }
    for (int index = 0; index < (1 << kFastBits); ++index) {
        const std::uint16_t entry = t.fast[index];
        if (!entry) continue;
        const int length = entry >> 8, symbol = entry & 0xFF;
        const int run = forAC ? symbol >> 4 : 0, size = forAC ? symbol & 15 : symbol;
        if (!forAC && size == 0) {
            t.fastValue[index] = std::uint32_t(length);
        } else if (size == 0) {
            // 15/0 is sixteen zeros; any other run without a value ends the block.
            if (run == 15)
                t.fastValue[index] = std::uint32_t(length) | 15u << 8;
            else
                t.fastValue[index] = std::uint32_t(length) | kEndOfBlock << 8;
        } else if (length + size <= kFastBits) {
            const auto bits =
                std::uint32_t(index >> (kFastBits - length - size)) & ((1u << size) - 1);
            const auto value = static_cast<std::uint16_t>(extend(bits, size));
            t.fastValue[index] =
                std::uint32_t(length + size) | std::uint32_t(run) << 8 | std::uint32_t(value) << 16;
        }
    }
    t.defined = true;
    return true;
}

// The tables a JPEG may leave out (as MJPEG cameras do): the usual luminance and chrominance
// ones.
struct StandardTables {
    HuffmanTable dcLuma, dcChroma, acLuma, acChroma;
    StandardTables();
};

StandardTables::StandardTables() {
    static const std::uint8_t dcLumaCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    static const std::uint8_t dcChromaCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    static const std::uint8_t dcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    static const std::uint8_t acLumaCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3,
                                                  5, 5, 4, 4, 0, 0, 1, 0x7d};
    static const std::uint8_t acLumaSymbols[162] = {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
        0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
        0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
        0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
        0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
        0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
        0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
        0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
        0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
        0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
    static const std::uint8_t acChromaCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4,
                                                    7, 5, 4, 4, 0, 1, 2, 0x77};
    static const std::uint8_t acChromaSymbols[162] = {
        0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
        0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
        0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
        0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
        0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
        0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
        0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
        0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
        0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
        0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
        0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
    buildTable(dcLuma, dcLumaCounts, dcSymbols, false);
    buildTable(dcChroma, dcChromaCounts, dcSymbols, false);
    buildTable(acLuma, acLumaCounts, acLumaSymbols, true);
    buildTable(acChroma, acChromaCounts, acChromaSymbols, true);
}

const StandardTables kStandardTables;

void useStandardTables(Frame& f) {
    if (!f.dc[0]) f.dc[0] = &kStandardTables.dcLuma;
    if (!f.dc[1]) f.dc[1] = &kStandardTables.dcChroma;
    if (!f.ac[0]) f.ac[0] = &kStandardTables.acLuma;
    if (!f.ac[1]) f.ac[1] = &kStandardTables.acChroma;
}

// A camera sends the same tables with every frame: each is built once and kept while the
// frames bring the same bytes.
struct TableCache {
    std::array<HuffmanTable, 8> tables;  // DC 0-3, AC 0-3
    std::array<std::vector<std::uint8_t>, 8> sources;
};

enum class Parse { Ours, NotOurs, Broken };

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Reads the markers up to the scan. A frame uses its own Huffman tables, else the usual ones;
// the cache only spares building again what an earlier frame brought.
Parse parseHeaders(std::span<const std::uint8_t> jpeg, Frame& f, TableCache& cache,
                   std::string& why) {
    const std::uint8_t* d = jpeg.data();
    const std::size_t n = jpeg.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) {
        why = "not a JPEG";
        return Parse::Broken;
    }
    bool haveFrame = false;
    std::size_t p = 2;
    while (true) {
        // Markers may be preceded by any number of fill bytes.
        while (p < n && d[p] != 0xFF) ++p;
        while (p < n && d[p] == 0xFF) ++p;
        if (p + 2 >= n) {
            why = "no picture data";
            return Parse::Broken;
        }
        const std::uint8_t marker = d[p++];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9) {
            why = "no picture data";
            return Parse::Broken;
        }
        const std::size_t length = be16(d + p);
        if (length < 2 || p + length > n) {
            why = "a header cut short";
            return Parse::Broken;
        }
        const std::uint8_t* s = d + p + 2;
        const std::size_t size = length - 2;
        const std::size_t next = p + length;
        switch (marker) {
            case 0xC0:
            case 0xC1: {
                if (size < 6 || s[0] != 8) return Parse::NotOurs;
                f.height = be16(s + 1);
                f.width = be16(s + 3);
                f.components = s[5];
                if (f.width == 0 || f.height == 0) return Parse::NotOurs;  // a height to come later
                if (f.components != 1 && f.components != 3) return Parse::NotOurs;
                if (size < 6 + std::size_t(f.components) * 3) {
                    why = "a header cut short";
                    return Parse::Broken;
                }
                for (int c = 0; c < f.components; ++c) {
                    Component& comp = f.component[c];
                    comp.id = s[6 + c * 3];
                    comp.h = s[7 + c * 3] >> 4;
                    comp.v = s[7 + c * 3] & 15;
                    comp.quant = s[8 + c * 3];
                    if (comp.quant > 3 || comp.h < 1 || comp.v < 1 || comp.h > 4 || comp.v > 4)
                        return Parse::NotOurs;
                }
                if (f.components == 3) {
                    const Component& y = f.component[0];
                    const bool sampling = ((y.h == 1 && y.v == 1) || (y.h == 2 && y.v == 1) ||
                                           (y.h == 2 && y.v == 2)) &&
                                          f.component[1].h == 1 && f.component[1].v == 1 &&
                                          f.component[2].h == 1 && f.component[2].v == 1;
                    // Components named R, G, B hold no Y'CbCr.
                    const bool rgb = f.component[0].id == 'R' && f.component[1].id == 'G' &&
                                     f.component[2].id == 'B';
                    if (!sampling || rgb) return Parse::NotOurs;
                } else {
                    // A single component is coded a block at a time whatever its factors.
                    f.component[0].h = f.component[0].v = 1;
                }
                haveFrame = true;
                break;
            }
            case 0xC4: {
                std::size_t q = 0;
                while (q < size) {
                    if (q + 17 > size) {
                        why = "a broken Huffman table";
                        return Parse::Broken;
                    }
                    const int cls = s[q] >> 4, id = s[q] & 15;
                    const std::uint8_t* counts = s + q + 1;
                    std::size_t total = 0;
                    for (int i = 0; i < 16; ++i) total += counts[i];
                    if (cls > 1 || id > 3 || q + 17 + total > size) {
                        why = "a broken Huffman table";
                        return Parse::Broken;
                    }
                    const int slot = cls * 4 + id;
                    const std::span<const std::uint8_t> source(counts, 16 + total);
                    auto& known = cache.sources[std::size_t(slot)];
                    HuffmanTable& t = cache.tables[std::size_t(slot)];
                    if (!t.defined || known.size() != source.size() ||
                        !std::equal(source.begin(), source.end(), known.begin())) {
                        known.clear();
                        if (!buildTable(t, counts, s + q + 17, cls == 1)) return Parse::NotOurs;
                        known.assign(source.begin(), source.end());
                    }
                    (cls ? f.ac : f.dc)[std::size_t(id)] = &t;
                    q += 17 + total;
                }
                break;
            }
            case 0xDB: {
                std::size_t q = 0;
                while (q < size) {
                    const int precision = s[q] >> 4, id = s[q] & 15;
                    const std::size_t bytes = precision ? 128 : 64;
                    if (precision > 1 || id > 3 || q + 1 + bytes > size) {
                        why = "a broken quantisation table";
                        return Parse::Broken;
                    }
                    for (int i = 0; i < 64; ++i)
                        f.quant[id][i] = precision ? be16(s + q + 1 + i * 2) : s[q + 1 + i];
                    f.quantDefined[id] = true;
                    q += 1 + bytes;
                }
                break;
            }
            case 0xDD:
                if (size < 2) {
                    why = "a header cut short";
                    return Parse::Broken;
                }
                f.restartInterval = be16(s);
                break;
            case 0xEE:
                // Adobe's marker: transform 0 means the three components are R, G, B.
                if (size >= 12 && std::memcmp(s, "Adobe", 5) == 0 && s[11] == 0) f.adobeRGB = true;
                break;
            case 0xDA: {
                if (!haveFrame || f.adobeRGB) return Parse::NotOurs;
                if (size < 1) {
                    why = "a header cut short";
                    return Parse::Broken;
                }
                const int count = s[0];
                if (count != f.components || size < 4 + std::size_t(count) * 2)
                    return Parse::NotOurs;  // one scan per component, or a short header
                for (int c = 0; c < count; ++c) {
                    // In the frame's order, as a single baseline scan has them.
                    if (s[1 + c * 2] != f.component[c].id) return Parse::NotOurs;
                    f.component[c].dcTable = s[2 + c * 2] >> 4;
                    f.component[c].acTable = s[2 + c * 2] & 15;
                    if (f.component[c].dcTable > 3 || f.component[c].acTable > 3)
                        return Parse::NotOurs;
                }
                const std::uint8_t* tail = s + 1 + count * 2;
                if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) return Parse::NotOurs;
                useStandardTables(f);
                for (int c = 0; c < count; ++c) {
                    const Component& comp = f.component[c];
                    if (!f.quantDefined[comp.quant]) {
                        why = "no quantisation table";
                        return Parse::Broken;
                    }
                    if (!f.dc[comp.dcTable] || !f.ac[comp.acTable]) {
                        why = "no Huffman table";
                        return Parse::Broken;
                    }
                }
                f.scanStart = next;
                return Parse::Ours;
            }
            default:
                // Other frame kinds: progressive, lossless, arithmetic-coded.
                if (marker >= 0xC2 && marker <= 0xCF) return Parse::NotOurs;
                break;
        }
        p = next;
    }
}

// Memory kept from frame to frame and never cleared: every byte read is written first.
class Buffer {
public:
    std::uint8_t* reserve(std::size_t bytes) {
        if (bytes > m_size) {
            m_bytes.reset(new std::uint8_t[bytes]);
            m_size = bytes;
        }
        return m_bytes.get();
    }
    std::uint8_t* data() const { return m_bytes.get(); }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_size = 0;
};

struct Scratch {
    Buffer data;
    std::vector<std::size_t> starts;
    std::array<Buffer, 3> planes;
};

// The coded data with its stuffing taken out and the restart markers removed, each interval's
// start kept (and last, the end); kPadding zeros after it.
void unstuff(const std::uint8_t* p, const std::uint8_t* end, Scratch& s) {
    std::uint8_t* const begin = s.data.reserve(static_cast<std::size_t>(end - p) + kPadding);
    s.starts.assign(1, 0);
    std::uint8_t* out = begin;
    while (p < end) {
        const auto* mark = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, end - p));
        const std::uint8_t* stop = mark ? mark : end;
        std::memcpy(out, p, stop - p);
        out += stop - p;
        if (!mark) break;
        p = mark + 1;
        while (p < end && *p == 0xFF) ++p;
        if (p == end) break;
        if (*p == 0x00) {
            *out++ = 0xFF;
            ++p;
        } else if (*p >= 0xD0 && *p <= 0xD7) {
            s.starts.push_back(static_cast<std::size_t>(out - begin));
            ++p;
        } else {
            break;  // the end of the picture, or another marker
        }
    }
    std::memset(out, 0, kPadding);
    s.starts.push_back(static_cast<std::size_t>(out - begin));
}

// Bits first-highest in a word kept full from the data: the next code is a shift and a table
// look-up away, with no load from the data on the way.
class BitReader {
public:
    explicit BitReader(const std::uint8_t* data) : m_data(data), m_next(data) {}
    void seek(std::size_t byte) {
        m_next = m_data + byte;
        m_bits = 0;
        m_count = 0;
    }
    // At least 56 bits ready.
    void refill() {
        std::uint64_t word;
        std::memcpy(&word, m_next, 8);
        m_bits |= __builtin_bswap64(word) >> m_count;
        m_next += (63 - m_count) >> 3;
        m_count |= 56;
    }
    std::uint64_t bits() const { return m_bits; }
    void skip(unsigned bits) {
        m_bits <<= bits;
        m_count -= bits;
    }
    std::size_t position() const { return std::size_t(m_next - m_data) * 8 - m_count; }

private:
    const std::uint8_t* m_data;
    const std::uint8_t* m_next;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
};

// A code too long for the fast table; false when it is none of the table's.
[[gnu::noinline, gnu::cold]] bool decodeLong(const HuffmanTable& t, std::uint64_t word, int& length,
                                             int& symbol) {
    for (length = kFastBits + 1; length <= 16; ++length) {
        const auto code = static_cast<std::int32_t>(word >> (64 - length));
        if (code <= t.maxCode[length]) {
            const int index = code + t.offset[length];
            if (index < 0 || index >= t.count) return false;
            symbol = t.symbols[index];
            return true;
        }
    }
    return false;
}

enum class Block { Broken, Flat, Detailed };

// One block's coefficients up to coding position `last`, dequantised; the rest are read past.
// Flat: none of those but the first is other than zero.
Block decodeBlock(BitReader& bits, const HuffmanTable& dc, const HuffmanTable& ac,
                  const std::uint16_t* quant, int last, int& predictor, int* coef) {
    bits.refill();
    std::uint64_t word = bits.bits();
    int diff = 0;
    if (const std::uint32_t entry = dc.fastValue[word >> (64 - kFastBits)]) {
        bits.skip(entry & 0xFF);
        diff = static_cast<std::int16_t>(entry >> 16);
    } else {
        // A short code with a long value, or a long code.
        int length = 0, size = 0;
        if (const std::uint16_t code = dc.fast[word >> (64 - kFastBits)]) {
            length = code >> 8;
            size = code & 0xFF;
        } else if (!decodeLong(dc, word, length, size)) {
            return Block::Broken;
        }
        if (size) diff = extend(static_cast<std::uint32_t>((word << length) >> (64 - size)), size);
        bits.skip(static_cast<unsigned>(length + size));
    }
    // Broken data cannot run the predictor away.
    predictor = std::clamp(predictor + diff, -32768, 32767);
    for (int i = 0; i <= last; ++i) coef[i] = 0;
    // Within reach of the sums that rebuild the block, whatever a 16-bit table holds.
    coef[0] = static_cast<int>(
        std::clamp<std::int64_t>(std::int64_t(predictor) * quant[0], -(1 << 24), 1 << 24));

    bool detail = false;
    for (int k = 1; k < 64;) {
        bits.refill();
        word = bits.bits();
        const std::uint32_t entry = ac.fastValue[word >> (64 - kFastBits)];
        int run, value;
        if (entry) {
            bits.skip(entry & 0xFF);
            run = static_cast<int>((entry >> 8) & 0xFF);
            if (run == static_cast<int>(kEndOfBlock)) break;
            value = static_cast<std::int16_t>(entry >> 16);
        } else {
            int length = 0, symbol = 0;
            if (const std::uint16_t code = ac.fast[word >> (64 - kFastBits)]) {
                length = code >> 8;
                symbol = code & 0xFF;
            } else if (!decodeLong(ac, word, length, symbol)) {
                return Block::Broken;
            }
            run = symbol >> 4;
            const int size = symbol & 15;
            if (size == 0) {
                bits.skip(static_cast<unsigned>(length));
                if (run != 15) break;
                k += 16;
                continue;
            }
            value = extend(static_cast<std::uint32_t>((word << length) >> (64 - size)), size);
            bits.skip(static_cast<unsigned>(length + size));
        }
        k += run;
        if (k > 63) return Block::Broken;
        if (k <= last && value) {
            coef[k] = value * quant[k];
            detail = true;
        }
        ++k;
    }
    return detail ? Block::Detailed : Block::Flat;
}

std::uint8_t clampSample(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Each dimension's share of a block's inverse transform at n samples from its n lowest
// frequencies: c(u) cos((2x + 1) u pi / 2n) / 2, which keeps the block's mean.
struct Basis {
    std::array<std::array<std::array<float, 8>, 8>, 9> at{};  // [n][u][x]
    Basis() {
        for (int n = 1; n <= 8; ++n)
            for (int x = 0; x < n; ++x)
                for (int u = 0; u < n; ++u)
                    at[n][u][x] = float((u == 0 ? std::sqrt(0.5) : 1.0) *
                                        std::cos((2 * x + 1) * u * std::numbers::pi / (2 * n)) / 2);
    }
};
const Basis kBasis;

using Reconstruct = void (*)(const int* coef, std::uint8_t* out, std::size_t stride);

#if defined(__SSE2__)
constexpr bool kVectors = true;

// Four samples of a row at a time. A width of 3 or 6 writes a sample or two past the block's
// right edge: into a block not yet decoded, or the rows' padding.
template <int Columns, int Rows>
void reconstructFours(const int* coef, std::uint8_t* out, std::size_t stride) {
    constexpr int kFours = (Columns + 3) / 4;
    const auto& across = kBasis.at[Columns];
    const auto& down = kBasis.at[Rows];
    __m128 rows[Rows][kFours];
    for (int v = 0; v < Rows; ++v) {
        for (int i = 0; i < kFours; ++i) rows[v][i] = _mm_setzero_ps();
        for (int u = 0; u < Columns; ++u) {
            const __m128 c = _mm_set1_ps(float(coef[kCodingOrder[v * 8 + u]]));
            for (int i = 0; i < kFours; ++i)
                rows[v][i] = _mm_add_ps(rows[v][i], _mm_mul_ps(c, _mm_loadu_ps(&across[u][i * 4])));
        }
    }
    for (int y = 0; y < Rows; ++y) {
        __m128 line[kFours];
        for (int i = 0; i < kFours; ++i) line[i] = _mm_set1_ps(128.5f);
        for (int v = 0; v < Rows; ++v) {
            const __m128 w = _mm_set1_ps(down[v][y]);
            for (int i = 0; i < kFours; ++i)
                line[i] = _mm_add_ps(line[i], _mm_mul_ps(w, rows[v][i]));
        }
        for (int i = 0; i < kFours; ++i) {
            const __m128 clamped =
                _mm_min_ps(_mm_max_ps(line[i], _mm_setzero_ps()), _mm_set1_ps(255.0f));
            const __m128i words = _mm_cvttps_epi32(clamped);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
            const int four = _mm_cvtsi128_si32(bytes);
            std::memcpy(out + std::size_t(y) * stride + std::size_t(i) * 4, &four, 4);
        }
    }
}
#else
constexpr bool kVectors = false;
template <int Columns, int Rows>
void reconstructFours(const int*, std::uint8_t*, std::size_t) {}
#endif

// A block's picture at Columns x Rows from its lowest frequencies.
template <int Columns, int Rows>
void reconstruct(const int* coef, std::uint8_t* out, std::size_t stride) {
    if constexpr (Columns == 1 && Rows == 1) {
        out[0] = clampSample(((coef[0] + 4) >> 3) + 128);
    } else if constexpr (Columns == 2 && Rows == 2) {
        // Every weight is 1/8 in size: a butterfly.
        const int a = coef[0], right = coef[1], down = coef[2], both = coef[4];
        out[0] = clampSample(((a + right + down + both + 4) >> 3) + 128);
        out[1] = clampSample(((a - right + down - both + 4) >> 3) + 128);
        out[stride] = clampSample(((a + right - down - both + 4) >> 3) + 128);
        out[stride + 1] = clampSample(((a - right - down + both + 4) >> 3) + 128);
    } else if constexpr (Columns >= 3 && kVectors) {
        reconstructFours<Columns, Rows>(coef, out, stride);
    } else {
        const auto& across = kBasis.at[Columns];
        const auto& down = kBasis.at[Rows];
        float rows[Rows][Columns] = {};
        for (int v = 0; v < Rows; ++v)
            for (int u = 0; u < Columns; ++u) {
                const float c = float(coef[kCodingOrder[v * 8 + u]]);
                for (int x = 0; x < Columns; ++x) rows[v][x] += c * across[u][x];
            }
        for (int y = 0; y < Rows; ++y) {
            float line[Columns];
            for (int x = 0; x < Columns; ++x) line[x] = 128.5f;
            for (int v = 0; v < Rows; ++v)
                for (int x = 0; x < Columns; ++x) line[x] += down[v][y] * rows[v][x];
            std::uint8_t* o = out + std::size_t(y) * stride;
            for (int x = 0; x < Columns; ++x)
                o[x] = static_cast<std::uint8_t>(std::clamp(line[x], 0.0f, 255.0f));
        }
    }
}

// Blocks are rebuilt at 1-3 samples a side for the picture's scale, chroma blocks of a
// subsampled picture at twice that across or down, so the three planes come out alike.
template <std::size_t... I>
constexpr std::array<Reconstruct, sizeof...(I)> reconstructors(std::index_sequence<I...>) {
    return {&reconstruct<int(I % 8) + 1, int(I / 8) + 1>...};
}
constexpr auto kReconstruct = reconstructors(std::make_index_sequence<64>());

ErrorOr<CGImageRef> decodeAt(const Frame& f, Scratch& s, int size) {
    const int hmax = f.component[0].h, vmax = f.component[0].v;
    const int mcusAcross =
        f.components == 1 ? (f.width + 7) / 8 : (f.width + 8 * hmax - 1) / (8 * hmax);
    const int mcusDown =
        f.components == 1 ? (f.height + 7) / 8 : (f.height + 8 * vmax - 1) / (8 * vmax);
    const std::int64_t mcus = std::int64_t(mcusAcross) * mcusDown;
    int blocksPerMCU = 0;
    for (int c = 0; c < f.components; ++c) blocksPerMCU += f.component[c].h * f.component[c].v;
    // Every block takes two bits at least: data too short for the picture is cut short, found
    // before any memory is given to the picture.
    const std::size_t dataBits = s.starts.back() * 8;
    if (mcus * blocksPerMCU * 2 > std::int64_t(dataBits)) return Error("the frame is cut short");
    const std::int64_t intervals =
        f.restartInterval ? (mcus + f.restartInterval - 1) / f.restartInterval : 1;
    // starts holds each interval's start and, last, the data's end.
    if (std::int64_t(s.starts.size()) - 1 < intervals) return Error("the frame is cut short");
    if (!f.restartInterval && s.starts.size() > 2) return Error("a restart marker out of place");

    // Every plane at the picture's scale, mcusAcross * hmax * size across: an MCU covers the
    // same samples of each, and each of its blocks has its place in it. Eight bytes more a row
    // let a block be filled eight samples at a time: what it writes past its right edge belongs
    // to a block not yet decoded, or to the padding.
    const std::size_t stride = std::size_t(mcusAcross) * hmax * size + 8;
    struct Plan {
        const HuffmanTable* dc;
        const HuffmanTable* ac;
        const std::uint16_t* quant;
        Reconstruct rebuild;
        std::uint8_t* at;  // in the first MCU
        int component, columns, rows, last;
    };
    std::array<Plan, 6> plan{};
    int blocks = 0;
    for (int c = 0; c < f.components; ++c) {
        const Component& comp = f.component[c];
        const int columns = size * hmax / comp.h, rows = size * vmax / comp.v;
        s.planes[c].reserve(stride * std::size_t(mcusDown) * vmax * size + 8);
        for (int by = 0; by < comp.v; ++by)
            for (int bx = 0; bx < comp.h; ++bx)
                plan[std::size_t(blocks++)] = {
                    f.dc[comp.dcTable],
                    f.ac[comp.acTable],
                    f.quant[comp.quant].data(),
                    kReconstruct[std::size_t((rows - 1) * 8 + columns - 1)],
                    s.planes[c].data() + std::size_t(by * rows) * stride +
                        std::size_t(bx * columns),
                    c,
                    columns,
                    rows,
                    lastNeeded(columns, rows)};
    }

    BitReader bits(s.data.data());
    std::array<int, 3> predictor{};
    std::size_t limit = dataBits;
    int interval = 0;
    int coef[64];
    std::int64_t mcu = 0;
    const std::size_t mcuRow = stride * std::size_t(vmax * size);
    const std::size_t mcuWidth = std::size_t(hmax * size);
    for (int my = 0; my < mcusDown; ++my) {
        for (int mx = 0; mx < mcusAcross; ++mx, ++mcu) {
            if (f.restartInterval && mcu % f.restartInterval == 0) {
                bits.seek(s.starts[std::size_t(interval)]);
                limit = s.starts[std::size_t(interval) + 1] * 8;
                predictor = {};
                ++interval;
            }
            const std::size_t origin = std::size_t(my) * mcuRow + std::size_t(mx) * mcuWidth;
            for (int b = 0; b < blocks; ++b) {
                const Plan& p = plan[std::size_t(b)];
                const Block block = decodeBlock(bits, *p.dc, *p.ac, p.quant, p.last,
                                                predictor[std::size_t(p.component)], coef);
                if (block == Block::Broken) return Error("broken picture data");
                if (bits.position() > limit) return Error("the frame is cut short");
                std::uint8_t* at = p.at + origin;
                if (block == Block::Detailed) {
                    p.rebuild(coef, at, stride);
                } else {
                    // Most blocks of a camera's picture: one shade.
                    const std::uint64_t shade =
                        0x0101010101010101u * clampSample(((coef[0] + 4) >> 3) + 128);
                    for (int y = 0; y < p.rows; ++y)
                        std::memcpy(at + std::size_t(y) * stride, &shade, 8);
                }
            }
        }
    }

    const int width = (f.width * size + 7) / 8, height = (f.height * size + 7) / 8;
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    if (!target.image) return Error("out of memory for a frame");
    const int outStride = static_cast<int>(target.image->bytesPerRow());
    const int planeStride = static_cast<int>(stride);
    const int r = f.components == 1
                      ? libyuv::J400ToARGB(s.planes[0].data(), planeStride, target.pixels,
                                           outStride, width, height)
                      : libyuv::J444ToARGB(s.planes[0].data(), planeStride, s.planes[1].data(),
                                           planeStride, s.planes[2].data(), planeStride,
                                           target.pixels, outStride, width, height);
    if (r != 0) return Error("cannot convert the frame's colours");
    return CGImageRef(std::move(target.image));
}

}  // namespace

std::optional<ErrorOr<CGImageRef>> decodeLiveJPEG(std::span<const std::uint8_t> jpeg,
                                                  int minWidth) {
    thread_local TableCache tables;
    Frame f;
    std::string why;
    switch (parseHeaders(jpeg, f, tables, why)) {
        case Parse::NotOurs:
            return std::nullopt;
        case Parse::Broken:
            return ErrorOr<CGImageRef>(Error("a broken MJPEG frame (" + why + ")"));
        case Parse::Ours:
            break;
    }
    if (std::int64_t(f.width) * f.height > kMaxImagePixels) return std::nullopt;
    // The smallest eighth at least minWidth wide, as TurboJPEG would choose it; from 1/2 on,
    // where most of each block is wanted, its transforms are the faster.
    int size = 1;
    while (size < 8 && (f.width * size + 7) / 8 < minWidth) ++size;
    if (size > 3) return std::nullopt;

    thread_local Scratch scratch;
    unstuff(jpeg.data() + f.scanStart, jpeg.data() + jpeg.size(), scratch);
    auto decoded = decodeAt(f, scratch, size);
    if (decoded.isError())
        return ErrorOr<CGImageRef>(
            Error("a broken MJPEG frame (" + decoded.error().message() + ")"));
    return decoded;
}

}  // namespace platform
