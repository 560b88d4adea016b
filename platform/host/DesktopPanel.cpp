/*
 * Builds and runs the column of controls at the screen's right: a fold button, tabs, one scrolled
 * page of items and a tooltip. sectionsOffered gathers sections from the responders of the screen
 * in front, and show compares them with what is displayed, then either refreshes the existing
 * views through updatePage or makes them anew through rebuildPage. A control made by the panel is
 * entered in m_bindings, and its action comes back through controlActed, which looks up the role
 * and index there, runs the item's function and shows the sections again. Indexes in the bindings
 * refer to m_sections and m_pageItems, so these lists and the views must change together. A change
 * of page or fold sets m_stale, which makes the next show rebuild.
 */
#include "platform/host/DesktopPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "platform/core/Localization.h"
#include "platform/host/PanelMeterView.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Painter.h"

namespace platform {

namespace {

constexpr CGFloat kMargin = 8;
// With a margin of 8 on both sides, 240 means an open width of 256. The titles take 8 to 92, the
// controls 96 to 248, so a title and its control never overlap in a row.
constexpr CGFloat kInner = DesktopPanel::kOpenWidth - 2 * kMargin;  // 240
constexpr CGFloat kTitleWidth = 84;
constexpr CGFloat kControlX = kMargin + kTitleWidth + 4;         // 96
constexpr CGFloat kControlWidth = kMargin + kInner - kControlX;  // 152
constexpr CGFloat kHeaderHeight = 38;
// The page is what remains below the header. Its height is also the height of the scrolled part
// that shows, which scrollPageTo, reveal and openMenu count with.
constexpr CGFloat kPageHeight = DesktopPanel::kHeight - kHeaderHeight;
constexpr CGFloat kFoldButtonSize = 30;
constexpr CGFloat kRow = 28;
constexpr CGFloat kSwitchWidth = 94;
// The screen's middle: what a click there reaches is the screen in front.
constexpr CGPoint kScreenMiddle{160, 240};

std::shared_ptr<UIColor> panelColour() { return UIColor::colorWithWhite(0.13f, 1); }
std::shared_ptr<UIColor> chosenColour() { return UIColor::colorWithRed(0.16f, 0.45f, 0.93f, 1); }
std::shared_ptr<UIColor> secondaryText() { return UIColor::colorWithWhite(0.68f, 1); }

// One line of text unless told otherwise; the tooltip passes 0, meaning as many lines as its frame
// holds. The background is clear so that the panel's colour shows through.
std::shared_ptr<UILabel> makeLabel(CGRect frame, const std::string& text, CGFloat size,
                                   std::shared_ptr<UIColor> colour, NSInteger lines = 1) {
    auto label = UILabel::create(frame);
    label->setText(text);
    label->setFontSize(size);
    label->setTextColor(std::move(colour));
    label->setBackgroundColor(UIColor::clearColor());
    label->setNumberOfLines(lines);
    return label;
}

// What a tooltip says: what the control does, and its key.
std::string tipOf(const PanelItem& item) {
    // An item without a tooltip of its own is described by its title, so a tip has text whenever
    // the item has either.
    std::string tip = item.tooltip.empty() ? item.title : item.tooltip;
    // TRANSLATORS: a tooltip, then the key that does the same: "Burst (B)".
    if (!item.key.empty())
        tip = formatText(C_("a tooltip and its key", "%s (%s)"), tip.c_str(), item.key.c_str());
    return tip;
}

// The value beside a slider. The item's own detail wins; else the number has one decimal for a
// step between 0 and 1 (step 0.5 shows 2.5 as "2.5") and none for a step of 1 or more, or of 0,
// which means no steps.
std::string sliderText(const PanelItem& item) {
    if (!item.detail.empty()) return item.detail;
    char text[32];
    std::snprintf(text, sizeof text, item.step > 0 && item.step < 1 ? "%.1f" : "%.0f", item.value);
    return text;
}

// Compares what the tabs are made from, names and titles in order. The functions that supply the
// items are not compared: show asks the new ones in either case.
bool samePages(const std::vector<PanelSection>& a, const std::vector<PanelSection>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t s = 0; s < a.size(); ++s)
        if (a[s].name != b[s].name || a[s].title != b[s].title) return false;
    return true;
}

// Whether the views built for one list can show the other: as many items, each of the same shape
// as the one at its index. updateItem then only has to fill in values.
bool sameShapes(const std::vector<PanelItem>& a, const std::vector<PanelItem>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a[i].sameShape(b[i])) return false;
    return true;
}

// A list this short has its choices on the page itself; a longer one gets a single button that
// opens a menu over the page.
bool isInline(const PanelItem& item) { return item.choices.size() <= DesktopPanel::kInlineChoices; }

// Sets colours and the selected state together, for tabs, segments, list rows and menu rows alike,
// so what is seen and what the button reports agree.
void showChosen(UIButton& button, bool chosen) {
    button.setBackgroundColor(chosen ? chosenColour() : UIColor::colorWithWhite(0.95f, 1));
    button.setTitleColor(chosen ? UIColor::whiteColor() : UIColor::colorWithWhite(0.1f, 1));
    button.setSelected(chosen);
}

}  // namespace

