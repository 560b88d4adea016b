/*
 * Resolves an image, a background image, a title and a title colour for the button's current
 * control state, and shows them in two ways. The image and the title go to two subviews through
 * refresh(), which recomputes both subviews from scratch and so may run at any time. The
 * background image, the rounded shape and the chrome are painted by draw(), so a change to them
 * needs setNeedsDisplay() instead of, or as well as, refresh(). Buttons come from the create
 * functions, because the constructors only make the subviews and do not attach them.
 */
#include "platform/ui/UIButton.h"

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

using platform::RGBA;

const ClassInfo& UIButton::classInfo() {
    static const ClassInfo info = ClassBuilder<UIButton, UIControl>("UIButton").creatable().build();
    return info;
}

// The properties without a state in their name ("image", "backgroundImage", "title", "titleColor")
// set the normal state's entry, which other states fall back to.
template <>
const platform::ClassRegistration<UIButton> platform::ClassRegistration<UIButton>::entry =
    platform::ClassRegistration<UIButton>()
        .propertyWith<std::shared_ptr<UIImage>>("image",
                                                [](UIButton& b, std::shared_ptr<UIImage> i) {
                                                    b.setImage(i);
                                                })
        .propertyWith<std::shared_ptr<UIImage>>("highlightedImage",
                                                [](UIButton& b, std::shared_ptr<UIImage> i) {
                                                    b.setImage(i, UIControlStateHighlighted);
                                                })
        .propertyWith<std::shared_ptr<UIImage>>("disabledImage",
                                                [](UIButton& b, std::shared_ptr<UIImage> i) {
                                                    b.setImage(i, UIControlStateDisabled);
                                                })
        .propertyWith<std::shared_ptr<UIImage>>("backgroundImage",
                                                [](UIButton& b, std::shared_ptr<UIImage> i) {
                                                    b.setBackgroundImage(i);
                                                })
        .text("title", [](UIButton& b, std::string t) { b.setTitle(std::move(t)); })
        .propertyWith<std::shared_ptr<UIColor>>("titleColor",
                                                [](UIButton& b, std::shared_ptr<UIColor> c) {
                                                    b.setTitleColor(c);
                                                })
        .property("buttonType", &UIButton::setButtonType)
        .dump("text", &UIButton::currentTitle)
        // Buttons the platform makes are named by their title.
        .trait<platform::ImplicitName>(&UIButton::currentTitle)
        .trait<platform::AccessibilityFacts>([](const UIButton& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::PushButton;
            d.name = v.currentTitle();
            d.pressable = true;
            d.hidesSubviews = true;
        });

UIButton::UIButton() { build(); }
// Virtual calls made while the base constructor runs do not reach this class, so the given frame
// has not placed the subviews yet. The refresh() at the end of create(frame) does that.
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
    // The constructor is protected, so std::make_shared cannot call it and the object is made with
    // a plain new.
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
    // The white set here is what draw() fills the rounded shape with. setButtonType() leaves the
    // background colour as it is.
    if (type == UIButtonTypeRoundedRect) button->setBackgroundColor(UIColor::whiteColor());
    return button;
}

// Returns a copy of the first entry found, or a null pointer or empty string when there is none.
// For selected and disabled together it tries the pair, then disabled alone, then normal. For
// selected and highlighted together it tries the pair and then goes straight to normal, so an
// entry made for selected alone is not used.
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

// A null image removes the state's entry instead of storing null. A stored null would end the
// search in lookup() and hide the normal state's image.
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
    // draw() paints the background image itself, so a repaint is enough and the subviews stay
    // untouched.
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(UIControlState state) const {
    return lookup(m_backgroundImages, state);
}

// Unlike a null image, an empty title is stored and stops the fallback. With "Send" for normal and
// "" for disabled, the disabled button shows no title.
void UIButton::setTitle(std::string title, UIControlState state) {
    m_titles[state] = std::move(title);
    refresh();
}

std::string UIButton::titleForState(UIControlState state) const { return lookup(m_titles, state); }

// A null colour removes the entry. When no state supplies a colour, refresh() picks a default from
// the chrome and the type.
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

void UIButton::setButtonType(UIButtonType type) {
    if (type == m_type) return;
    m_type = type;
    // The type decides both the shape that draw() paints and the default title colour that
    // refresh() sets, so both are brought up to date.
    setNeedsDisplay();
    refresh();
}

void UIButton::setChrome(UIButtonChrome chrome) {
    // Chrome is compared field by field, so a holder that sets the same chrome again causes no
    // repaint. The comparison has to come before the move, which empties the argument.
    if (chrome == m_chrome) return;
    m_chrome = std::move(chrome);
    setNeedsDisplay();
    refresh();
}

// UIControl calls this after it has changed its flags, so state() already gives the new state
// here. The base class marks the control for drawing only when its alpha or its darkening changes,
// which would miss a different background image.
void UIButton::stateDidChange() {
    // The background image is the state's own.
    setNeedsDisplay();
    refresh();
}

void UIButton::layoutSubviews() { refresh(); }

