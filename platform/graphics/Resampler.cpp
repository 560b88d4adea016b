#include "platform/graphics/Resampler.h"

#include <sched.h>
#include <zimg.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// zimg works on planes; the interleaved picture is split into planes a few rows at a time in
// zimg's own callbacks, so the planar copies stay a small ring that lives in cache.

constexpr std::size_t kAlignment = 64;
// Below this many output pixels a thread costs more than it saves.
constexpr std::int64_t kPixelsPerThread = 400'000;
constexpr int kDefaultMaxThreads = 4;
constexpr int kMinTileWidth = 128;

// Planar row buffers come from here; a test may swap in its own to put them against a guard
// page.
void* defaultAllocate(std::size_t bytes) { return std::aligned_alloc(kAlignment, bytes); }
std::atomic<testing::ScratchAllocate> scratchAllocate{defaultAllocate};
std::atomic<testing::ScratchFree> scratchFree{std::free};

struct ScratchDeleter {
    testing::ScratchFree release;
    void operator()(void* p) const { release(p); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t, ScratchDeleter>;

AlignedBuffer allocateAligned(std::size_t bytes) {
    bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    testing::ScratchFree release = scratchFree.load();
    return AlignedBuffer(static_cast<std::uint8_t*>(scratchAllocate.load()(bytes)),
                         ScratchDeleter{release});
}

// zimg's horizontal filter reads one sample past the last one it uses: every row keeps a
// vector's worth of slack after its samples, so the last row of a buffer stays inside it.
std::size_t alignedStride(unsigned width) {
    return (std::size_t(width) + kAlignment + kAlignment - 1) / kAlignment * kAlignment;
}

struct GraphDeleter {
    void operator()(zimg_filter_graph* graph) const { zimg_filter_graph_free(graph); }
};

// A ring of planar rows: row i of plane p is at data + p * planeBytes + (i & mask) * stride.
struct PlaneRing {
    AlignedBuffer storage{nullptr, ScratchDeleter{std::free}};
    std::size_t stride = 0;
    std::size_t planeBytes = 0;
    unsigned mask = 0;

    bool allocate(unsigned width, unsigned height, unsigned buffering, int planes) {
        stride = alignedStride(width * unsigned(sizeof(std::uint16_t)));
        unsigned rows = height;
        mask = ZIMG_BUFFER_MAX;
        if (buffering < height) {
            mask = zimg_select_buffer_mask(buffering);
            rows = mask == ZIMG_BUFFER_MAX ? height : std::min(height, mask + 1);
        }
        planeBytes = stride * rows;
        storage = allocateAligned(planeBytes * std::size_t(planes));
        if (!storage) return false;
        // The samples zimg reads but weighs by zero (the slack, and a tile's neighbours'
        // columns) must still hold numbers, or the sums come out undefined.
        std::memset(storage.get(), 0, planeBytes * std::size_t(planes));
        return true;
    }
    std::uint16_t* row(int plane, unsigned i) const {
        unsigned slot = mask == ZIMG_BUFFER_MAX ? i : (i & mask);
        return reinterpret_cast<std::uint16_t*>(storage.get() + planeBytes * std::size_t(plane) +
                                                stride * slot);
    }
};

struct TileJob {
    const RowStreams* streams = nullptr;
    int tile = 0;
    int left = 0;  // the tile's first output column
    int width = 0;
    int planes = 3;
    PlaneRing input;
    PlaneRing output;
    std::vector<unsigned> written;  // columns packed so far, by output row
};

// The planes hold 16-bit samples (v * 257 for the byte v): zimg then resizes them directly,
// with no conversion passes of its own, and the two filter passes keep 16 bits in between.
using Sample = std::uint16_t;

// Splits n pixels B, G, R, X/A into planes (alpha only when a is not null). Plain pointers to
// bytes may alias anything, so the planes are marked restrict to let the loops run freely.
void deinterleave(const std::uint8_t* __restrict src, Sample* __restrict r, Sample* __restrict g,
                  Sample* __restrict b, Sample* __restrict a, unsigned n) {
    unsigned x = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF);
    auto store = [&](Sample* plane, __m128i v0, __m128i v1, __m128i v2, __m128i v3, int shift) {
        __m128i c0 = _mm_and_si128(_mm_srli_epi32(v0, shift), low);
        __m128i c1 = _mm_and_si128(_mm_srli_epi32(v1, shift), low);
        __m128i c2 = _mm_and_si128(_mm_srli_epi32(v2, shift), low);
        __m128i c3 = _mm_and_si128(_mm_srli_epi32(v3, shift), low);
        __m128i w0 = _mm_packs_epi32(c0, c1), w1 = _mm_packs_epi32(c2, c3);
        w0 = _mm_or_si128(w0, _mm_slli_epi16(w0, 8));
        w1 = _mm_or_si128(w1, _mm_slli_epi16(w1, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane), w0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + 8), w1);
    };
    for (; x + 16 <= n; x += 16) {
        const auto* p = reinterpret_cast<const __m128i*>(src + 4 * x);
        __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1);
        __m128i v2 = _mm_loadu_si128(p + 2), v3 = _mm_loadu_si128(p + 3);
        store(b + x, v0, v1, v2, v3, 0);
        store(g + x, v0, v1, v2, v3, 8);
        store(r + x, v0, v1, v2, v3, 16);
        if (a) store(a + x, v0, v1, v2, v3, 24);
    }
