#include "platform/graphics/StreamingResize.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/core/Localization.h"
#include "platform/graphics/PixelCopy.h"

namespace platform {
namespace {

constexpr int kMaxTiles = 8;
constexpr int kGreyWorkers = 2;
constexpr int kDecodeChunk = 16;  // rows decoded at a time
// How far decoding may run ahead of the slowest tile: enough that a thread woken late, on a
// busy machine, finds work waiting rather than the others stopped.
constexpr std::size_t kRingBytes = std::size_t{8} << 20;
constexpr int kMinRingRows = 128;
// Workers on the planes: what keeps pace with the decoding, which is the critical path at any
// size (three up to 75 MP of output, one more for each 25 MP beyond). Each one more sleeps and
// wakes at every band it misses, and a core woken from idle runs the same work slower: on the
// virtual machines measured, five workers at 48 MP of output cost 8 % more CPU than three for no
// shorter wall time.
constexpr std::int64_t kPixelsPerWorker = 25'000'000;
constexpr int kMinWorkers = 3;
constexpr int kMaxWorkers = 14;
// Output pixels worth a resampling tile of their own.
constexpr std::int64_t kPixelsPerTile = 1'500'000;

int coresFor(const StreamOptions& options) {
    return options.maxThreads > 0 ? options.maxThreads : usableCores();
}

// Decoded source rows in a ring, filled by a thread of their own or, with one core, by the
// tile that asks for a row not yet there. A row is free again once every tile has asked for a
// later one. A row already decoded costs the tile no lock.
class SourceRing {
public:
    // Decoding on a thread of its own runs ahead by up to kRingBytes; a tile decoding for
    // itself needs only a few rows ahead.
    SourceRing(JPEGRowDecoder& decoder, int tiles, bool threaded)
        : m_decoder(decoder),
          m_stride(std::size_t(decoder.width()) * 4),
          m_height(decoder.height()),
          m_rows(
              std::min(threaded ? std::max(kMinRingRows, int(kRingBytes / m_stride)) : kMinRingRows,
                       m_height)),
          m_positions(std::size_t(tiles)) {
        for (auto& position : m_positions) position.row.store(0, std::memory_order_relaxed);
    }

    ~SourceRing() {
        stop();
        join();
    }

    bool allocate() {
        // Photo-sized rings come on huge pages: a few faults instead of thousands.
        m_storage = allocatePixels(m_stride * std::size_t(m_rows));
        return m_storage != nullptr;
    }

    void startThread() {
        m_threaded = true;
        try {
            m_thread = std::thread([this] { decodeAll(); });
        } catch (const std::system_error&) {
            m_threaded = false;  // the tiles decode for themselves
        }
    }

    // Null once decoding has failed or stopped.
    const std::uint8_t* row(int tile, int i) {
        std::atomic<int>& position = m_positions[std::size_t(tile)].row;
        if (position.load(std::memory_order_relaxed) < i) {
            position.store(i);
            // Only a decoder short of room cares, and only once a group's worth is free.
            if (m_spaceWanted.load()) {
                std::lock_guard lock(m_lock);
                if (m_spaceWanted.load() && room() >= kDecodeChunk) {
                    m_spaceWanted.store(false);
                    m_changed.notify_all();
                }
            }
        }
        if (m_decoded.load(std::memory_order_acquire) > i) return slot(i);
        std::unique_lock lock(m_lock);
        while (m_decoded.load() <= i && !m_stopped) {
            if (m_threaded || m_decoding) {
                ++m_waiters;
                m_changed.wait(lock);
                --m_waiters;
            } else if (!decodeChunk(lock)) {
                break;
            }
        }
        if (m_decoded.load() <= i) return nullptr;
        return slot(i);
    }

