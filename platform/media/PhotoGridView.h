#pragma once

// The album grid: the album as square cells 4 across, oldest first, under room of topInset
// points above the first row. Only the rows its bounds show have cells (named "photo:1" ...
// "photo:N" by the photo they show), made as they scroll into view and reused once they leave.
// Thumbnails are asked for the cells on screen, in reading order, then for a screen of rows
// ahead in the direction of the last scroll, nearest first; a request for a row that left
// both is cancelled. A cell whose thumbnail is not there yet shows dark grey. A video's cell
// shows its first frame and its length.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/PhotoGridCell.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/ui/UIScrollView.h"

class UIImagePickerController;

namespace platform {

class PhotoGridView final : public UIScrollView {
public:
    static constexpr int kColumns = 4;
    static constexpr CGFloat kCellPitch = 80;
    static constexpr CGFloat kCellGap = 2;

    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }
    // Taps on cells pick through picker.
    static std::shared_ptr<PhotoGridView> create(CGRect frame,
                                                 std::weak_ptr<UIImagePickerController> picker);
    ~PhotoGridView() override;

    const std::vector<std::string>& photos() const { return m_photos; }
    // The same list again changes nothing.
    void setPhotos(std::vector<std::string> photos);
    CGFloat topInset() const { return m_inset; }
    void setTopInset(CGFloat inset);

    // Where a photo's cell lies in the content, whether or not it has a view now.
    CGRect cellFrame(std::size_t index) const;
    // Scrolls as little as shows the photo's whole row below the room above the first row.
    void scrollToPhoto(std::size_t index);
    // The cell showing a photo, when its row shows.
    std::shared_ptr<PhotoGridCell> cellForPhoto(std::size_t index) const;
    // Where the keyboard's focus rests on a photo: its row shows whole, with the rows before
    // and after it, so Tab and Shift+Tab find the next photo on screen.
    void showAround(std::size_t index);

protected:
    void boundsDidChange() override { tile(); }
    void contentOffsetDidChange() override { tile(); }

private:
    PhotoGridView(CGRect frame, std::weak_ptr<UIImagePickerController> picker);
    void tile();
    void recycle(std::size_t index);
    void cancelRequests();
    void thumbnailArrived(std::size_t index, const CGImageRef& thumbnail);
    void showLength(PhotoGridCell& cell, std::size_t index);
    std::shared_ptr<UIImage> imageFor(const CGImageRef& thumbnail) const;

    std::weak_ptr<UIImagePickerController> m_picker;
    ThumbnailCache* m_cache = nullptr;
    ThumbnailSize m_size = ThumbnailSize::Large;
    std::vector<std::string> m_photos;
    CGFloat m_inset = 0;
    std::map<std::size_t, std::shared_ptr<PhotoGridCell>> m_cells;
    std::vector<std::shared_ptr<PhotoGridCell>> m_spare;
    // Requests not answered yet, by photo.
    std::map<std::size_t, ThumbnailCache::Ticket> m_requests;
    // The rows on screen and the rows ahead when the requests were last made.
    struct Rows {
        long first = -1, last = -1, aheadFirst = -1, aheadLast = -1;
        bool operator==(const Rows&) const = default;
    };
    Rows m_rows;
    CGFloat m_lastOffset = 0;
    bool m_scrollingUp = false;
};

}  // namespace platform
