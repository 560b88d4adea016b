/*
 * Shows either the camera or the album on one root screen and passes the picker's public calls on
 * to whichever is built. At most one of m_camera and m_album is set, and m_content points to the
 * same object, so a null test on them tells which source is showing. loadView() leads through
 * ensureContent() to buildContent(), which runs again when the source type changes.
 * contentWillAppear() makes a camera picker the shown one and observes device turns;
 * contentDidDisappear() undoes both. Results leave through deliver() and cancelPicking(), which
 * look the delegate up at that moment.
 */
#include "platform/media/UIImagePickerController.h"

#include "platform/core/Localization.h"
#include "platform/core/NSNotificationCenter.h"
#include "platform/core/NSURL.h"
#include "platform/core/UIDevice.h"
#include "platform/media/AlbumItem.h"
#include "platform/media/CameraPanelContent.h"
#include "platform/media/LivePictureView.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PickerAlbumContent.h"
#include "platform/media/PickerCameraContent.h"
#include "platform/media/PickerContentController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"

namespace {

// The camera picker on screen (at most one at a time shows the camera).
std::weak_ptr<UIImagePickerController>& shownCameraPicker() {
    // Weak, so this entry keeps no dismissed picker alive; shownCamera() then gets null from
    // lock().
    static std::weak_ptr<UIImagePickerController> shown;
    return shown;
}

// albumPhotos() returns a reference, so the answer for a picker without an album must outlive the
// call.
const std::vector<std::string> kNoPhotos;

}  // namespace

using platform::PickerContentController;

const ClassInfo& UIImagePickerController::classInfo() {
    // Makes these methods reachable by name. The string for device turns must stay the same as the
    // one contentWillAppear() hands to addObserver().
    static const ClassInfo info =
        ClassBuilder<UIImagePickerController, UINavigationController>("UIImagePickerController")
            .selector("takePicture", &UIImagePickerController::takePicture)
            .selector("cancelPicking", &UIImagePickerController::cancelPicking)
            .selector("deviceOrientationDidChange:",
                      &UIImagePickerController::deviceOrientationDidChange)
            .creatable()
            .build();
    return info;
}

std::shared_ptr<UIImagePickerController> UIImagePickerController::create() {
    // The constructor is protected, which std::make_shared could not call.
    return std::shared_ptr<UIImagePickerController>(new UIImagePickerController);
}

UIImagePickerController::UIImagePickerController() = default;

UIImagePickerController::~UIImagePickerController() = default;

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    return type == UIImagePickerControllerSourceTypeCamera ||
           type == UIImagePickerControllerSourceTypeSavedPhotosAlbum ||
           type == UIImagePickerControllerSourceTypePhotoLibrary;
}

std::shared_ptr<UIImagePickerController> UIImagePickerController::self() {
    // shared_from_this() needs a living shared_ptr owner, so this cannot be used from the
    // constructor or destructor.
    return std::static_pointer_cast<UIImagePickerController>(shared_from_this());
}

std::shared_ptr<UIImagePickerController> UIImagePickerController::shownCamera() {
    return shownCameraPicker().lock();
}

void UIImagePickerController::setSourceType(UIImagePickerControllerSourceType type) {
    // Setting the same type again keeps the content that is there, with its state, instead of
    // rebuilding it.
    if (type == m_sourceType) return;
    m_sourceType = type;
    // Before the view is loaded there is no screen; the type is just stored and ensureContent()
    // builds for it later.
    if (m_screen) buildContent();
}

std::shared_ptr<platform::CameraDevice> UIImagePickerController::camera() {
    // Asked for on first use and then kept. After setCamera(nullptr) the next call asks
    // MediaConfiguration again.
    if (!m_device) m_device = platform::MediaConfiguration::camera();
    return m_device;
}

void UIImagePickerController::setCamera(std::shared_ptr<platform::CameraDevice> camera) {
    m_device = std::move(camera);
}

