/*
 * Keeps a stack of navigation items and shows the last one as a title and buttons. Changes to the
 * stack go through setItems, which moves the change handlers to the new items and calls refresh();
 * an item that changes later calls refresh() through its handler, and so does a change of bounds.
 * refresh() builds the buttons anew from the top two items and fits the title between them. A tap
 * on the back control runs back(), which lets the delegate decide before the bar pops its own
 * item.
 */
#include "platform/ui/UINavigationBar.h"

#include <algorithm>

#include "platform/core/Localization.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/render/BarPainter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace {
constexpr CGFloat kMargin = 5, kButtonHeight = 30, kSymbolWidth = 40;

// A width set on the item wins, and an empty title gets the symbol width. Otherwise the width is
// estimated from the title's length and kept within 50 to 140: "Done" gives 20 + 9 * 4 = 56, "OK"
// gives 38 and is raised to 50.
CGFloat buttonWidth(const UIBarButtonItem& item, const std::string& title) {
    if (item.width() > 0) return item.width();
    if (title.empty()) return kSymbolWidth;
    return std::clamp<CGFloat>(20 + 9 * static_cast<CGFloat>(title.size()), 50, 140);
}
}  // namespace

const ClassInfo& UINavigationBar::classInfo() {
    static const ClassInfo info = ClassBuilder<UINavigationBar, UIView>("UINavigationBar")
                                      .selector("back", &UINavigationBar::back)
                                      .creatable()
                                      .build();
    return info;
}

template <>
const platform::ClassRegistration<UINavigationBar>
    platform::ClassRegistration<UINavigationBar>::entry =
        platform::ClassRegistration<UINavigationBar>()
            .property("barStyle", &UINavigationBar::setBarStyle)
            .property("translucent", &UINavigationBar::setTranslucent)
            .property("tintColor", &UINavigationBar::setTintColor)
            .trait<platform::AccessibilityFacts>([](const UINavigationBar& v, platform::AccessibleDescription& d) {
                d.role = platform::AccessibleRole::ToolBar;
                if (auto item = v.topItem()) d.name = item->title();
            });

UINavigationBar::UINavigationBar() : UIView(CGRectMake(0, 0, 320, kHeight)) {}
UINavigationBar::UINavigationBar(CGRect frame) : UIView(frame) {}

std::shared_ptr<UINavigationBar> UINavigationBar::create() {
    auto bar = std::shared_ptr<UINavigationBar>(new UINavigationBar);
    // refresh() may call shared_from_this(), which works only once a shared_ptr owns the bar, so
    // it runs here and not in the constructor.
    bar->refresh();
    return bar;
}

std::shared_ptr<UINavigationBar> UINavigationBar::create(CGRect frame) {
    auto bar = std::shared_ptr<UINavigationBar>(new UINavigationBar(frame));
    bar->refresh();
    return bar;
}

std::shared_ptr<UINavigationItem> UINavigationBar::topItem() const {
    return m_items.empty() ? nullptr : m_items.back();
}

std::shared_ptr<UINavigationItem> UINavigationBar::backItem() const {
    // The item just below the top: with A, B and C on the bar it is B.
    return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2];
}

void UINavigationBar::setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool) {
    // The old items are let go first, so an item that leaves the bar can no longer refresh it.
    // Those that stay get a new handler below.
    for (auto& item : m_items) item->setChangeHandler(nullptr);
    m_items.clear();
    // Nulls and repeats are dropped and the first of each item stays in place: A, null, A, B
    // becomes A, B.
    for (auto& item : items)
        if (item && std::find(m_items.begin(), m_items.end(), item) == m_items.end())
            m_items.push_back(item);
    // The bar owns its items and each item holds the handler, so a strong pointer in the handler
    // would make a cycle and keep both alive.
    std::weak_ptr<UINavigationBar> weak =
        std::static_pointer_cast<UINavigationBar>(shared_from_this());
    for (auto& item : m_items)
        item->setChangeHandler([weak] {
            if (auto bar = weak.lock()) bar->refresh();
        });
    refresh();
}

void UINavigationBar::pushNavigationItem(std::shared_ptr<UINavigationItem> item, bool animated) {
    if (!item || std::find(m_items.begin(), m_items.end(), item) != m_items.end()) return;
    auto items = m_items;
    items.push_back(std::move(item));
    setItems(std::move(items), animated);
}

std::shared_ptr<UINavigationItem> UINavigationBar::popNavigationItemAnimated(bool animated) {
    if (m_items.size() < 2) return nullptr;
    // Holds the item while setItems drops it from the bar, so that it can be returned.
    auto popped = m_items.back();
    auto items = m_items;
    items.pop_back();
    setItems(std::move(items), animated);
    popped->setChangeHandler(nullptr);
    return popped;
}

