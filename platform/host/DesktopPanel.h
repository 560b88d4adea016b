#pragma once

// The panel of the desktop's own controls beside the 320 x 480 screen, drawn by the toolkit at
// the window's scale. It is the window's side view (UIWindow::setSideView): its views are in the
// window's tree, so clicks, Tab, scripts (`tap @countdown:5`) and screen readers reach them as
// they reach the screen's, and the screen's 320 x 480 coordinates stay as they are.
//
// Its content is what the screen in front offers (PanelContent.h): one page a section, chosen
// by the tabs along the top ("page:shots"); the button at the top right ("panelButton") folds
// the panel to a band of kFoldedWidth points holding that button alone, and opens it again.
//
//   open, beside    x 320, 256 wide: [Shots|Camera|Picture|Video][»] and the page below
//   folded          x 320, 44 wide: [«] alone; nothing of the panel lies over the screen
//   open, over      x 108, 256 wide, over the screen's right side (a window too narrow to
//                   have it beside), until folded again
//
// A page's rows, 8 points in from each side:
//   Button    the whole width                        Switch   title | switch
//   Segments  title | a button a choice              Slider   title and value | slider
//   List      title, then a row a choice (a reason under one that cannot be had); more than
//             kInlineChoices: title | a button with the chosen one, opening a menu of them
//   Meter     title | bar                            Note     text, two lines
// Every control has a tooltip (the item's, with its key). A choice that is chosen shows blue.
//
// Main loop only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Timer.h"
#include "platform/ui/PanelContent.h"
#include "platform/ui/UIView.h"

class UIButton;
class UIControl;
class UILabel;
class UIWindow;

namespace platform {

class PanelMeterView;

class DesktopPanel final : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr CGFloat kOpenWidth = 256;
    static constexpr CGFloat kFoldedWidth = 44;
    static constexpr CGFloat kHeight = 480;
    static constexpr std::size_t kInlineChoices = 5;

    enum class Fold { Open, Folded };
    enum class Place { Beside, OverScreen };

    static std::shared_ptr<DesktopPanel> create(Fold fold = Fold::Open);

    // What the screen in front of `window` offers: the sections of the responders along the
    // chain from the view a click in the screen's middle reaches.
    static std::vector<PanelSection> sectionsOffered(UIWindow& window);
    // Shows these sections, the items of the page shown: views kept where the shapes are the
    // same, values updated.
    void show(std::vector<PanelSection> sections);
    const std::vector<PanelSection>& sections() const { return m_sections; }
    // The items of the page shown, as last asked for.
    const std::vector<PanelItem>& pageItems() const { return m_pageItems; }
    // The page shown (its section's name), empty with nothing to show.
    std::string pageName() const;
    // The page last chosen, shown whenever the screen in front offers it (else its first).
    const std::string& chosenPage() const { return m_pageName; }
    void choosePage(std::string name);

    Fold fold() const { return m_fold; }
    void setFold(Fold fold);
    Place place() const { return m_place; }
    void setPlace(Place place);
    // Points it takes beside the screen: its width when open beside, else the band's.
    CGFloat widthBeside() const;
    // The frame it takes in the window, as fold and place say.
    CGRect frameInWindow() const;

    // A page taller than the panel scrolls: by the wheel over it (steps up positive, as SDL
    // gives them; false when the point is not over the page), and to show a control the
    // keyboard's focus or a script goes to.
    static constexpr CGFloat kScrollStep = 40;
    bool scrollAt(CGPoint windowPoint, double steps);
    void reveal(const UIView& view);
    CGFloat pageScroll() const;

    // A menu of choices open over the page closes; false when none was open.
    bool closeMenu();
    bool isMenuOpen() const { return m_menu != nullptr; }
    // Moves the keyboard's focus to the next (step 1) or previous (-1) of the panel's controls,
    // around; false when the focus is not on the panel.
    bool moveFocusWithin(UIWindow& window, int step);

    // The pointer rests at a window point (no button down): over a control of the panel, its
    // tooltip shows kToolTipDelay later, under the control (over it near the bottom; beside
    // the folded band, over the screen's edge) until the pointer leaves it; elsewhere none
    // shows.
    static constexpr double kToolTipDelay = 0.6;
    void pointerAt(CGPoint windowPoint);
    std::string toolTipShown() const;
    // A key pressed, the panel moved or a control worked: the tip goes until the pointer
    // rests on a control again.
    void dismissToolTip();

    // The action of every control of the panel.
    void controlActed(std::shared_ptr<UIControl> sender);

    void draw(Painter& painter, const ViewPresentation& shown) const override;

private:
    explicit DesktopPanel(Fold fold);

    enum class Role { Press, Toggle, Slide, Choose, OpenMenu, Page, Fold, CloseMenu };
    struct Binding {
        Role role;
        int item = -1;
        int choice = -1;
    };
    // The views of one item of the page shown.
    struct ItemViews {
        std::shared_ptr<UILabel> title, value, detail;
        std::shared_ptr<UIView> control;
        std::vector<std::shared_ptr<UIButton>> choices;
        std::vector<std::shared_ptr<UILabel>> problems;
        std::shared_ptr<PanelMeterView> meter;
    };

    void build();
    void rebuildPage();
    void scrollPageTo(CGFloat offset);
    void showToolTip(UIView& view);
    void hideToolTip();
    void updatePage();
    void placeHeader();
    CGFloat buildItem(int index, const PanelItem& item, CGFloat y);
    void updateItem(const PanelItem& item, ItemViews& views);
    void openMenu(int item);
    std::shared_ptr<UIButton> makeButton(CGRect frame, const std::string& title,
                                         const std::string& name, const std::string& tip,
                                         Binding binding);
    void bind(const std::shared_ptr<UIControl>& control, Binding binding);
    const PanelSection* page() const;
    std::shared_ptr<DesktopPanel> self();

    Fold m_fold;
    Place m_place = Place::Beside;
    std::vector<PanelSection> m_sections;
    std::vector<PanelItem> m_pageItems;
    // The page must be built anew at the next show (another page chosen, folded or opened).
    bool m_stale = false;
    std::string m_pageName;  // the page chosen
    std::string m_builtPage;  // the page last built, scrolled as it was left
    CGFloat m_contentHeight = 0;
    std::shared_ptr<UIButton> m_foldButton;
    std::vector<std::shared_ptr<UIButton>> m_tabs;
    std::shared_ptr<UIView> m_page;
    std::shared_ptr<UIView> m_menu;
    std::vector<ItemViews> m_items;
    std::map<const UIControl*, Binding> m_bindings;
    std::shared_ptr<UILabel> m_toolTip;
    std::weak_ptr<UIView> m_pointedAt;
    Timer m_toolTipTimer;
};

}  // namespace platform