void UIImagePickerController::loadView() {
    UINavigationController::loadView();
    // Opaque: nothing behind the picker shows through where its content leaves room (under
    // a hidden or translucent bar).
    view()->setBackgroundColor(UIColor::blackColor());
    ensureContent();
}

void UIImagePickerController::ensureContent() {
    if (m_screen) return;
    // Set before the push and before buildContent(), which reads m_screen->view(). Should the push
    // already ask for layout or appearance, m_content is still null and both methods check for
    // that.
    m_screen = PickerContentController::create(self());
    pushViewController(m_screen, false);
    buildContent();
}

void UIImagePickerController::buildContent() {
    auto root = m_screen->view();
    // Balances the willAppear() the old content got; content that is not on screen has no such
    // call to undo.
    if (m_content && m_screen->isOnScreen()) m_content->didDisappear();
    // The init-statement holds a copy of the list, since removing a view changes the root's own.
    // Everything in the root goes, an overlay included.
    for (auto subviews = root->subviews(); const auto& view : subviews) view->removeFromSuperview();
    m_content.reset();
    m_camera.reset();
    m_album.reset();
    // Types 0 and 2 both take the album branch.
    if (m_sourceType == UIImagePickerControllerSourceTypeCamera) {
        setNavigationBarHidden(true);
        m_camera = platform::PickerCameraContent::create(*this);
        m_content = m_camera;
    } else {
        setNavigationBarHidden(false);
        m_album = platform::PickerAlbumContent::create(*this);
        m_content = m_album;
    }
    m_content->build(root);
    layoutContent();
    // A source changed while the screen is up gets its appearance call here, the counterpart of
    // didDisappear() above.
    if (m_screen->isOnScreen()) contentWillAppear();
}

void UIImagePickerController::layoutContent() {
    // Callers need not check how far loading has come: without content or a loaded view this does
    // nothing.
    if (!m_content || !m_screen || !m_screen->isViewLoaded()) return;
    m_content->layout();
}

void UIImagePickerController::contentWillAppear() {
    layoutContent();
    if (m_camera) {
        shownCameraPicker() = self();
        // A camera that draws its pictures draws the next one in the orientation the device
        // turned to, while notifications of the turns are made.
        NSNotificationCenter::defaultCenter()->addObserver(
            self(), "deviceOrientationDidChange:", UIDeviceOrientationDidChangeNotification,
            nullptr);
    }
    if (m_content) m_content->willAppear();
}

void UIImagePickerController::contentDidDisappear() {
    if (m_content) m_content->didDisappear();
    if (!m_camera) return;
    NSNotificationCenter::defaultCenter()->removeObserver(this,
                                                          UIDeviceOrientationDidChangeNotification);
    // Another camera picker may have appeared before this one went away, and its entry must stand.
    if (shownCameraPicker().lock().get() == this) shownCameraPicker().reset();
}

void UIImagePickerController::deviceOrientationDidChange(std::shared_ptr<NSNotification>) {
    if (m_camera) m_camera->followDevice();
}

const std::vector<std::string>& UIImagePickerController::albumPhotos() const {
    return m_album ? m_album->photos() : kNoPhotos;
}

void UIImagePickerController::reloadAlbum() {
    if (m_album) m_album->reload();
}

void UIImagePickerController::pickPhoto(std::size_t index) {
    if (m_album) m_album->pick(index);
}

void UIImagePickerController::loadPhoto(const std::string& path,
                                        std::function<void(std::shared_ptr<UIImage>)> done) {
    platform::PickerAlbumContent::load(path, std::move(done));
}

void UIImagePickerController::setShownPhoto(const std::string& path) {
    // Stored even while the camera shows; scrolling needs an album.
    m_shownPhoto = path;
    if (m_album) m_album->scrollTo(path);
}

std::shared_ptr<platform::LivePictureView> UIImagePickerController::previewView() const {
    return m_camera ? m_camera->preview() : nullptr;
}

std::shared_ptr<UIView> UIImagePickerController::controlsView() const {
    return m_camera ? m_camera->controls() : nullptr;
}

