#pragma once

// The image picker: a navigation controller whose root screen is either the camera or the
// saved-photos album, each a content of its own (PickerCameraContent, PickerAlbumContent).
//
// Camera (source type 1): the camera's live picture fills the view as the camera sends it
// (through a ViewfinderSink attached while the picker is on screen); the camera overlay view
// lies above it and, unless setShowsCameraControls(false), a bar of standard controls with a
// shutter button ("Take Picture") lies at the bottom. The navigation bar is hidden.
// takePicture() asks the camera for its next full-size picture and reports it on the main loop
// through the delegate's imagePickerController(picker, info), the picture under
// UIImagePickerControllerOriginalImage with the image orientation the device orientation gives
// at the shutter (see CaptureOrientation.h); a frame with an orientation of its own (a photo
// from a folder camera) keeps it. A shot that fails prints one line on stderr and is reported
// with an info dictionary that has no UIImagePickerControllerOriginalImage, so the app can
// take another. The last device orientation that means something (not face up, face down or
// unknown) is followed at each live picture and at the shutter. A webcam's picture
// (fitsViewfinder()) of any shape is shown whole, letterboxed in the viewfinder area above the
// controls (320 x 426 points): what it shows is what is saved. A camera that fails while shown
// (unplugged, node removed, PipeWire stopped) is said so on the viewfinder and the picker
// moves on to the next camera, or the test scene (CameraSwitchingPolicy); the notice label
// "cameraNotice" carries what the viewfinder says.
//
// Saved-photos album (source type 2): the album (PhotoAlbum) as a scrolling grid of square
// thumbnails, 4 across, oldest first, cells named "photo:1" ... "photo:N" (only the rows on
// screen have cells, and thumbnails are made for those and a screen ahead: PhotoGridView), under
// the navigation bar with a "Cancel" button that reports imagePickerControllerDidCancel. Below
// an opaque bar the grid starts under it; under a hidden bar (hidden through navigationBar()
// too, as a screen that lays its own translucent bar there does) or a translucent one it fills
// the picker's view, its first row 44 points down, on black. A tap on a cell decodes the photo
// with its EXIF orientation off the main loop and reports it the same way. A photo that cannot
// be read reports nothing.
//
// The delegate is the navigation controller's (weak): reports reach it when it derives from
// UIImagePickerControllerDelegate; a cancel is also sent by name
// ("imagePickerControllerDidCancel:") to a delegate that only answers selectors.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/NSDictionary.h"
#include "platform/core/NSNotificationCenter.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/LivePictureView.h"
#include "platform/ui/PanelContent.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"

class UIImagePickerController;

enum UIImagePickerControllerSourceType : int {
    UIImagePickerControllerSourceTypePhotoLibrary = 0,
    UIImagePickerControllerSourceTypeCamera = 1,
    UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};

inline constexpr const char* UIImagePickerControllerOriginalImage =
    "UIImagePickerControllerOriginalImage";

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    // imagePickerController:didFinishPickingMediaWithInfo:
    virtual void imagePickerController(std::shared_ptr<UIImagePickerController> picker,
                                       const NSDictionary& info) = 0;
    virtual void imagePickerControllerDidCancel(
        std::shared_ptr<UIImagePickerController> picker) = 0;
};

namespace platform {
class LivePictureView;
class PickerAlbumContent;
class PickerCameraContent;
class PickerContent;
class PickerContentController;
class PickerRootView;
}  // namespace platform

// The controls over the camera that keys of the window press.
enum class CameraControl { Shutter, Roll, Settings };

class UIImagePickerController : public UINavigationController, public platform::PanelContent {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    // How long the viewfinder says what a key set ("Mirrored").
    static constexpr double kSettingNoticeSeconds = 2;

    static std::shared_ptr<UIImagePickerController> create();
    ~UIImagePickerController() override;