const ClassInfo& DesktopPanel::classInfo() {
    using C = DesktopPanel;
    // Built on the first call and kept. The selector's name here must be the one bind passes to
    // addTarget, or the controls' actions would not find controlActed.
    static const ClassInfo info =
        ClassBuilder<C, UIView>("DesktopPanel").selector("controlActed:", &C::controlActed).build();
    return info;
}

// Names three values to read off a panel; the two enums are turned into yes or no, and the page is
// the one displayed, which may differ from the one chosen.
template <>
const ClassRegistration<DesktopPanel> ClassRegistration<DesktopPanel>::entry =
    ClassRegistration<DesktopPanel>()
        .dump("folded",
              [](const DesktopPanel& p) { return p.fold() == DesktopPanel::Fold::Folded; })
        .dump("overScreen",
              [](const DesktopPanel& p) { return p.place() == DesktopPanel::Place::OverScreen; })
        .dump("page", &DesktopPanel::pageName);

DesktopPanel::DesktopPanel(Fold fold) : UIView(CGRectZero), m_fold(fold) {}

// Building is a second step because bind calls shared_from_this, which works only once a
// shared_ptr owns the panel, so not in the constructor.
std::shared_ptr<DesktopPanel> DesktopPanel::create(Fold fold) {
    auto panel = std::shared_ptr<DesktopPanel>(new DesktopPanel(fold));
    panel->build();
    return panel;
}

std::shared_ptr<DesktopPanel> DesktopPanel::self() {
    return std::static_pointer_cast<DesktopPanel>(shared_from_this());
}

// The order matters: placeHeader needs m_page and m_foldButton, and rebuildPage dismisses the
// tooltip and so needs m_toolTip. With no sections yet, the first page is the note that there is
// nothing to set.
void DesktopPanel::build() {
    setName("desktopPanel");
    setBackgroundColor(panelColour());
    // Clipping keeps the page inside the band, and is why showToolTip hands a tip that reaches
    // outside the panel to the window.
    setClipsToBounds(true);
    m_page = UIView::create(CGRectMake(0, kHeaderHeight, kOpenWidth, kPageHeight));
    m_page->setName("panelPage");
    m_page->setClipsToBounds(true);
    m_page->setBackgroundColor(UIColor::clearColor());
    addSubview(m_page);
    // The one control with a binding that outlives rebuildPage; the button is only moved and
    // retitled afterwards.
    m_foldButton = makeButton(CGRectZero, "", "panelButton", "", {Role::Fold});
    addSubview(m_foldButton);
    m_toolTip = makeLabel(CGRectZero, "", 11, UIColor::colorWithWhite(0.1f, 1), 0);
    m_toolTip->setName("toolTip");
    m_toolTip->setBackgroundColor(UIColor::colorWithRed(1, 0.98f, 0.85f, 1));
    m_toolTip->setHidden(true);
    addSubview(m_toolTip);
    placeHeader();
    setFrame(frameInWindow());
    rebuildPage();
}

// What the panel takes of the window's width, not how wide it is: open over the screen it still
// takes only the folded band, and the rest of it covers the screen.
CGFloat DesktopPanel::widthBeside() const {
    return m_fold == Fold::Open && m_place == Place::Beside ? kOpenWidth : kFoldedWidth;
}

// In the window's points, where the screen is 320 wide and the panel starts at its right edge.
// Open over the screen, the panel keeps the right edge of the folded band and grows leftwards: 256
// wide, it starts at 64 plus the folded width.
CGRect DesktopPanel::frameInWindow() const {
    if (m_fold == Fold::Folded) return CGRectMake(320, 0, kFoldedWidth, kHeight);
    const CGFloat x = m_place == Place::Beside ? 320 : 320 + kFoldedWidth - kOpenWidth;
    return CGRectMake(x, 0, kOpenWidth, kHeight);
}

// Moves the frame and header at once but leaves the page's items to the next show, which m_stale
// makes rebuild. That is needed because a folded panel has no items and an open one must ask for
// them. The menu goes first, with its bindings.
void DesktopPanel::setFold(Fold fold) {
    if (fold == m_fold) return;
    m_fold = fold;
    m_stale = true;
    closeMenu();
    placeHeader();
    setFrame(frameInWindow());
}

// The width and position change but not the items, so nothing is rebuilt. A tip is placed by the
// old frame and has to go.
void DesktopPanel::setPlace(Place place) {
    if (place == m_place) return;
    m_place = place;
    dismissToolTip();
    setFrame(frameInWindow());
}

// Also forgets the view pointed at, so the next pointer move over the same control starts the
// delay again; with it remembered, pointerAt would return early and no tip would come.
void DesktopPanel::dismissToolTip() {
    m_pointedAt.reset();
    m_toolTipTimer.stop();
    hideToolTip();
}

// Places the fold button at the open panel's right margin or in the middle of the folded band, and
// hides the page and tabs while folded. rebuildPage calls it too, since tabs made while the panel
// is folded must be hidden as well.
void DesktopPanel::placeHeader() {
    const bool open = m_fold == Fold::Open;
    m_foldButton->setFrame(open ? CGRectMake(kOpenWidth - kMargin - kFoldButtonSize, 4,
                                             kFoldButtonSize, kFoldButtonSize)
                                : CGRectMake((kFoldedWidth - kFoldButtonSize) / 2, 8,
                                             kFoldButtonSize, kFoldButtonSize));
    // Pointing the way the panel goes.
    // TRANSLATORS: arrows on the button that folds the panel beside the screen away (pointing
    // away from the screen) and opens it again.
    m_foldButton->setTitle(open ? _("»") : _("«"));
    const std::string tip =
        open ? _("Hide the controls beside the screen") : _("Show the controls beside the screen");
    // The same words serve the tip and the accessibility label, as the arrow in the title says
    // nothing when read aloud.
    m_foldButton->setToolTip(tip);
    m_foldButton->setAccessibilityLabel(tip);
    m_page->setHidden(!open);
    for (auto& tab : m_tabs) tab->setHidden(!open);
}