    // Ends the waits; any thread may call it, and several at once.
    void stop() {
        {
            std::lock_guard lock(m_lock);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

    // For the owner only, after stop().
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

    std::optional<Error> error() {
        std::lock_guard lock(m_lock);
        return m_error;
    }

private:
    std::uint8_t* slot(int i) const { return m_storage.get() + m_stride * std::size_t(i % m_rows); }

    int room() const {
        int lowest = m_height;
        for (const auto& position : m_positions) lowest = std::min(lowest, position.row.load());
        return lowest + m_rows - m_decoded.load(std::memory_order_relaxed);
    }

    // Decodes the rows that fit; called with the lock held, which it gives up while decoding.
    // False when nothing more can be decoded now.
    bool decodeChunk(std::unique_lock<std::mutex>& lock) {
        const int first = m_decoded.load(std::memory_order_relaxed);
        const int left = m_height - first;
        const int count = std::min({kDecodeChunk, left, room()});
        // The decoding thread waits for a whole chunk of room; a tile decoding for itself
        // takes what there is.
        if (count <= 0 || m_stopped || m_error) return false;
        if (m_threaded && count < std::min(kDecodeChunk, left)) return false;
        std::uint8_t* rows[kDecodeChunk];
        for (int k = 0; k < count; ++k) rows[k] = slot(first + k);
        m_decoding = true;
        lock.unlock();
        auto failure = m_decoder.readRows(std::span<std::uint8_t* const>(rows, std::size_t(count)));
        lock.lock();
        m_decoding = false;
        if (failure) {
            m_error = std::move(failure);
            m_stopped = true;
            m_changed.notify_all();
            return false;
        }
        m_decoded.store(first + count, std::memory_order_release);
        if (m_waiters > 0) m_changed.notify_all();
        return true;
    }

    void decodeAll() {
        std::unique_lock lock(m_lock);
        while (m_decoded.load() < m_height && !m_stopped) {
            if (!decodeChunk(lock)) {
                if (m_stopped || m_error) break;
                m_spaceWanted.store(true);
                // A tile that moved on before the flag was up saw no reason to wake us.
                if (room() >= kDecodeChunk) {
                    m_spaceWanted.store(false);
                    continue;
                }
                m_changed.wait(lock);
            }
        }
    }

    struct alignas(64) Position {
        std::atomic<int> row;  // the row the tile asked for last
    };

    JPEGRowDecoder& m_decoder;
    const std::size_t m_stride;
    const int m_height;
    const int m_rows;
    std::shared_ptr<std::uint8_t[]> m_storage;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Position> m_positions;
    std::atomic<int> m_decoded{0};
    std::atomic<bool> m_spaceWanted{false};  // the decoding thread waits for rows to be freed
    int m_waiters = 0;                       // tiles waiting for rows
    bool m_threaded = false;                 // set before the decoding thread starts, read by all
    bool m_decoding = false;                 // a tile is decoding for the others
    bool m_stopped = false;
    std::optional<Error> m_error;
    std::thread m_thread;
};

// Output strips in a few reused buffers. A strip is coded once all its parts (a resampling
// tile each) are written: by a worker thread when there are any; else, with one part, by its
// writer; else by whichever tile is ahead of the slowest one (or waits for a buffer, or has
// finished), so the coding spreads over the tiles instead of holding one of them back.
class StripPool {
public:
    StripPool(JPEGStripEncoder& encoder, int width, int parts, int workers, int buffers)
        : m_encoder(encoder),
          m_stride(std::size_t(width) * encoder.bytesPerPixel()),
          m_parts(parts),
          m_capacity(std::max(buffers, 2)),
          m_assigned(std::size_t(encoder.stripCount()), -1),
          m_done(std::size_t(encoder.stripCount()), 0),
          m_rowOf(std::size_t(parts), 0) {
        for (int w = 0; w < workers; ++w) {
            try {
                m_workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // the others, or finish(), code the strips
            }
        }
    }

    ~StripPool() { finish(); }

    std::size_t stride() const { return m_stride; }

    // The buffer of strip s for part `part`, now at output row `row`; null after a failure.
    std::uint8_t* strip(int s, int part = 0, int row = 0) {
        std::unique_lock lock(m_lock);
        if (m_parts > 1) {
            m_rowOf[std::size_t(part)] = row;
            const int slowest = *std::min_element(m_rowOf.begin(), m_rowOf.end());
            if (!m_ready.empty() && (row >= slowest + m_encoder.stripRows() || m_ready.size() >= 2))
                encodeOne(lock);
        }
        while (m_assigned[std::size_t(s)] < 0) {
            if (m_failed) return nullptr;
            if (!m_free.empty()) {
                m_assigned[std::size_t(s)] = m_free.back();
                m_free.pop_back();
            } else if (int(m_buffers.size()) < m_capacity) {
                std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow)
                                                           std::uint8_t[m_encoder.stripBytes()]);
                if (!buffer) {
                    failLocked(Error(_("out of memory")));
                    return nullptr;
                }
                m_buffers.push_back(std::move(buffer));
                m_assigned[std::size_t(s)] = int(m_buffers.size()) - 1;
            } else if (!m_ready.empty() && m_workers.empty()) {
                encodeOne(lock);  // frees a buffer
            } else {
                m_changed.wait(lock);
            }
        }
        return m_failed ? nullptr : m_buffers[std::size_t(m_assigned[std::size_t(s)])].get();
    }