std::shared_ptr<UILabel> UIImagePickerController::cameraNoticeLabel() const {
    return m_camera ? m_camera->notice() : nullptr;
}

std::shared_ptr<UIControl> UIImagePickerController::cameraControl(CameraControl control) const {
    // Roll and Settings have no standard button, so they give null, and so does the shutter while
    // the controls are hidden: a key then finds nothing to press.
    if (!m_camera || !m_showsControls || control != CameraControl::Shutter) return nullptr;
    return m_camera->shutter();
}

void UIImagePickerController::switchToNextCamera(const std::string& lost, const std::string& why) {
    if (m_camera) m_camera->switchToNextCamera(lost, why);
}

bool UIImagePickerController::isPreviewMirrored() const {
    return m_camera && m_camera->isMirrored();
}

void UIImagePickerController::setPreviewMirrored(bool mirrored) {
    if (m_camera) m_camera->setMirrored(mirrored);
}

bool UIImagePickerController::keyCommand(const std::string& name) {
    // Other keys, and M over the album, go on to the navigation controller. True below means the
    // key was used.
    if (!m_camera || name != "M") return UINavigationController::keyCommand(name);
    const bool mirrored = !isPreviewMirrored();
    setPreviewMirrored(mirrored);
    showCameraNotice(mirrored ? _("Mirrored") : _("Not mirrored"), kSettingNoticeSeconds);
    return true;
}

void UIImagePickerController::addPanelSections(std::vector<platform::PanelSection>& sections) {
    if (m_camera) platform::CameraPanelContent::addSections(*this, sections);
}

void UIImagePickerController::switchToCamera(const std::string& source) {
    if (m_camera) m_camera->switchToCamera(source);
}

void UIImagePickerController::showCameraNotice(const std::string& text, double seconds) {
    if (m_camera) m_camera->showNotice(text, seconds);
}

void UIImagePickerController::setCameraOverlayView(std::shared_ptr<UIView> view) {
    if (view == m_overlay) return;
    // Taken out only if it still sits in this picker's screen; the app may have moved the view
    // elsewhere since.
    if (m_overlay && m_screen && m_overlay->superview() == m_screen->view())
        m_overlay->removeFromSuperview();
    m_overlay = std::move(view);
    // Without camera content the overlay is just remembered in m_overlay.
    if (m_overlay && m_camera) m_camera->placeOverlay(m_overlay);
}

void UIImagePickerController::setShowsCameraControls(bool shows) {
    if (shows == m_showsControls) return;
    m_showsControls = shows;
    if (m_camera) m_camera->setShowsControls(shows);
}

void UIImagePickerController::takePicture() {
    if (m_camera) m_camera->takePicture();
}

void UIImagePickerController::deliver(std::shared_ptr<UIImage> image, const std::string& videoURL) {
    // Keeps the picker alive through the call, as the delegate may dismiss it and drop the last
    // other reference.
    auto protector = self();
    NSDictionary info;
    // A missing picture leaves the key out instead of storing null, so the delegate tests whether
    // the key is there.
    if (image) info[UIImagePickerControllerOriginalImage] = std::move(image);
    if (auto url = NSURL::URLWithString(videoURL)) info[UIImagePickerControllerMediaURL] = url;
    if (auto delegate =
            std::dynamic_pointer_cast<UIImagePickerControllerDelegate>(this->delegate()))
        delegate->imagePickerController(protector, info);
}

void UIImagePickerController::cancelPicking() {
    auto protector = self();
    // Held strongly for the length of the call. Without a delegate nothing happens: this method
    // does not dismiss the picker itself.
    Id target = delegate();
    if (!target) return;
    // The C++ interface is preferred; a delegate that does not derive from it gets the selector.
    if (auto delegate = std::dynamic_pointer_cast<UIImagePickerControllerDelegate>(target))
        delegate->imagePickerControllerDidCancel(protector);
    else
        target->performSelector("imagePickerControllerDidCancel:",
                                Value(std::static_pointer_cast<Object>(protector)));
}