// The section displayed: the chosen one if it is offered, else the first, else null. The pointer
// goes into m_sections and holds only until that list is replaced.
const PanelSection* DesktopPanel::page() const {
    for (const PanelSection& section : m_sections)
        if (section.name == m_pageName) return &section;
    return m_sections.empty() ? nullptr : &m_sections.front();
}

// Only records the choice; the page changes at the next show. A name that is not offered now is
// kept and takes effect when a section with that name appears.
void DesktopPanel::choosePage(std::string name) {
    if (name == m_pageName) return;
    m_pageName = std::move(name);
    m_stale = true;
}

// Scrolling moves the origin of the page's bounds, so that origin is the offset.
CGFloat DesktopPanel::pageScroll() const { return m_page->bounds().origin.y; }

std::string DesktopPanel::pageName() const {
    const PanelSection* shown = page();
    return shown ? shown->name : std::string();
}

// Finds the view that a click at the middle of the screen would reach and walks up its responder
// chain, letting each PanelContent on the way add its sections. The nearest responder adds first,
// so its sections come first among the tabs.
std::vector<PanelSection> DesktopPanel::sectionsOffered(UIWindow& window) {
    std::vector<PanelSection> sections;
    // The hit test below goes by frames, which must be up to date first.
    window.layoutIfNeeded();
    std::set<const PanelContent*> asked;
    // What a click in the screen's middle reaches under the panel, when the panel is open
    // over the screen: the panel is nobody's screen.
    std::shared_ptr<UIResponder> reached;
    const auto& subviews = window.subviews();
    // From the last subview back, as later subviews lie in front: the first hit is the one a
    // person sees.
    for (auto it = subviews.rbegin(); it != subviews.rend() && !reached; ++it)
        if (*it != window.sideView())
            reached = (*it)->hitTest((*it)->convertPointFromView(kScreenMiddle, &window));
    // With nothing hit the walk starts at the window, so contents further along its responder
    // chain are still asked.
    if (!reached) reached = std::static_pointer_cast<UIResponder>(window.shared_from_this());
    for (std::shared_ptr<UIResponder> r = reached; r; r = r->nextResponder()) {
        if (r.get() == window.sideView().get()) break;
        auto* content = dynamic_cast<PanelContent*>(r.get());
        // Each content adds its sections once, even when the chain passes it again.
        if (content && asked.insert(content).second) content->addPanelSections(sections);
    }
    return sections;
}

// Takes the sections now offered and brings the page up to date. The views are kept when tabs and
// item shapes are unchanged and nothing is stale, which keeps the menu, focus and a slider being
// dragged as they are; otherwise the page is made anew.
void DesktopPanel::show(std::vector<PanelSection> sections) {
    // Compared before the move, which replaces the old list. page() must be called after it, as
    // its pointer leads into the new one.
    const bool samePagesShown = samePages(sections, m_sections);
    m_sections = std::move(sections);
    std::vector<PanelItem> items;
    // A folded panel shows no page: it asks for nothing.
    if (const PanelSection* shown = page(); shown && shown->items && m_fold == Fold::Open)
        items = shown->items();
    const bool same = samePagesShown && sameShapes(items, m_pageItems) && !m_stale;
    m_stale = false;
    // Replaced before either path runs, because both read m_pageItems, and the indexes held by
    // bindings are looked up in it from now on.
    m_pageItems = std::move(items);
    if (same)
        updatePage();
    else
        rebuildPage();
}

std::shared_ptr<UIButton> DesktopPanel::makeButton(CGRect frame, const std::string& title,
                                                   const std::string& name, const std::string& tip,
                                                   Binding binding) {
    auto button = UIButton::buttonWithType(UIButtonTypeRoundedRect);
    button->setFrame(frame);
    button->setTitle(title);
    button->setName(name);
    button->setToolTip(tip);
    button->titleLabel()->setFontSize(13);
    bind(button, binding);
    return button;
}

// Records what the control stands for and sends its action to controlActed. The key is the bare
// address, so a control that is removed must have its entry erased too: rebuildPage and closeMenu
// do that. Switches and sliders report a changed value, the others a completed tap.
void DesktopPanel::bind(const std::shared_ptr<UIControl>& control, Binding binding) {
    m_bindings[control.get()] = binding;
    control->addTarget(shared_from_this(), "controlActed:",
                       binding.role == Role::Toggle || binding.role == Role::Slide
                           ? UIControlEventValueChanged
                           : UIControlEventTouchUpInside);
}

