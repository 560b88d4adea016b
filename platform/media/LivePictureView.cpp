#include "platform/media/LivePictureView.h"

#include "platform/media/CameraStats.h"

namespace platform {

const ClassInfo& LivePictureView::classInfo() {
    static const ClassInfo info =
        ClassBuilder<LivePictureView, UIImageView>("LivePictureView").build();
    return info;
}

std::shared_ptr<LivePictureView> LivePictureView::create(CGRect frame) {
    return std::shared_ptr<LivePictureView>(new LivePictureView(frame));
}

void LivePictureView::showFrame(std::shared_ptr<UIImage> image, double timestamp,
                                std::uint64_t sequence) {
    m_timestamp = timestamp;
    m_sequence = sequence;
    m_drawn = false;
    setImage(std::move(image));
}

void LivePictureView::draw(Painter& painter, const ViewPresentation& shown) const {
    UIImageView::draw(painter, shown);
    if (m_drawn || !image()) return;
    m_drawn = true;
    CameraStats::pictureDrawn(m_timestamp);
}

}  // namespace platform