    void partDone(int s) {
        std::unique_lock lock(m_lock);
        if (++m_done[std::size_t(s)] < m_parts) return;
        m_ready.push_back(s);
        if (!m_workers.empty() || m_parts > 1) {
            m_changed.notify_all();
            return;
        }
        encodeOne(lock);
    }

    // Codes what is ready until every strip is coded; for a part that has written its last row.
    void drain() {
        std::unique_lock lock(m_lock);
        while (m_coded < m_encoder.stripCount() && !m_failed) {
            if (!m_ready.empty())
                encodeOne(lock);
            else
                m_changed.wait(lock);
        }
    }

    void fail(Error error) {
        std::lock_guard lock(m_lock);
        failLocked(std::move(error));
    }

    // Waits for the workers and codes what is left; the first failure, if any.
    std::optional<Error> finish() {
        {
            std::lock_guard lock(m_lock);
            m_closing = true;
        }
        m_changed.notify_all();
        for (auto& worker : m_workers) worker.join();
        m_workers.clear();
        std::unique_lock lock(m_lock);
        while (!m_ready.empty() && !m_failed) encodeOne(lock);
        return m_error;
    }

private:
    void failLocked(Error error) {
        if (!m_error) m_error = std::move(error);
        m_failed = true;
        m_changed.notify_all();
    }

    // Codes the oldest ready strip; called and returns with the lock held.
    void encodeOne(std::unique_lock<std::mutex>& lock) {
        const int s = m_ready.front();
        m_ready.pop_front();
        const int index = m_assigned[std::size_t(s)];
        std::uint8_t* buffer = m_buffers[std::size_t(index)].get();
        lock.unlock();
        auto failure = m_encoder.input() == JPEGStripEncoder::Input::Planes
                           ? m_encoder.encodePlanes(s, buffer)
                           : m_encoder.encodeStrip(s, buffer, m_stride);
        lock.lock();
        if (failure) failLocked(std::move(*failure));
        m_free.push_back(index);
        ++m_coded;
        m_changed.notify_all();
    }

    void work() {
        std::unique_lock lock(m_lock);
        for (;;) {
            while (m_ready.empty() && !m_closing && !m_failed) m_changed.wait(lock);
            if (m_ready.empty() || m_failed) return;
            encodeOne(lock);
        }
    }

    JPEGStripEncoder& m_encoder;
    const std::size_t m_stride;
    const int m_parts;
    const int m_capacity;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<std::uint8_t[]>> m_buffers;
    std::vector<int> m_free;
    std::vector<int> m_assigned;  // buffer of each strip, -1 before it has one
    std::vector<int> m_done;      // parts written, by strip
    std::vector<int> m_rowOf;     // the output row each part is at
    std::deque<int> m_ready;      // written strips waiting to be coded
    int m_coded = 0;
    std::vector<std::thread> m_workers;
    bool m_closing = false;
    bool m_failed = false;
    std::optional<Error> m_error;
};

// The file's own Y'CbCr planes resampled each at its resolution and coded as they are: no
// colour conversion nor chroma resampling in the decoder or the encoder. The work comes in
// three kinds of pieces: a band of 16 decoded rows (the decoding thread's alone, in order), the
// band resampled across, and an output strip resampled down and coded. Any worker takes the
// next band or strip whose inputs are there, so a hand-over is a band or a strip, never a row.
class PlanePipeline {
public:
    static constexpr int kBand = 16;

    PlanePipeline(JPEGRowDecoder& decoder, JPEGStripEncoder& encoder, int workers)
        : m_decoder(decoder),
          m_encoder(encoder),
          m_shiftY(decoder.chromaShiftY()),
          m_bands((decoder.height() + kBand - 1) / kBand),
          m_strips(encoder.stripCount()),
          m_workers(workers),
          m_banded(std::size_t(m_bands), 0),
          m_coded(std::size_t(m_strips), 0) {}

    ~PlanePipeline() {
        fail(Error(_("stopped")));
        if (m_thread.joinable()) m_thread.join();
    }