// Removes the tabs, page views and menu with their bindings, makes them again from m_sections and
// m_pageItems, then restores scroll and focus. Focus is remembered by name, since the view that
// had it is replaced by another with the same name.
void DesktopPanel::rebuildPage() {
    // What had the keyboard's focus has it again where it is built anew.
    std::string focusedName;
    auto window = this->window();
    if (window)
        if (auto focused = window->focusedView(); focused && focused->isDescendantOfView(this))
            focusedName = focused->name();

    // A tip of a control built anew, or gone, goes with it.
    dismissToolTip();
    // The menu is a subview of the page, so the loop below takes its view away; here only the
    // panel's hold on it ends.
    m_menu.reset();
    for (auto& tab : m_tabs) {
        m_bindings.erase(tab.get());
        tab->removeFromSuperview();
    }
    m_tabs.clear();
    // Walks a copy, because removeFromSuperview changes the list of subviews.
    for (const auto& view : std::vector(m_page->subviews())) view->removeFromSuperview();
    // Only the fold button survives a rebuild, so only its binding is kept.
    std::erase_if(m_bindings, [&](const auto& b) { return b.first != m_foldButton.get(); });
    m_items.clear();

    // The page chosen stays chosen while another screen, offering other pages, is in front.
    const PanelSection* shown = page();
    // One tab a section, when there are several.
    if (m_sections.size() > 1) {
        // What the margins, the fold button and a gap of 4 leave is shared out: 256 - 16 - 30 - 4
        // = 206, so two tabs get 103 each and are drawn 101 wide, with 2 between them.
        const CGFloat width =
            (kOpenWidth - 2 * kMargin - kFoldButtonSize - 4) / CGFloat(m_sections.size());
        for (std::size_t i = 0; i < m_sections.size(); ++i) {
            const PanelSection& section = m_sections[i];
            // For a tab, the binding's item field holds the index of its section, not of an item.
            auto tab = makeButton(CGRectMake(kMargin + width * CGFloat(i), 4, width - 2, 30),
                                  section.title, "page:" + section.name,
                                  formatText(_("Show the %s controls"), section.title.c_str()),
                                  {Role::Page, int(i)});
            tab->titleLabel()->setFontSize(11);
            showChosen(*tab, &section == shown);
            addSubview(tab);
            m_tabs.push_back(tab);
        }
    }
    // Hides the new tabs when the panel is folded.
    placeHeader();

    CGFloat y = 6;
    if (!shown) {
        m_page->addSubview(makeLabel(CGRectMake(kMargin, y, kInner, 34),
                                     _("Nothing to set on this screen"), 12, secondaryText(), 2));
    } else {
        // Sized before the loop, since buildItem keeps a reference into it while it fills the
        // entry at the item's index.
        m_items.resize(m_pageItems.size());
        for (std::size_t i = 0; i < m_pageItems.size(); ++i)
            y = buildItem(int(i), m_pageItems[i], y);
    }
    // Another page starts at its top; the same page built anew stays where it was scrolled.
    m_contentHeight = y;
    if (m_builtPage != pageName()) {
        m_builtPage = pageName();
        scrollPageTo(0);
    } else {
        // Setting the same offset again clamps it, in case the page built anew is shorter than
        // before.
        scrollPageTo(m_page->bounds().origin.y);
    }
    // The new control may be missing or take no focus, for instance when it is now disabled; then
    // the focus is left alone.
    if (window && !focusedName.empty()) {
        auto again = findDescendantOfTypeNamed<UIView>(focusedName);
        if (again && window->isFocusable(again)) window->setFocusedView(again);
    }
    setNeedsDisplay();
}

