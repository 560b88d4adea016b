/*
 * Draws a camera frame through the image view it derives from and reports the first drawing of
 * each frame to CameraStats. showFrame() records the frame's time and number and clears the drawn
 * mark; the next draw() that has an image sets the mark and passes the capture time on, so later
 * redraws of the same frame report nothing.
 */
#include "platform/media/LivePictureView.h"

#include "platform/media/CameraStats.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/render/Painter.h"

namespace platform {

const ClassInfo& LivePictureView::classInfo() {
    static const ClassInfo info =
        ClassBuilder<LivePictureView, UIImageView>("LivePictureView").build();
    return info;
}

template <>
const ClassRegistration<LivePictureView> ClassRegistration<LivePictureView>::entry =
    ClassRegistration<LivePictureView>().dump("mirrored", &LivePictureView::isMirrored);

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

void LivePictureView::setMirrored(bool mirrored) {
    if (m_mirrored == mirrored) return;
    m_mirrored = mirrored;
    setNeedsDisplay();
}

void LivePictureView::draw(Painter& painter, const ViewPresentation& shown) const {
    if (m_mirrored) {
        // About the middle of the bounds: the picture stays where it is, flipped.
        const CGRect b = bounds();
        painter.save();
        // Together the two steps send x to 2 * origin.x + width - x: with origin 10 and width 100,
        // 10 lands on 110 and 110 on 10.
        painter.translate(CGPointMake(2 * b.origin.x + b.size.width, 0));
        painter.scale(-1, 1);
        UIImageView::draw(painter, shown);
        painter.restore();
    } else {
        UIImageView::draw(painter, shown);
    }
    if (m_drawn || !image()) return;
    m_drawn = true;
    CameraStats::pictureDrawn(m_timestamp);
}

}  // namespace platform
