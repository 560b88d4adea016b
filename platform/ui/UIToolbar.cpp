/*
 * Lays out a row of bar button items as real button subviews and paints the bar behind them. The
 * items are the source of truth: setItems, a change reported by an item, a layout pass and a
 * change of size all lead to refresh, which throws the old buttons away and builds new ones.
 * Style, translucency and tint affect only the background, so their setters ask for a redraw and
 * leave the buttons alone.
 */
#include "platform/ui/UIToolbar.h"

#include <algorithm>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/render/BarPainter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace {
constexpr CGFloat kMargin = 6, kButtonHeight = 30, kSymbolWidth = 40;
}

const ClassInfo& UIToolbar::classInfo() {
    static const ClassInfo info = ClassBuilder<UIToolbar, UIView>("UIToolbar").creatable().build();
    return info;
}

template <>
const platform::ClassRegistration<UIToolbar> platform::ClassRegistration<UIToolbar>::entry =
    platform::ClassRegistration<UIToolbar>()
        .property("barStyle", &UIToolbar::setBarStyle)
        .property("translucent", &UIToolbar::setTranslucent)
        .property("tintColor", &UIToolbar::setTintColor)
        .trait<platform::AccessibilityFacts>([](const UIToolbar& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::ToolBar;
            (void)v;
        });

UIToolbar::UIToolbar() : UIView(CGRectMake(0, 436, 320, 44)) {}
UIToolbar::UIToolbar(CGRect frame) : UIView(frame) {}

std::shared_ptr<UIToolbar> UIToolbar::create() { return std::shared_ptr<UIToolbar>(new UIToolbar); }

std::shared_ptr<UIToolbar> UIToolbar::create(CGRect frame) {
    return std::shared_ptr<UIToolbar>(new UIToolbar(frame));
}

void UIToolbar::setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool) {
    // Items can outlive their place in the bar, so the outgoing ones lose their handler before the
    // list is replaced. An item present in both lists gets a new one below.
    for (auto& item : m_items) item->setChangeHandler(nullptr);
    m_items.clear();
    // Null entries are dropped here, which lets refresh use every stored item without a check.
    for (auto& item : items)
        if (item) m_items.push_back(item);
    // The bar owns its items and each item owns its handler, so a strong pointer in the handler
    // would form a cycle and keep the bar alive.
    std::weak_ptr<UIToolbar> weak = std::static_pointer_cast<UIToolbar>(shared_from_this());
    for (auto& item : m_items)
        item->setChangeHandler([weak] {
            if (auto bar = weak.lock()) bar->refresh();
        });
    refresh();
}

void UIToolbar::layoutSubviews() { refresh(); }

void UIToolbar::setBarStyle(UIBarStyle style) {
    if (style == m_barStyle) return;
    m_barStyle = style;
    setNeedsDisplay();
}

void UIToolbar::setTranslucent(bool translucent) {
    if (translucent == m_translucent) return;
    m_translucent = translucent;
    setNeedsDisplay();
}

void UIToolbar::setTintColor(std::shared_ptr<UIColor> color) {
    if (UIColor::same(color, m_tintColor)) return;
    m_tintColor = std::move(color);
    setNeedsDisplay();
}

void UIToolbar::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    // Painted with the presented bounds, so the background follows a running size animation.
    platform::drawBarBackground(painter, shown.bounds, m_barStyle, isTranslucent(), m_tintColor);
}

void UIToolbar::refresh() {
    for (auto& button : m_buttons) button->removeFromSuperview();
    m_buttons.clear();
    const CGRect b = bounds();
    // Widths first; flexible spaces share what is left.
    std::vector<CGFloat> widths;
    std::vector<std::shared_ptr<UIButton>> buttons;
    // Holds the left margin, then each item's width plus the gap after it, spaces included.
    CGFloat used = kMargin;
    int flexible = 0;
    for (auto& item : m_items) {
        std::shared_ptr<UIButton> button;
        CGFloat w = 0;
        if (item->systemItem() == UIBarButtonSystemItemFlexibleSpace) {
            ++flexible;
        } else if (item->systemItem() == UIBarButtonSystemItemFixedSpace) {
            w = item->width();
        } else {
            button = item->makeButton();
            button->setChrome(item->barChrome(false));
            const std::string title = button->currentTitle();
            // An explicit width wins. Otherwise an untitled button gets the symbol width and a
            // titled one 20 plus 9 per byte of title, held to 50...140: "Done" gives 56, three
            // letters give 47 and so 50.
            w = item->width() > 0 ? item->width()
                : title.empty()
                    ? kSymbolWidth
                    : std::clamp<CGFloat>(20 + 9 * static_cast<CGFloat>(title.size()), 50, 140);
        }
        widths.push_back(w);
        // Spaces push a null button, which keeps this list in step with m_items and widths.
        buttons.push_back(button);
        used += w + kMargin;
    }
    // In a 320-wide bar with one flexible space and then "Done", used is 6 + 6 + 62 = 74 and the
    // space gets 246. The button then starts at 6 + 246 + 6 = 258 and ends at 314, one margin from
    // the edge. When the items don't fit, the share is 0.
    const CGFloat share = flexible ? std::max<CGFloat>(b.size.width - used, 0) / flexible : 0;
    CGFloat x = kMargin;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        CGFloat w =
            m_items[i]->systemItem() == UIBarButtonSystemItemFlexibleSpace ? share : widths[i];
        if (buttons[i]) {
            buttons[i]->setFrame(
                CGRectMake(x, (b.size.height - kButtonHeight) / 2, w, kButtonHeight));
            addSubview(buttons[i]);
            m_buttons.push_back(buttons[i]);
        }
        x += w + kMargin;
    }
}