    // The decoded rows' ring (a few bands when a worker decodes in turn: it never runs ahead);
    // false when memory is short.
    bool allocate(bool threaded) {
        std::size_t decodedBytes = 0;
        for (int p = 0; p < 3; ++p)
            decodedBytes +=
                m_decoder.planeStride(p) * std::size_t(kBand >> (p == 0 ? 0 : m_shiftY));
        // Room for the bands a sleeping worker is left to gather and as many again, so that the
        // decoding runs on meanwhile; and no less than comes on huge pages (fresh small pages
        // cost a fault each). Either way the bands stay within the shared cache.
        m_decodedSlots = threaded ? std::max(2 * kBandsPerWake,
                                             int((kDecodedBytes + decodedBytes - 1) / decodedBytes))
                                  : 2;
        m_decodedSlots = std::min(m_decodedSlots, m_bands);
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : m_shiftY;
            m_decodedStride[p] = m_decoder.planeStride(p);
            m_decodedOffset[p] = m_decodedBytes;
            m_decodedBytes += m_decodedStride[p] * std::size_t(m_decodedSlots * (kBand >> shift));
        }
        m_decoded = allocatePixels(m_decodedBytes);
        return m_decoded != nullptr;
    }

    // The resampled bands' ring, sized for the workers; false when memory is short. Before
    // any work, but the decoding may have started.
    bool prepare(const PlanarBands& bands, const PlanarSize& target) {
        std::lock_guard lock(m_lock);
        m_resampler = &bands;
        m_targetShift = target.shiftY;
        m_low.resize(std::size_t(m_strips));
        m_high.resize(std::size_t(m_strips));
        int span = 0;
        for (int s = 0; s < m_strips; ++s) {
            const int first = s * m_encoder.stripRows(), rows = m_encoder.rowsOfStrip(s);
            int low = 0, high = 0, chromaLow = 0, chromaHigh = 0;
            bands.sourceRows(0, first, rows, low, high);
            bands.sourceRows(1, first >> m_targetShift,
                             (rows + (1 << m_targetShift) - 1) >> m_targetShift, chromaLow,
                             chromaHigh);
            m_low[std::size_t(s)] = std::min(low, chromaLow << m_shiftY);
            m_high[std::size_t(s)] = std::max(high, (chromaHigh << m_shiftY) + (1 << m_shiftY) - 1);
            span = std::max(span, m_high[std::size_t(s)] - m_low[std::size_t(s)] + 1);
        }
        // Every worker may hold a strip's rows while the bands after them are resampled.
        std::size_t rowBytes = 0;
        for (int p = 0; p < 3; ++p)
            rowBytes += bands.intermediateStride(p) * 2 >> (p == 0 ? 0 : m_shiftY);
        const int wanted = span * (m_workers + 1) + 2 * kBand;
        const int budget = int(kIntermediateBytes / rowBytes);
        m_ringRows = roundBand(std::max(span + 2 * kBand, std::min(wanted, budget)));
        m_ringRows = std::min(m_ringRows, roundBand(m_bands * kBand));
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : m_shiftY;
            m_ringStride[p] = bands.intermediateStride(p);
            m_ringOffset[p] = m_ringSamples;
            m_ringSamples += m_ringStride[p] * std::size_t(m_ringRows >> shift);
        }
        // On huge pages: a few faults instead of thousands.
        m_ring = allocatePixels(m_ringSamples * 2);
        if (!m_ring) return false;
        m_prepared = true;
        m_workCv.notify_all();
        return true;
    }

    void startDecoding() {
        m_threaded = true;
        try {
            m_thread = std::thread([this] { decodeAll(); });
        } catch (const std::system_error&) {
            m_threaded = false;  // the workers decode in turn
        }
    }

