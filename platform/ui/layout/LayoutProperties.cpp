#include "platform/ui/layout/LayoutProperties.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"

using Json = nlohmann::ordered_json;

namespace platform {

namespace {

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

std::map<const ClassInfo*, std::map<std::string, PropertySetter, std::less<>>>& table() {
    static std::map<const ClassInfo*, std::map<std::string, PropertySetter, std::less<>>> t;
    return t;
}

ErrorOr<std::vector<double>> numbers(const Json& value, std::size_t count, const char* what) {
    if (!value.is_array() || value.size() != count) return Error(std::string("expected ") + what);
    std::vector<double> out;
    for (auto& v : value) {
        if (!v.is_number() || !std::isfinite(v.get<double>()))
            return Error(std::string("expected ") + what);
        out.push_back(v.get<double>());
    }
    return out;
}

}  // namespace

void addLayoutProperty(const ClassInfo& info, std::string name, PropertySetter setter) {
    std::lock_guard lock(tableMutex());
    table()[&info][std::move(name)] = std::move(setter);
}

const PropertySetter* findLayoutProperty(const ClassInfo& info, std::string_view name) {
    std::lock_guard lock(tableMutex());
    for (const ClassInfo* c = &info; c; c = c->superclass()) {
        auto it = table().find(c);
        if (it == table().end()) continue;
        auto p = it->second.find(name);
        if (p != it->second.end()) return &p->second;
    }
    return nullptr;
}

ErrorOr<bool> layoutBool(const Json& value) {
    if (!value.is_boolean()) return Error("expected true or false");
    return value.get<bool>();
}

ErrorOr<long long> layoutInteger(const Json& value) {
    if (!value.is_number()) return Error("expected a whole number");
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return Error("expected a whole number");
    return static_cast<long long>(d);
}

ErrorOr<double> layoutNumber(const Json& value) {
    if (!value.is_number() || !std::isfinite(value.get<double>()))
        return Error("expected a number");
    return value.get<double>();
}

ErrorOr<std::string> layoutString(const Json& value) {
    if (!value.is_string()) return Error("expected a string");
    return value.get<std::string>();
}

ErrorOr<CGPoint> layoutPoint(const Json& value) {
    auto n = TRY(numbers(value, 2, "[x, y]"));
    return CGPointMake(static_cast<CGFloat>(n[0]), static_cast<CGFloat>(n[1]));
}

ErrorOr<CGSize> layoutSize(const Json& value) {
    auto n = TRY(numbers(value, 2, "[width, height]"));
    return CGSizeMake(static_cast<CGFloat>(n[0]), static_cast<CGFloat>(n[1]));
}

ErrorOr<CGRect> layoutRect(const Json& value) {
    const auto v = TRY(numbers(value, 4, "[x, y, width, height]"));
    return CGRectMake(static_cast<CGFloat>(v[0]), static_cast<CGFloat>(v[1]),
                      static_cast<CGFloat>(v[2]), static_cast<CGFloat>(v[3]));
}

ErrorOr<CGAffineTransform> layoutTransform(const Json& value) {
    const auto v = TRY(numbers(value, 6, "[a, b, c, d, tx, ty]"));
    return CGAffineTransformMake(static_cast<CGFloat>(v[0]), static_cast<CGFloat>(v[1]),
                                 static_cast<CGFloat>(v[2]), static_cast<CGFloat>(v[3]),
                                 static_cast<CGFloat>(v[4]), static_cast<CGFloat>(v[5]));
}

ErrorOr<std::shared_ptr<UIColor>> layoutColor(const Json& value) {
    if (value.is_string()) {
        auto color = UIColor::fromHexString(value.get<std::string>());
        if (!color) return Error("expected a colour \"#rrggbb\" or [r, g, b, a]");
        return color;
    }
    const auto v = TRY(numbers(value, 4, "a colour \"#rrggbb\" or [r, g, b, a]"));
    return UIColor::create(static_cast<CGFloat>(v[0]), static_cast<CGFloat>(v[1]),
                           static_cast<CGFloat>(v[2]), static_cast<CGFloat>(v[3]));
}

ErrorOr<std::shared_ptr<UIImage>> layoutImage(const Json& value) {
    if (!value.is_string()) return Error("expected an image name");
    const auto name = value.get<std::string>();
    auto image = UIImage::imageNamed(name);
    if (!image) std::fprintf(stderr, "snapora: layout: no image named '%s'\n", name.c_str());
    return image;
}

void registerUILayoutProperties() {
    LayoutProperties<UIView>()
        .property("frame", &UIView::setFrame)
        .property("bounds", &UIView::setBounds)
        .property("center", &UIView::setCenter)
        .property("transform", &UIView::setTransform)
        .property("alpha", &UIView::setAlpha)
        .property("hidden", &UIView::setHidden)
        .property("clipsToBounds", &UIView::setClipsToBounds)
        .property("contentMode", &UIView::setContentMode)
        .property("backgroundColor", &UIView::setBackgroundColor)
        .property("userInteractionEnabled", &UIView::setUserInteractionEnabled)
        .property("tag", &UIView::setTag)
        .property("accessibilityLabel", &UIView::setAccessibilityLabel);
    LayoutProperties<UIImageView>().property("image", &UIImageView::setImage);
    LayoutProperties<UIControl>()
        .property("enabled", &UIControl::setEnabled)
        .property("selected", &UIControl::setSelected);
    LayoutProperties<UIButton>()
        .propertyWith<std::shared_ptr<UIImage>>(
            "image", [](UIButton& b, std::shared_ptr<UIImage> i) { b.setImage(i); })
        .propertyWith<std::shared_ptr<UIImage>>("highlightedImage",
                                                [](UIButton& b, std::shared_ptr<UIImage> i) {
                                                    b.setImage(i, UIControlStateHighlighted);
                                                })
        .propertyWith<std::shared_ptr<UIImage>>(
            "disabledImage",
            [](UIButton& b, std::shared_ptr<UIImage> i) { b.setImage(i, UIControlStateDisabled); })
        .propertyWith<std::shared_ptr<UIImage>>(
            "backgroundImage",
            [](UIButton& b, std::shared_ptr<UIImage> i) { b.setBackgroundImage(i); })
        .propertyWith<std::string>("title", [](UIButton& b, std::string t) { b.setTitle(t); })
        .propertyWith<std::shared_ptr<UIColor>>(
            "titleColor", [](UIButton& b, std::shared_ptr<UIColor> c) { b.setTitleColor(c); })
        .property("buttonType", &UIButton::setButtonType);
    LayoutProperties<UILabel>()
        .property("text", &UILabel::setText)
        .property("fontSize", &UILabel::setFontSize)
        .property("bold", &UILabel::setBold)
        .property("textColor", &UILabel::setTextColor)
        .property("textAlignment", &UILabel::setTextAlignment)
        .property("numberOfLines", &UILabel::setNumberOfLines);
    LayoutProperties<UISlider>()
        .property("minimumValue", &UISlider::setMinimumValue)
        .property("maximumValue", &UISlider::setMaximumValue)
        .property("value", &UISlider::setValue)
        .property("continuous", &UISlider::setContinuous);
    LayoutProperties<UISwitch>().property("on", &UISwitch::setOn);
    LayoutProperties<UIActivityIndicatorView>()
        .property("activityIndicatorViewStyle",
                  &UIActivityIndicatorView::setActivityIndicatorViewStyle)
        .property("hidesWhenStopped", &UIActivityIndicatorView::setHidesWhenStopped)
        .property("animating", &UIActivityIndicatorView::setAnimating);
    LayoutProperties<UITextField>()
        .property("text", &UITextField::setText)
        .property("placeholder", &UITextField::setPlaceholder)
        .property("fontSize", &UITextField::setFontSize)
        .property("textColor", &UITextField::setTextColor)
        .property("borderStyle", &UITextField::setBorderStyle)
        .property("secureTextEntry", &UITextField::setSecureTextEntry);
    LayoutProperties<UITextView>()
        .property("text", &UITextView::setText)
        .property("fontSize", &UITextView::setFontSize)
        .property("textColor", &UITextView::setTextColor)
        .property("editable", &UITextView::setEditable);
    LayoutProperties<UIScrollView>()
        .property("contentSize", &UIScrollView::setContentSize)
        .property("contentOffset", &UIScrollView::setContentOffset)
        .property("minimumZoomScale", &UIScrollView::setMinimumZoomScale)
        .property("maximumZoomScale", &UIScrollView::setMaximumZoomScale)
        .property("zoomScale", &UIScrollView::setZoomScale)
        .property("scrollEnabled", &UIScrollView::setScrollEnabled)
        .property("bouncesZoom", &UIScrollView::setBouncesZoom)
        .property("showsHorizontalScrollIndicator",
                  &UIScrollView::setShowsHorizontalScrollIndicator)
        .property("showsVerticalScrollIndicator", &UIScrollView::setShowsVerticalScrollIndicator);
    LayoutProperties<UINavigationBar>()
        .property("barStyle", &UINavigationBar::setBarStyle)
        .property("translucent", &UINavigationBar::setTranslucent)
        .property("tintColor", &UINavigationBar::setTintColor);
    LayoutProperties<UIToolbar>()
        .property("barStyle", &UIToolbar::setBarStyle)
        .property("translucent", &UIToolbar::setTranslucent)
        .property("tintColor", &UIToolbar::setTintColor);
    LayoutProperties<UIActionSheet>()
        .property("title", &UIActionSheet::setTitle)
        .property("actionSheetStyle", &UIActionSheet::setActionSheetStyle);
    LayoutProperties<UINavigationItem>()
        .property("title", &UINavigationItem::setTitle)
        .property("prompt", &UINavigationItem::setPrompt)
        .property("hidesBackButton", &UINavigationItem::setHidesBackButton);
    LayoutProperties<UIBarButtonItem>()
        .property("title", &UIBarButtonItem::setTitle)
        .property("style", &UIBarButtonItem::setStyle)
        .property("image", &UIBarButtonItem::setImage)
        .property("enabled", &UIBarButtonItem::setEnabled)
        .property("width", &UIBarButtonItem::setWidth)
        .property("tag", &UIBarButtonItem::setTag);
    // A system item by number (15) or by name ("camera").
    addLayoutProperty(
        UIBarButtonItem::classInfo(), "systemItem",
        [](Object& object, const Json& value) -> ErrorOr<void> {
            auto& item = static_cast<UIBarButtonItem&>(object);
            std::optional<UIBarButtonSystemItem> system;
            if (value.is_string()) {
                system = systemItemFromName(value.get<std::string>());
            } else if (auto n = layoutInteger(value);
                       !n.isError() && n.value() >= 0 && n.value() <= UIBarButtonSystemItemRedo) {
                system = static_cast<UIBarButtonSystemItem>(n.value());
            }
            if (!system) return Error("expected a system item name or number");
            item.setSystemItem(system);
            return {};
        });
    LayoutProperties<UIViewController>()
        .property("title", &UIViewController::setTitle)
        .property("layoutName", &UIViewController::setLayoutName);
}

}  // namespace platform
