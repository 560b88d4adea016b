/*
 * Draws a recording's status text, with an optional red dot, on a dark pill centred at the top of
 * the view. show takes the text and the dot, hides the view when there is no text and asks for a
 * redraw only on a change; draw then measures the stored text and sizes the pill around it.
 */
#include "platform/media/RecordingIndicatorView.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/render/Painter.h"

namespace {

constexpr CGRect kFrame{0, 12, 320, 40};
constexpr double kFontSize = 14;
constexpr double kDotSize = 10;
constexpr double kPadding = 8;
constexpr platform::RGBA kRecordingRed{0.92, 0.12, 0.1, 1};
constexpr platform::RGBA kPill{0, 0, 0, 0.6};

}  // namespace

const ClassInfo& RecordingIndicatorView::classInfo() {
    static const ClassInfo info =
        ClassBuilder<RecordingIndicatorView, UILabel>("RecordingIndicatorView").build();
    return info;
}

std::shared_ptr<RecordingIndicatorView> RecordingIndicatorView::create() {
    // The constructor is private, which make_shared cannot reach.
    return std::shared_ptr<RecordingIndicatorView>(new RecordingIndicatorView);
}

RecordingIndicatorView::RecordingIndicatorView() : UILabel(kFrame) {
    setName("recordingIndicator");
    setUserInteractionEnabled(false);
    setBackgroundColor(UIColor::clearColor());
    setTextColor(UIColor::whiteColor());
    setFontSize(kFontSize);
    setBold(true);
    setNumberOfLines(2);
    setHidden(true);
}

void RecordingIndicatorView::show(std::string text, bool dot) {
    // Tested before the text is moved away below. The early return matters because callers may
    // repeat the same text several times a second.
    setHidden(text.empty());
    if (text == this->text() && dot == m_dot) return;
    m_dot = dot;
    setText(std::move(text));
    setNeedsDisplay();
}

void RecordingIndicatorView::draw(platform::Painter& painter,
                                  const platform::ViewPresentation& shown) const {
    // The painted style is built here from the constants, so changing the label's font or colour
    // in the constructor does not change what is drawn.
    if (text().empty()) return;
    platform::TextStyle style;
    style.size = kFontSize;
    style.bold = true;
    style.color = {1, 1, 1, 1};
    style.lines = 2;
    // The pill fits the widest line, centred.
    double textWidth = 0;
    int lines = 0;
    // Counts and measures the lines: for "a\nb" at goes 0, 2, 4 and lines ends at 2. find returns
    // npos on the last line, which min turns into the text's size.
    for (std::size_t at = 0; at <= text().size(); ++lines) {
        const std::size_t end = std::min(text().find('\n', at), text().size());
        textWidth = std::max(textWidth, painter.textWidth(text().substr(at, end - at), style));
        at = end + 1;
    }
    const double lineHeight = kFontSize * 1.3;
    const double dotRoom = m_dot ? kDotSize + kPadding / 2 : 0;
    const double width =
        std::min<double>(shown.bounds.size.width, textWidth + dotRoom + 2 * kPadding);
    // One line gives 14 * 1.3 + 4 = 22.2 points. With a dot and text 40 wide, the pill is 40 + 14
    // + 16 = 70 wide and starts at (320 - 70) / 2 = 125.
    const double height = lineHeight * lines + kPadding / 2;
    const double x = (shown.bounds.size.width - width) / 2;
    painter.roundedRect(CGRectMake(CGFloat(x), 0, CGFloat(width), CGFloat(height)), 8);
    painter.fillAndStroke(kPill, kPill);
    if (m_dot) {
        // Centres the dot on the first line, not on the whole pill: (18.2 + 4 - 10) / 2 = 6.1,
        // whatever the number of lines.
        const double y = (lineHeight + kPadding / 2 - kDotSize) / 2;
        painter.roundedRect(
            CGRectMake(CGFloat(x + kPadding), CGFloat(y), CGFloat(kDotSize), CGFloat(kDotSize)),
            kDotSize / 2);
        painter.fillAndStroke(kRecordingRed, kRecordingRed);
    }
    painter.drawText(text(),
                     CGRectMake(CGFloat(x + kPadding + dotRoom), CGFloat(kPadding / 4),
                                CGFloat(textWidth + 1), CGFloat(height)),
                     style);
}