    // A worker's loop: until every strip is coded or the work has failed.
    void work() {
        {
            std::unique_lock lock(m_lock);
            m_waiting.fetch_add(1);
            m_workCv.wait(lock, [&] { return m_prepared || m_failed.load(); });
            m_waiting.fetch_sub(1);
            if (m_failed.load()) return;
        }
        std::unique_ptr<std::uint8_t[]> strip(new (std::nothrow)
                                                  std::uint8_t[m_encoder.stripBytes()]);
        AlignedScratch scratch(m_resampler->scratchBytes());
        if (!strip || !scratch.data) {
            fail(Error(_("out of memory")));
            return;
        }
        std::unique_lock lock(m_lock);
        while (!m_failed.load() && m_codedPrefix < m_strips) {
            if (bandWaiting()) {
                const int band = m_nextBand++;
                passOn();
                lock.unlock();
                const bool ok = resampleBand(band, scratch.data);
                lock.lock();
                if (!ok) {
                    failLocked(Error(_("the resampling failed")));
                    break;
                }
                m_banded[std::size_t(band)] = 1;
                int prefix = m_bandedPrefix.load();
                const int before = prefix;
                while (prefix < m_bands && m_banded[std::size_t(prefix)]) ++prefix;
                m_bandedPrefix.store(prefix);
                // Room for the decoder, maybe a strip's rows complete.
                if (prefix != before && m_decoderWaiting) m_decoderCv.notify_one();
            } else if (stripWaiting()) {
                const int s = m_nextStrip++;
                passOn();
                lock.unlock();
                auto failure = codeStrip(s, strip.get());
                lock.lock();
                if (failure) {
                    failLocked(std::move(*failure));
                    break;
                }
                m_coded[std::size_t(s)] = 1;
                while (m_codedPrefix < m_strips && m_coded[std::size_t(m_codedPrefix)])
                    ++m_codedPrefix;
            } else if (!m_threaded && !m_decoding && canDecode()) {
                decodeOne(lock);
            } else {
                // Counted before the last look, so that the decoding thread, which publishes
                // bands without the lock, either sees this worker waiting or is seen here.
                m_waiting.fetch_add(1);
                if (!bandWaiting()) m_workCv.wait(lock);
                m_waiting.fetch_sub(1);
            }
        }
        if (m_codedPrefix == m_strips) m_workCv.notify_all();  // the others may stop too
    }

    // Wakes a worker for what is left once this one has taken its piece: one at a time, so
    // that a new band does not wake every worker to find one piece of work.
    void passOn() {
        if (m_waiting > 0 && (bandWaiting() || stripWaiting())) m_workCv.notify_one();
    }

    void fail(Error error) {
        std::lock_guard lock(m_lock);
        failLocked(std::move(error));
    }

    // The first failure, once the decoding thread has stopped.
    std::optional<Error> finish() {
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard lock(m_lock);
        if (m_codedPrefix == m_strips) return std::nullopt;
        return m_error ? m_error : Error(_("the resampling failed"));
    }

private:
    static constexpr std::size_t kIntermediateBytes = std::size_t{8} << 20;
    static constexpr std::size_t kDecodedBytes = std::size_t{4} << 20;
    // Bands decoded before a sleeping worker is woken for them: the decoding sets the pace, and
    // a worker woken for every band would sleep and wake hundreds of times a photo.
    static constexpr int kBandsPerWake = 8;

    struct AlignedScratch {
        void* data = nullptr;
        explicit AlignedScratch(std::size_t bytes)
            : data(std::aligned_alloc(64, (bytes + 63) / 64 * 64)) {}
        ~AlignedScratch() { std::free(data); }
    };

    static int roundBand(int rows) { return (rows + kBand - 1) / kBand * kBand; }

    void failLocked(Error error) {
        if (!m_failed.load()) m_error = std::move(error);
        m_failed.store(true);
        m_workCv.notify_all();
        m_decoderCv.notify_all();
    }

    bool bandWaiting() const {
        return m_prepared && m_nextBand < m_decodedBands && bandFits(m_nextBand);
    }
    bool stripWaiting() const {
        return m_prepared && m_nextStrip < m_strips && stripReady(m_nextStrip);
    }

    // The lowest band row a strip not yet coded still reads.
    int lowestNeeded() const {
        return m_codedPrefix < m_strips ? m_low[std::size_t(m_codedPrefix)] : m_bands * kBand;
    }

    bool bandFits(int band) const { return (band + 1) * kBand - m_ringRows <= lowestNeeded(); }

    bool stripReady(int s) const {
        return m_bandedPrefix == m_bands || m_bandedPrefix * kBand > m_high[std::size_t(s)];
    }

    bool canDecode() const {
        return m_decodedBands < m_bands && m_decodedBands - m_decodedSlots < m_bandedPrefix;
    }

    std::uint8_t* decodedRow(int plane, int row) const {
        const int rows = m_decodedSlots * (kBand >> (plane == 0 ? 0 : m_shiftY));
        return m_decoded.get() + m_decodedOffset[plane] +
               m_decodedStride[plane] * std::size_t(row % rows);
    }

