/*
 * Shows one picture in a view and keeps the redraw after a picture change small. setImage decides
 * between a full redraw and an in-place one; changedArea and hidesWhatIsUnderChangedArea describe
 * the part of the view that the picture covers. They and draw place the picture by the same
 * content mode calculation, so a change to one of them has to be made in the other.
 */
#include "platform/ui/UIImageView.h"

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/render/ImagePainter.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

const ClassInfo& UIImageView::classInfo() {
    static const ClassInfo info =
        ClassBuilder<UIImageView, UIView>("UIImageView").creatable().build();
    return info;
}

template <>
const platform::ClassRegistration<UIImageView> platform::ClassRegistration<UIImageView>::entry =
    platform::ClassRegistration<UIImageView>()
        .property("image", &UIImageView::setImage)
        .dump("image", [](const UIImageView& view) -> std::optional<std::string> {
            if (!view.image() || view.image()->resourceName().empty()) return std::nullopt;
            return view.image()->resourceName();
        })
        .trait<platform::AccessibilityFacts>([](const UIImageView& v, platform::AccessibleDescription& d) {
            // Pictures are objects where the screen gives them a name (a photo, the viewfinder);
            // the rest is decoration.
            if (!v.accessibilityLabel().empty()) d.role = platform::AccessibleRole::Image;
        });

UIImageView::UIImageView() { setUserInteractionEnabled(false); }

UIImageView::UIImageView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

std::shared_ptr<UIImageView> UIImageView::create() {
    return std::shared_ptr<UIImageView>(new UIImageView);
}

std::shared_ptr<UIImageView> UIImageView::create(CGRect frame) {
    return std::shared_ptr<UIImageView>(new UIImageView(frame));
}

std::shared_ptr<UIImageView> UIImageView::create(std::shared_ptr<UIImage> image) {
    // The size is read before the image is moved away below. A null image gives an empty frame at
    // (0, 0).
    CGSize size = image ? image->size() : CGSizeZero;
    auto view = create(CGRectMake(0, 0, size.width, size.height));
    view->setImage(std::move(image));
    return view;
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    // This compares pointers, not pixels: setting the same image object again redraws nothing.
    if (image == m_image) return;
    // A picture of the same size lands where the old one was (a live camera's next frame).
    const bool inPlace = image && m_image && image->size() == m_image->size();
    // The sizes had to be compared before this move, which replaces the old picture and empties
    // the argument.
    m_image = std::move(image);
    if (inPlace)
        setNeedsDisplayInPlace();
    else
        setNeedsDisplay();
}

CGRect UIImageView::changedArea() const {
    const CGRect b = bounds();
    if (!m_image) return b;
    const CGRect picture = platform::imageRectForContentMode(m_image->size(), b, contentMode());
    // Without clipping the picture may reach past the bounds, so the whole picture rectangle
    // counts as changed.
    return clipsToBounds() ? CGRectIntersection(picture, b) : picture;
}

bool UIImageView::hidesWhatIsUnderChangedArea() const {
    return m_image && m_image->CGImage() && m_image->CGImage()->isOpaque();
}

void UIImageView::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    if (!m_image) return;
    const CGRect b = shown.bounds;
    // The saved state keeps the clip to this picture; restore() ends it for whatever is drawn
    // next.
    painter.save();
    if (clipsToBounds()) painter.clip(b);
    painter.drawImage(*m_image,
                      platform::imageRectForContentMode(m_image->size(), b, contentMode()),
                      painter.alpha());
    painter.restore();
}
