#pragma once

// The viewfinder's picture: an image view that knows which camera frame it shows (its capture
// time and number), so the moment a frame is first drawn can be told apart from the redraws
// of the same one (CameraStats, the latency benchmark); it may show the picture mirrored.

#include <cstdint>
#include <memory>

#include "platform/ui/UIImageView.h"

namespace platform {

class LivePictureView final : public UIImageView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<LivePictureView> create(CGRect frame);

    // The picture of frame `sequence`, captured at `timestamp` (CLOCK_MONOTONIC seconds).
    void showFrame(std::shared_ptr<UIImage> image, double timestamp, std::uint64_t sequence);
    // The frame shown, and whether it has been drawn since it was set.
    std::uint64_t frameSequence() const { return m_sequence; }
    double frameTimestamp() const { return m_timestamp; }
    bool frameDrawn() const { return m_drawn; }
    // Shown flipped left to right, as a mirror shows the person facing the camera; the
    // picture itself stays as the camera sent it.
    bool isMirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);

    void draw(Painter& painter, const ViewPresentation& shown) const override;

private:
    explicit LivePictureView(CGRect frame) : UIImageView(frame) {}

    double m_timestamp = 0;
    std::uint64_t m_sequence = 0;
    mutable bool m_drawn = true;
    bool m_mirrored = false;
};

}  // namespace platform