#endif
    for (; x < n; ++x) {
        b[x] = Sample(src[4 * x] * 257);
        g[x] = Sample(src[4 * x + 1] * 257);
        r[x] = Sample(src[4 * x + 2] * 257);
        if (a) a[x] = Sample(src[4 * x + 3] * 257);
    }
}

// round(v / 257) without a division.
inline std::uint8_t toByte(Sample v) {
    unsigned t = std::min(unsigned(v) + 128, 65535u);
    return std::uint8_t((t - (t >> 8)) >> 8);
}

// Joins planes into n pixels B, G, R, A; without an alpha plane the fourth byte is 0xFF.
// Lanczos rings, so a colour may overshoot its alpha; premultiplied values must not, so
// colours are capped at alpha.
void interleave(const Sample* __restrict r, const Sample* __restrict g, const Sample* __restrict b,
                const Sample* __restrict a, std::uint8_t* __restrict dst, unsigned n) {
    unsigned x = 0;
#if defined(__SSE2__)
    const __m128i half = _mm_set1_epi16(128);
    auto load = [&](const Sample* plane) {
        __m128i w0 = _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane)), half);
        __m128i w1 =
            _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 8)), half);
        w0 = _mm_srli_epi16(_mm_sub_epi16(w0, _mm_srli_epi16(w0, 8)), 8);
        w1 = _mm_srli_epi16(_mm_sub_epi16(w1, _mm_srli_epi16(w1, 8)), 8);
        return _mm_packus_epi16(w0, w1);
    };
    for (; x + 16 <= n; x += 16) {
        __m128i vb = load(b + x), vg = load(g + x), vr = load(r + x);
        __m128i va = _mm_set1_epi8(char(0xFF));
        if (a) {
            va = load(a + x);
            vb = _mm_min_epu8(vb, va);
            vg = _mm_min_epu8(vg, va);
            vr = _mm_min_epu8(vr, va);
        }
        __m128i bgLow = _mm_unpacklo_epi8(vb, vg), bgHigh = _mm_unpackhi_epi8(vb, vg);
        __m128i raLow = _mm_unpacklo_epi8(vr, va), raHigh = _mm_unpackhi_epi8(vr, va);
        auto* out = reinterpret_cast<__m128i*>(dst + 4 * x);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(bgLow, raLow));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bgLow, raLow));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
    }
#endif
    for (; x < n; ++x) {
        std::uint8_t alpha = a ? toByte(a[x]) : 0xFF;
        dst[4 * x] = std::min(toByte(b[x]), alpha);
        dst[4 * x + 1] = std::min(toByte(g[x]), alpha);
        dst[4 * x + 2] = std::min(toByte(r[x]), alpha);
        dst[4 * x + 3] = alpha;
    }
}

// Planes are R, G, B (and A) as zimg names them; from memory bytes B, G, R, X/A.
int unpackRows(void* user, unsigned i, unsigned left, unsigned right) {
    auto* job = static_cast<TileJob*>(user);
    const std::uint8_t* source = job->streams->sourceRow(job->tile, int(i));
    if (!source) return 1;
    deinterleave(source + 4 * std::size_t(left), job->input.row(0, i) + left,
                 job->input.row(1, i) + left, job->input.row(2, i) + left,
                 job->planes == 4 ? job->input.row(3, i) + left : nullptr, right - left);
    return 0;
}

int packRows(void* user, unsigned i, unsigned left, unsigned right) {
    auto* job = static_cast<TileJob*>(user);
    std::uint8_t* row = job->streams->destinationRow(job->tile, int(i));
    if (!row) return 1;
    interleave(job->output.row(0, i) + left, job->output.row(1, i) + left,
               job->output.row(2, i) + left,
               job->planes == 4 ? job->output.row(3, i) + left : nullptr,
               row + 4 * (std::size_t(job->left) + left), right - left);
    // zimg may hand a row over in pieces; it is done when all of the tile's columns are.
    job->written[i] += right - left;
    if (job->written[i] >= unsigned(job->width)) job->streams->rowWritten(job->tile, int(i));
    return 0;
}