void UINavigationBar::back() {
    // The delegate may drop the last other reference to the bar while it handles the pop; this one
    // keeps the bar alive until the end.
    auto protector = shared_from_this();
    auto top = topItem();
    if (!top) return;
    // A navigation controller pops the bar's item itself and answers false. Going on after that
    // would take a second item off. Without a delegate the bar simply pops.
    if (auto d = delegate(); d && !d->navigationBarShouldPopItem(this, top.get())) return;
    popNavigationItemAnimated(true);
}

void UINavigationBar::layoutSubviews() { refresh(); }

void UINavigationBar::setBarStyle(UIBarStyle style) {
    if (style == m_barStyle) return;
    m_barStyle = style;
    setNeedsDisplay();
}

void UINavigationBar::setTranslucent(bool translucent) {
    if (translucent == m_translucent) return;
    m_translucent = translucent;
    setNeedsDisplay();
}

void UINavigationBar::setTintColor(std::shared_ptr<UIColor> color) {
    if (UIColor::same(color, m_tintColor)) return;
    m_tintColor = std::move(color);
    setNeedsDisplay();
}

void UINavigationBar::draw(platform::Painter& painter,
                           const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    platform::drawBarBackground(painter, shown.bounds, m_barStyle, isTranslucent(), m_tintColor);
}

void UINavigationBar::refresh() {
    // The old buttons go first, so none is left over when the new top item has no use for it. A
    // pointer got from backButton() or its neighbours is therefore out of date after the next
    // refresh, while the title label is made once and kept.
    for (auto* button : {&m_backButton, &m_leftButton, &m_rightButton}) {
        if (*button) (*button)->removeFromSuperview();
        button->reset();
    }
    if (!m_titleLabel) {
        m_titleLabel = UILabel::create();
        m_titleLabel->setName("title");
        m_titleLabel->setTextAlignment(UITextAlignmentCenter);
        m_titleLabel->setBold(true);
        m_titleLabel->setFontSize(20);
        m_titleLabel->setTextColor(UIColor::whiteColor());
        addSubview(m_titleLabel);
    }
    const CGRect b = bounds();
    // Centres the buttons vertically: on a bar of 44 points, (44 - 30) / 2 = 7.
    const CGFloat y = (b.size.height - kButtonHeight) / 2;
    auto top = topItem();
    m_titleLabel->setText(top ? top->title() : std::string());
    CGFloat leftEdge = kMargin, rightEdge = b.size.width - kMargin;

    // A left item takes the place of the back control, so only one of the two is ever built.
    if (top && top->leftBarButtonItem()) {
        auto item = top->leftBarButtonItem();
        m_leftButton = item->makeButton();
        m_leftButton->setChrome(item->barChrome(true));
        const CGFloat w = buttonWidth(*item, m_leftButton->currentTitle());
        m_leftButton->setFrame(CGRectMake(kMargin, y, w, kButtonHeight));
        addSubview(m_leftButton);
        leftEdge += w + kMargin;
    } else if (auto back = backItem(); back && top && !top->hidesBackButton()) {
        // The item beneath names the back control: first by the title of its own back item, if it
        // has one, then by its title. An empty result falls back to the translated "Back".
        std::string title =
            back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        if (title.empty()) title = _("Back");
        m_backButton = UIButton::create();
        m_backButton->setName("back");
        UIButtonChrome chrome;
        chrome.kind = UIButtonChrome::Kind::Bar;
        chrome.bordered = true;
        chrome.pointsBack = true;
        m_backButton->setChrome(chrome);
        m_backButton->setTitle(title);
        // The action name must match the selector registered in classInfo(). The control does not
        // retain its target, so the bar and its button form no cycle.
        m_backButton->addTarget(shared_from_this(), "back", UIControlEventTouchUpInside);
        // "Back" gives 24 + 9 * 4 = 60; a title of 12 letters would give 132 and is cut to 120.
        const CGFloat w = std::clamp<CGFloat>(24 + 9 * static_cast<CGFloat>(title.size()), 50, 120);
        m_backButton->setFrame(CGRectMake(kMargin, y, w, kButtonHeight));
        addSubview(m_backButton);
        leftEdge += w + kMargin;
    }
    if (top && top->rightBarButtonItem()) {
        auto item = top->rightBarButtonItem();
        m_rightButton = item->makeButton();
        m_rightButton->setChrome(item->barChrome(true));
        const CGFloat w = buttonWidth(*item, m_rightButton->currentTitle());
        m_rightButton->setFrame(CGRectMake(rightEdge - w, y, w, kButtonHeight));
        addSubview(m_rightButton);
        rightEdge -= w + kMargin;
    }
    // The title is centred on the bar, within what the buttons leave.
    const CGFloat side = std::max(leftEdge, b.size.width - rightEdge);
    m_titleLabel->setFrame(
        CGRectMake(side, 0, std::max<CGFloat>(b.size.width - 2 * side, 0), b.size.height));
}