// Makes the views of one item with their top at y, keeps them in m_items[index] and returns the y
// where the next item starts. Only the layout is decided here; updateItem at the end fills in the
// values, by the same code as a later refresh.
CGFloat DesktopPanel::buildItem(int index, const PanelItem& item, CGFloat y) {
    ItemViews& views = m_items[std::size_t(index)];
    const std::string tip = tipOf(item);
    auto place = [&](const std::shared_ptr<UIView>& view) {
        m_page->addSubview(view);
        return view;
    };
    auto button = [&](CGRect frame, const std::string& title, const std::string& name,
                      Binding binding) {
        auto b = makeButton(frame, title, name, tip, binding);
        place(b);
        return b;
    };
    // A control the item is worked by: named for scripts, told to readers by the title.
    auto controlOf = [&](const std::shared_ptr<UIControl>& control, Role role) {
        // The name is the item's own, so rebuildPage can find the control again to give it back
        // the focus.
        control->setName(item.name);
        control->setToolTip(tip);
        control->setAccessibilityLabel(item.title);
        bind(control, {role, index});
        place(control);
        views.control = control;
    };
    auto titleLabel = [&](CGRect frame, CGFloat size = 13) {
        views.title = makeLabel(frame, item.title, size, UIColor::whiteColor());
        place(views.title);
    };
    switch (item.kind) {
        case PanelItem::Kind::Button: {
            auto b = button(CGRectMake(kMargin, y, kInner, kRow), item.title, item.name,
                            {Role::Press, index});
            views.control = b;
            y += kRow + 6;
            break;
        }
        case PanelItem::Kind::Switch: {
            titleLabel(CGRectMake(kMargin, y, kInner - kSwitchWidth - 4, 27));
            controlOf(UISwitch::create(CGRectMake(kMargin + kInner - kSwitchWidth, y, 0, 0)),
                      Role::Toggle);
            y += 33;
            break;
        }
        case PanelItem::Kind::Segments:
        case PanelItem::Kind::List: {
            if (item.kind == PanelItem::Kind::Segments || !isInline(item)) {
                titleLabel(CGRectMake(kMargin, y, kTitleWidth, kRow));
                if (item.kind == PanelItem::Kind::Segments) {
                    // The segments share the control column: three choices get 152 / 3, about 50.7
                    // each, drawn 2 narrower for the gap. The max keeps an item without choices
                    // from dividing by zero.
                    const CGFloat width =
                        kControlWidth / CGFloat(std::max<std::size_t>(1, item.choices.size()));
                    for (std::size_t c = 0; c < item.choices.size(); ++c) {
                        auto segment =
                            button(CGRectMake(kControlX + width * CGFloat(c), y, width - 2, kRow),
                                   item.choices[c].title, item.choiceName(c),
                                   {Role::Choose, index, int(c)});
                        segment->titleLabel()->setFontSize(11);
                        views.choices.push_back(segment);
                    }
                } else {
                    // Made without a title: updateItem writes the chosen choice and the arrow on
                    // it.
                    auto b = button(CGRectMake(kControlX, y, kControlWidth, kRow), "", item.name,
                                    {Role::OpenMenu, index});
                    views.control = b;
                }
                y += kRow + 6;
                break;
            }
            titleLabel(CGRectMake(kMargin, y, kInner, 18));
            y += 20;
            for (std::size_t c = 0; c < item.choices.size(); ++c) {
                views.choices.push_back(button(CGRectMake(kMargin, y, kInner, 26),
                                               item.choices[c].title, item.choiceName(c),
                                               {Role::Choose, index, int(c)}));
                y += 28;
                // The button is 26 high and y has moved on by 28, so y - 2 is its lower edge. The
                // label is made even when there is no problem, so that problems and choices have
                // the same indexes; it takes up height only when it has text.
                auto problem = makeLabel(CGRectMake(kMargin + 8, y - 2, kInner - 8, 14),
                                         item.choices[c].problem, 10, secondaryText());
                place(problem);
                views.problems.push_back(problem);
                if (!item.choices[c].problem.empty()) y += 14;
            }
            y += 4;
            break;
        }
        case PanelItem::Kind::Slider: {
            titleLabel(CGRectMake(kMargin, y, kTitleWidth, 16));
            views.value =
                makeLabel(CGRectMake(kMargin, y + 15, kTitleWidth, 14), "", 11, secondaryText());
            place(views.value);
            controlOf(UISlider::create(CGRectMake(kControlX, y + 3, kControlWidth, 23)),
                      Role::Slide);
            y += 34;
            break;
        }
        case PanelItem::Kind::Meter: {
            titleLabel(CGRectMake(kMargin, y, kTitleWidth, 16));
            views.meter = PanelMeterView::create(CGRectMake(kControlX, y + 4, kControlWidth, 8));
            views.meter->setName(item.name);
            views.meter->setToolTip(tip);
            place(views.meter);
            y += 22;
            break;
        }
        case PanelItem::Kind::Note: {
            views.title =
                makeLabel(CGRectMake(kMargin, y, kInner, 30), item.title, 12, secondaryText(), 2);
            views.title->setName(item.name);
            place(views.title);
            y += 34;
            break;
        }
    }
    if (item.kind != PanelItem::Kind::Note) {
        // A reason may take two lines.
        views.detail =
            makeLabel(CGRectMake(kMargin, y - 4, kInner, 14), item.detail, 11, secondaryText(), 2);
        // Measured on the finished label, as the width depends on its text and font. Wider than
        // 240 takes a second line.
        const bool twoLines = views.detail->textWidth() > kInner;
        if (twoLines) views.detail->setFrame(CGRectMake(kMargin, y - 4, kInner, 28));
        place(views.detail);
        // The label starts 4 above y, in the gap the item left. One line of 14 ends at y + 10 and
        // the next item starts at y + 12; two lines end at y + 24, and the next starts at y + 26.
        // An empty detail takes no room, nor does a slider's, which shows beside it instead.
        if (!item.detail.empty() && item.kind != PanelItem::Kind::Slider) y += twoLines ? 26 : 12;
    }
    updateItem(item, views);
    return y;
}

// Refreshes values in views that stay. Item and view lists are matched by index, which holds
// because show comes here only for equal shapes.
void DesktopPanel::updatePage() {
    for (std::size_t i = 0; i < m_pageItems.size() && i < m_items.size(); ++i)
        updateItem(m_pageItems[i], m_items[i]);
    if (m_menu) {
        // A menu over choices that moved meanwhile shows them as they are now.
        for (const auto& view : m_menu->subviews())
            if (auto* control = dynamic_cast<UIControl*>(view.get())) {
                auto found = m_bindings.find(control);
                // Cancel is a control in the menu too, but stands for no choice.
                if (found == m_bindings.end() || found->second.role != Role::Choose) continue;
                const PanelItem& item = m_pageItems[std::size_t(found->second.item)];
                if (auto* b = dynamic_cast<UIButton*>(control))
                    showChosen(*b, found->second.choice == item.chosen);
            }
    }
}