void describe(zimg_image_format& format, unsigned width, unsigned height, int planes) {
    zimg_image_format_default(&format, ZIMG_API_VERSION);
    format.width = width;
    format.height = height;
    format.pixel_type = ZIMG_PIXEL_WORD;
    format.color_family = ZIMG_COLOR_RGB;
    format.matrix_coefficients = ZIMG_MATRIX_RGB;
    format.transfer_characteristics = ZIMG_TRANSFER_UNSPECIFIED;
    format.color_primaries = ZIMG_PRIMARIES_UNSPECIFIED;
    format.depth = 16;
    format.pixel_range = ZIMG_RANGE_FULL;
    format.alpha = planes == 4 ? ZIMG_ALPHA_PREMULTIPLIED : ZIMG_ALPHA_NONE;
}

// A graph per picture size and column tile: every row of the tile shares its filter taps, and
// a tile's taps are those of one graph over the whole width.
struct GraphKey {
    unsigned sourceWidth, sourceHeight, width, height, left, tileWidth;
    int planes;
    ResampleFilter filter;
    bool operator==(const GraphKey&) const = default;
};

struct Graph {
    GraphKey key;
    std::unique_ptr<zimg_filter_graph, GraphDeleter> graph;
    std::size_t tmpSize = 0;
    unsigned inputLines = 0;
    unsigned outputLines = 0;
};

// The tile's graph sees the whole source with an active region of exactly the tile's columns,
// so its filter taps and edge handling are those of a single graph over the whole picture.
std::shared_ptr<const Graph> buildGraph(const GraphKey& key) {
    double scaleX = double(key.sourceWidth) / double(key.width);
    zimg_image_format from;
    zimg_image_format to;
    describe(from, key.sourceWidth, key.sourceHeight, key.planes);
    describe(to, key.tileWidth, key.height, key.planes);
    from.active_region.top = 0;
    from.active_region.height = key.sourceHeight;
    from.active_region.left = key.left * scaleX;
    from.active_region.width = key.tileWidth * scaleX;

    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter =
        key.filter == ResampleFilter::Lanczos3 ? ZIMG_RESIZE_LANCZOS : ZIMG_RESIZE_BILINEAR;
    params.filter_param_a = 3;
    params.cpu_type = ZIMG_CPU_AUTO;

    auto graph = std::make_shared<Graph>();
    graph->key = key;
    graph->graph.reset(zimg_filter_graph_build(&from, &to, &params));
    if (!graph->graph || zimg_filter_graph_get_tmp_size(graph->graph.get(), &graph->tmpSize) ||
        zimg_filter_graph_get_input_buffering(graph->graph.get(), &graph->inputLines) ||
        zimg_filter_graph_get_output_buffering(graph->graph.get(), &graph->outputLines))
        return nullptr;
    return graph;
}

// Building a graph computes every filter tap (a good part of a call's time), and the camera
// sends pictures of the same few sizes, so recent graphs are kept. A graph is read-only while
// it runs, so threads share one.
std::shared_ptr<const Graph> cachedGraph(const GraphKey& key) {
    constexpr std::size_t kCapacity = 48;  // a few sizes, each in up to eight tiles
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const Graph>> recent;  // most recent last
    {
        std::lock_guard lock(mutex);
        auto found = std::find_if(recent.begin(), recent.end(),
                                  [&](const auto& graph) { return graph->key == key; });
        if (found != recent.end()) {
            auto graph = *found;
            recent.erase(found);
            recent.push_back(graph);
            return graph;
        }
    }
    auto graph = buildGraph(key);
    if (!graph) return nullptr;
    std::lock_guard lock(mutex);
    if (recent.size() >= kCapacity) recent.erase(recent.begin());
    recent.push_back(graph);
    return graph;
}

