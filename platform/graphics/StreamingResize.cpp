#include "platform/graphics/StreamingResize.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/graphics/PixelCopy.h"

namespace platform {
namespace {

// Below this many output pixels the threads cost more than they save.
constexpr std::int64_t kPixelsForThreads = 300'000;
constexpr int kMaxTiles = 8;
constexpr int kDecodeChunk = 16;  // rows decoded at a time
// How far decoding may run ahead of the slowest tile: enough that a thread woken late, on a
// busy machine, finds work waiting rather than the others stopped.
constexpr std::size_t kRingBytes = std::size_t{8} << 20;
constexpr int kMinRingRows = 128;
// Output pixels worth a resampling tile of their own.
constexpr std::int64_t kPixelsPerTile = 1'500'000;

int coresFor(const StreamOptions& options) {
    return options.maxThreads > 0 ? options.maxThreads : usableCores();
}

// Decoded source rows in a ring, filled by a thread of their own or, with one core, by the
// tile that asks for a row not yet there. A row is free again once every tile has asked for a
// later one. The rows are BGRX, or the file's planes when the decoder gives planes (a chroma
// row decoded with the luma rows it covers). A row already decoded costs the tile no lock.
class SourceRing {
public:
    // Decoding on a thread of its own runs ahead by up to kRingBytes; a tile decoding for
    // itself needs only a few rows ahead.
    SourceRing(JPEGRowDecoder& decoder, int tiles, bool threaded)
        : m_decoder(decoder),
          m_planar(decoder.planar()),
          m_shiftY(m_planar ? decoder.chromaShiftY() : 0),
          m_group(m_planar ? decoder.rowsPerRead() : kDecodeChunk),
          m_height(m_planar ? (decoder.height() + m_group - 1) / m_group * m_group
                            : decoder.height()),
          m_positions(std::size_t(tiles)) {
        std::size_t rowBytes = 0;
        for (int p = 0; p < planeCount(); ++p) {
            m_stride[p] = m_planar ? decoder.planeStride(p) : std::size_t(decoder.width()) * 4;
            rowBytes += m_stride[p] >> (p == 0 ? 0 : m_shiftY);
        }
        int rows = threaded ? std::max(kMinRingRows, int(kRingBytes / rowBytes)) : kMinRingRows;
        rows = std::min((rows + m_group - 1) / m_group * m_group, m_height);
        m_rows = std::max(rows, m_group);
        for (auto& position : m_positions) position.row.store(0, std::memory_order_relaxed);
    }

    ~SourceRing() {
        stop();
        join();
    }

    bool allocate() {
        std::size_t bytes = 0;
        for (int p = 0; p < planeCount(); ++p) {
            m_offset[p] = bytes;
            bytes += m_stride[p] * std::size_t(planeRows(p));
        }
        // Photo-sized rings come on huge pages: a few faults instead of thousands.
        m_storage = allocatePixels(bytes);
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

    // Row i of a plane (0 for BGRX); null once decoding has failed or stopped.
    const std::uint8_t* row(int tile, int plane, int i) {
        const int luma = plane == 0 ? i : i << m_shiftY;
        std::atomic<int>& position = m_positions[std::size_t(tile)].row;
        if (position.load(std::memory_order_relaxed) < luma) {
            position.store(luma);
            // Only a decoder short of room cares, and only once a group's worth is free.
            if (m_spaceWanted.load()) {
                std::lock_guard lock(m_lock);
                if (m_spaceWanted.load() && room() >= m_group) {
                    m_spaceWanted.store(false);
                    m_changed.notify_all();
                }
            }
        }
        if (m_decoded.load(std::memory_order_acquire) > luma) return slot(plane, i);
        std::unique_lock lock(m_lock);
        while (m_decoded.load() <= luma && !m_stopped) {
            if (m_threaded || m_decoding) {
                ++m_waiters;
                m_changed.wait(lock);
                --m_waiters;
            } else if (!decodeChunk(lock)) {
                break;
            }
        }
        if (m_decoded.load() <= luma) return nullptr;
        return slot(plane, i);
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
    int planeCount() const { return m_planar ? 3 : 1; }
    int planeRows(int plane) const { return plane == 0 ? m_rows : m_rows >> m_shiftY; }

    std::uint8_t* slot(int plane, int i) const {
        return m_storage.get() + m_offset[plane] + m_stride[plane] * std::size_t(i % planeRows(plane));
    }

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
        int count = std::min({m_group, left, room()});
        // The decoding thread waits for a whole group of room; a tile decoding for itself
        // takes what there is (planes come only in whole groups).
        if (count <= 0 || m_stopped || m_error) return false;
        if ((m_threaded || m_planar) && count < std::min(m_group, left)) return false;
        m_decoding = true;
        lock.unlock();
        std::optional<Error> failure;
        if (m_planar) {
            std::uint8_t* rows[3][16];
            std::uint8_t* const* planes[3];
            for (int p = 0; p < 3; ++p) {
                const int shift = p == 0 ? 0 : m_shiftY;
                for (int k = 0; k < count >> shift; ++k) rows[p][k] = slot(p, (first >> shift) + k);
                planes[p] = rows[p];
            }
            failure = m_decoder.readPlanes(planes);
        } else {
            std::uint8_t* rows[kDecodeChunk];
            for (int k = 0; k < count; ++k) rows[k] = slot(0, first + k);
            failure = m_decoder.readRows(std::span<std::uint8_t* const>(rows, std::size_t(count)));
        }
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
                if (room() >= m_group) {
                    m_spaceWanted.store(false);
                    continue;
                }
                m_changed.wait(lock);
            }
        }
    }

