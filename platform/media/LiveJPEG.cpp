#include "platform/media/LiveJPEG.h"

#include <libyuv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Localization.h"

namespace platform {

namespace {

constexpr int kFastBits = 10;
constexpr std::uint32_t kEndOfBlock = 0xFF;
// Zeros after the data: a block reads at most about 250 bytes past where it starts, and a
// block starts only while the data lasts.
constexpr std::size_t kPadding = 512;

// Markers (ITU-T T.81, table B.1).
constexpr std::uint8_t kTEM = 0x01, kSOF0 = 0xC0, kSOF1 = 0xC1, kDHT = 0xC4, kRST0 = 0xD0,
                       kRST7 = 0xD7, kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kDQT = 0xDB,
                       kDRI = 0xDD, kAPP0 = 0xE0, kAPP14 = 0xEE, kCOM = 0xFE;

// What libjpeg-turbo (2.1, jdhuff.c and jdmarker.c) does that decides whether it warns about a
// frame, which the live picture follows so that it shows what a decode by TurboJPEG would and
// refuses what that refuses. Its Huffman decoder fills a 64-bit word from the data: the fast
// path takes 6 bytes whenever 16 bits or fewer are left, the careful path as many as bring it
// to 57 bits. The fast path runs for an MCU only without restart markers, with no marker read
// yet and with 512 bytes a block of the MCU left in the file; it reads a code that is no code
// as a zero without a word, the careful path warns.
constexpr int kFastFillBelow = 16;       // FILL_BIT_BUFFER_FAST: bits_left <= 16
constexpr int kFastFillBits = 48;        // six GET_BYTEs
constexpr int kCarefulFillTo = 57;       // MIN_GET_BITS
constexpr int kLookahead = 8;            // HUFF_LOOKAHEAD
constexpr int kFastBytesPerBlock = 512;  // BUFSIZE
constexpr int kBadCodeLength = 17;       // the sentinel length at which a code is given up
constexpr int kMaxDimension = 65500;     // JPEG_MAX_DIMENSION

// Where each coefficient in coding order sits in its block (row * 8 + column).
constexpr std::array<std::uint8_t, 64> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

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
    bool jfif = false;  // a JFIF APP0 segment: three components are Y'CbCr whatever their ids
    bool adobe = false;
    int adobeTransform = 0;  // of Adobe's APP14 segment: 0 RGB, 1 Y'CbCr
    std::size_t scanStart = 0;
};

int extend(std::uint32_t bits, int size) {
    const int v = static_cast<int>(bits);
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// False for a table left to TurboJPEG: one libjpeg refuses (more codes than their lengths hold,
// the all-ones code among them), or one with sizes past 11 bits (a DC difference) or 10 bits
// (a coefficient), which a baseline 8-bit frame does not need.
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
        // The next code must still fit the length: no code is all ones (jdhuff.c).
        if (code >= (1 << length)) return false;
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

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Reads the markers up to the scan as libjpeg does, true for a frame of ours. Anything libjpeg
// would warn about or refuse there, and any kind we do not decode, is left to TurboJPEG, whose
// verdict is then libjpeg's own. A frame uses its own Huffman tables, else the usual ones; the
// cache only spares building again what an earlier frame brought.
bool parseHeaders(std::span<const std::uint8_t> jpeg, Frame& f, TableCache& cache) {
    const std::uint8_t* d = jpeg.data();
    const std::size_t n = jpeg.size();
    if (n < 4 || d[0] != 0xFF || d[1] != kSOI) return false;
    bool haveFrame = false;
    std::size_t p = 2;
    while (true) {
        // Fill bytes may come before a marker; any other byte is data out of place.
        if (p >= n || d[p] != 0xFF) return false;
        while (p < n && d[p] == 0xFF) ++p;
        if (p >= n) return false;
        const std::uint8_t marker = d[p++];
        if (marker == kTEM || (marker >= kRST0 && marker <= kRST7)) continue;
        const bool known = marker == kSOF0 || marker == kSOF1 || marker == kDHT || marker == kDQT ||
                           marker == kDRI || marker == kSOS ||
                           (marker >= kAPP0 && marker <= kAPP14 + 1) || marker == kCOM;
        if (!known || p + 2 > n) return false;
        const std::size_t length = be16(d + p);
        if (length < 2 || p + length > n) return false;
        const std::uint8_t* s = d + p + 2;
        const std::size_t size = length - 2;
        const std::size_t next = p + length;
        switch (marker) {
            case kSOF0:
            case kSOF1: {
                if (haveFrame || size < 6 || s[0] != 8) return false;
                f.height = be16(s + 1);
                f.width = be16(s + 3);
                f.components = s[5];
                // A height to come later (DNL) or past libjpeg's limit.
                if (f.width == 0 || f.height == 0 || f.width > kMaxDimension ||
                    f.height > kMaxDimension)
                    return false;
                if (f.components != 1 && f.components != 3) return false;
                if (size != 6 + std::size_t(f.components) * 3) return false;
                for (int c = 0; c < f.components; ++c) {
                    Component& comp = f.component[c];
                    comp.id = s[6 + c * 3];
                    comp.h = s[7 + c * 3] >> 4;
                    comp.v = s[7 + c * 3] & 15;
                    comp.quant = s[8 + c * 3];
                    if (comp.quant > 3 || comp.h < 1 || comp.v < 1 || comp.h > 4 || comp.v > 4)
                        return false;
                    for (int other = 0; other < c; ++other)
                        if (f.component[other].id == comp.id) return false;
                }
                if (f.components == 3) {
                    const Component& y = f.component[0];
                    const bool sampling = ((y.h == 1 && y.v == 1) || (y.h == 2 && y.v == 1) ||
                                           (y.h == 2 && y.v == 2)) &&
                                          f.component[1].h == 1 && f.component[1].v == 1 &&
                                          f.component[2].h == 1 && f.component[2].v == 1;
                    if (!sampling) return false;
                } else {
                    // A single component is coded a block at a time whatever its factors.
                    f.component[0].h = f.component[0].v = 1;
                }
                haveFrame = true;
                break;
            }
            case kDHT: {
                std::size_t q = 0;
                while (q < size) {
                    if (q + 17 > size) return false;
                    const int cls = s[q] >> 4, id = s[q] & 15;
                    const std::uint8_t* counts = s + q + 1;
                    std::size_t total = 0;
                    for (int i = 0; i < 16; ++i) total += counts[i];
                    if (cls > 1 || id > 3 || q + 17 + total > size) return false;
                    const int slot = cls * 4 + id;
                    const std::span<const std::uint8_t> source(counts, 16 + total);
                    auto& known = cache.sources[std::size_t(slot)];
                    HuffmanTable& t = cache.tables[std::size_t(slot)];
                    if (!t.defined || known.size() != source.size() ||
                        !std::equal(source.begin(), source.end(), known.begin())) {
                        known.clear();
                        if (!buildTable(t, counts, s + q + 17, cls == 1)) return false;
                        known.assign(source.begin(), source.end());
                    }
                    (cls ? f.ac : f.dc)[std::size_t(id)] = &t;
                    q += 17 + total;
                }
                break;
            }
            case kDQT: {
                std::size_t q = 0;
                while (q < size) {
                    // Any precision but 0 is two bytes a value to libjpeg.
                    const int precision = s[q] >> 4, id = s[q] & 15;
                    const std::size_t bytes = precision ? 128 : 64;
                    if (id > 3 || q + 1 + bytes > size) return false;
                    for (int i = 0; i < 64; ++i)
                        f.quant[id][i] = precision ? be16(s + q + 1 + i * 2) : s[q + 1 + i];
                    f.quantDefined[id] = true;
                    q += 1 + bytes;
                }
                break;
            }
            case kDRI:
                if (size != 2) return false;
                f.restartInterval = be16(s);
                break;
            case kAPP0:
                // JFIF (version 1 only: libjpeg warns about another) when 14 bytes are there.
                if (size >= 14 && std::memcmp(s, "JFIF", 5) == 0) {
                    if (s[5] != 1) return false;
                    f.jfif = true;
                }
                break;
            case kAPP14:
                // Adobe's segment, 12 bytes at least: its last is the colour transform.
                if (size >= 12 && std::memcmp(s, "Adobe", 5) == 0) {
                    f.adobe = true;
                    f.adobeTransform = s[11];
                }
                break;
            case kSOS: {
                if (!haveFrame || size < 1) return false;
                const int count = s[0];
                // One scan of every component, in the frame's order, as baseline frames have it.
                if (count != f.components || size != 4 + std::size_t(count) * 2) return false;
                for (int c = 0; c < count; ++c) {
                    if (s[1 + c * 2] != f.component[c].id) return false;
                    f.component[c].dcTable = s[2 + c * 2] >> 4;
                    f.component[c].acTable = s[2 + c * 2] & 15;
                    if (f.component[c].dcTable > 3 || f.component[c].acTable > 3) return false;
                }
                const std::uint8_t* tail = s + 1 + count * 2;
                if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) return false;
                // Three components are Y'CbCr unless Adobe's segment or their ids say R, G, B
                // (libjpeg's guess); Adobe's other transforms bring a warning.
                if (f.components == 3) {
                    if (f.jfif) {
                    } else if (f.adobe) {
                        if (f.adobeTransform != 1) return false;
                    } else if (f.component[0].id == 'R' && f.component[1].id == 'G' &&
                               f.component[2].id == 'B') {
                        return false;
                    }
                }
                useStandardTables(f);
                for (int c = 0; c < count; ++c) {
                    const Component& comp = f.component[c];
                    if (!f.quantDefined[comp.quant] || !f.dc[comp.dcTable] || !f.ac[comp.acTable])
                        return false;
                }
                f.scanStart = next;
                return true;
            }
            default:
                break;  // the other APPn and COM: skipped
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

// A run of coded data between markers: the scan's data up to its first marker, and each
// restart interval's.
struct Segment {
    std::size_t start = 0, length = 0;  // in the data with its stuffing taken out, bytes
    int marker = -1;                    // the marker after it; -1: the file ends first
};

struct Scratch {
    Buffer data;
    std::vector<Segment> segments;
    // Where FF data bytes stand in the data (each was FF 00 in the file), in order.
    std::vector<std::uint32_t> stuffed;
    bool oddFill = false;  // FF FF ... 00 inside the data
    std::array<Buffer, 3> planes;
    std::vector<float> weights;
};

// The coded data from `p` on with its stuffing taken out, split at restart markers, up to the
// first other marker or the end of the file; kPadding zeros after it.
void unstuff(const std::uint8_t* p, const std::uint8_t* end, Scratch& s) {
    std::uint8_t* const begin = s.data.reserve(static_cast<std::size_t>(end - p) + kPadding);
    s.segments.clear();
    s.stuffed.clear();
    s.oddFill = false;
    std::uint8_t* out = begin;
    std::size_t start = 0;
    bool ended = false;  // by a marker other than a restart marker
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
            if (p - mark > 1) s.oddFill = true;
            s.stuffed.push_back(static_cast<std::uint32_t>(out - begin));
            *out++ = 0xFF;
            ++p;
            continue;
        }
        const std::size_t here = static_cast<std::size_t>(out - begin);
        s.segments.push_back({start, here - start, *p});
        start = here;
        if (*p < kRST0 || *p > kRST7) {
            ended = true;
            break;
        }
        ++p;
    }
    if (!ended) s.segments.push_back({start, static_cast<std::size_t>(out - begin) - start, -1});
    std::memset(out, 0, kPadding);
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
    unsigned count() const { return m_count; }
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

// The frequencies kept a side for a block rebuilt at n samples that divide it.
constexpr std::array<int, 9> kKept = {0, 1, 8, 0, 4, 0, 0, 0, 8};

// Whether frequency u weighs in a block rebuilt at n samples a side: the ones kept, less
// those whose means over n equal parts of the block are zero (u a multiple of n).
constexpr bool weighsIn(int n, int u) {
    if (8 % n != 0) return u < n;
    return u < kKept[std::size_t(n)] && (u == 0 || u % n != 0);
}

// How a block is rebuilt at n samples a side, separably: [n][u][x] is the share of sample x in
// the u-th frequency. Where n divides the block (1, 2, 4) each sample is the mean of the
// block's whole inverse transform over the pixels it covers, c(u) cos((2i + 1) u pi / 16) / 2
// averaged over them, as the frame decoded whole and box-filtered down gives it (frequencies
// past KEPT left out); at 3 and 6 the n lowest frequencies make an n-point inverse transform,
// c(u) cos((2x + 1) u pi / 2n) / 2, as TurboJPEG's scaled transforms do.
struct AreaBasis {
    std::array<std::array<std::array<float, 8>, 8>, 9> at{};
    AreaBasis() {
        for (int n = 1; n <= 8; ++n)
            for (int u = 0; u < 8; ++u)
                for (int x = 0; x < n; ++x) {
                    const double c = (u == 0 ? std::sqrt(0.5) : 1.0) / 2;
                    double sum = 0;
                    if (8 % n == 0) {
                        if (u >= kKept[n]) continue;
                        const int from = 8 * x / n, to = 8 * (x + 1) / n;
                        for (int i = from; i < to; ++i)
                            sum += c * std::cos((2 * i + 1) * u * std::numbers::pi / 16);
                        sum /= to - from;
                    } else if (u < n) {
                        sum = c * std::cos((2 * x + 1) * u * std::numbers::pi / (2 * n));
                    }
                    at[n][u][x] = float(sum);
                }
    }
};
const AreaBasis kAreaBasis;

// Four samples' worth of sums.
using Lanes = float __attribute__((vector_size(16)));

// What a code that is no code of its table does: libjpeg's careful path warns, its fast path
// reads it as the symbol 0 (no DC difference; the end of the block) taking 17 bits.
enum class BadCode { Refuse, ReadAsZero };

// A block's coefficients a rebuilt sample depends on (coding positions and values, the DC
// apart), as they were read.
struct Coefficients {
    int count = 0;
    std::array<std::uint8_t, 64> where;
    std::array<int, 64> value;
};

struct Plan;
// Writes a block's samples at `out` from its coefficients.
using Rebuild = void (*)(const Plan& plan, int dc, const Coefficients& c, std::uint8_t* out);

// How one block of the MCU is read and rebuilt.
struct Plan {
    const HuffmanTable* dc = nullptr;
    const HuffmanTable* ac = nullptr;
    // 64 rows (coding order) of the share each sample of the rebuilt block has of that
    // coefficient, quantisation included, samples row by row, padded to whole Lanes.
    const Lanes* weights = nullptr;
    std::uint64_t needed = 0;  // bit k: a coefficient at coding position k weighs in
    std::int64_t dcQuant = 1;
    std::uint8_t* at = nullptr;             // in the first MCU
    std::size_t stride = 0;                 // of its plane
    std::size_t mcuRow = 0, mcuColumn = 0;  // how far the block moves from MCU to MCU
    int component = 0, rows = 1;
    Rebuild rebuild = nullptr;
};

std::uint8_t clampSample(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Reads one block: the DC into the predictor, the coefficients the samples depend on into
// `c`, the rest read past. False for a code that is no code when the policy refuses it.
[[gnu::always_inline]] inline bool readBlock(BitReader& bits, const Plan& plan, BadCode policy,
                                             int& predictor, Coefficients& c, bool& bad) {
    const HuffmanTable& dc = *plan.dc;
    const HuffmanTable& ac = *plan.ac;
    // A DC difference takes 27 bits at most (a 16-bit code and an 11-bit value).
    if (bits.count() < 27) bits.refill();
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
            if (policy == BadCode::Refuse) return false;
            bad = true;
            length = kBadCodeLength;
            size = 0;
        }
        if (size) diff = extend(static_cast<std::uint32_t>((word << length) >> (64 - size)), size);
        bits.skip(static_cast<unsigned>(length + size));
    }
    // Broken data cannot run the predictor away.
    predictor = std::clamp(predictor + diff, -32768, 32767);

    const std::uint64_t needed = plan.needed;
    int count = 0;
    for (int k = 1; k < 64;) {
        // A step takes 26 bits at most (a 16-bit code and a 10-bit value).
        if (bits.count() < 26) bits.refill();
        word = bits.bits();
        const std::uint32_t entry = ac.fastValue[word >> (64 - kFastBits)];
        int run, coefficient;
        if (entry) {
            bits.skip(entry & 0xFF);
            run = static_cast<int>((entry >> 8) & 0xFF);
            if (run == static_cast<int>(kEndOfBlock)) break;
            coefficient = static_cast<std::int16_t>(entry >> 16);
        } else {
            int length = 0, symbol = 0;
            if (const std::uint16_t code = ac.fast[word >> (64 - kFastBits)]) {
                length = code >> 8;
                symbol = code & 0xFF;
            } else if (!decodeLong(ac, word, length, symbol)) {
                if (policy == BadCode::Refuse) return false;
                bad = true;
                bits.skip(kBadCodeLength);
                break;
            }
            run = symbol >> 4;
            const int size = symbol & 15;
            if (size == 0) {
                bits.skip(static_cast<unsigned>(length));
                if (run != 15) break;
                k += 16;
                continue;
            }
            coefficient = extend(static_cast<std::uint32_t>((word << length) >> (64 - size)), size);
            bits.skip(static_cast<unsigned>(length + size));
        }
        // A run past the last coefficient puts its value there and ends the block, as libjpeg
        // reads it.
        k = std::min(k + run, 63);
        c.where[std::size_t(count)] = static_cast<std::uint8_t>(k);
        c.value[std::size_t(count)] = coefficient;
        // Kept when the samples depend on it (a ZRL's zero they do not).
        count += int((needed >> k) & 1) & int(coefficient != 0);
        ++k;
    }
    c.count = count;
    return true;
}

// A block with no coefficient but the DC: one shade. Eight bytes a row: what is written past
// the block's right edge belongs to a block not yet decoded, or to the padding.
void fillFlat(const Plan& plan, int dc, std::uint8_t* out) {
    const std::size_t stride = plan.stride;
    const std::int64_t value =
        std::clamp<std::int64_t>(std::int64_t(dc) * plan.dcQuant, -(1 << 24), 1 << 24);
    const std::uint64_t shade = 0x0101010101010101u * clampSample(int((value + 4) >> 3) + 128);
    for (int y = 0; y < plan.rows; ++y) std::memcpy(out + std::size_t(y) * stride, &shade, 8);
}

// A block rebuilt at Columns x Rows from all the coefficients read.
template <int Columns, int Rows>
void rebuild(const Plan& plan, int dc, const Coefficients& c, std::uint8_t* out) {
    constexpr int kVectors = (Columns * Rows + 3) / 4;
    // Sums in turn, so that an addition need not wait for the one before.
    constexpr int kChains = kVectors == 1 ? 4 : 2;
    Lanes chains[kChains][kVectors] = {};
    const float d = float(dc);
    for (int i = 0; i < kVectors; ++i) chains[0][i] = d * plan.weights[i];
    int j = 0;
    for (; j + kChains <= c.count; j += kChains)
        for (int n = 0; n < kChains; ++n) {
            const float v = float(c.value[std::size_t(j + n)]);
            const Lanes* w = plan.weights + c.where[std::size_t(j + n)] * kVectors;
            for (int i = 0; i < kVectors; ++i) chains[n][i] += v * w[i];
        }
    for (int n = 0; j < c.count; ++j, ++n) {
        const float v = float(c.value[std::size_t(j)]);
        const Lanes* w = plan.weights + c.where[std::size_t(j)] * kVectors;
        for (int i = 0; i < kVectors; ++i) chains[n][i] += v * w[i];
    }
    Lanes sums[kVectors];
    for (int i = 0; i < kVectors; ++i) {
        sums[i] = chains[0][i];
        for (int n = 1; n < kChains; ++n) sums[i] += chains[n][i];
    }
    float samples[kVectors * 4];
    std::memcpy(samples, sums, sizeof samples);
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < Columns; ++x)
            out[std::size_t(y) * plan.stride + std::size_t(x)] = static_cast<std::uint8_t>(
                std::clamp(samples[y * Columns + x] + 128.5f, 0.0f, 255.0f));
}

// The sizes blocks are rebuilt at: luma 1-3 a side, chroma twice that across or down.
Rebuild rebuildFor(int columns, int rows) {
    switch (rows * 8 + columns) {
        case 1 * 8 + 2:
            return &rebuild<2, 1>;
        case 2 * 8 + 2:
            return &rebuild<2, 2>;
        case 2 * 8 + 4:
            return &rebuild<4, 2>;
        case 3 * 8 + 3:
            return &rebuild<3, 3>;
        case 4 * 8 + 4:
            return &rebuild<4, 4>;
        case 3 * 8 + 6:
            return &rebuild<6, 3>;
        case 6 * 8 + 6:
            return &rebuild<6, 6>;
        default:
            return nullptr;  // 1 x 1: the DC alone, always flat
    }
}

// ---- libjpeg's reading of the data, for its verdict ----

// Where a code or a value starts in its segment (bits) and its length.
struct Symbol {
    std::int64_t at = 0;
    int bits = 0;
    bool code = true;
};

// What libjpeg's Huffman decoder has fetched of a segment.
struct Fetched {
    std::int64_t bits = 0;  // of the segment's data
    bool atMarker = false;  // a fill ran into the marker that ends the segment
};

// The careful path's fill before `at` needs more than it has: up to 57 bits ahead, or to the
// marker.
void carefulFill(Fetched& f, std::int64_t at, std::int64_t segmentBits) {
    if (f.atMarker) return;
    const std::int64_t wanted = (at + kCarefulFillTo + 7) / 8 * 8;
    if (wanted > segmentBits) {
        f.bits = segmentBits;
        f.atMarker = true;
    } else {
        f.bits = std::max(f.bits, wanted);
    }
}

// One MCU's symbols read by the careful path (decode_mcu_slow, HUFF_DECODE, jpeg_huff_decode).
void carefulFills(const std::vector<Symbol>& symbols, std::int64_t segmentBits, Fetched& f) {
    for (const Symbol& s : symbols) {
        if (!s.code) {
            if (f.bits - s.at < s.bits) carefulFill(f, s.at, segmentBits);
            continue;
        }
        if (f.bits - s.at < kLookahead) carefulFill(f, s.at, segmentBits);
        if (s.bits <= kLookahead) continue;
        // A long code: its first nine bits at once, then one at a time.
        if (f.bits - s.at < kLookahead + 1) carefulFill(f, s.at, segmentBits);
        for (int b = kLookahead + 1; b < s.bits; ++b)
            if (f.bits - (s.at + b) < 1) carefulFill(f, s.at + b, segmentBits);
    }
}

// The same by the fast path (decode_mcu_fast); false when one of its fills would run into the
// marker, which sends the MCU to the careful path from where it started.
bool fastFills(const std::vector<Symbol>& symbols, std::int64_t segmentBits, Fetched& f) {
    for (const Symbol& s : symbols) {
        if (f.bits - s.at > kFastFillBelow) continue;
        if (f.bits + kFastFillBits > segmentBits) return false;
        f.bits += kFastFillBits;
    }
    return true;
}

// One block's symbols as libjpeg reads them, values read past; `origin` is the segment's start.
void walkBlock(BitReader& bits, std::int64_t origin, const HuffmanTable& dc, const HuffmanTable& ac,
               std::vector<Symbol>& symbols, bool& bad) {
    auto next = [&](const HuffmanTable& t) {
        bits.refill();
        const std::uint64_t word = bits.bits();
        int length = 0, symbol = 0;
        if (const std::uint16_t code = t.fast[word >> (64 - kFastBits)]) {
            length = code >> 8;
            symbol = code & 0xFF;
        } else if (!decodeLong(t, word, length, symbol)) {
            bad = true;
            length = kBadCodeLength;
            symbol = 0;
        }
        symbols.push_back({std::int64_t(bits.position()) - origin, length, true});
        bits.skip(static_cast<unsigned>(length));
        return symbol;
    };
    auto value = [&](int size) {
        bits.refill();
        symbols.push_back({std::int64_t(bits.position()) - origin, size, false});
        bits.skip(static_cast<unsigned>(size));
    };
    if (const int size = next(dc)) value(size);
    for (int k = 1; k < 64; ++k) {
        const int symbol = next(ac);
        const int run = symbol >> 4, size = symbol & 15;
        if (size) {
            k += run;
            value(size);
        } else {
            if (run != 15) break;
            k += 15;
        }
    }
}

// How a frame's data is laid out, for following libjpeg through it.
struct Layout {
    std::span<const Plan> plans;
    std::int64_t mcus = 0;
    int blocksPerMCU = 0;
    bool restarts = false;
    // Without restart markers: where the scan's data starts in the file, the file's size, and
    // the data's FF bytes (each two in the file).
    std::size_t scanStart = 0, fileSize = 0;
    const std::vector<std::uint32_t>* stuffed = nullptr;
};

// The file offset libjpeg reads next when it has fetched `bytes` of the scan's first segment.
std::size_t fileOffset(const Layout& layout, std::int64_t bytes) {
    const auto& stuffed = *layout.stuffed;
    const auto before =
        std::lower_bound(stuffed.begin(), stuffed.end(), std::uint32_t(bytes)) - stuffed.begin();
    return layout.scanStart + std::size_t(bytes) + std::size_t(before);
}

// The fast path runs an MCU while 512 bytes a block of it are left in the file (the bytes past
// the marker included) and no marker has been read.
bool fastPath(const Layout& layout, const Fetched& f) {
    if (layout.restarts || f.atMarker) return false;
    const std::size_t offset = fileOffset(layout, f.bits / 8);
    return offset <= layout.fileSize &&
           layout.fileSize - offset >= std::size_t(kFastBytesPerBlock) * layout.blocksPerMCU;
}

struct Walk {
    Fetched fetched;
    bool warned = false;  // a code that is no code, read by the careful path
};

// libjpeg through MCUs [first, last) of a segment, from bit `from` of it. With `f` as given:
// the start of a restart interval (nothing fetched) or of the scan; or, from later in a scan
// whose MCUs so far all took the fast path, which `resume` says, its fetch after the first
// MCU's first fill check, which that path's fixed steps from the start leave at the one
// multiple of 48 bits in (from + 16, from + 64].
Walk walk(const Layout& layout, const std::uint8_t* data, const Segment& segment, std::int64_t from,
          std::int64_t first, std::int64_t last, bool resume) {
    Walk w;
    const std::int64_t origin = std::int64_t(segment.start) * 8;
    const std::int64_t segmentBits = std::int64_t(segment.length) * 8;
    BitReader bits(data);
    bits.seek(segment.start);
    // Into the segment to `from`.
    for (std::int64_t left = from; left > 0;) {
        bits.refill();
        const int step = int(std::min<std::int64_t>(left, 32));
        bits.skip(static_cast<unsigned>(step));
        left -= step;
    }
    if (resume)
        w.fetched.bits = (from + kFastFillBits + kFastFillBelow) / kFastFillBits * kFastFillBits;
    std::vector<Symbol> symbols;
    for (std::int64_t mcu = first; mcu < last; ++mcu) {
        symbols.clear();
        bool bad = false;
        for (const Plan& p : layout.plans) walkBlock(bits, origin, *p.dc, *p.ac, symbols, bad);
        const bool fast = (resume && mcu == first) || fastPath(layout, w.fetched);
        const Fetched before = w.fetched;
        if (fast && fastFills(symbols, segmentBits, w.fetched)) continue;
        w.fetched = before;
        carefulFills(symbols, segmentBits, w.fetched);
        if (bad) w.warned = true;
    }
    return w;
}

Error broken(ErrorCode code, const std::string& why) {
    return Error(code, formatText(_("a broken MJPEG frame (%s)"), why.c_str()));
}

Error leftToTurboJPEG() {
    return Error(ErrorCode::Unsupported, _("an MJPEG frame of a kind left to TurboJPEG"));
}

// Data that runs out: cut off with the file, or at a marker inside it.
Error cutShort(const Segment& segment) {
    return segment.marker < 0 ? broken(ErrorCode::Truncated, "the frame is cut short")
                              : broken(ErrorCode::Corrupt, "the frame's data ends too soon");
}

// The largest count of the first segment's bytes whose next byte in the file is at or before
// `offset`; -1 when none is.
std::int64_t bytesUpTo(const Layout& layout, std::int64_t length, std::int64_t offset) {
    if (offset < std::int64_t(layout.scanStart)) return -1;
    std::int64_t low = 0, high = length;
    while (low < high) {
        const std::int64_t mid = (low + high + 1) / 2;
        if (std::int64_t(fileOffset(layout, mid)) <= offset)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

// After the scan, the markers libjpeg reads up to the end of the picture, from the one that
// ended segment j; `pending` counts bytes libjpeg has passed over and not yet said so, which it
// says (warns) at the next marker it looks for.
std::optional<Error> markersAfterScan(const std::vector<Segment>& segments, std::size_t j,
                                      std::int64_t pending) {
    int marker = segments[j].marker;
    while (true) {
        if (marker < 0) return broken(ErrorCode::Truncated, "the frame has no end marker");
        if (marker == kEOI) return std::nullopt;
        if (marker < kRST0 || marker > kRST7) {
            // Tables, restart intervals and other segments after the picture are TurboJPEG's
            // to read; a second frame, scan or start, or a reserved marker, an error to libjpeg.
            const bool readable = marker == kDHT || marker == kDQT || marker == kDRI ||
                                  marker == 0xCC || marker == 0xDC ||
                                  (marker >= kAPP0 && marker <= kAPP14 + 1) || marker == kCOM;
            if (readable) return leftToTurboJPEG();
            return broken(ErrorCode::Corrupt, "a marker out of place after the picture");
        }
        // A restart marker takes no parameters; what follows it up to the next is data out of
        // place.
        ++j;
        pending += std::int64_t(segments[j].length);
        if (pending > 0) return broken(ErrorCode::Corrupt, "data after the picture");
        marker = segments[j].marker;
    }
}

ErrorOr<CGImageRef> decodeAt(const Frame& f, Scratch& s, int size, std::size_t fileSize) {
    const int hmax = f.component[0].h, vmax = f.component[0].v;
    const int mcusAcross =
        f.components == 1 ? (f.width + 7) / 8 : (f.width + 8 * hmax - 1) / (8 * hmax);
    const int mcusDown =
        f.components == 1 ? (f.height + 7) / 8 : (f.height + 8 * vmax - 1) / (8 * vmax);
    const std::int64_t mcus = std::int64_t(mcusAcross) * mcusDown;
    int blocksPerMCU = 0;
    for (int c = 0; c < f.components; ++c) blocksPerMCU += f.component[c].h * f.component[c].v;
    const std::vector<Segment>& segments = s.segments;
    // FF FF 00 reads as one FF byte but sends libjpeg's fast path the careful way, which
    // leaves its fetches out of the steps followed here.
    if (s.oddFill) return leftToTurboJPEG();
    // Every block takes two bits at least: data too short for the picture is cut short, found
    // before any memory is given to the picture.
    const std::size_t dataBits = (segments.back().start + segments.back().length) * 8;
    if (mcus * blocksPerMCU * 2 > std::int64_t(dataBits)) return cutShort(segments.back());
    const std::int64_t interval = f.restartInterval ? f.restartInterval : mcus;
    const std::int64_t intervals = (mcus + interval - 1) / interval;
    if (std::int64_t(segments.size()) < intervals) return cutShort(segments.back());

    // Every plane at the picture's scale, mcusAcross * hmax * size across: an MCU covers the
    // same samples of each, and each of its blocks has its place in it (a subsampled chroma
    // block is rebuilt at twice the samples across or down, as TurboJPEG's scaled transforms
    // do). Eight bytes more a row let a flat block be filled eight samples at a time.
    std::array<Plan, 6> plans{};
    int blocks = 0;
    std::array<int, 3> columnsOf{}, rowsOf{};
    std::array<std::size_t, 3> weightsAt{};
    std::size_t weightCount = 0;
    for (int c = 0; c < f.components; ++c) {
        const Component& comp = f.component[c];
        columnsOf[std::size_t(c)] = size * hmax / comp.h;
        rowsOf[std::size_t(c)] = size * vmax / comp.v;
        const int samples = columnsOf[std::size_t(c)] * rowsOf[std::size_t(c)];
        weightsAt[std::size_t(c)] = weightCount;
        if (samples > 1) weightCount += std::size_t(64) * std::size_t((samples + 3) / 4 * 4);
    }
    s.weights.assign(weightCount, 0.0f);
    std::array<std::size_t, 3> strideOf{};
    for (int c = 0; c < f.components; ++c) {
        const Component& comp = f.component[c];
        const int columns = columnsOf[std::size_t(c)], rows = rowsOf[std::size_t(c)];
        const int lanes = (columns * rows + 3) / 4 * 4;
        float* weights = s.weights.data() + weightsAt[std::size_t(c)];
        const auto& quant = f.quant[std::size_t(comp.quant)];
        std::uint64_t needed = 0;
        if (columns * rows > 1)
            for (int k = 0; k < 64; ++k) {
                const auto natural = kNaturalOrder[std::size_t(k)];
                const int u = natural % 8, v = natural / 8;
                if (!weighsIn(columns, u) || !weighsIn(rows, v)) continue;
                needed |= std::uint64_t(1) << k;
                const float q = float(quant[std::size_t(k)]);
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < columns; ++x)
                        weights[k * lanes + y * columns + x] =
                            kAreaBasis.at[std::size_t(columns)][std::size_t(u)][std::size_t(x)] *
                            kAreaBasis.at[std::size_t(rows)][std::size_t(v)][std::size_t(y)] * q;
            }
        const Rebuild rebuilt = rebuildFor(columns, rows);
        if (!rebuilt && columns * rows > 1) return leftToTurboJPEG();
        const std::size_t stride = std::size_t(mcusAcross) * comp.h * columns + 8;
        strideOf[std::size_t(c)] = stride;
        s.planes[c].reserve(stride * std::size_t(mcusDown) * comp.v * rows + 8);
        for (int by = 0; by < comp.v; ++by)
            for (int bx = 0; bx < comp.h; ++bx) {
                Plan& plan = plans[std::size_t(blocks++)];
                plan.dc = f.dc[comp.dcTable];
                plan.ac = f.ac[comp.acTable];
                plan.weights = reinterpret_cast<const Lanes*>(weights);
                plan.needed = needed;
                plan.dcQuant = quant[0];
                plan.at = s.planes[c].data() + std::size_t(by * rows) * stride +
                          std::size_t(bx * columns);
                plan.stride = stride;
                plan.mcuRow = stride * std::size_t(comp.v * rows);
                plan.mcuColumn = std::size_t(comp.h * columns);
                plan.component = c;
                plan.rows = rows;
                plan.rebuild = rebuilt;
            }
    }

    Layout layout;
    layout.plans = std::span<const Plan>(plans.data(), std::size_t(blocks));
    layout.mcus = mcus;
    layout.blocksPerMCU = blocksPerMCU;
    layout.restarts = f.restartInterval != 0;
    layout.scanStart = f.scanStart;
    layout.fileSize = fileSize;
    layout.stuffed = &s.stuffed;
    // Without restart markers libjpeg takes the fast path far from the data's end and
    // follows fixed steps there; past `safeBits` of the data it is followed symbol by symbol
    // (walk), when its verdict depends on it.
    std::int64_t safeBits = -1;
    if (!layout.restarts) {
        const std::int64_t length = std::int64_t(segments[0].length);
        const std::int64_t lastFast =
            std::int64_t(fileSize) - std::int64_t(kFastBytesPerBlock) * blocksPerMCU;
        safeBits = 8 * (std::min(length, bytesUpTo(layout, length, lastFast)) - 9);
    }
    std::int64_t walkFrom = -1, walkFromBits = 0, lastBadCode = -1;
    const BadCode policy = layout.restarts ? BadCode::Refuse : BadCode::ReadAsZero;

    BitReader bits(s.data.data());
    std::array<int, 3> predictor{};
    Coefficients coefficients;
    std::vector<std::int64_t> ends;  // where each interval's data ends, bits into its segment
    ends.reserve(std::size_t(intervals));
    const Segment* segment = &segments[0];
    std::size_t limit = (segment->start + segment->length) * 8;
    std::int64_t mcu = 0;
    for (int my = 0; my < mcusDown; ++my) {
        for (int mx = 0; mx < mcusAcross; ++mx, ++mcu) {
            if (layout.restarts && mcu % interval == 0) {
                if (mcu > 0)
                    ends.push_back(std::int64_t(bits.position()) -
                                   std::int64_t(segment->start) * 8);
                segment = &segments[std::size_t(mcu / interval)];
                bits.seek(segment->start);
                limit = (segment->start + segment->length) * 8;
                predictor = {};
            }
            const std::size_t start = bits.position();
            bool bad = false;
            for (int b = 0; b < blocks; ++b) {
                const Plan& p = plans[std::size_t(b)];
                int& dc = predictor[std::size_t(p.component)];
                if (!readBlock(bits, p, policy, dc, coefficients, bad))
                    return broken(ErrorCode::Corrupt, "a code that is no code");
                std::uint8_t* at =
                    p.at + std::size_t(my) * p.mcuRow + std::size_t(mx) * p.mcuColumn;
                if (coefficients.count == 0)
                    fillFlat(p, dc, at);
                else
                    p.rebuild(p, dc, coefficients, at);
                // libjpeg reads zeros past the data and says so.
                if (bits.position() > limit) return cutShort(*segment);
            }
            if (bad) lastBadCode = mcu;
            if (walkFrom < 0 && !layout.restarts && std::int64_t(bits.position()) > safeBits) {
                walkFrom = mcu;
                walkFromBits = std::int64_t(start);
            }
        }
    }
    ends.push_back(std::int64_t(bits.position()) - std::int64_t(segment->start) * 8);

    // libjpeg's verdict on the data: each interval must end where its data does (whole bytes
    // left over are passed over with a warning) at the restart marker due next.
    std::int64_t pending = 0;
    for (std::int64_t i = 0; i < intervals; ++i) {
        const Segment& seg = segments[std::size_t(i)];
        const std::int64_t used = ends[std::size_t(i)];
        const std::int64_t segmentBits = std::int64_t(seg.length) * 8;
        const bool leftover = segmentBits - used >= 8;
        const bool last = i == intervals - 1;
        Fetched fetched{segmentBits, false};
        const bool lateBadCode = walkFrom >= 0 && lastBadCode >= walkFrom;
        if (leftover || pending > 0 || lateBadCode) {
            Walk w;
            if (layout.restarts) {
                w = walk(layout, s.data.data(), seg, 0, i * interval,
                         std::min(mcus, (i + 1) * interval), false);
            } else if (walkFrom >= 0) {
                w = walk(layout, s.data.data(), seg, walkFromBits, walkFrom, mcus, walkFrom > 0);
            } else {
                // Every MCU took the fast path, far from the data's end: the rest is never read.
                return broken(ErrorCode::Corrupt, "data past the picture");
            }
            if (w.warned) return broken(ErrorCode::Corrupt, "a code that is no code");
            fetched = w.fetched;
        }
        if (!last) pending += (fetched.bits - used) / 8;  // a restart drops the word's bytes
        // Looking for the next marker, libjpeg passes over what it has not fetched.
        if (!fetched.atMarker) {
            pending += std::int64_t(seg.length) - fetched.bits / 8;
            if (pending > 0) return broken(ErrorCode::Corrupt, "data past the picture's end");
        }
        if (last) {
            if (auto error = markersAfterScan(segments, std::size_t(i), pending)) return *error;
        } else if (seg.marker != kRST0 + int(i & 7)) {
            return seg.marker < 0 ? cutShort(seg)
                                  : broken(ErrorCode::Corrupt, "a restart marker out of place");
        }
    }

    const int width = (f.width * size + 7) / 8, height = (f.height * size + 7) / 8;
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    if (!target.image) return Error(_("out of memory for a frame"));
    const int outStride = static_cast<int>(target.image->bytesPerRow());
    const std::uint8_t* y = s.planes[0].data();
    const std::uint8_t* cb = s.planes[1].data();
    const std::uint8_t* cr = s.planes[2].data();
    const int ys = static_cast<int>(strideOf[0]), cs = static_cast<int>(strideOf[1]);
    const int r =
        f.components == 1
            ? libyuv::J400ToARGB(y, ys, target.pixels, outStride, width, height)
            : libyuv::J444ToARGB(y, ys, cb, cs, cr, cs, target.pixels, outStride, width, height);
    if (r != 0) return Error(_("cannot convert the frame's colours"));
    return CGImageRef(std::move(target.image));
}

}  // namespace

ErrorOr<CGImageRef> decodeLiveJPEG(std::span<const std::uint8_t> jpeg, int minWidth) {
    thread_local TableCache tables;
    Frame f;
    if (!parseHeaders(jpeg, f, tables)) return leftToTurboJPEG();
    if (std::int64_t(f.width) * f.height > kMaxImagePixels) return leftToTurboJPEG();
    // The smallest eighth at least minWidth wide, as TurboJPEG would choose it; from 1/2 on,
    // where most of each block is wanted, its transforms are the faster.
    int size = 1;
    while (size < 8 && (f.width * size + 7) / 8 < minWidth) ++size;
    if (size > 3) return leftToTurboJPEG();

    thread_local Scratch scratch;
    unstuff(jpeg.data() + f.scanStart, jpeg.data() + jpeg.size(), scratch);
    return decodeAt(f, scratch, size, jpeg.size());
}

}  // namespace platform