bool resampleTile(TileJob& job, const GraphKey& key) {
    auto graph = cachedGraph(key);
    if (!graph) return false;
    // zimg's scratch rows are read one sample past their end as the planes' rows are.
    AlignedBuffer tmp = allocateAligned(graph->tmpSize + kAlignment);
    if (!tmp || !job.input.allocate(key.sourceWidth, key.sourceHeight, graph->inputLines,
                                    job.planes) ||
        !job.output.allocate(unsigned(job.width), key.height, graph->outputLines, job.planes))
        return false;
    try {
        job.written.assign(key.height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    zimg_image_buffer_const in;
    std::memset(&in, 0, sizeof in);
    in.version = ZIMG_API_VERSION;
    zimg_image_buffer out;
    std::memset(&out, 0, sizeof out);
    out.version = ZIMG_API_VERSION;
    for (int p = 0; p < job.planes; ++p) {
        in.plane[p].data = job.input.row(p, 0);
        in.plane[p].stride = std::ptrdiff_t(job.input.stride);
        in.plane[p].mask = job.input.mask;
        out.plane[p].data = job.output.row(p, 0);
        out.plane[p].stride = std::ptrdiff_t(job.output.stride);
        out.plane[p].mask = job.output.mask;
    }
    return zimg_filter_graph_process(graph->graph.get(), &in, &out, tmp.get(), unpackRows, &job,
                                     packRows, &job) == ZIMG_ERROR_SUCCESS;
}

// Runs every tile, tile 0 on this thread; false when one failed or could not start.
bool runTiles(std::vector<TileJob>& jobs, const std::vector<GraphKey>& keys,
              const std::function<void()>& abort) {
    const int tiles = int(jobs.size());
    std::vector<char> ok(static_cast<std::size_t>(tiles), 0);
    std::vector<std::thread> workers;
    bool started = true;
    for (int t = 1; t < tiles; ++t) {
        try {
            workers.emplace_back([&, t] {
                ok[std::size_t(t)] = resampleTile(jobs[std::size_t(t)], keys[std::size_t(t)]);
                if (!ok[std::size_t(t)] && abort) abort();
            });
        } catch (const std::system_error&) {
            started = false;  // the tile's rows would never come: give up after the others
            if (abort) abort();
            break;
        }
    }
    if (started) {
        ok[0] = resampleTile(jobs[0], keys[0]);
        if (!ok[0] && abort) abort();
    }
    for (auto& worker : workers) worker.join();
    return started && std::find(ok.begin(), ok.end(), 0) == ok.end();
}

}  // namespace

// ---- planar bands ----

// Filter taps of every output row of a plane: weights in 1/16384, summing to 16384 per row.
struct PlanarBands::Taps {
    std::vector<int> first;   // first source row of output row j
    std::vector<int> count;   // taps of row j
    std::vector<std::size_t> offset;
    std::vector<std::int16_t> weights;
    std::vector<int> rows;    // source row of each tap, clamped to the plane
};

namespace {

double triangle(double x) {
    x = std::fabs(x);
    return x < 1 ? 1 - x : 0;
}

// Output samples of `size` from source samples of `sourceSize`, the output's sample j centred on
// source position (j + 0.5) * step - 0.5 (step: source samples per output sample).
std::unique_ptr<PlanarBands::Taps> buildTaps(int sourceSize, int size, double step,
                                            ResampleFilter filter) {
    auto taps = std::make_unique<PlanarBands::Taps>();
    const double widen = std::max(1.0, step);  // a reduction widens the filter
    const double support = (filter == ResampleFilter::Lanczos3 ? 3.0 : 1.0) * widen;
    taps->first.resize(std::size_t(size));
    taps->count.resize(std::size_t(size));
    taps->offset.resize(std::size_t(size));
    std::vector<double> w;
    const bool lanczos = filter == ResampleFilter::Lanczos3;
    // Lanczos-3 is 3 sin(pi x) sin(pi x / 3) / (pi x)^2: the sines of a row's taps, a fixed
    // step apart, come by rotation from one pair.
    const double turn = M_PI / widen;
    const double cosTurn = std::cos(turn), sinTurn = std::sin(turn);
    const double cosThird = std::cos(turn / 3), sinThird = std::sin(turn / 3);
    for (int j = 0; j < size; ++j) {
        const double centre = (j + 0.5) * step - 0.5;
        const int low = int(std::floor(centre - support)) + 1;
        const int high = int(std::ceil(centre + support)) - 1;
        w.assign(std::size_t(high - low + 1), 0.0);
        double sum = 0;
        const double angle = M_PI * (low - centre) / widen;
        double s1 = std::sin(angle), c1 = std::cos(angle);
        double s3 = std::sin(angle / 3), c3 = std::cos(angle / 3);
        for (int k = low; k <= high; ++k) {
            const double x = (k - centre) / widen;
            double v;
            if (!lanczos)
                v = triangle(x);
            else if (std::fabs(x) < 1e-9)
                v = 1;
            else if (std::fabs(x) >= 3)
                v = 0;
            else
                v = 3 * s1 * s3 / (M_PI * M_PI * x * x);
            w[std::size_t(k - low)] = v;
            sum += v;
            const double n1 = s1 * cosTurn + c1 * sinTurn, n3 = s3 * cosThird + c3 * sinThird;
            c1 = c1 * cosTurn - s1 * sinTurn;
            c3 = c3 * cosThird - s3 * sinThird;
            s1 = n1;
            s3 = n3;
        }
        // Weights in 1/16384 that sum exactly: the rounding error goes to the largest.
        taps->offset[std::size_t(j)] = taps->weights.size();
        taps->first[std::size_t(j)] = low;
        int total = 0, largest = 0;
        for (int k = low; k <= high; ++k) {
            const int q = int(std::lround(w[std::size_t(k - low)] / sum * 16384));
            if (std::abs(q) > std::abs(taps->weights.size() > taps->offset[std::size_t(j)]
                                           ? taps->weights[taps->offset[std::size_t(j)] + std::size_t(largest)]
                                           : 0))
                largest = k - low;
            taps->weights.push_back(std::int16_t(q));
            taps->rows.push_back(std::clamp(k, 0, sourceSize - 1));
            total += q;
        }
        taps->weights[taps->offset[std::size_t(j)] + std::size_t(largest)] += std::int16_t(16384 - total);
        taps->count[std::size_t(j)] = high - low + 1;
    }
    return taps;
}

// Intermediate samples hold 15 bits (the byte times 128), so that pairs of them times the
// weights fit pmaddwd's signed products.
constexpr int kIntermediateShift = 7;

}  // namespace

// Weights across: every output sample's taps padded with zeros to a whole number of vectors,
// read from a source row with `kEdge` repeated samples at each side.
struct PlanarBands::Across {
    int width = 0;        // output samples
    int sourceWidth = 0;
    int lanes = 8;        // taps a sample reads, a multiple of 8
    std::vector<int> first;               // first source sample of each output sample
    std::vector<std::int16_t> weights;    // lanes for each output sample
};

namespace {

constexpr int kEdge = 64;

std::unique_ptr<PlanarBands::Across> buildAcross(int sourceWidth, int width, double step,
                                                 ResampleFilter filter) {
    auto taps = buildTaps(sourceWidth, width, step, filter);
    int most = 1;
    for (int n : taps->count) most = std::max(most, n);
    if (most > kEdge - 8) return nullptr;
    auto across = std::make_unique<PlanarBands::Across>();
    across->width = width;
    across->sourceWidth = sourceWidth;
    across->lanes = (most + 7) / 8 * 8;
    across->first = taps->first;
    across->weights.assign(std::size_t(width) * std::size_t(across->lanes), 0);
    for (int x = 0; x < width; ++x)
        for (int k = 0; k < taps->count[std::size_t(x)]; ++k)
            across->weights[std::size_t(x) * std::size_t(across->lanes) + std::size_t(k)] =
                taps->weights[taps->offset[std::size_t(x)] + std::size_t(k)];
    return across;
}

#if defined(__x86_64__)
// One output sample's products of 16 or more lanes, in 8 partial sums.
__attribute__((target("avx2"))) inline __m256i sumLanes(const std::uint8_t* from,
                                                        const std::int16_t* w, int lanes) {
    __m256i sum = _mm256_setzero_si256();
    int c = 0;
    for (; c + 16 <= lanes; c += 16)
        sum = _mm256_add_epi32(
            sum, _mm256_madd_epi16(
                     _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c))),
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + c))));
    if (c < lanes) {
        const __m128i v = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + c)));
        const __m128i p = _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + c)));
        sum = _mm256_add_epi32(sum, _mm256_inserti128_si256(_mm256_setzero_si256(), p, 0));
    }
    return sum;
}