    struct alignas(64) Position {
        std::atomic<int> row;  // the luma row the tile asked for last
    };

    JPEGRowDecoder& m_decoder;
    const bool m_planar;
    const int m_shiftY;
    const int m_group;   // rows decoded at a time
    const int m_height;  // rows to decode (planes: whole groups, past the picture's edge)
    int m_rows = 0;      // luma rows the ring holds, whole groups
    std::size_t m_stride[3] = {};
    std::size_t m_offset[3] = {};
    std::shared_ptr<std::uint8_t[]> m_storage;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Position> m_positions;
    std::atomic<int> m_decoded{0};
    std::atomic<bool> m_spaceWanted{false};  // the decoding thread waits for rows to be freed
    int m_waiters = 0;                       // tiles waiting for rows
    bool m_threaded = false;  // set before the decoding thread starts, read by all
    bool m_decoding = false;  // a tile is decoding for the others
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
            if (!m_ready.empty() &&
                (row >= slowest + m_encoder.stripRows() || m_ready.size() >= 2))
                encodeOne(lock);
        }
        while (m_assigned[std::size_t(s)] < 0) {
            if (m_failed) return nullptr;
            if (!m_free.empty()) {
                m_assigned[std::size_t(s)] = m_free.back();
                m_free.pop_back();
            } else if (int(m_buffers.size()) < m_capacity) {
                std::unique_ptr<std::uint8_t[]> buffer(
                    new (std::nothrow) std::uint8_t[m_encoder.stripBytes()]);
                if (!buffer) {
                    failLocked(Error("out of memory"));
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
// colour conversion nor chroma resampling in the decoder or the encoder.
ErrorOr<std::vector<std::uint8_t>> streamPlanes(JPEGRowDecoder& decoder, int width, int height,
                                                ResampleFilter filter,
                                                const StreamOptions& options, int tiles,
                                                bool threaded) {
    JPEGStripEncoder encoder(width, height, options.quality, options.subsampling420,
                             JPEGStripEncoder::Input::Planes);
    SourceRing ring(decoder, tiles, threaded);
    if (!ring.allocate()) return Error("out of memory");
    StripPool pool(encoder, width, tiles, 0, 2 * tiles + 2);
    const int stripRows = encoder.stripRows();
    const int shift = encoder.chromaShift();
    const std::size_t strides[3] = {encoder.planeStride(0), encoder.planeStride(1),
                                    encoder.planeStride(2)};
    const std::size_t offsets[3] = {encoder.planeOffset(0), encoder.planeOffset(1),
                                    encoder.planeOffset(2)};
    // Each tile's current strip, so that only a new strip goes through the pool's lock.
    struct alignas(64) Current {
        int strip = -1;
        std::uint8_t* buffer = nullptr;
    };
    std::vector<Current> current(static_cast<std::size_t>(tiles));

    PlanarRowStreams streams;
    streams.sourceRow = [&](int tile, int plane, int row) { return ring.row(tile, plane, row); };
    streams.destinationRow = [&](int tile, int plane, int row) -> std::uint8_t* {
        const int luma = plane == 0 ? row : row << shift;
        const int s = luma / stripRows;
        Current& mine = current[std::size_t(tile)];
        if (mine.strip != s) {
            mine.buffer = pool.strip(s, tile, luma);
            mine.strip = s;
        }
        if (!mine.buffer) return nullptr;
        const int first = plane == 0 ? s * stripRows : (s * stripRows) >> shift;
        return mine.buffer + offsets[plane] + strides[plane] * std::size_t(row - first);
    };
    streams.rowWritten = [&](int, int row) {
        if ((row + 1) % stripRows == 0 || row + 1 == height) pool.partDone(row / stripRows);
        if (row + 1 == height) pool.drain();
    };
    streams.abort = [&] {
        pool.fail(Error("the resampling failed"));
        ring.stop();
    };
    if (threaded) ring.startThread();
    const PlanarSize from{decoder.width(), decoder.height(), decoder.chromaShiftX(),
                          decoder.chromaShiftY()};
    const PlanarSize to{width, height, shift, shift};
    const bool resampled = resamplePlanarRows(from, to, filter, tiles, streams);
    ring.stop();
    ring.join();
    auto poolError = pool.finish();
    if (auto failure = ring.error()) return *failure;
    if (poolError) return *poolError;
    if (!resampled) return Error("the resampling failed (out of memory?)");
    return encoder.finish();
}

}  // namespace

ErrorOr<std::vector<std::uint8_t>> streamResizeJPEG(JPEGRowDecoder& decoder, int width, int height,
                                                    ResampleFilter filter,
                                                    const StreamOptions& options) {
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > kMaxImagePixels)
        return Error("the picture would be too large");
    const int cores = coresFor(options);
    const bool threaded = cores > 1 && std::int64_t(width) * height >= kPixelsForThreads;
    // One thread decodes; each of the others resamples a tile and codes strips in turn.
    const int tiles =
        threaded ? std::clamp(std::min({cores - 1, width / 128,
                                        int(std::int64_t(width) * height / kPixelsPerTile)}),
                              1, kMaxTiles)
                 : 1;

    if (decoder.planar())
        return streamPlanes(decoder, width, height, filter, options, tiles, threaded);

    JPEGStripEncoder encoder(width, height, options.quality, options.subsampling420,
                             JPEGStripEncoder::Input::BGRX);
    SourceRing ring(decoder, tiles, threaded);
    if (!ring.allocate()) return Error("out of memory");
    StripPool pool(encoder, width, tiles, 0, 2 * tiles + 2);
    const int stripRows = encoder.stripRows();
    const std::size_t stride = pool.stride();

    RowStreams streams;
    streams.sourceRow = [&](int tile, int row) { return ring.row(tile, 0, row); };
    streams.destinationRow = [&](int tile, int row) -> std::uint8_t* {
        std::uint8_t* strip = pool.strip(row / stripRows, tile, row);
        return strip ? strip + stride * std::size_t(row % stripRows) : nullptr;
    };
    streams.rowWritten = [&](int, int row) {
        if ((row + 1) % stripRows == 0 || row + 1 == height) pool.partDone(row / stripRows);
        if (row + 1 == height) pool.drain();
    };
    streams.abort = [&] {
        pool.fail(Error("the resampling failed"));
        ring.stop();
    };
    if (threaded) ring.startThread();
    const bool resampled =
        resampleRows(decoder.width(), decoder.height(), true, width, height, filter, tiles, streams);
    ring.stop();
    ring.join();
    auto poolError = pool.finish();
    // The decoder's own reason comes first: the others follow from it.
    if (auto failure = ring.error()) return *failure;
    if (poolError) return *poolError;
    if (!resampled) return Error("the resampling failed (out of memory?)");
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
    const bool threaded = cores > 1 && std::int64_t(width) * height >= kPixelsForThreads;
    JPEGStripEncoder encoder(width, height, options.quality, options.subsampling420,
                             JPEGStripEncoder::Input::Grey);
    // This thread decodes; the workers code the strips.
    const int workers = threaded ? std::min(cores - 1, kMaxTiles) : 0;
    StripPool pool(encoder, width, 1, workers, workers + 2);
    std::unique_ptr<std::uint8_t[]> colour(
        new (std::nothrow) std::uint8_t[std::size_t(width) * 4 * kDecodeChunk]);
    if (!colour) return Error("out of memory");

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
            failure = decoder.readRows(std::span<std::uint8_t* const>(pointers, std::size_t(count)));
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