// Writes an item's current state into its views. Views that the kind does not have are null or of
// another type and are passed over by the checks and casts.
void DesktopPanel::updateItem(const PanelItem& item, ItemViews& views) {
    if (views.title && views.title->text() != item.title) views.title->setText(item.title);
    if (views.detail) {
        // A slider's detail is shown by sliderText in place of the number, so the line under it
        // stays empty.
        const std::string detail = item.kind == PanelItem::Kind::Slider ? "" : item.detail;
        views.detail->setText(detail);
        views.detail->setHidden(detail.empty());
    }
    if (auto* control = dynamic_cast<UIControl*>(views.control.get()))
        control->setEnabled(item.enabled);
    for (auto& choice : views.choices) choice->setEnabled(item.enabled);
    switch (item.kind) {
        case PanelItem::Kind::Switch:
            if (auto* toggle = dynamic_cast<UISwitch*>(views.control.get())) toggle->setOn(item.on);
            break;
        case PanelItem::Kind::Segments:
        case PanelItem::Kind::List:
            for (std::size_t c = 0; c < views.choices.size(); ++c) {
                // An item with nothing chosen, such as chosen -1, matches no index and leaves all
                // its buttons plain.
                showChosen(*views.choices[c], int(c) == item.chosen);
                const bool usable = c < item.choices.size() && item.choices[c].problem.empty();
                // A choice can be used only if the whole item is enabled and the choice itself has
                // no problem. This comes after the general setting above and overrides it.
                views.choices[c]->setEnabled(item.enabled && usable);
                if (c < item.choices.size() &&
                    views.choices[c]->currentTitle() != item.choices[c].title)
                    views.choices[c]->setTitle(item.choices[c].title);
                if (c < views.problems.size()) views.problems[c]->setText(item.choices[c].problem);
            }
            // Only a long list has a button as its control. Without a valid chosen index it shows
            // a dash before the arrow.
            if (auto* menu = dynamic_cast<UIButton*>(views.control.get())) {
                const std::string chosen =
                    item.chosen >= 0 && std::size_t(item.chosen) < item.choices.size()
                        ? item.choices[std::size_t(item.chosen)].title
                        : std::string("\u2014");
                // TRANSLATORS: a button opening a list of choices: the one chosen, and an
                // arrow down.
                const std::string shown = formatText(C_("a list's button", "%s ▾"), chosen.c_str());
                if (menu->currentTitle() != shown) menu->setTitle(shown);
            }
            break;
        case PanelItem::Kind::Slider:
            if (auto* slider = dynamic_cast<UISlider*>(views.control.get())) {
                slider->setMinimumValue(float(item.minimum));
                slider->setMaximumValue(float(item.maximum));
                // Not under the finger that moves it.
                if (!slider->isTracking()) slider->setValue(float(item.value));
            }
            if (views.value) views.value->setText(sliderText(item));
            break;
        case PanelItem::Kind::Meter:
            if (views.meter) views.meter->setLevel(item.value);
            break;
        case PanelItem::Kind::Button:
        case PanelItem::Kind::Note:
            break;
    }
}

// Covers the visible page with a list of the item's choices and a Cancel button. The rows are
// bound with the item's index and their choice, exactly like choices on the page, so controlActed
// handles both in one way. An index outside the items does nothing.
void DesktopPanel::openMenu(int index) {
    if (index < 0 || std::size_t(index) >= m_pageItems.size()) return;
    const PanelItem& item = m_pageItems[std::size_t(index)];
    // A menu already open goes first with its bindings, so there is one at most.
    closeMenu();
    // Over the part of the page that shows.
    m_menu = UIView::create(CGRectMake(0, m_page->bounds().origin.y, kOpenWidth, kPageHeight));
    m_menu->setName("panelMenu");
    m_menu->setBackgroundColor(UIColor::colorWithWhite(0.08f, 1));
    m_page->addSubview(m_menu);
    m_menu->addSubview(
        makeLabel(CGRectMake(kMargin, 4, kInner, 18), item.title, 13, UIColor::whiteColor()));
    const std::string tip = tipOf(item);
    CGFloat y = 26;
    // The rows start at 26 and are 28 apart; 34 is kept for Cancel, which needs a gap of 6, its 26
    // and 2 below.
    const std::size_t fit = std::size_t((kPageHeight - y - 34) / 28);
    for (std::size_t c = 0; c < item.choices.size() && c < fit; ++c) {
        auto b = makeButton(CGRectMake(kMargin, y, kInner, 26), item.choices[c].title,
                            item.choiceName(c), tip, {Role::Choose, index, int(c)});
        showChosen(*b, int(c) == item.chosen);
        b->setEnabled(item.choices[c].problem.empty());
        m_menu->addSubview(b);
        y += 28;
    }
    auto cancel = makeButton(CGRectMake(kMargin, y + 6, kInner, 26), _("Cancel"), "menuCancel",
                             _("Close the list, choosing nothing (Escape)"), {Role::CloseMenu});
    m_menu->addSubview(cancel);
}

// The one place the page's offset is set. It is held between 0 and the height that does not fit,
// so a page that fits whole stays at 0. When the offset does change, the tip goes, since the
// control it belongs to moves from under the pointer.
void DesktopPanel::scrollPageTo(CGFloat offset) {
    const CGFloat most = std::max<CGFloat>(0, m_contentHeight - kPageHeight);
    offset = std::clamp<CGFloat>(offset, 0, most);
    if (offset == m_page->bounds().origin.y) return;
    m_page->setBounds(CGRectMake(0, offset, kOpenWidth, kPageHeight));
    dismissToolTip();
    setNeedsDisplay();
}

