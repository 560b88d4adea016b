#pragma once

// What the viewfinder shows of a recording, over the live picture as the camera notices are:
// a red dot and the time recorded ("01:23"), with the time the disk has left when that is
// under ten minutes ("01:23 · 07:41 left"), and a line of what the recording has to say
// ("Recording without sound"); without a recording, only a short notice ("Saved IMG_0004.webm")
// while it lasts. It takes no touches and moves no control: it lies across the top of the
// viewfinder, its pill centred, named "recordingIndicator". RecordingSession keeps its text.

#include <memory>
#include <string>

#include "platform/ui/UILabel.h"

class RecordingIndicatorView final : public UILabel {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    // Across the top of a 320-point-wide screen: (0, 12, 320, 40).
    static std::shared_ptr<RecordingIndicatorView> create();

    // Recording: the dot shows before the first line.
    bool showsDot() const { return m_dot; }
    void show(std::string text, bool dot);

    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;

private:
    RecordingIndicatorView();
    bool m_dot = false;
};