    std::uint16_t* ringRow(int plane, int row) const {
        const int rows = m_ringRows >> (plane == 0 ? 0 : m_shiftY);
        return reinterpret_cast<std::uint16_t*>(m_ring.get()) + m_ringOffset[plane] +
               m_ringStride[plane] * std::size_t(row % rows);
    }

    // Decodes the next band into its slot, without the lock.
    std::optional<Error> decodeBand(int band) {
        const int step = m_decoder.rowsPerRead();
        for (int done = 0; done < kBand; done += step) {
            const int first = band * kBand + done;
            std::uint8_t* rows[3][16];
            std::uint8_t* const* planes[3];
            for (int p = 0; p < 3; ++p) {
                const int shift = p == 0 ? 0 : m_shiftY;
                for (int k = 0; k < step >> shift; ++k)
                    rows[p][k] = decodedRow(p, (first >> shift) + k);
                planes[p] = rows[p];
            }
            if (first >= m_decoder.height()) {
                // A band past the last coding block's rows repeats the last row decoded.
                for (int p = 0; p < 3; ++p) {
                    const int shift = p == 0 ? 0 : m_shiftY;
                    for (int k = 0; k < step >> shift; ++k)
                        std::memcpy(rows[p][k], decodedRow(p, (first >> shift) - 1),
                                    m_decodedStride[p]);
                }
            } else if (auto failure = m_decoder.readPlanes(planes)) {
                return failure;
            }
        }
        return std::nullopt;
    }

    // For a worker decoding in turn: called with the lock held, which it gives up meanwhile.
    void decodeOne(std::unique_lock<std::mutex>& lock) {
        const int band = m_decodedBands.load();
        m_decoding = true;
        lock.unlock();
        auto failure = decodeBand(band);
        lock.lock();
        m_decoding = false;
        if (failure) {
            failLocked(std::move(*failure));
            return;
        }
        m_decodedBands.store(band + 1);
    }

    // The decoding thread takes the lock only to sleep for room or to wake a sleeping worker:
    // a lock handed over at every band costs it a wakeup's latency each time.
    void decodeAll() {
        for (int band = 0; band < m_bands && !m_failed.load(); ++band) {
            if (band - m_decodedSlots >= m_bandedPrefix.load()) {
                std::unique_lock lock(m_lock);
                m_decoderWaiting = true;
                m_decoderCv.wait(lock, [&] {
                    return m_failed.load() || band - m_decodedSlots < m_bandedPrefix.load();
                });
                m_decoderWaiting = false;
                if (m_failed.load()) break;
            }
            if (auto failure = decodeBand(band)) {
                fail(std::move(*failure));
                break;
            }
            m_decodedBands.store(band + 1);
            if (m_waiting.load() > 0) {
                std::lock_guard lock(m_lock);
                // Sooner for the last band, and before this thread would wait for room.
                const bool due = band + 1 - m_nextBand >= kBandsPerWake || band + 1 == m_bands ||
                                 band + 1 - m_decodedSlots >= m_bandedPrefix.load();
                if (due && bandWaiting()) m_workCv.notify_one();
            }
        }
    }

