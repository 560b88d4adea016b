#pragma once

// The saved photos inside the picker: the album's grid (PhotoGridView) under the picker's bar
// with a "Cancel" button, listed anew each time it comes on screen; a tap on a cell decodes the
// photo off the main loop and the picker reports it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/media/PickerContent.h"

class UIImage;
class UIImagePickerController;

namespace platform {

class PhotoGridView;

class PickerAlbumContent final : public PickerContent,
                                 public std::enable_shared_from_this<PickerAlbumContent> {
public:
    // The picker owns the content and outlives it.
    static std::shared_ptr<PickerAlbumContent> create(UIImagePickerController& picker);

    void build(const std::shared_ptr<UIView>& root) override;
    void layout() override;
    void willAppear() override { reload(); }
    void didDisappear() override {}

    const std::vector<std::string>& photos() const { return m_photos; }
    void reload();
    // Picks the photo of cell index: read off the main loop, then the picker reports it and
    // shows it as its shown photo.
    void pick(std::size_t index);
    // Scrolls the grid to keep the photo's cell in view.
    void scrollTo(const std::string& path);
    // Reads an album photo off the main loop and hands it to done on the loop: with its EXIF
    // orientation, or null when it cannot be read (the reason goes to stderr).
    static void load(const std::string& path, std::function<void(std::shared_ptr<UIImage>)> done);

private:
    explicit PickerAlbumContent(UIImagePickerController& picker) : m_picker(picker) {}
    // Room above the first row: the bar's height when the bar lies over the grid (hidden or
    // translucent), else none.
    CGFloat topInset() const;
    void fitToBar();

    UIImagePickerController& m_picker;
    std::weak_ptr<UIView> m_root;
    std::shared_ptr<PhotoGridView> m_grid;
    CGFloat m_inset = 0;
    std::vector<std::string> m_photos;
    bool m_pickInFlight = false;
};

}  // namespace platform