// The same with AVX2, where the processor has it: two output samples a multiply when their
// taps fit 8 lanes, else one sample's 16 lanes at a time.
__attribute__((target("avx2"))) int acrossRowAVX2(const std::uint8_t* source,
                                                  const PlanarBands::Across& taps,
                                                  std::uint16_t* out) {
    const int lanes = taps.lanes;
    const std::int16_t* weights = taps.weights.data();
    const int* first = taps.first.data();
    const __m256i round = _mm256_set1_epi32(1 << (13 - kIntermediateShift));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    if (lanes == 8) {
#define SNAPORA_PAIR(i)                                                                        \
    _mm256_madd_epi16(                                                                         \
        _mm256_inserti128_si256(                                                               \
            _mm256_castsi128_si256(_mm_cvtepu8_epi16(                                          \
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + first[i])))),        \
            _mm_cvtepu8_epi16(                                                                 \
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + first[(i) + 1]))),   \
            1),                                                                                \
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + std::size_t(i) * 8)))
#define pair(i) SNAPORA_PAIR(i)
        for (; x + 8 <= taps.width; x += 8) {
            const __m256i h0 = _mm256_hadd_epi32(pair(x), pair(x + 2));
            const __m256i h1 = _mm256_hadd_epi32(pair(x + 4), pair(x + 6));
            __m256i r = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(h0, h1), order);
            r = _mm256_srai_epi32(_mm256_add_epi32(r, round), 14 - kIntermediateShift);
            r = _mm256_max_epi16(_mm256_packs_epi32(r, r), _mm256_setzero_si256());
            r = _mm256_permute4x64_epi64(r, 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(r));
        }