    bool resampleBand(int band, void* scratch) {
        const std::uint8_t* in[3][kBand];
        std::uint16_t* out[3][kBand];
        const std::uint8_t* const* source[3];
        std::uint16_t* const* target[3];
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : m_shiftY;
            const int first = (band * kBand) >> shift;
            for (int k = 0; k < kBand >> shift; ++k) {
                in[p][k] = decodedRow(p, first + k);
                out[p][k] = ringRow(p, first + k);
            }
            source[p] = in[p];
            target[p] = out[p];
        }
        return m_resampler->horizontal(source, target, scratch);
    }

    std::optional<Error> codeStrip(int s, std::uint8_t* buffer) {
        const int first = s * m_encoder.stripRows(), rows = m_encoder.rowsOfStrip(s);
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : m_targetShift;
            m_resampler->vertical(
                p, first >> shift, (rows + (1 << shift) - 1) >> shift,
                [&](int row) -> const std::uint16_t* { return ringRow(p, row); },
                buffer + m_encoder.planeOffset(p), m_encoder.planeStride(p));
        }
        return m_encoder.encodePlanes(s, buffer);
    }

    JPEGRowDecoder& m_decoder;
    JPEGStripEncoder& m_encoder;
    const PlanarBands* m_resampler = nullptr;
    const int m_shiftY;  // the source's chroma rows
    int m_targetShift = 0;
    const int m_bands;
    const int m_strips;
    const int m_workers;
    std::vector<int> m_low, m_high;  // the band rows each strip reads (luma rows)
    int m_ringRows = 0;              // band rows the resampled ring holds
    int m_decodedSlots = 0;          // bands the decoded ring holds
    std::size_t m_decodedStride[3] = {}, m_decodedOffset[3] = {}, m_decodedBytes = 0;
    std::size_t m_ringStride[3] = {}, m_ringOffset[3] = {}, m_ringSamples = 0;
    std::shared_ptr<std::uint8_t[]> m_decoded;
    std::shared_ptr<std::uint8_t[]> m_ring;

    std::mutex m_lock;
    std::condition_variable m_workCv;     // workers wait here
    std::condition_variable m_decoderCv;  // the decoding thread waits here
    std::atomic<int> m_waiting{0};        // workers asleep
    bool m_decoderWaiting = false;
    bool m_prepared = false;
    std::atomic<int> m_decodedBands{0};  // the decoding thread's alone to move on
    int m_nextBand = 0;
    std::atomic<int> m_bandedPrefix{0};
    std::vector<char> m_banded;
    int m_nextStrip = 0;
    int m_codedPrefix = 0;
    std::vector<char> m_coded;
    bool m_decoding = false;
    bool m_threaded = false;
    std::atomic<bool> m_failed{false};
    std::optional<Error> m_error;
    std::thread m_thread;
};

ErrorOr<std::vector<std::uint8_t>> streamPlanes(JPEGRowDecoder& decoder, int width, int height,
                                                ResampleFilter filter, const StreamOptions& options,
                                                int workers, bool threaded) {
    JPEGStripEncoder encoder(width, height, options.quality, options.subsampling420,
                             JPEGStripEncoder::Input::Planes);
    const PlanarSize from{decoder.width(), decoder.height(), decoder.chromaShiftX(),
                          decoder.chromaShiftY()};
    const PlanarSize to{width, height, encoder.chromaShift(), encoder.chromaShift()};
    PlanePipeline pipeline(decoder, encoder, workers);
    if (!pipeline.allocate(threaded)) return Error(_("out of memory"));
    // The decoding and the workers start while the filters are built.
    if (threaded) pipeline.startDecoding();
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) {
        try {
            threads.emplace_back([&] { pipeline.work(); });
        } catch (const std::system_error&) {
            break;  // the others do its share
        }
    }
    auto bands = PlanarBands::create(from, to, filter);
    if (!bands || !pipeline.prepare(*bands, to))
        pipeline.fail(Error(_("the resampling failed (out of memory?)")));
    else
        pipeline.work();
    for (auto& thread : threads) thread.join();
    if (auto failure = pipeline.finish()) return *failure;
    return encoder.finish();
}

}  // namespace

ErrorOr<std::vector<std::uint8_t>> streamResizeJPEG(JPEGRowDecoder& decoder, int width, int height,
                                                    ResampleFilter filter,
                                                    const StreamOptions& options) {
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > kMaxImagePixels)
        return Error(_("the picture would be too large"));
    const int cores = coresFor(options);
    const bool threaded = cores > 1 && std::int64_t(width) * height >= options.pixelsForThreads;
    // One thread decodes; each of the others resamples a tile and codes strips in turn.
    int tiles = threaded
                    ? std::clamp(std::min({cores - 1, width / 128,
                                           int(std::int64_t(width) * height / kPixelsPerTile)}),
                                 1, kMaxTiles)
                    : 1;

    if (decoder.planar()) {
        // The decoding has a thread of its own; the workers do the rest.
        const auto byWork =
            int((std::int64_t(width) * height + kPixelsPerWorker - 1) / kPixelsPerWorker);
        const int workers =
            threaded
                ? std::clamp(std::min(cores - 1, std::max(kMinWorkers, byWork)), 1, kMaxWorkers)
                : 1;
        return streamPlanes(decoder, width, height, filter, options, workers, threaded);
    }

    JPEGStripEncoder encoder(width, height, options.quality, options.subsampling420,
                             JPEGStripEncoder::Input::BGRX);
    SourceRing ring(decoder, tiles, threaded);
    if (!ring.allocate()) return Error(_("out of memory"));
    StripPool pool(encoder, width, tiles, 0, 2 * tiles + 2);
    const int stripRows = encoder.stripRows();
    const std::size_t stride = pool.stride();

    RowStreams streams;
    streams.sourceRow = [&](int tile, int row) { return ring.row(tile, row); };
    streams.destinationRow = [&](int tile, int row) -> std::uint8_t* {
        std::uint8_t* strip = pool.strip(row / stripRows, tile, row);
        return strip ? strip + stride * std::size_t(row % stripRows) : nullptr;
    };
    streams.rowWritten = [&](int, int row) {
        if ((row + 1) % stripRows == 0 || row + 1 == height) pool.partDone(row / stripRows);
        if (row + 1 == height) pool.drain();
    };
    streams.abort = [&] {
        pool.fail(Error(_("the resampling failed")));
        ring.stop();
    };
    if (threaded) ring.startThread();
    const bool resampled = resampleRows(decoder.width(), decoder.height(), true, width, height,
                                        filter, tiles, streams);
    ring.stop();
    ring.join();
    auto poolError = pool.finish();
    // The decoder's own reason comes first: the others follow from it.
    if (auto failure = ring.error()) return *failure;
    if (poolError) return *poolError;
    if (!resampled) return Error(_("the resampling failed (out of memory?)"));
    return encoder.finish();
}

