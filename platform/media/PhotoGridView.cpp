/*
 * Shows the album as a scrolling grid that keeps cells only for the rows in sight. New photos or a
 * new top inset lead to tile(), which finds those rows, moves cells between m_cells and m_spare,
 * and asks the thumbnail cache for missing pictures, which arrive through thumbnailArrived().
 * Cells and requests are keyed by index into m_photos, so neither may outlive a change of that
 * list. Video lengths are read on a work queue and reported back to the grid, which checks that
 * the photo is still the same one.
 */
#include "platform/media/PhotoGridView.h"

#include <algorithm>
#include <cmath>

#include "platform/core/RunLoop.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/VideoInfo.h"
#include "platform/media/WorkQueue.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace platform {

namespace {

WorkQueue& lengthQueue() {
    static WorkQueue& queue = WorkQueue::lastingForProcess();
    return queue;
}

}  // namespace

const ClassInfo& PhotoGridView::classInfo() {
    static const ClassInfo info =
        ClassBuilder<PhotoGridView, UIScrollView>("PhotoGridView").build();
    return info;
}

PhotoGridView::PhotoGridView(CGRect frame, std::weak_ptr<UIImagePickerController> picker)
    : UIScrollView(frame), m_picker(std::move(picker)) {}

std::shared_ptr<PhotoGridView> PhotoGridView::create(
    CGRect frame, std::weak_ptr<UIImagePickerController> picker) {
    // The cache is set only after construction, and tile() does nothing until then; tile() also
    // needs shared_from_this(), which works only once a shared_ptr owns the grid.
    auto grid = std::shared_ptr<PhotoGridView>(new PhotoGridView(frame, std::move(picker)));
    grid->m_cache = &ThumbnailCache::shared();
    // Sharp at the window's scale: a 78-point cell is 156 pixels at 2.
    grid->m_size =
        ThumbnailCache::sizeForCell((kCellPitch - kCellGap) * MediaConfiguration::displayScale());
    return grid;
}

PhotoGridView::~PhotoGridView() { cancelRequests(); }

void PhotoGridView::cancelRequests() {
    for (const auto& [index, ticket] : m_requests) m_cache->cancel(ticket);
    m_requests.clear();
}

void PhotoGridView::setPhotos(std::vector<std::string> photos) {
    // The same list again is ignored, unless it has photos and no cell is out: then the tiling is
    // worth another try.
    if (photos == m_photos && (m_photos.empty() || !m_cells.empty())) return;
    // Requests and cells go before the list is replaced, because their indexes refer to the old
    // one.
    cancelRequests();
    while (!m_cells.empty()) recycle(m_cells.begin()->first);
    m_photos = std::move(photos);
    m_rows = {};
    tile();
}

void PhotoGridView::setTopInset(CGFloat inset) {
    if (inset == m_inset) return;
    m_inset = inset;
    // Cells already out are moved in place; tile() gives frames only to those it brings in.
    for (const auto& [index, cell] : m_cells) cell->setFrame(cellFrame(index));
    m_rows = {};
    tile();
}

// Half the gap lies on each side of a cell. Index kColumns starts the second row: the x of index
// 0, one pitch lower.
CGRect PhotoGridView::cellFrame(std::size_t index) const {
    const CGFloat side = kCellPitch - kCellGap;
    const CGFloat x = static_cast<CGFloat>(index % kColumns) * kCellPitch + kCellGap / 2;
    const CGFloat y = m_inset + static_cast<CGFloat>(index / kColumns) * kCellPitch + kCellGap / 2;
    return CGRectMake(x, y, side, side);
}

void PhotoGridView::scrollToPhoto(std::size_t index) {
    if (index >= m_photos.size()) return;
    const CGRect cell = cellFrame(index);
    const CGRect b = bounds();
    // The row, gap included, between the room above the first row (a bar lies there) and the
    // bottom; the nearest scroll that shows it, within the content.
    const CGFloat top = cell.origin.y - kCellGap / 2;
    // With an inset of 64 the first row's top is at 64, so it is fully in view only at offset 0;
    // at offset 30 it lies partly under the bar, and the grid scrolls back to 0.
    const CGFloat bottom = CGRectGetMaxY(cell) + kCellGap / 2;
    CGFloat y = b.origin.y;
    if (top - m_inset < y)
        y = top - m_inset;
    else if (bottom > y + b.size.height)
        y = bottom - b.size.height;
    // The inner max keeps the upper limit from falling below 0 when the content is shorter than
    // the view, which std::clamp does not allow.
    y = std::clamp<CGFloat>(y, 0, std::max<CGFloat>(contentSize().height - b.size.height, 0));
    if (y != b.origin.y) setContentOffset(CGPointMake(b.origin.x, y));
}

