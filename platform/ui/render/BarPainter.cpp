#include "platform/ui/render/BarPainter.h"

#include <algorithm>

#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/render/Painter.h"

namespace platform {

namespace {

const RGBA kWhite{1, 1, 1, 1};

struct BarLook {
    RGBA top, bottom, line;
};

BarLook barLook(UIBarStyle style, bool translucent, const std::shared_ptr<UIColor>& tint) {
    if (style == UIBarStyleBlack || style == UIBarStyleBlackTranslucent) {
        if (translucent) return {{0, 0, 0, 0.55}, {0, 0, 0, 0.65}, {0, 0, 0, 0.8}};
        return {{0.27, 0.27, 0.27, 1}, {0.02, 0.02, 0.02, 1}, {0, 0, 0, 1}};
    }
    if (tint) {
        const RGBA t{tint->red(), tint->green(), tint->blue(), translucent ? 0.7 : 1.0};
        auto lighter = [](double v) { return std::min(1.0, v + (1 - v) * 0.45); };
        return {{lighter(t.r), lighter(t.g), lighter(t.b), t.a},
                t,
                {t.r * 0.6, t.g * 0.6, t.b * 0.6, 1}};
    }
    const double a = translucent ? 0.75 : 1.0;
    return {{0.69, 0.74, 0.80, a}, {0.43, 0.52, 0.64, a}, {0.18, 0.22, 0.3, 1}};
}

void drawBar(cairo_t* cr, CGRect b, const BarLook& look) {
    painter::fillGradient(cr, b, look.top, look.bottom);
    painter::fillRect(cr, CGRectMake(b.origin.x, b.origin.y + b.size.height - 1, b.size.width, 1),
                      look.line);
}

// The item a bar shows through this button, if any.
std::shared_ptr<UIBarButtonItem> itemOf(UIButton& button, UIView& bar) {
    auto matches = [&](const std::shared_ptr<UIBarButtonItem>& item) {
        return item && item->view().get() == &button;
    };
    if (auto* toolbar = dynamic_cast<UIToolbar*>(&bar)) {
        for (auto& item : toolbar->items())
            if (matches(item)) return item;
    } else if (auto* navigationBar = dynamic_cast<UINavigationBar*>(&bar)) {
        if (auto top = navigationBar->topItem()) {
            if (matches(top->leftBarButtonItem())) return top->leftBarButtonItem();
            if (matches(top->rightBarButtonItem())) return top->rightBarButtonItem();
        }
    }
    return nullptr;
}

void drawBarButton(cairo_t* cr, UIButton& button, UIView& bar, CGRect b) {
    auto item = itemOf(button, bar);
    auto* navigationBar = dynamic_cast<UINavigationBar*>(&bar);
    const bool isBack = navigationBar && navigationBar->backButton().get() == &button;
    const bool bordered = navigationBar || (item && item->style() != UIBarButtonItemStylePlain);
    const bool symbol = item && item->systemItem() &&
                        (*item->systemItem() == UIBarButtonSystemItemCamera ||
                         *item->systemItem() == UIBarButtonSystemItemAction);
    if (bordered) {
        const CGRect chrome = CGRectInset(b, 0.5f, std::max(0.5f, (b.size.height - 30) / 2));
        if (isBack) {
            // A button with a point on its left.
            const double x = chrome.origin.x, y = chrome.origin.y, w = chrome.size.width,
                         h = chrome.size.height, r = 5;
            cairo_new_path(cr);
            cairo_move_to(cr, x, y + h / 2);
            cairo_line_to(cr, x + h / 2.5, y);
            cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
            cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
            cairo_line_to(cr, x + h / 2.5, y + h);
            cairo_close_path(cr);
        } else {
            painter::roundedRect(cr, chrome, 5);
        }
        const bool done = item && (item->style() == UIBarButtonItemStyleDone ||
                                   item->systemItem() == UIBarButtonSystemItemDone);
        painter::setColor(cr, done ? RGBA{0.2, 0.4, 0.85, 1} : RGBA{0, 0, 0, 0.25});
        cairo_fill_preserve(cr);
        painter::setColor(cr, RGBA{0, 0, 0, 0.45});
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    if (symbol) {
        const CGRect box = CGRectInset(b, 4, 4);
        if (*item->systemItem() == UIBarButtonSystemItemCamera)
            painter::drawCameraSymbol(cr, box, kWhite);
        else
            painter::drawActionSymbol(cr, box, kWhite);
        return;
    }
    // A title the button's own label does not show.
    if (item && button.currentTitle().empty() && !item->image()) {
        std::string title = item->title();
        if (title.empty() && item->systemItem())
            title = std::string(systemItemTitle(*item->systemItem()));
        TextStyle style;
        style.size = 12;
        style.bold = true;
        style.color = kWhite;
        style.alignment = TextAlignment::Center;
        painter::drawText(cr, title, CGRectInset(b, 4, 0), style);
    }
}

void drawSheetButton(cairo_t* cr, UIButton& button, UIActionSheet& sheet, CGRect b) {
    const auto& buttons = sheet.buttons();
    const auto at = std::find_if(buttons.begin(), buttons.end(),
                                 [&](const auto& candidate) { return candidate.get() == &button; });
    const NSInteger index = at == buttons.end() ? -1 : NSInteger(at - buttons.begin());
    RGBA fill{0.95, 0.95, 0.96, 1};
    if (index >= 0 && index == sheet.destructiveButtonIndex())
        fill = {0.82, 0.12, 0.12, 1};
    else if (index >= 0 && index == sheet.cancelButtonIndex())
        fill = {0.25, 0.27, 0.3, 1};
    painter::roundedRect(cr, CGRectInset(b, 0.5f, 0.5f), 10);
    painter::setColor(cr, fill);
    cairo_fill_preserve(cr);
    painter::setColor(cr, RGBA{0, 0, 0, 0.5});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

}  // namespace

bool BarPainter::isTitleOnDarkSheetButton(const UILabel& label) {
    auto button = std::dynamic_pointer_cast<UIButton>(label.superview());
    if (!button || button->titleLabel().get() != &label ||
        button->titleColorForState(button->state()))
        return false;
    auto sheet = std::dynamic_pointer_cast<UIActionSheet>(button->superview());
    if (!sheet) return false;
    const auto& buttons = sheet->buttons();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == button)
            return NSInteger(i) == sheet->destructiveButtonIndex() ||
                   NSInteger(i) == sheet->cancelButtonIndex();
    return false;
}

bool BarPainter::draw(cairo_t* cr, UIView& view, CGRect b) {
    if (auto* bar = dynamic_cast<UINavigationBar*>(&view)) {
        drawBar(cr, b, barLook(bar->barStyle(), bar->isTranslucent(), bar->tintColor()));
        return true;
    }
    if (auto* bar = dynamic_cast<UIToolbar*>(&view)) {
        drawBar(cr, b, barLook(bar->barStyle(), bar->isTranslucent(), bar->tintColor()));
        return true;
    }
    if (auto* sheet = dynamic_cast<UIActionSheet*>(&view)) {
        const bool black = sheet->actionSheetStyle() == UIActionSheetStyleBlackTranslucent ||
                           sheet->actionSheetStyle() == UIActionSheetStyleBlackOpaque;
        if (black) {
            painter::fillRect(
                cr, b,
                RGBA{0, 0, 0,
                     sheet->actionSheetStyle() == UIActionSheetStyleBlackOpaque ? 1.0 : 0.8});
        } else {
            painter::fillGradient(cr, b, RGBA{0.38, 0.42, 0.5, 0.92}, RGBA{0.16, 0.19, 0.25, 0.92});
        }
        painter::fillRect(cr, CGRectMake(b.origin.x, b.origin.y, b.size.width, 1),
                          RGBA{0, 0, 0, 0.8});
        return true;
    }
    if (auto* button = dynamic_cast<UIButton*>(&view)) {
        auto parent = view.superview();
        if (!parent) return false;
        if (dynamic_cast<UINavigationBar*>(parent.get()) ||
            dynamic_cast<UIToolbar*>(parent.get())) {
            drawBarButton(cr, *button, *parent, b);
            return true;
        }
        if (auto* sheet = dynamic_cast<UIActionSheet*>(parent.get())) {
            drawSheetButton(cr, *button, *sheet, b);
            return true;
        }
    }
    return false;
}

}  // namespace platform