#undef pair
#undef SNAPORA_PAIR
    } else {
        for (; x + 4 <= taps.width; x += 4) {
            const __m256i h = _mm256_hadd_epi32(
                _mm256_hadd_epi32(sumLanes(source + first[x], weights + std::size_t(x) * lanes, lanes),
                                  sumLanes(source + first[x + 1], weights + std::size_t(x + 1) * lanes, lanes)),
                _mm256_hadd_epi32(sumLanes(source + first[x + 2], weights + std::size_t(x + 2) * lanes, lanes),
                                  sumLanes(source + first[x + 3], weights + std::size_t(x + 3) * lanes, lanes)));
            __m128i r = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
            r = _mm_srai_epi32(_mm_add_epi32(r, _mm_set1_epi32(1 << (13 - kIntermediateShift))),
                               14 - kIntermediateShift);
            r = _mm_max_epi16(_mm_packs_epi32(r, r), _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), r);
        }
    }
    return x;
}

// Output rows down with AVX2: 16 samples at a time; the rest, and the rows' last few, as SSE2.
__attribute__((target("avx2"))) unsigned downRowAVX2(const std::uint16_t* const* rows,
                                                     const std::int16_t* w, int n,
                                                     unsigned width, std::uint8_t* dst) {
    const __m256i round = _mm256_set1_epi32(1 << (13 + kIntermediateShift));
    unsigned x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i lo = round, hi = round;
        int k = 0;
        for (; k + 1 < n; k += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x));
            const __m256i c = _mm256_set1_epi32(
                int((std::uint32_t(std::uint16_t(w[k + 1])) << 16) | std::uint16_t(w[k])));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c));
        }
        if (k < n) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            const __m256i c = _mm256_set1_epi32(std::uint16_t(w[k]));
            const __m256i zero = _mm256_setzero_si256();
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), c));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), c));
        }
        lo = _mm256_srai_epi32(lo, 14 + kIntermediateShift);
        hi = _mm256_srai_epi32(hi, 14 + kIntermediateShift);
        const __m256i words = _mm256_packs_epi32(lo, hi);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm256_castsi256_si128(bytes));
    }
    return x;
}

const bool kHaveAVX2 = __builtin_cpu_supports("avx2");
#endif

// One row across: bytes (with kEdge repeated samples before and after) to 15-bit samples.
void acrossRow(const std::uint8_t* source, const PlanarBands::Across& taps, std::uint16_t* out) {
    const int lanes = taps.lanes;
    const std::int16_t* weights = taps.weights.data();
    const int* first = taps.first.data();
    int x = 0;
#if defined(__x86_64__)
    if (kHaveAVX2) x = acrossRowAVX2(source, taps, out);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(1 << (13 - kIntermediateShift));
    auto sample = [&](int i) {
        __m128i sum = zero;
        const std::uint8_t* from = source + first[i];
        const std::int16_t* w = weights + std::size_t(i) * std::size_t(lanes);
        for (int c = 0; c < lanes; c += 8) {
            const __m128i v = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + c)), zero);
            sum = _mm_add_epi32(
                sum, _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + c))));
        }
        return sum;
    };
    for (; x + 4 <= taps.width; x += 4) {
        const __m128i m0 = sample(x), m1 = sample(x + 1), m2 = sample(x + 2), m3 = sample(x + 3);
        const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(m0, m1), _mm_unpackhi_epi32(m0, m1));
        const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(m2, m3), _mm_unpackhi_epi32(m2, m3));
        __m128i r = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
        r = _mm_srai_epi32(_mm_add_epi32(r, round), 14 - kIntermediateShift);
        r = _mm_packs_epi32(r, r);
        r = _mm_max_epi16(r, zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), r);
    }
#endif
    for (; x < taps.width; ++x) {
        int sum = 1 << (13 - kIntermediateShift);
        const std::uint8_t* from = source + first[x];
        const std::int16_t* w = weights + std::size_t(x) * std::size_t(lanes);
        for (int k = 0; k < lanes; ++k) sum += int(from[k]) * w[k];
        out[x] = std::uint16_t(std::clamp(sum >> (14 - kIntermediateShift), 0, 32767));
    }
}

}  // namespace

PlanarBands::~PlanarBands() = default;

