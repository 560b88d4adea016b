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

class UIButton : public UIControl {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIButton> create();
    static std::shared_ptr<UIButton> create(CGRect frame);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

    UIButtonType buttonType() const { return m_type; }
    void setButtonType(UIButtonType type) { m_type = type; }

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

    void layoutSubviews() override;

protected:
    UIButton();
    explicit UIButton(CGRect frame);
    void stateDidChange() override;
    void boundsDidChange() override { refresh(); }

private:
    void build();
    void refresh();

    UIButtonType m_type = UIButtonTypeCustom;
    std::shared_ptr<UIImageView> m_imageView;
    std::shared_ptr<UILabel> m_titleLabel;
    std::map<unsigned, std::shared_ptr<UIImage>> m_images;
    std::map<unsigned, std::shared_ptr<UIImage>> m_backgroundImages;
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, std::shared_ptr<UIColor>> m_titleColors;
};