void UIButton::refresh() {
    // Until build() has made both subviews there is nothing to update.
    if (!m_imageView || !m_titleLabel) return;
    auto image = currentImage();
    m_imageView->setImage(image);
    const CGRect b = bounds();
    // For bounds of 100 by 44 at the origin the middle is (50, 22), and a 30 by 30 image then
    // covers x 35 to 65 and y 7 to 37.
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
    // The label fills the whole bounds and relies on its centred alignment to put the title in the
    // middle.
    m_titleLabel->setBounds(CGRectMake(0, 0, b.size.width, b.size.height));
    m_titleLabel->setCenter(middle);
    auto color = titleColorForState(state());
    // The dark buttons of an action sheet keep white titles unless told otherwise.
    const bool darkSheetButton = m_chrome.kind == UIButtonChrome::Kind::Sheet &&
                                 m_chrome.sheetRole != UIButtonChrome::SheetRole::Plain;
    // A colour set by the app wins. Next come the dark sheet buttons, tested before the type so
    // that a rounded-rect cancel button gets white and not the dark blue of its type. A plain
    // sheet button follows its type.
    m_titleLabel->setTextColor(color             ? color
                               : darkSheetButton ? UIColor::whiteColor()
                               : m_type == UIButtonTypeRoundedRect
                                   ? UIColor::colorWithRed(0.2f, 0.3f, 0.5f, 1)
                                   : UIColor::whiteColor());
}

namespace {

const RGBA kWhite{1, 1, 1, 1};

void drawBarChrome(platform::Painter& painter, const UIButtonChrome& chrome, CGRect b,
                   bool showsOwnTitle) {
    if (chrome.bordered) {
        // The frame is at most 30 high: bounds 44 high are inset by 7 at top and bottom. For
        // bounds 20 high the formula gives -5, which would grow the frame past the button, so the
        // inset is held at 0.5 or more.
        const CGRect frame = CGRectInset(b, 0.5f, std::max(0.5f, (b.size.height - 30) / 2));
        if (chrome.pointsBack)
            painter.backPointingRect(frame, 5);
        else
            painter.roundedRect(frame, 5);
        painter.fillAndStroke(chrome.done ? RGBA{0.2, 0.4, 0.85, 1} : RGBA{0, 0, 0, 0.25},
                              RGBA{0, 0, 0, 0.45});
    }
    if (chrome.symbol != UIButtonChrome::Symbol::None) {
        const CGRect box = CGRectInset(b, 4, 4);
        if (chrome.symbol == UIButtonChrome::Symbol::Camera)
            painter.drawCameraSymbol(box, kWhite);
        else
            painter.drawActionSymbol(box, kWhite);
        // A symbol stands in for the chrome's title, so the text below is not painted.
        return;
    }
    // The button's own label already shows its title, and painting the chrome's title too would
    // put two texts on top of each other.
    if (showsOwnTitle || chrome.title.empty()) return;
    platform::TextStyle style;
    style.size = 12;
    style.bold = true;
    style.color = kWhite;
    style.alignment = platform::TextAlignment::Center;
    painter.drawText(chrome.title, CGRectInset(b, 4, 0), style);
}

void drawSheetChrome(platform::Painter& painter, const UIButtonChrome& chrome, CGRect b) {
    // The two dark fills go with the white titles that refresh() chooses for the same roles, so a
    // change here has to keep those titles readable.
    const RGBA fill =
        chrome.sheetRole == UIButtonChrome::SheetRole::Destructive ? RGBA{0.82, 0.12, 0.12, 1}
        : chrome.sheetRole == UIButtonChrome::SheetRole::Cancel    ? RGBA{0.25, 0.27, 0.3, 1}
                                                                   : RGBA{0.95, 0.95, 0.96, 1};
    painter.roundedRect(CGRectInset(b, 0.5f, 0.5f), 10);
    painter.fillAndStroke(fill, RGBA{0, 0, 0, 0.5});
}

}  // namespace

void UIButton::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    const CGRect b = shown.bounds;
    auto background = currentBackgroundImage();
    // A rounded-rect button's background colour fills its rounded shape, not its corners.
    const bool rounded = m_type == UIButtonTypeRoundedRect && !background;
    // With a background image a rounded-rect button is painted like any other: the base view
    // first, then the image over it.
    if (!rounded) UIView::draw(painter, shown);
    // The image view and the title label are subviews and draw themselves.
    switch (m_chrome.kind) {
        case UIButtonChrome::Kind::Bar:
            // Bar and sheet chrome return here, so a button with chrome paints neither its
            // background image nor its rounded-rect shape.
            return drawBarChrome(painter, m_chrome, b, !currentTitle().empty());
        case UIButtonChrome::Kind::Sheet:
            return drawSheetChrome(painter, m_chrome, b);
        case UIButtonChrome::Kind::None:
            break;
    }
    if (background) {
        painter.drawImage(*background, b);
    } else if (rounded) {
        painter.roundedRect(CGRectInset(b, 0.5f, 0.5f), 9);
        painter.fillAndStroke(platform::rgba(backgroundColor(), kWhite), RGBA{0.55, 0.58, 0.64, 1});
    }
}