// Positive steps move towards the top of the page. True means the panel took the scroll, even when
// the page was already at its end; false means the point is not on an open page. An open menu
// holds the page still, as the menu was placed over the part then visible.
bool DesktopPanel::scrollAt(CGPoint windowPoint, double steps) {
    if (isHidden() || m_fold != Fold::Open || m_menu) return false;
    const CGPoint at = m_page->convertPointFromView(windowPoint, nullptr);
    if (!CGRectContainsPoint(m_page->bounds(), at)) return false;
    scrollPageTo(m_page->bounds().origin.y - CGFloat(steps) * kScrollStep);
    return true;
}

// Scrolls just far enough to bring a view of the page into sight, with 12 points to spare above or
// 6 below. Tabs and the fold button do not scroll, and neither do the menu's rows, so they are
// left out.
void DesktopPanel::reveal(const UIView& view) {
    if (!view.isDescendantOfView(m_page.get()) || (m_menu && view.isDescendantOfView(m_menu.get())))
        return;
    const CGRect f = view.convertRectToView(view.bounds(), m_page.get());
    const CGFloat top = m_page->bounds().origin.y;
    if (f.origin.y < top)
        scrollPageTo(f.origin.y - 12);  // with its title above it
    else if (CGRectGetMaxY(f) > top + kPageHeight)
        scrollPageTo(CGRectGetMaxY(f) + 6 - kPageHeight);
}

// True if there was a menu to close. The bindings are erased while the menu still holds its
// buttons, as their addresses are found through its subviews.
bool DesktopPanel::closeMenu() {
    if (!m_menu) return false;
    // Its title is a label, the rest its buttons.
    for (const auto& view : m_menu->subviews())
        if (auto* control = dynamic_cast<UIControl*>(view.get())) m_bindings.erase(control);
    m_menu->removeFromSuperview();
    m_menu.reset();
    return true;
}

// Moves the focus among the panel's own views, round from the last to the first and back. False,
// with the focus unmoved, when it is not in the panel.
bool DesktopPanel::moveFocusWithin(UIWindow& window, int step) {
    auto focused = window.focusedView();
    if (!focused || !focused->isDescendantOfView(this)) return false;
    std::vector<std::shared_ptr<UIView>> mine;
    for (auto& view : window.focusableViews())
        if (view->isDescendantOfView(this)) mine.push_back(view);
    const auto at = std::find(mine.begin(), mine.end(), focused);
    if (at == mine.end()) return false;
    const auto n = std::ptrdiff_t(mine.size());
    // A remainder of a negative step is negative in C++, hence the added n: from the first of 5
    // views, step -1 gives (0 - 1 + 5) % 5 = 4, the last.
    const std::ptrdiff_t next = ((at - mine.begin()) + step % n + n) % n;
    window.setFocusedView(mine[std::size_t(next)]);
    reveal(*mine[std::size_t(next)]);
    return true;
}

namespace {

// A slider's value on the item's steps. A move that rounds back to where it was (a key's
// small step) goes on to the next step that way, so the keyboard moves it too.
double steppedValue(const PanelItem& item, double value) {
    // An item without steps takes the value as it comes, and an unmoved slider keeps its value
    // even if that lies between steps.
    if (item.step <= 0 || value == item.value) return value;
    // Steps are counted from the minimum, not from 0. With minimum 0, step 10 and the item at 50,
    // a move to 57 gives 60. A move to 52 rounds back to 50 and so goes on to 60, and one to 48
    // goes to 40. The clamp stops this at the ends.
    double stepped = item.minimum + std::round((value - item.minimum) / item.step) * item.step;
    if (stepped == item.value) stepped += value > item.value ? item.step : -item.step;
    return std::clamp(stepped, item.minimum, item.maximum);
}

}  // namespace

// Receives the action of each bound control. The binding tells what to do; the item it refers to
// is looked up in m_pageItems, and a missing item or function makes the action do nothing.
void DesktopPanel::controlActed(std::shared_ptr<UIControl> sender) {
    if (!sender) return;
    // The action may remove the panel from its window; this keeps it alive until the method ends.
    auto protector = self();
    const auto found = m_bindings.find(sender.get());
    if (found == m_bindings.end()) return;
    // A copy, since closing the menu erases the entry of the very button that sent the action.
    const Binding binding = found->second;
    dismissToolTip();
    const PanelItem* item = binding.item >= 0 && std::size_t(binding.item) < m_pageItems.size()
                                ? &m_pageItems[std::size_t(binding.item)]
                                : nullptr;
    switch (binding.role) {
        case Role::Fold:
            setFold(m_fold == Fold::Open ? Fold::Folded : Fold::Open);
            break;
        case Role::Page:
            if (binding.item >= 0 && std::size_t(binding.item) < m_sections.size()) {
                m_pageName = m_sections[std::size_t(binding.item)].name;
                // The shapes of two pages may be equal, so the new page has to be forced to be
                // built.
                m_stale = true;
                break;
            }
            return;
        case Role::CloseMenu:
            // Opening or closing the menu changes nothing the screen offers, so both return
            // without showing the sections again.
            closeMenu();
            return;
        case Role::OpenMenu:
            openMenu(binding.item);
            return;
        case Role::Press:
            if (item && item->press) item->press();
            break;
        case Role::Toggle:
            if (auto* toggle = dynamic_cast<UISwitch*>(sender.get());
                item && item->toggle && toggle)
                item->toggle(toggle->isOn());
            break;
        case Role::Slide:
            if (auto* slider = dynamic_cast<UISlider*>(sender.get()); item && item->slide && slider)
                item->slide(steppedValue(*item, slider->value()));
            break;
        case Role::Choose:
            if (item && item->choose) {
                // Asked before closing, while the button is still in the menu. The menu is closed
                // before the choice is made, so the refresh that follows finds the list's button
                // uncovered.
                const bool fromMenu = m_menu && sender->isDescendantOfView(m_menu.get());
                auto choose = item->choose;
                if (fromMenu) closeMenu();
                choose(binding.choice);
            }
            break;
    }
    // What the action changed shows at once.
    if (auto w = window()) show(sectionsOffered(*w));
}