void greyRow(std::uint8_t* bgrx, int width, int y, const RowStamp& stamp, std::uint8_t* grey) {
    if (stamp.image && y >= stamp.top && y < stamp.top + stamp.image->height()) {
        const int x0 = std::max(stamp.left, 0);
        const int x1 = std::min(stamp.left + stamp.image->width(), width);
        if (x1 > x0) {
            const std::uint8_t* mark = stamp.image->row(y - stamp.top) + 4 * (x0 - stamp.left);
            const PixelOp op = stamp.image->isOpaque() ? PixelOp::CopyOpaque : PixelOp::OverOpaque;
            transformPixels(op, bgrx + 4 * x0, 0, x1 - x0, 1, mark, 4, 0);
        }
    }
    for (int x = 0; x < width; ++x) grey[x] = bgrx[4 * x + 1];
}

ErrorOr<std::vector<std::uint8_t>> streamGreyJPEG(JPEGRowDecoder& decoder, const RowStamp& stamp,
                                                  const StreamOptions& options) {
    const int width = decoder.width();
    const int height = decoder.height();
    const int cores = coresFor(options);
    const bool threaded = cores > 1 && std::int64_t(width) * height >= options.pixelsForThreads;
    JPEGStripEncoder encoder(width, height, options.quality, options.subsampling420,
                             JPEGStripEncoder::Input::Grey);
    // This thread decodes; the workers code the strips. A grey strip codes in a fraction of
    // the time its colour rows take to decode: two keep up.
    const int workers = threaded ? std::min(cores - 1, kGreyWorkers) : 0;
    StripPool pool(encoder, width, 1, workers, workers + 2);
    std::unique_ptr<std::uint8_t[]> colour(new (std::nothrow)
                                               std::uint8_t[std::size_t(width) * 4 * kDecodeChunk]);
    if (!colour) return Error(_("out of memory"));

    std::optional<Error> failure;
    for (int s = 0; s < encoder.stripCount() && !failure; ++s) {
        std::uint8_t* strip = pool.strip(s);
        if (!strip) break;
        const int rows = encoder.rowsOfStrip(s);
        for (int done = 0; done < rows && !failure;) {
            const int count = std::min(kDecodeChunk, rows - done);
            std::uint8_t* pointers[kDecodeChunk];
            for (int k = 0; k < count; ++k)
                pointers[k] = colour.get() + std::size_t(width) * 4 * std::size_t(k);
            failure =
                decoder.readRows(std::span<std::uint8_t* const>(pointers, std::size_t(count)));
            if (failure) break;
            for (int k = 0; k < count; ++k) {
                const int y = s * encoder.stripRows() + done + k;
                greyRow(pointers[k], width, y, stamp,
                        strip + pool.stride() * std::size_t(done + k));
            }
            done += count;
        }
        if (failure) {
            pool.fail(*failure);
            break;
        }
        pool.partDone(s);
    }
    auto poolError = pool.finish();
    if (failure) return *failure;
    if (poolError) return *poolError;
    return encoder.finish();
}

}  // namespace platform