std::unique_ptr<PlanarBands> PlanarBands::create(const PlanarSize& source, const PlanarSize& target,
                                                 ResampleFilter filter) {
    auto valid = [](const PlanarSize& size) {
        return size.width > 0 && size.height > 0 &&
               std::int64_t(size.width) * size.height <= kMaxImagePixels && size.shiftX >= 0 &&
               size.shiftX <= 1 && size.shiftY >= 0 && size.shiftY <= 1;
    };
    if (!valid(source) || !valid(target)) return nullptr;
    std::unique_ptr<PlanarBands> bands(new PlanarBands);
    bands->m_source = source;
    bands->m_target = target;
    bands->m_bandRows = 16;  // a multiple of any subsampling, and a JPEG decoder's rows at a time
    try {
        // Chroma sample c of the output is centred on output luma (c + 0.5) * 2^shift: in
        // source chroma samples a step of the luma's times 2^target shift / 2^source shift.
        const double stepX = double(source.width) / target.width;
        const double stepY = double(source.height) / target.height;
        auto chroma = [](int size, int shift) { return (size + (1 << shift) - 1) >> shift; };
        bands->m_across[0] = buildAcross(source.width, target.width, stepX, filter);
        bands->m_across[1] =
            buildAcross(chroma(source.width, source.shiftX), chroma(target.width, target.shiftX),
                        stepX * double(1 << target.shiftX) / double(1 << source.shiftX), filter);
        bands->m_taps[0] = buildTaps(source.height, target.height, stepY, filter);
        bands->m_taps[1] =
            buildTaps(chroma(source.height, source.shiftY), chroma(target.height, target.shiftY),
                      stepY * double(1 << target.shiftY) / double(1 << source.shiftY), filter);
        if (!bands->m_across[0] || !bands->m_across[1]) return nullptr;
        for (int p = 0; p < 3; ++p)
            bands->m_intermediateStride[p] =
                alignedStride(unsigned(sizeof(std::uint16_t)) *
                              unsigned(bands->m_across[p == 0 ? 0 : 1]->width)) /
                sizeof(std::uint16_t);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    bands->m_scratchBytes = std::size_t(source.width) + 2 * kEdge + kAlignment;
    return bands;
}

bool PlanarBands::horizontal(const std::uint8_t* const* const source[3],
                             std::uint16_t* const* const out[3], void* scratch) const {
    auto* padded = static_cast<std::uint8_t*>(scratch);
    for (int p = 0; p < 3; ++p) {
        const Across& taps = *m_across[p == 0 ? 0 : 1];
        const int rows = m_bandRows >> (p == 0 ? 0 : m_source.shiftY);
        const std::size_t width = std::size_t(taps.sourceWidth);
        for (int y = 0; y < rows; ++y) {
            // The row between copies of its edge samples: taps past an edge read the edge.
            const std::uint8_t* row = source[p][y];
            std::memset(padded, row[0], kEdge);
            std::memcpy(padded + kEdge, row, width);
            std::memset(padded + kEdge + width, row[width - 1], kEdge);
            acrossRow(padded + kEdge, taps, out[p][y]);
        }
    }
    return true;
}

void PlanarBands::sourceRows(int plane, int first, int count, int& low, int& high) const {
    const Taps& taps = *m_taps[plane == 0 ? 0 : 1];
    const int last = std::min(first + count, int(taps.first.size())) - 1;
    low = taps.rows[taps.offset[std::size_t(first)]];
    const std::size_t end = taps.offset[std::size_t(last)] + std::size_t(taps.count[std::size_t(last)]);
    high = taps.rows[end - 1];
}

void PlanarBands::vertical(int plane, int first, int count,
                           const std::function<const std::uint16_t*(int row)>& row,
                           std::uint8_t* out, std::size_t stride) const {
    const Taps& taps = *m_taps[plane == 0 ? 0 : 1];
    const int shift = plane == 0 ? 0 : m_target.shiftX;
    const unsigned width = unsigned((m_target.width + (1 << shift) - 1) >> shift);
    const int end = std::min(first + count, int(taps.first.size()));
    constexpr int kMaxTaps = 64;
    const std::uint16_t* rows[kMaxTaps + 1];
    for (int j = first; j < end; ++j) {
        const std::size_t offset = taps.offset[std::size_t(j)];
        const int n = std::min(taps.count[std::size_t(j)], kMaxTaps);
        const std::int16_t* w = taps.weights.data() + offset;
        for (int k = 0; k < n; ++k) rows[k] = row(taps.rows[offset + std::size_t(k)]);
        std::uint8_t* dst = out + stride * std::size_t(j - first);
#if defined(__SSE2__)
        const __m128i round = _mm_set1_epi32(1 << (13 + kIntermediateShift));
        unsigned x = 0;
#if defined(__x86_64__)
        if (kHaveAVX2) x = downRowAVX2(rows, w, n, width, dst);
#endif
        for (; x < width; x += 8) {
            __m128i lo = round, hi = round;
            int k = 0;
            for (; k + 1 < n; k += 2) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
                const __m128i c = _mm_set1_epi32(int((std::uint32_t(std::uint16_t(w[k + 1])) << 16) |
                                                     std::uint16_t(w[k])));
                lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), c));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), c));
            }
            if (k < n) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
                const __m128i c = _mm_set1_epi32(std::uint16_t(w[k]));
                lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, _mm_setzero_si128()), c));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, _mm_setzero_si128()), c));
            }
            lo = _mm_srai_epi32(lo, 14 + kIntermediateShift);
            hi = _mm_srai_epi32(hi, 14 + kIntermediateShift);
            const __m128i words = _mm_packs_epi32(lo, hi);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(words, words));
        }