// Follows the pointer and starts the tip's delay when it comes to another control. From the view
// hit it goes up to the nearest one with a tip, so pointing at a button's label counts as the
// button; it stops at the panel itself, and views outside the panel count as none.
void DesktopPanel::pointerAt(CGPoint windowPoint) {
    std::shared_ptr<UIView> over;
    if (auto w = window(); w && !isHidden()) {
        for (auto v = w->hitTest(windowPoint); v; v = v->superview()) {
            if (v.get() == this) break;
            if (!v->isDescendantOfView(this)) {
                v.reset();
                break;
            }
            if (!v->toolTip().empty()) {
                over = v;
                break;
            }
        }
    }
    // Moving about within the same control neither restarts the delay nor hides a tip that is
    // showing.
    if (over == m_pointedAt.lock()) return;
    m_pointedAt = over;
    hideToolTip();
    m_toolTipTimer.stop();
    if (!over) return;
    // A weak reference, so that a waiting timer does not keep the panel alive. The view is held
    // weakly too and checked again when the time comes, since a rebuild may have removed it.
    std::weak_ptr<DesktopPanel> weak = self();
    m_toolTipTimer.start(kToolTipDelay, [weak] {
        auto panel = weak.lock();
        if (!panel) return;
        auto view = panel->m_pointedAt.lock();
        if (!view || !view->isDescendantOfView(panel.get())) return;
        panel->showToolTip(*view);
    });
}

// Sizes the tip to its text, places it in the window's coordinates and puts it in the view that
// can show it there.
void DesktopPanel::showToolTip(UIView& view) {
    auto window = this->window();
    if (!window) return;
    m_toolTip->setText(view.toolTip());
    const CGFloat textWidth = m_toolTip->textWidth();
    const CGFloat width = std::min<CGFloat>(kInner, textWidth + 12);
    // The text has 6 points on each side. Text 100 wide gives a tip of 112 by 20, one line; text
    // 500 wide is held to 240, so 500 / 228 rounds up to 3 lines and a height of 48.
    const CGFloat lines = std::max<CGFloat>(1, std::ceil(textWidth / (width - 12)));
    const CGFloat height = 6 + 14 * lines;
    const CGRect f = view.convertRectToView(view.bounds(), nullptr);
    const CGRect panel = frame();
    CGFloat y = CGRectGetMaxY(f) + 4;
    // Below the control when there is room above the bottom edge, otherwise above the control.
    if (y + height > kHeight - 4) y = f.origin.y - height - 4;
    // The band is too narrow for a tip: it shows beside the band, over the screen's edge,
    // while the pointer rests there.
    const bool beside = panel.size.width < width + 8;
    // The widest tip needs 248 and an open panel has 256, so only the folded band sends it
    // outside. Inside, x stays between the margins: for a panel at 320 and a tip of 240, between
    // 328 and 332, so the lower limit never passes the upper.
    const CGFloat x = beside ? panel.origin.x - width - 4
                             : std::clamp<CGFloat>(f.origin.x, panel.origin.x + kMargin,
                                                   CGRectGetMaxX(panel) - width - 4);
    // The panel clips what it holds, so a tip beside the band has to be a subview of the window.
    auto& holder = beside ? static_cast<UIView&>(*window) : static_cast<UIView&>(*this);
    if (m_toolTip->superview().get() != &holder) {
        m_toolTip->removeFromSuperview();
        holder.addSubview(m_toolTip);
    }
    // The frame was worked out in the window's coordinates and is converted to those of whichever
    // view now holds the tip.
    m_toolTip->setFrame(holder.convertRectFromView(CGRectMake(x, y, width, height), nullptr));
    m_toolTip->setHidden(false);
    holder.bringSubviewToFront(m_toolTip);
}

// A tip that was lent to the window returns to the panel, so that it moves, and goes, with the
// panel again.
void DesktopPanel::hideToolTip() {
    m_toolTip->setHidden(true);
    if (m_toolTip->superview().get() != this) {
        m_toolTip->removeFromSuperview();
        addSubview(m_toolTip);
    }
}

// The text of the tip on display, empty while it is hidden; the label itself keeps its last text.
std::string DesktopPanel::toolTipShown() const {
    return m_toolTip->isHidden() ? std::string() : m_toolTip->text();
}

// The base class draws first, as its background would otherwise cover the line, which is 1 point
// wide along the left edge.
void DesktopPanel::draw(Painter& painter, const ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    // A line between the screen and the panel.
    const CGRect b = shown.bounds;
    painter.fillRect(CGRectMake(b.origin.x, b.origin.y, 1, b.size.height), RGBA{0.3, 0.3, 0.32, 1});
}

}  // namespace platform
