#include "platform/ui/UIButton.h"

#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

const ClassInfo& UIButton::classInfo() {
    static const ClassInfo info = ClassBuilder<UIButton, UIControl>("UIButton").creatable().build();
    return info;
}

UIButton::UIButton() { build(); }
UIButton::UIButton(CGRect frame) : UIControl(frame) { build(); }

void UIButton::build() {
    // Subviews are added once the button is shared (create()).
    m_titleLabel = UILabel::create();
    m_titleLabel->setTextAlignment(UITextAlignmentCenter);
    m_titleLabel->setFontSize(15);
    m_titleLabel->setBold(true);
    m_imageView = UIImageView::create();
}

std::shared_ptr<UIButton> UIButton::create() {
    auto button = std::shared_ptr<UIButton>(new UIButton);
    button->addSubview(button->m_imageView);
    button->addSubview(button->m_titleLabel);
    button->refresh();
    return button;
}

std::shared_ptr<UIButton> UIButton::create(CGRect frame) {
    auto button = std::shared_ptr<UIButton>(new UIButton(frame));
    button->addSubview(button->m_imageView);
    button->addSubview(button->m_titleLabel);
    button->refresh();
    return button;
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto button = create();
    button->m_type = type;
    if (type == UIButtonTypeRoundedRect) button->setBackgroundColor(UIColor::whiteColor());
    return button;
}

template <class M>
static auto lookup(const M& map, UIControlState state) -> typename M::mapped_type {
    // The exact state, then the state without highlight/selection, then normal.
    for (unsigned s : {static_cast<unsigned>(state),
                       static_cast<unsigned>(state) & UIControlStateDisabled, 0u}) {
        auto it = map.find(s);
        if (it != map.end()) return it->second;
    }
    return {};
}

void UIButton::setImage(std::shared_ptr<UIImage> image, UIControlState state) {
    if (image)
        m_images[state] = std::move(image);
    else
        m_images.erase(state);
    refresh();
}

std::shared_ptr<UIImage> UIButton::imageForState(UIControlState state) const {
    return lookup(m_images, state);
}

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, UIControlState state) {
    if (image)
        m_backgroundImages[state] = std::move(image);
    else
        m_backgroundImages.erase(state);
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(UIControlState state) const {
    return lookup(m_backgroundImages, state);
}

void UIButton::setTitle(std::string title, UIControlState state) {
    m_titles[state] = std::move(title);
    refresh();
}

std::string UIButton::titleForState(UIControlState state) const { return lookup(m_titles, state); }

void UIButton::setTitleColor(std::shared_ptr<UIColor> color, UIControlState state) {
    if (color)
        m_titleColors[state] = std::move(color);
    else
        m_titleColors.erase(state);
    refresh();
}

std::shared_ptr<UIColor> UIButton::titleColorForState(UIControlState state) const {
    return lookup(m_titleColors, state);
}

void UIButton::stateDidChange() { refresh(); }

void UIButton::layoutSubviews() { refresh(); }

void UIButton::refresh() {
    if (!m_imageView || !m_titleLabel) return;
    auto image = currentImage();
    m_imageView->setImage(image);
    const CGRect b = bounds();
    const CGPoint middle =
        CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
    // Bounds and center, not frame: the app turns the image view's transform.
    const CGSize size = image ? image->size() : CGSizeZero;
    m_imageView->setBounds(CGRectMake(0, 0, size.width, size.height));
    m_imageView->setCenter(middle);
    m_imageView->setHidden(!image);

    const std::string title = currentTitle();
    m_titleLabel->setText(title);
    m_titleLabel->setHidden(title.empty());
    m_titleLabel->setBounds(CGRectMake(0, 0, b.size.width, b.size.height));
    m_titleLabel->setCenter(middle);
    auto color = titleColorForState(state());
    m_titleLabel->setTextColor(color ? color
                                     : (m_type == UIButtonTypeRoundedRect
                                            ? UIColor::colorWithRed(0.2f, 0.3f, 0.5f, 1)
                                            : UIColor::whiteColor()));
}
