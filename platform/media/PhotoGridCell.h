#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

class UIImagePickerController;

namespace platform {

// A thumbnail of the album grid. A touch that ends where it began picks the photo; every
// touch also goes on to the scroll view, so dragging over cells scrolls the grid. Tab's focus
// rests on it too (Space or Return then picks it), and tells the grid, which scrolls.
class PhotoGridCell final : public UIImageView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }
    static std::shared_ptr<PhotoGridCell> create(CGRect frame, std::size_t index,
                                                 std::weak_ptr<UIImagePickerController> picker);

    std::size_t index() const { return m_index; }
    void setIndex(std::size_t index) { m_index = index; }

    // A video's length in the cell's lower right corner ("0:03", named "videoLength"); empty
    // for a photo, or a video whose length is not known yet.
    void setVideoLength(const std::string& text);
    std::string videoLength() const;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    bool takesKeyboardFocus() const override { return true; }
    void didTakeKeyboardFocus() override;
    // Told the photo's index when the keyboard's focus comes to the cell.
    void setFocusHandler(std::function<void(std::size_t)> handler) {
        m_focusHandler = std::move(handler);
    }

private:
    explicit PhotoGridCell(CGRect frame) : UIImageView(frame) {}
    bool movedTooFar(const std::shared_ptr<UITouch>& touch) const;

    std::size_t m_index = 0;
    std::shared_ptr<UILabel> m_length;
    std::weak_ptr<UIImagePickerController> m_picker;
    bool m_tracking = false;
    CGPoint m_start{};
    std::function<void(std::size_t)> m_focusHandler;
};

}  // namespace platform
