#pragma once

// What the picker's one screen shows for its source type: the camera (PickerCameraContent) or
// the saved photos (PickerAlbumContent). The picker builds one into its screen's root view
// and passes on the screen's layout and appearance.

#include <memory>

class UIView;

namespace platform {

class PickerContent {
public:
    virtual ~PickerContent() = default;
    // Makes the content's views inside root.
    virtual void build(const std::shared_ptr<UIView>& root) = 0;
    // Lays the views out in the root's bounds.
    virtual void layout() = 0;
    virtual void willAppear() = 0;
    virtual void didDisappear() = 0;
};

}  // namespace platform