// Brings the rows after and before into view as well. The photo's own row comes last, so it wins
// when the view is too low for all three. Near the end, the last photo stands in for the one a row
// below.
void PhotoGridView::showAround(std::size_t index) {
    if (index >= m_photos.size()) return;
    scrollToPhoto(std::min(index + kColumns, m_photos.size() - 1));
    if (index >= static_cast<std::size_t>(kColumns)) scrollToPhoto(index - kColumns);
    scrollToPhoto(index);
}

std::shared_ptr<PhotoGridCell> PhotoGridView::cellForPhoto(std::size_t index) const {
    auto it = m_cells.find(index);
    return it == m_cells.end() ? nullptr : it->second;
}

// Clearing the image matters beyond memory: tile() requests a thumbnail only for a cell without
// one, so a reused cell would otherwise keep showing its former photo.
void PhotoGridView::recycle(std::size_t index) {
    auto it = m_cells.find(index);
    if (it == m_cells.end()) return;
    auto cell = std::move(it->second);
    m_cells.erase(it);
    cell->removeFromSuperview();
    cell->setImage(nullptr);
    m_spare.push_back(std::move(cell));
}

// The scale turns pixels back into points: 156 pixels at scale 2 draw as 78 points.
std::shared_ptr<UIImage> PhotoGridView::imageFor(const CGImageRef& thumbnail) const {
    return UIImage::imageWithCGImage(
        thumbnail, static_cast<CGFloat>(MediaConfiguration::displayScale()), UIImageOrientationUp);
}

void PhotoGridView::tile() {
    if (!m_cache) return;  // still being made
    const long count = static_cast<long>(m_photos.size());
    // Rounded up, so a partly filled last row counts: kColumns + 1 photos make two rows, none make
    // zero.
    const long rowCount = (count + kColumns - 1) / kColumns;
    setContentSize(
        CGSizeMake(kColumns * kCellPitch, m_inset + static_cast<CGFloat>(rowCount) * kCellPitch));

    // The rows the bounds show, any part of them.
    const CGRect b = bounds();
    Rows rows;
    if (rowCount > 0 && b.size.height > 0) {
        // floor, not a plain cast: a point just above the first row must give -1, where a cast
        // would round it to row 0.
        const auto rowAt = [&](CGFloat y) {
            return static_cast<long>(std::floor((y - m_inset) / kCellPitch));
        };
        rows.first = std::clamp(rowAt(b.origin.y), 0L, rowCount - 1);
        // The 0.01 keeps a row that only touches the bottom edge out: with no inset, at offset 0,
        // a view three pitches high shows rows 0 to 2, not 3.
        rows.last = std::clamp(rowAt(b.origin.y + b.size.height - 0.01f), 0L, rowCount - 1);
        // The clamps turn any position into a real row, so the unclamped values are tested again:
        // scrolled wholly past either end, no row shows, which a negative first row stands for.
        if (rowAt(b.origin.y + b.size.height - 0.01f) < 0 || rowAt(b.origin.y) >= rowCount)
            rows.first = rows.last = -1;
    }
    // An unchanged offset keeps the last direction, so tiling without a scroll does not turn the
    // rows ahead around.
    if (b.origin.y != m_lastOffset) m_scrollingUp = b.origin.y < m_lastOffset;
    m_lastOffset = b.origin.y;

    // Cells: those of rows that left go back to the spares; rows that came get one.
    const long firstIndex = rows.first < 0 ? 0 : rows.first * kColumns;
    // With no row in sight the range is 0 to -1: the first loop below recycles every cell and the
    // second makes none.
    const long lastIndex =
        rows.first < 0 ? -1 : std::min(count - 1, rows.last * kColumns + kColumns - 1);
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        // The iterator steps on before recycle() erases the entry it pointed to.
        const auto index = static_cast<long>((it++)->first);
        if (index < firstIndex || index > lastIndex) recycle(static_cast<std::size_t>(index));
    }
    for (long i = firstIndex; i <= lastIndex; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (m_cells.count(index)) continue;
        std::shared_ptr<PhotoGridCell> cell;
        // A spare keeps its picker, focus handler and styling; only what depends on the index is
        // renewed. The handler is passed the cell's current index, so it stays right after reuse.
        if (!m_spare.empty()) {
            cell = std::move(m_spare.back());
            m_spare.pop_back();
            cell->setIndex(index);
            cell->setFrame(cellFrame(index));
        } else {
            cell = PhotoGridCell::create(cellFrame(index), index, m_picker);
            // Weak, because the grid owns the cell and the cell owns the handler: a strong pointer
            // would keep both alive for good.
            std::weak_ptr<PhotoGridView> weakSelf =
                std::static_pointer_cast<PhotoGridView>(shared_from_this());
            cell->setFocusHandler([weakSelf](std::size_t focused) {
                if (auto grid = weakSelf.lock()) grid->showAround(focused);
            });
            cell->setUserInteractionEnabled(true);
            cell->setContentMode(UIViewContentModeScaleAspectFill);
            cell->setClipsToBounds(true);
            cell->setBackgroundColor(UIColor::darkGrayColor());
        }
        cell->setName("photo:" + std::to_string(i + 1));
        showLength(*cell, index);
        if (auto thumbnail = m_cache->cached(m_photos[index], m_size))
            cell->setImage(imageFor(thumbnail));
        addSubview(cell);
        m_cells.emplace(index, std::move(cell));
    }

    // A screen of rows ahead, in the direction of travel.
    if (rows.first >= 0) {
        // With rows 4 to 6 in sight, the rows ahead are 7 to 9 going down and 1 to 3 going up. At
        // the top going up the range is 0 to -1, which is empty and skipped below.
        const long screen = rows.last - rows.first + 1;
        if (m_scrollingUp) {
            rows.aheadFirst = std::max(0L, rows.first - screen);
            rows.aheadLast = rows.first - 1;
        } else {
            rows.aheadFirst = rows.last + 1;
            rows.aheadLast = std::min(rowCount - 1, rows.last + screen);
        }
    }
    // Scrolling within the same rows ends here and leaves running requests alone. This is why
    // setPhotos() and setTopInset() reset m_rows: new photos in the same rows would get no
    // requests.
    if (rows == m_rows) return;
    m_rows = rows;

    // Asked again in the order they will be seen; requests for rows no longer wanted end.
    cancelRequests();
    if (rows.first < 0) return;
    std::vector<std::size_t> wanted;
    for (long i = firstIndex; i <= lastIndex; ++i) {
        // at() finds each cell, since the loop above has filled the whole range.
        auto cell = m_cells.at(static_cast<std::size_t>(i));
        if (!cell->image()) wanted.push_back(static_cast<std::size_t>(i));
    }
    const auto addRow = [&](long row) {
        for (long i = row * kColumns; i < std::min(count, (row + 1) * kColumns); ++i)
            if (!m_cache->cached(m_photos[static_cast<std::size_t>(i)], m_size))
                wanted.push_back(static_cast<std::size_t>(i));
    };
    if (rows.aheadFirst <= rows.aheadLast) {
        // Going up, the rows ahead are taken from the bottom, so the nearest one is still asked
        // for first.
        if (m_scrollingUp)
            for (long row = rows.aheadLast; row >= rows.aheadFirst; --row) addRow(row);
        else
            for (long row = rows.aheadFirst; row <= rows.aheadLast; ++row) addRow(row);
    }
    std::weak_ptr<PhotoGridView> weakSelf =
        std::static_pointer_cast<PhotoGridView>(shared_from_this());
    for (std::size_t index : wanted) {
        const auto ticket =
            m_cache->request(m_photos[index], m_size, [weakSelf, index](CGImageRef thumbnail) {
                if (auto grid = weakSelf.lock()) grid->thumbnailArrived(index, thumbnail);
            });
        if (ticket) m_requests[index] = ticket;
    }
}

