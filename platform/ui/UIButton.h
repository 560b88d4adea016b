#pragma once

// A push button: an image and a title per control state, shown by a real image view and a
// label among its subviews (the app turns the image view's transform). TouchUpInside is the
// button's action event.

#include <map>
#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"

class UIImageView;
class UILabel;

enum UIButtonType : int {
    UIButtonTypeCustom = 0,
    UIButtonTypeRoundedRect = 1,
    UIButtonTypeDetailDisclosure = 2,
    UIButtonTypeInfoLight = 3,
    UIButtonTypeInfoDark = 4,
    UIButtonTypeContactAdd = 5,
};

// How a bar or an action sheet shows a button it holds; the holder sets it on the button.
struct UIButtonChrome {
    enum class Kind { None, Bar, Sheet };
    enum class Symbol { None, Camera, Action };
    enum class SheetRole { Plain, Destructive, Cancel };

    Kind kind = Kind::None;
    // Bar buttons: a bordered button has a rounded frame (pointing left for a back button),
    // filled blue when it is the done button; a symbol replaces the title; title is shown
    // when the button's own title label shows nothing.
    bool bordered = false;
    bool pointsBack = false;
    bool done = false;
    Symbol symbol = Symbol::None;
    std::string title;
    // Sheet buttons: the destructive and cancel buttons are dark, with white titles.
    SheetRole sheetRole = SheetRole::Plain;

    bool operator==(const UIButtonChrome&) const = default;
};

class UIButton : public UIControl {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIButton> create();
    static std::shared_ptr<UIButton> create(CGRect frame);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

    UIButtonType buttonType() const { return m_type; }
    void setButtonType(UIButtonType type);

    // The image view is created with the button and stays one of its subviews; it shows the
    // current image, centred in the bounds at the image's size.
    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }

    // A state without its own image or title falls back to the normal state's.
    void setImage(std::shared_ptr<UIImage> image, UIControlState state = UIControlStateNormal);
    std::shared_ptr<UIImage> imageForState(UIControlState state) const;
    void setBackgroundImage(std::shared_ptr<UIImage> image,
                            UIControlState state = UIControlStateNormal);
    std::shared_ptr<UIImage> backgroundImageForState(UIControlState state) const;
    void setTitle(std::string title, UIControlState state = UIControlStateNormal);
    std::string titleForState(UIControlState state) const;
    void setTitleColor(std::shared_ptr<UIColor> color, UIControlState state = UIControlStateNormal);
    std::shared_ptr<UIColor> titleColorForState(UIControlState state) const;

    std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }
    std::shared_ptr<UIImage> currentBackgroundImage() const {
        return backgroundImageForState(state());
    }
    std::string currentTitle() const { return titleForState(state()); }

    const UIButtonChrome& chrome() const { return m_chrome; }
    void setChrome(UIButtonChrome chrome);

    void layoutSubviews() override;
    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;
    // A button held down shows darkened.
    bool drawsHighlighted() const override { return isHighlighted(); }

protected:
    UIButton();
    explicit UIButton(CGRect frame);
    void stateDidChange() override;
    void boundsDidChange() override { refresh(); }

private:
    void build();
    void refresh();

    UIButtonType m_type = UIButtonTypeCustom;
    UIButtonChrome m_chrome;
    std::shared_ptr<UIImageView> m_imageView;
    std::shared_ptr<UILabel> m_titleLabel;
    std::map<unsigned, std::shared_ptr<UIImage>> m_images;
    std::map<unsigned, std::shared_ptr<UIImage>> m_backgroundImages;
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, std::shared_ptr<UIColor>> m_titleColors;
};
