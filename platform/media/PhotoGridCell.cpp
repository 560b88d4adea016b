/*
 * Turns touches on an album thumbnail into a pick of its photo, and overlays a video's length. The
 * touch handlers share m_tracking and m_start: a press arms the tap, a long move or a cancel
 * disarms it, and a release still armed calls the picker. Each handler also hands its event to
 * UIImageView, whatever it decided. The index may change while the cell lives, so picks, focus
 * reports and the accessible name read it when they need it.
 */
#include "platform/media/PhotoGridCell.h"

#include <cmath>

#include "platform/core/Localization.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace platform {

namespace {

// A touch that moves further than this is a scroll, not a tap on a cell.
constexpr CGFloat kTapSlop = 10;

}  // namespace

const ClassInfo& PhotoGridCell::classInfo() {
    static const ClassInfo info = ClassBuilder<PhotoGridCell, UIImageView>("PhotoGridCell").build();
    return info;
}

std::shared_ptr<PhotoGridCell> PhotoGridCell::create(
    CGRect frame, std::size_t index, std::weak_ptr<UIImagePickerController> picker) {
    auto cell = std::shared_ptr<PhotoGridCell>(new PhotoGridCell(frame));
    cell->m_index = index;
    cell->m_picker = std::move(picker);
    return cell;
}

// The label is made at the first non-empty text and from then on only hidden or shown, so a cell
// reused for a photo keeps it for a later video.
void PhotoGridCell::setVideoLength(const std::string& text) {
    if (text.empty()) {
        if (m_length) m_length->setHidden(true);
        return;
    }
    if (!m_length) {
        // Placed once, from the size at that moment: in a 78-point cell the label starts at (34,
        // 60) and ends 2 points short of the right and bottom edges.
        const CGRect b = bounds();
        m_length = UILabel::create(CGRectMake(b.size.width - 44, b.size.height - 18, 42, 16));
        m_length->setName("videoLength");
        m_length->setFontSize(11);
        m_length->setBold(true);
        m_length->setTextColor(UIColor::whiteColor());
        m_length->setBackgroundColor(UIColor::colorWithWhite(0, 0.55f));
        m_length->setTextAlignment(UITextAlignmentCenter);
        addSubview(m_length);
    }
    m_length->setText(text);
    m_length->setHidden(false);
}

// A hidden label still holds the text of an earlier video, so it counts as no length.
std::string PhotoGridCell::videoLength() const {
    return m_length && !m_length->isHidden() ? m_length->text() : std::string();
}

void PhotoGridCell::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    m_tracking = !touches.empty();
    if (m_tracking) m_start = (*touches.begin())->locationInView(nullptr);
    UIImageView::touchesBegan(touches, event);
}

void PhotoGridCell::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    // Coming back to the start does not arm the tap again; that takes a new touch.
    if (m_tracking && !touches.empty() && movedTooFar(*touches.begin())) m_tracking = false;
    UIImageView::touchesMoved(touches, event);
}

void PhotoGridCell::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // The distance is measured again because the release may lie further out than the last move
    // reported. The pick comes last, after the base class has seen the touch end.
    const bool tap = m_tracking && !touches.empty() && !movedTooFar(*touches.begin());
    m_tracking = false;
    UIImageView::touchesEnded(touches, event);
    if (tap)
        if (auto picker = m_picker.lock()) picker->pickPhoto(m_index);
}

void PhotoGridCell::didTakeKeyboardFocus() {
    if (m_focusHandler) m_focusHandler(m_index);
}

void PhotoGridCell::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    m_tracking = false;
    UIImageView::touchesCancelled(touches, event);
}

// Measured outside the cell's own coordinates, since the cell travels with the scrolled grid.
// Exactly 10 still counts as a tap: 6 across and 8 down passes, 8 and 8 (about 11.3) does not.
bool PhotoGridCell::movedTooFar(const std::shared_ptr<UITouch>& touch) const {
    const CGPoint p = touch->locationInView(nullptr);
    return std::hypot(p.x - m_start.x, p.y - m_start.y) > kTapSlop;
}

}  // namespace platform

template <>
const platform::ClassRegistration<platform::PhotoGridCell> platform::ClassRegistration<platform::PhotoGridCell>::entry =
    platform::ClassRegistration<platform::PhotoGridCell>()
        .trait<platform::AccessibilityFacts>([](const platform::PhotoGridCell& v, platform::AccessibleDescription& d) {
            // Spoken numbers start at 1: index 0 is "Photo 1".
            d.role = platform::AccessibleRole::ListItem;
            // TRANSLATORS: a photo of the camera roll, as a screen reader names it.
            d.name = platform::formatText(_("Photo %zu"), v.index() + 1);
            d.pressable = true;
            // Tab rests on a photo too, and a reader hears which.
            d.states.add(platform::AccessibleState::Focusable);
            // A cell that is in no window is reported as not focused.
            auto window = v.window();
            d.states.set(platform::AccessibleState::Focused,
                         window && window->focusedView().get() == &v);
        });