#else
        for (unsigned x = 0; x < width; ++x) {
            int sum = 1 << (13 + kIntermediateShift);
            for (int k = 0; k < n; ++k) sum += int(rows[k][x]) * w[k];
            dst[x] = std::uint8_t(std::clamp(sum >> (14 + kIntermediateShift), 0, 255));
        }
#endif
    }
}

namespace testing {
void setScratchAllocator(ScratchAllocate allocate, ScratchFree release) {
    scratchAllocate = allocate ? allocate : defaultAllocate;
    scratchFree = release ? release : std::free;
}
}  // namespace testing

namespace {
thread_local int t_threadShare = 0;
}

void setThreadShare(int threads) { t_threadShare = std::max(threads, 0); }

int usableCores() {
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = std::max(1, CPU_COUNT(&set));
    } else {
        const unsigned hardware = std::thread::hardware_concurrency();
        cores = hardware ? int(hardware) : 1;
    }
    return t_threadShare > 0 ? std::min(cores, t_threadShare) : cores;
}

int resampleTileCount(int width, int height, int maxThreads) {
    if (maxThreads <= 0) maxThreads = std::min(kDefaultMaxThreads, usableCores());
    auto byWork = int(std::int64_t(width) * height / kPixelsPerThread);
    // Each tile keeps at least a few vectors of columns so the filter support at its sides
    // stays a small overhead.
    return std::clamp(std::min(byWork, width / kMinTileWidth), 1, maxThreads);
}

bool resampleRows(int sourceWidth, int sourceHeight, bool opaque, int width, int height,
                  ResampleFilter filter, int tiles, const RowStreams& streams) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0 ||
        std::int64_t(width) * height > kMaxImagePixels ||
        std::int64_t(sourceWidth) * sourceHeight > kMaxImagePixels)
        return false;
    // Tiles start on whole vectors of 16 pixels: 32 columns each keeps none empty.
    tiles = std::clamp(tiles, 1, std::max(1, width / 32));
    int planes = opaque ? 3 : 4;
    std::vector<TileJob> jobs(static_cast<std::size_t>(tiles));
    std::vector<GraphKey> keys(static_cast<std::size_t>(tiles));
    for (int t = 0; t < tiles; ++t) {
        TileJob& job = jobs[std::size_t(t)];
        job.streams = &streams;
        job.tile = t;
        // Tile edges on whole vectors of output pixels keep the stores aligned.
        job.left = int(std::int64_t(width) * t / tiles) / 16 * 16;
        int right = t + 1 == tiles ? width : int(std::int64_t(width) * (t + 1) / tiles) / 16 * 16;
        job.width = right - job.left;
        job.planes = planes;
        keys[std::size_t(t)] = GraphKey{unsigned(sourceWidth), unsigned(sourceHeight),
                                        unsigned(width),       unsigned(height),
                                        unsigned(job.left),    unsigned(job.width),
                                        planes,                filter};
    }

    return runTiles(jobs, keys, streams.abort);
}

CGImageRef resampleImage(const CGImageRef& source, int width, int height, ResampleFilter filter) {
    return resampleImage(source, width, height, filter, 0);
}

CGImageRef resampleImage(const CGImageRef& source, int width, int height, ResampleFilter filter,
                         int maxThreads) {
    if (!source || source->width() <= 0 || source->height() <= 0 || width <= 0 || height <= 0 ||
        std::int64_t(width) * height > kMaxImagePixels)
        return nullptr;
    auto target = CGImage::allocate(width, height, source->format());
    if (!target.image) return nullptr;
    const CGImage* from = source.get();
    std::uint8_t* pixels = target.pixels;
    const std::size_t stride = target.image->bytesPerRow();
    RowStreams streams;
    streams.sourceRow = [from](int, int row) { return from->row(row); };
    streams.destinationRow = [pixels, stride](int, int row) {
        return pixels + stride * std::size_t(row);
    };
    streams.rowWritten = [](int, int) {};
    if (!resampleRows(source->width(), source->height(), source->isOpaque(), width, height, filter,
                      resampleTileCount(width, height, maxThreads), streams))
        return nullptr;
    return target.image;
}

}  // namespace platform
