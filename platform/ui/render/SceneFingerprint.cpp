/*
 * Walks a view tree depth first and folds each view's model values into one running 64-bit hash.
 * Object addresses go in beside the values, so two results can be compared only within one run of
 * the program. The order of the calls is part of the result, and a property not added here can
 * change without changing the fingerprint.
 */
#include "platform/ui/render/SceneFingerprint.h"

#include <cstring>
#include <string_view>

#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIView.h"

namespace platform {

namespace {

// FNV-1a over the bytes of each value.
class Hasher {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            m_hash ^= p[i];
            m_hash *= 0x100000001b3ull;
        }
    }
    // Hashes the value's own bytes, so the assertion keeps out types that hold their contents
    // elsewhere. A std::string would choose this template over the string_view overload and fail
    // to build, which is why callers wrap texts in std::string_view.
    template <class T>
    void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&value, sizeof value);
    }
    // The length goes first to keep neighbouring texts apart: "ab" then "c" would otherwise feed
    // the same bytes as "a" then "bc".
    void add(std::string_view text) {
        add(text.size());
        bytes(text.data(), text.size());
    }
    // An equal colour in another object still counts as a change. The components also tell apart a
    // new colour that lands at a freed one's address. Null adds just the null pointer.
    void add(const std::shared_ptr<UIColor>& color) {
        add(color.get());
        if (color) {
            add(color->red());
            add(color->green());
            add(color->blue());
            add(color->alpha());
        }
    }
    // Pixels are not read: a picture counts as new when the UIImage or its CGImage is another
    // object.
    void add(const std::shared_ptr<UIImage>& image) {
        add(image.get());
        if (image) add(image->CGImage().get());
    }
    std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

void addView(Hasher& h, const UIView& view) {
    h.add(&view);
    h.add(&view.objectClass());
    h.add(view.center());
    h.add(view.bounds());
    h.add(view.transform());
    h.add(view.alpha());
    h.add(view.isHidden());
    h.add(view.clipsToBounds());
    h.add(view.contentMode());
    h.add(view.backgroundColor());
    // These type tests are separate ifs, not a chain, so a view matching several types adds the
    // values for each of them.
    if (auto* imageView = dynamic_cast<const UIImageView*>(&view)) h.add(imageView->image());
    if (auto* control = dynamic_cast<const UIControl*>(&view)) h.add(control->state());
    if (auto* button = dynamic_cast<const UIButton*>(&view)) {
        h.add(button->buttonType());
        h.add(button->currentBackgroundImage());
    }
    if (auto* label = dynamic_cast<const UILabel*>(&view)) {
        h.add(std::string_view(label->text()));
        h.add(label->fontSize());
        h.add(label->isBold());
        h.add(label->textColor());
        h.add(label->textAlignment());
        h.add(label->numberOfLines());
    }
    if (auto* slider = dynamic_cast<const UISlider*>(&view)) {
        h.add(slider->value());
        h.add(slider->minimumValue());
        h.add(slider->maximumValue());
    }
    if (auto* toggle = dynamic_cast<const UISwitch*>(&view)) h.add(toggle->isOn());
    if (auto* field = dynamic_cast<const UITextField*>(&view)) {
        h.add(std::string_view(field->text()));
        h.add(std::string_view(field->placeholder()));
        h.add(field->isEditing());
        h.add(field->isSecureTextEntry());
        h.add(field->borderStyle());
        h.add(field->fontSize());
        h.add(field->textColor());
    }
    if (auto* text = dynamic_cast<const UITextView*>(&view)) {
        h.add(std::string_view(text->text()));
        // drawTextView shows a caret while this is set, so a change of focus alone must change the
        // hash.
        h.add(text->isEditing());
        h.add(text->fontSize());
        h.add(text->textColor());
    }
    if (auto* bar = dynamic_cast<const UINavigationBar*>(&view)) {
        h.add(bar->barStyle());
        h.add(bar->isTranslucent());
        h.add(bar->tintColor());
    }
    if (auto* bar = dynamic_cast<const UIToolbar*>(&view)) {
        h.add(bar->barStyle());
        h.add(bar->isTranslucent());
        h.add(bar->tintColor());
        h.add(bar->items().size());
    }
    if (auto* sheet = dynamic_cast<const UIActionSheet*>(&view)) h.add(sheet->actionSheetStyle());
    // The count marks where a view's children end: A holding B and C differs from A holding B
    // which holds C.
    h.add(view.subviews().size());
    for (const auto& subview : view.subviews()) addView(h, *subview);
}

}  // namespace

std::uint64_t sceneFingerprint(const UIView& root) {
    Hasher h;
    addView(h, root);
    return h.value();
}

}  // namespace platform