    // Both the camera and the album are always there (a synthetic camera stands in for a
    // missing webcam).
    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);

    UIImagePickerControllerSourceType sourceType() const { return m_sourceType; }
    // Types other than camera and album show the album.
    void setSourceType(UIImagePickerControllerSourceType type);

    // Camera only; does nothing for the album.
    void takePicture();
    const std::shared_ptr<UIView>& cameraOverlayView() const { return m_overlay; }
    void setCameraOverlayView(std::shared_ptr<UIView> view);
    bool showsCameraControls() const { return m_showsControls; }
    void setShowsCameraControls(bool shows);
    // The controls keys press where a click would reach them: the standard controls' shutter;
    // a picker with controls of its own over the camera answers its own.
    virtual std::shared_ptr<UIControl> cameraControl(CameraControl control) const;
    // The camera picker on screen now, if any (the keys of the window ask it).
    static std::shared_ptr<UIImagePickerController> shownCamera();

    // The camera in use: set by setCamera (tests), else MediaConfiguration's.
    std::shared_ptr<platform::CameraDevice> camera();
    void setCamera(std::shared_ptr<platform::CameraDevice> camera);

    // The album grid: the photos it lists (oldest first) and what a tap on cell index does.
    const std::vector<std::string>& albumPhotos() const;
    void reloadAlbum();
    void pickPhoto(std::size_t index);
    // The album photo shown from the roll now: the one picked, then any the viewer moved on
    // to. The grid scrolls to keep its cell in view, so going back shows it. Empty before a pick.
    const std::string& shownPhoto() const { return m_shownPhoto; }
    void setShownPhoto(const std::string& path);
    // Reads an album photo off the main loop, as a pick does, and hands it to done on the loop:
    // with its EXIF orientation, or null when it cannot be read (the reason goes to stderr).
    void loadPhoto(const std::string& path, std::function<void(std::shared_ptr<UIImage>)> done);

    // The live picture's view and the standard controls (camera source).
    std::shared_ptr<platform::LivePictureView> previewView() const;
    std::shared_ptr<UIView> controlsView() const;
    // Moves to the next camera (the C key); `lost` names a camera that failed (`why`), which
    // is said on the viewfinder and stderr and not remembered as the user's choice.
    void switchToNextCamera(const std::string& lost = {}, const std::string& why = {});
    // Moves to the camera of `source` (a panel's list); one that cannot start leaves the
    // camera in use as it is and says why on the viewfinder. Camera only.
    void switchToCamera(const std::string& source);
    // Says `text` on the viewfinder for `seconds` (0: until another notice), over what it says
    // otherwise. Camera only.
    void showCameraNotice(const std::string& text, double seconds);
    std::shared_ptr<UILabel> cameraNoticeLabel() const;
    // Whether the live picture shows mirrored, kept per camera (CameraSettings); M toggles it.
    bool isPreviewMirrored() const;
    void setPreviewMirrored(bool mirrored);
    // M on the camera screen.
    bool keyCommand(const std::string& name) override;
    // The camera's pages of the desktop panel (CameraPanelContent.h); none for the album.
    void addPanelSections(std::vector<platform::PanelSection>& sections) override;

    void loadView() override;

protected:
    UIImagePickerController();

private:
    friend class platform::PickerAlbumContent;
    friend class platform::PickerCameraContent;
    friend class platform::PickerContentController;
    friend class platform::PickerRootView;

    std::shared_ptr<UIImagePickerController> self();
    void ensureContent();
    void buildContent();
    void layoutContent();
    void contentWillAppear();
    void contentDidDisappear();
    void deviceOrientationDidChange(std::shared_ptr<NSNotification> notification);
    void cancelPicking();
    // Reports image to the delegate; a null image is reported as an info without a picture. A
    // video goes with its URL (UIImagePickerControllerMediaURL), for the viewer to play.
    void deliver(std::shared_ptr<UIImage> image, const std::string& videoURL = {});

    UIImagePickerControllerSourceType m_sourceType = UIImagePickerControllerSourceTypePhotoLibrary;
    std::shared_ptr<platform::PickerContentController> m_screen;
    std::shared_ptr<platform::PickerContent> m_content;
    std::shared_ptr<platform::PickerCameraContent> m_camera;  // the content, for the camera
    std::shared_ptr<platform::PickerAlbumContent> m_album;    // or for the album
    std::shared_ptr<platform::CameraDevice> m_device;
    std::shared_ptr<UIView> m_overlay;
    bool m_showsControls = true;
    std::string m_shownPhoto;
};