// The ticket is dropped first, so a finished request is not cancelled later. A photo ahead of the
// view has no cell yet; tile() looks in the cache when it makes one.
void PhotoGridView::thumbnailArrived(std::size_t index, const CGImageRef& thumbnail) {
    m_requests.erase(index);
    if (auto cell = cellForPhoto(index)) {
        cell->setImage(imageFor(thumbnail));
        showLength(*cell, index);
    }
}

// The index must lie within m_photos; it is not checked here. Callers pass that of a cell in the
// grid or one being added.
void PhotoGridView::showLength(PhotoGridCell& cell, std::size_t index) {
    const std::string& path = m_photos[index];
    if (!PhotoAlbum::isVideoFile(path)) {
        cell.setVideoLength({});
        return;
    }
    if (auto seconds = rememberedVideoLength(path)) {
        cell.setVideoLength(videoLengthText(*seconds));
        return;
    }
    // Blank while the length is being read, so a reused cell does not show another video's.
    cell.setVideoLength({});
    // A thumbnail read from the shared cache says nothing of the length: it is read once.
    std::weak_ptr<PhotoGridView> weakSelf =
        std::static_pointer_cast<PhotoGridView>(shared_from_this());
    lengthQueue().add([work = RunLoop::main().startBackgroundWork(), weakSelf, path,
                       index]() mutable {
        // Only success leads back to showLength(), which then looks up the remembered length;
        // repeating it after a failure could queue the same read over and over.
        const bool known = !readVideoInfo(path).isError();
        work.report([weakSelf, path, index, known] {
            auto grid = weakSelf.lock();
            // The list may have changed during the read, so the index must still exist and still
            // hold this path.
            if (!grid || !known || index >= grid->m_photos.size() || grid->m_photos[index] != path)
                return;
            if (auto cell = grid->cellForPhoto(index)) grid->showLength(*cell, index);
        });
    });
}

}  // namespace platform

template <>
const platform::ClassRegistration<platform::PhotoGridView> platform::ClassRegistration<platform::PhotoGridView>::entry =
    platform::ClassRegistration<platform::PhotoGridView>()
        .trait<platform::AccessibilityFacts>([](const platform::PhotoGridView& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::List;
            (void)v;
        });
