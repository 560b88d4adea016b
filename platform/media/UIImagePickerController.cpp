#include "platform/media/UIImagePickerController.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Localization.h"
#include "platform/core/NSURL.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/media/AlbumItem.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/PhotoGridView.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/media/WorkQueue.h"
#include "platform/ui/UIAccessibility.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITouch.h"

namespace {

constexpr double kPreviewInterval = 1.0 / 24;
// How long a notice about a camera change stays; one about the fallback stays.
constexpr double kNoticeSeconds = 4;
constexpr CGFloat kControlsHeight = 54;
// Stands on a black viewfinder until a camera just started sends its first picture.
constexpr const char* kStartingNotice = N_("Starting camera\u2026");

}  // namespace

namespace platform {

namespace {

// With SNAPORA_CAMERA_STATS set, how many live pictures reached the viewfinder, said at exit
// (the camera benchmark reads it).
void countLivePicture() {
    struct Stats {
        std::atomic<std::uint64_t> shown{0};
        std::chrono::steady_clock::time_point first, last;
    };
    static Stats* stats = [] {
        const char* wanted = std::getenv("SNAPORA_CAMERA_STATS");
        if (!wanted || !*wanted) return static_cast<Stats*>(nullptr);
        auto* made = new Stats;
        std::atexit([] {
            const double seconds = std::chrono::duration<double>(stats->last - stats->first).count();
            const auto shown = stats->shown.load();
            std::fprintf(stderr, "snapora: %llu live pictures in %.2f s: %.1f a second\n",
                         static_cast<unsigned long long>(shown), seconds,
                         seconds > 0 ? static_cast<double>(shown - 1) / seconds : 0.0);
        });
        return made;
    }();
    if (!stats) return;
    const auto now = std::chrono::steady_clock::now();
    if (stats->shown++ == 0) stats->first = now;
    stats->last = now;
}

WorkQueue& decodeQueue() {
    // Never destroyed: it may post to the loop at exit; it stops there before the loop goes.
    static auto* queue = [] {
        (void)RunLoop::main();
        auto* made = new WorkQueue;
        made->stopAtExit();
        return made;
    }();
    return *queue;
}

}  // namespace

// The picker's one screen: a plain view the picker fills for its source type. Its appearance
// drives the live picture and the album's reload.
class PickerContentController final : public UIViewController {
public:
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<PickerContentController, UIViewController>("PickerContentController")
                .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<PickerContentController> create(
        std::weak_ptr<UIImagePickerController> picker) {
        auto controller = std::shared_ptr<PickerContentController>(new PickerContentController);
        controller->m_picker = std::move(picker);
        return controller;
    }

    void loadView() override;
    void viewWillAppear(bool) override {
        if (auto picker = m_picker.lock()) picker->contentWillAppear();
    }
    void viewDidDisappear(bool) override {
        if (auto picker = m_picker.lock()) picker->contentDidDisappear();
    }

private:
    PickerContentController() = default;
    std::weak_ptr<UIImagePickerController> m_picker;
};

// The content's root view lays the picker's views out to its bounds whenever it is laid out.
class PickerRootView final : public UIView {
public:
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<PickerRootView, UIView>("PickerRootView").build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    static std::shared_ptr<PickerRootView> create(CGRect frame,
                                                  std::weak_ptr<UIImagePickerController> picker) {
        auto view = std::shared_ptr<PickerRootView>(new PickerRootView(frame));
        view->m_picker = std::move(picker);
        return view;
    }
    void layoutSubviews() override {
        if (auto picker = m_picker.lock()) picker->layoutContent();
    }

private:
    explicit PickerRootView(CGRect frame) : UIView(frame) {}
    std::weak_ptr<UIImagePickerController> m_picker;
};

void PickerContentController::loadView() {
    auto root = PickerRootView::create(CGRectMake(0, 0, 320, 480), m_picker);
    root->setBackgroundColor(UIColor::blackColor());
    root->setClipsToBounds(true);
    setView(root);
}

}  // namespace platform

using platform::PickerContentController;

const ClassInfo& UIImagePickerController::classInfo() {
    static const ClassInfo info =
        ClassBuilder<UIImagePickerController, UINavigationController>("UIImagePickerController")
            .selector("takePicture", &UIImagePickerController::takePicture)
            .selector("cancelPicking", &UIImagePickerController::cancelPicking)
            .creatable()
            .build();
    return info;
}

std::shared_ptr<UIImagePickerController> UIImagePickerController::create() {
    return std::shared_ptr<UIImagePickerController>(new UIImagePickerController);
}

UIImagePickerController::UIImagePickerController() = default;

UIImagePickerController::~UIImagePickerController() {
    if (m_noticeTimerRunning) RunLoop::main().cancel(m_noticeTimer);
    if (m_camera) m_camera->setFrameHandler(nullptr);
}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    return type == UIImagePickerControllerSourceTypeCamera ||
           type == UIImagePickerControllerSourceTypeSavedPhotosAlbum ||
           type == UIImagePickerControllerSourceTypePhotoLibrary;
}

std::shared_ptr<UIImagePickerController> UIImagePickerController::self() {
    return std::static_pointer_cast<UIImagePickerController>(shared_from_this());
}

void UIImagePickerController::setSourceType(UIImagePickerControllerSourceType type) {
    if (type == m_sourceType) return;
    m_sourceType = type;
    if (m_content) buildContent();
}

std::shared_ptr<platform::CameraDevice> UIImagePickerController::camera() {
    if (!m_camera) m_camera = platform::MediaConfiguration::camera();
    return m_camera;
}

void UIImagePickerController::setCamera(std::shared_ptr<platform::CameraDevice> camera) {
    m_camera = std::move(camera);
}

void UIImagePickerController::loadView() {
    UINavigationController::loadView();
    // Opaque: nothing behind the picker shows through where its content leaves room (under
    // a hidden or translucent bar).
    view()->setBackgroundColor(UIColor::blackColor());
    ensureContent();
}

void UIImagePickerController::ensureContent() {
    if (m_content) return;
    m_content = PickerContentController::create(self());
    pushViewController(m_content, false);
    buildContent();
}

void UIImagePickerController::buildContent() {
    auto root = m_content->view();
    stopPreviewTimer();
    for (auto subviews = root->subviews(); const auto& view : subviews) view->removeFromSuperview();
    m_preview.reset();
    m_controls.reset();
    m_notice.reset();
    m_grid.reset();
    m_photos.clear();
    if (m_sourceType == UIImagePickerControllerSourceTypeCamera) {
        setNavigationBarHidden(true);
        buildCamera(root);
    } else {
        setNavigationBarHidden(false);
        buildAlbum(root);
    }
    layoutContent();
    if (m_content->isOnScreen()) contentWillAppear();
}

void UIImagePickerController::buildCamera(const std::shared_ptr<UIView>& root) {
    m_content->setTitle(_("Camera"));
    m_content->navigationItem()->setRightBarButtonItem(nullptr);
    m_preview = UIImageView::create(root->bounds());
    m_preview->setName("cameraPreview");
    m_preview->setContentMode(UIViewContentModeScaleAspectFill);
    m_preview->setClipsToBounds(true);
    m_preview->setBackgroundColor(UIColor::blackColor());
    root->addSubview(m_preview);
    if (m_overlay) root->addSubview(m_overlay);

    // Above the overlay, so a mask never hides what the viewfinder has to say.
    m_notice = UILabel::create(CGRectMake(10, 64, 300, 44));
    m_notice->setName("cameraNotice");
    m_notice->setBackgroundColor(UIColor::colorWithWhite(0, 0.7f));
    m_notice->setTextColor(UIColor::whiteColor());
    m_notice->setTextAlignment(UITextAlignmentCenter);
    m_notice->setFontSize(14);
    m_notice->setBold(true);
    m_notice->setNumberOfLines(2);
    m_notice->setHidden(true);
    root->addSubview(m_notice);

    m_controls = UIView::create(CGRectMake(0, 0, 320, kControlsHeight));
    m_controls->setName("cameraControls");
    m_controls->setBackgroundColor(UIColor::colorWithWhite(0.1f, 0.85f));
    auto shutter = UIButton::buttonWithType(UIButtonTypeRoundedRect);
    shutter->setFrame(CGRectMake(100, 7, 120, 40));
    shutter->setTitle(_("Take Picture"));
    shutter->setName("Take Picture");
    shutter->addTarget(self(), "takePicture", UIControlEventTouchUpInside);
    m_controls->addSubview(shutter);
    m_controls->setHidden(!m_showsControls);
    root->addSubview(m_controls);
}

void UIImagePickerController::buildAlbum(const std::shared_ptr<UIView>& root) {
    m_content->setTitle(_("Saved Photos"));
    // Photos show full screen under a black translucent bar, as a photo browser does.
    navigationBar()->setBarStyle(UIBarStyleBlackTranslucent);
    auto cancel = UIBarButtonItem::create(N_("Cancel"), UIBarButtonItemStyleBordered, self(),
                                          "cancelPicking");
    m_content->navigationItem()->setRightBarButtonItem(cancel);
    m_grid = platform::PhotoGridView::create(root->bounds(), self());
    m_grid->setName("photoGrid");
    m_grid->setBackgroundColor(UIColor::blackColor());
    root->addSubview(m_grid);
    // Listed when the grid comes on screen (contentWillAppear), once per showing.
}

CGFloat UIImagePickerController::gridTopInset() const {
    const auto& bar = navigationBar();
    return bar->isHidden() || bar->isTranslucent() ? UINavigationBar::kHeight : 0;
}

void UIImagePickerController::fitContentToBar() {
    if (!isViewLoaded() || !m_content || !m_content->isViewLoaded() ||
        topViewController() != m_content)
        return;
    // The bar may be hidden on its own (navigationBar()->setHidden), which the navigation
    // controller does not follow: the content fills the view under a hidden or translucent
    // bar and starts below an opaque one.
    const CGRect b = view()->bounds();
    const CGFloat top = gridTopInset() > 0 ? 0 : UINavigationBar::kHeight;
    m_content->view()->setFrame(CGRectMake(b.origin.x, b.origin.y + top, b.size.width,
                                           std::max<CGFloat>(b.size.height - top, 0)));
}

void UIImagePickerController::layoutContent() {
    if (!m_content || !m_content->isViewLoaded()) return;
    if (m_grid) fitContentToBar();
    const CGRect bounds = m_content->view()->bounds();
    const CGRect full = CGRectMake(0, 0, bounds.size.width, bounds.size.height);
    if (m_preview) {
        // A webcam's picture shows whole above the controls; other cameras fill the screen.
        auto device = m_camera ? m_camera : std::shared_ptr<platform::CameraDevice>();
        const bool fit = device && device->fitsViewfinder();
        m_preview->setContentMode(fit ? UIViewContentModeScaleAspectFit
                                      : UIViewContentModeScaleAspectFill);
        m_preview->setFrame(fit ? CGRectMake(0, 0, bounds.size.width,
                                             std::max<CGFloat>(bounds.size.height - kControlsHeight, 0))
                                : full);
    }
    if (m_controls) {
        m_controls->setFrame(CGRectMake(0, bounds.size.height - kControlsHeight, bounds.size.width,
                                        kControlsHeight));
        if (!m_controls->subviews().empty())
            m_controls->subviews().front()->setCenter(
                CGPointMake(bounds.size.width / 2, kControlsHeight / 2));
    }
    if (m_grid) {
        m_grid->setFrame(full);
        if (gridTopInset() != m_gridInset) placeCells();
    }
}

void UIImagePickerController::placeCells() {
    if (!m_grid) return;
    // The scroll view has no content inset of its own: the inset is room above the first row
    // within the content, so the first row starts below a bar laid over the grid and can
    // still scroll under it.
    m_gridInset = gridTopInset();
    m_grid->setTopInset(m_gridInset);
}

void UIImagePickerController::reloadAlbum() {
    if (!m_grid) return;
    m_photos = platform::PhotoAlbum::current().photos();
    // Cells are made for the rows on screen only, as the grid scrolls.
    m_grid->setPhotos(m_photos);
}

void UIImagePickerController::contentWillAppear() {
    layoutContent();
    if (m_sourceType == UIImagePickerControllerSourceTypeCamera) {
        auto device = camera();
        if (device && !device->isRunning()) {
            if (auto started = device->start(); started.isError()) {
                // A camera that cannot start is gone as much as one that was lost.
                switchToNextCamera(device->name(), started.error().message());
                device = camera();
            }
        }
        layoutContent();
        watchCamera(device);
        std::weak_ptr<UIImagePickerController> weakSelf = self();
        platform::MediaConfiguration::setNextCameraHandler([weakSelf] {
            if (auto picker = weakSelf.lock()) picker->switchToNextCamera();
        });
        // The standing notice, unless one about a change is still up.
        m_awaitingFrame = device && !device->previewFrame() && !device->failure();
        if (const std::string once = platform::MediaConfiguration::takeNotice(); !once.empty())
            showNotice(once, kNoticeSeconds);
        else if (const std::string notice = platform::MediaConfiguration::cameraNotice();
                 !notice.empty() && !m_noticeTimerRunning)
            showNotice(notice, 0);
        else if (m_awaitingFrame && !m_noticeTimerRunning)
            showNotice(_(kStartingNotice), 0);
        refreshPreview();
        startPreviewTimer();
    } else {
        reloadAlbum();
    }
}

void UIImagePickerController::contentDidDisappear() {
    stopPreviewTimer();
    if (m_camera) m_camera->setFrameHandler(nullptr);
    platform::MediaConfiguration::setNextCameraHandler(nullptr);
}

void UIImagePickerController::watchCamera(const std::shared_ptr<platform::CameraDevice>& device) {
    if (!device) return;
    // A new frame refreshes the picture at once instead of at the next tick; one refresh
    // waits at a time, however fast frames come.
    std::weak_ptr<UIImagePickerController> weakSelf = self();
    auto queued = std::make_shared<std::atomic<bool>>(false);
    device->setFrameHandler([weakSelf, queued] {
        if (queued->exchange(true)) return;
        RunLoop::main().post([weakSelf, queued] {
            queued->store(false);
            if (auto picker = weakSelf.lock(); picker && picker->m_timerRunning) picker->refreshPreview();
        });
    });
}

void UIImagePickerController::showNotice(const std::string& text, double seconds) {
    if (!m_notice) return;
    if (m_noticeTimerRunning) {
        RunLoop::main().cancel(m_noticeTimer);
        m_noticeTimerRunning = false;
    }
    m_notice->setText(text);
    m_notice->setHidden(text.empty());
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, text);
    if (text.empty() || seconds <= 0) return;
    std::weak_ptr<UIImagePickerController> weakSelf = self();
    m_noticeTimerRunning = true;
    m_noticeTimer = RunLoop::main().schedule(seconds, [weakSelf] {
        auto picker = weakSelf.lock();
        if (!picker) return;
        picker->m_noticeTimerRunning = false;
        // The fallback's own notice stays while the test scene is shown.
        const std::string standing = platform::MediaConfiguration::cameraNotice();
        if (picker->m_notice) {
            picker->m_notice->setText(standing);
            picker->m_notice->setHidden(standing.empty());
        }
    });
}

void UIImagePickerController::switchToNextCamera(const std::string& lost,
                                                 const std::string& why) {
    if (m_sourceType != UIImagePickerControllerSourceTypeCamera) return;
    auto old = camera();
    std::string current;
    if (old) {
        current = old->source();
        old->setFrameHandler(nullptr);
        old->stop();
    }
    if (!lost.empty()) {
        m_cameraFailure = why;
        m_lostSources.push_back(current);
    }
    std::vector<std::string> skipped;
    auto next = platform::openNextCamera(
        current, &skipped,
        lost.empty() ? platform::NextCamera::AfterCurrent : platform::NextCamera::ReplacingLost,
        m_lostSources);
    for (const std::string& reason : skipped)
        std::fprintf(stderr, "snapora: camera: %s\n", reason.c_str());
    m_camera = next;
    platform::MediaConfiguration::setCamera(next);
    const bool testScene = next->source().starts_with("synthetic");
    const std::string nextName = testScene ? std::string(_("test scene")) : next->name();
    if (testScene && (!lost.empty() || !skipped.empty()))
        // No camera to go on with: said on the viewfinder while it lasts.
        platform::MediaConfiguration::setCameraNotice(_("No camera found: test scene"));
    std::string notice;
    if (!lost.empty()) {
        // One line on stderr: which camera, why, and what comes instead.
        std::fprintf(
            stderr, "snapora: camera: %s\n",
            (testScene ? platform::formatText(_("%s; going on with the test scene"), why.c_str())
                       : platform::formatText(_("%s; going on with the camera %s"), why.c_str(),
                                              next->source().c_str()))
                .c_str());
        // TRANSLATORS: the viewfinder's notice; %s names the camera that went away.
        notice = platform::formatText(_("Camera lost: %s"), lost.c_str()) + "\n";
    } else {
        platform::MediaConfiguration::rememberCameraChoice(next->source());
    }
    // TRANSLATORS: the viewfinder's notice; %s names the camera now shown.
    notice += platform::formatText(_("Now: %s"), nextName.c_str());
    layoutContent();
    watchCamera(next);
    // The last picture stays until the new camera sends its first; one that sends none
    // within a few seconds is lost like any other.
    m_awaitingFrame = !next->previewFrame();
    showNotice(notice, kNoticeSeconds);
    refreshPreview();
}

void UIImagePickerController::startPreviewTimer() {
    if (m_timerRunning) return;
    m_timerRunning = true;
    std::weak_ptr<UIImagePickerController> weakSelf = self();
    // Runs only while the picture is on screen; a headless wait runs its last tick alone.
    m_timer.start(kPreviewInterval, [weakSelf] {
        if (auto picker = weakSelf.lock(); picker && picker->m_timerRunning)
            picker->refreshPreview();
    });
}

void UIImagePickerController::stopPreviewTimer() {
    if (!m_timerRunning) return;
    m_timerRunning = false;
    m_timer.stop();
}

void UIImagePickerController::refreshPreview() {
    if (!m_preview) return;
    auto device = camera();
    if (!device) return;
    if (auto failed = device->failure()) {
        switchToNextCamera(device->name(), *failed);
        return;
    }
    UIImageOrientation orientation = UIImageOrientationUp;
    if (device->followsDeviceOrientation()) {
        orientation = m_orientation.update(UIDevice::currentDevice()->orientation());
        device->setPictureOrientation(orientation);
    }
    CGImageRef frame = device->previewFrame();
    if (!frame) return;
    m_lostSources.clear();
    if (m_awaitingFrame) {
        m_awaitingFrame = false;
        if (!m_noticeTimerRunning && m_notice && m_notice->text() == _(kStartingNotice)) {
            const std::string standing = platform::MediaConfiguration::cameraNotice();
            m_notice->setText(standing);
            m_notice->setHidden(standing.empty());
        }
    }
    if (device->drawsUprightPreview()) orientation = UIImageOrientationUp;
    const auto& shown = m_preview->image();
    if (shown && shown->CGImage() == frame && shown->imageOrientation() == orientation) return;
    m_preview->setImage(UIImage::imageWithCGImage(frame, 1, orientation));
    platform::countLivePicture();
}

void UIImagePickerController::setCameraOverlayView(std::shared_ptr<UIView> view) {
    if (view == m_overlay) return;
    if (m_overlay && m_content && m_overlay->superview() == m_content->view())
        m_overlay->removeFromSuperview();
    m_overlay = std::move(view);
    if (m_overlay && m_preview && m_content) {
        auto root = m_content->view();
        if (m_notice)
            root->insertSubviewBelowSubview(m_overlay, m_notice);
        else if (m_controls)
            root->insertSubviewBelowSubview(m_overlay, m_controls);
        else
            root->addSubview(m_overlay);
    }
}

void UIImagePickerController::setShowsCameraControls(bool shows) {
    if (shows == m_showsControls) return;
    m_showsControls = shows;
    if (m_controls) m_controls->setHidden(!shows);
}

void UIImagePickerController::takePicture() {
    if (m_sourceType != UIImagePickerControllerSourceTypeCamera) return;
    auto device = camera();
    if (!device) return;
    // A camera that does not turn with the device (a webcam on the desk) takes upright
    // pictures; frames that carry their own orientation keep it.
    const UIImageOrientation orientation =
        device->followsDeviceOrientation()
            ? m_orientation.update(UIDevice::currentDevice()->orientation())
            : UIImageOrientationUp;
    device->setPictureOrientation(orientation);
    platform::MediaConfiguration::setLastShot(platform::MediaConfiguration::shotOf(*device));
    std::weak_ptr<UIImagePickerController> weakSelf = self();
    device->capture([work = RunLoop::main().startBackgroundWork(), weakSelf,
                     orientation](platform::ErrorOr<platform::CameraFrame> frame) mutable {
        work.report([weakSelf, orientation, frame = std::move(frame)] {
            std::shared_ptr<UIImage> image;
            auto picker = weakSelf.lock();
            if (frame.isError()) {
                // A shot lost with its camera is said with the loss, once.
                if (!picker || frame.error().message() != picker->m_cameraFailure)
                    std::fprintf(stderr, "snapora: camera: %s\n", frame.error().message().c_str());
            } else {
                const auto& f = frame.value();
                image = UIImage::imageWithCGImage(f.image, 1, f.orientation.value_or(orientation));
                if (!image)
                    std::fprintf(stderr, "snapora: camera: %s\n", _("the frame has no picture"));
            }
            // A failed shot is reported too, without a picture, so the app gets its shutter back.
            if (picker) picker->deliver(std::move(image));
        });
    });
}

void UIImagePickerController::pickPhoto(std::size_t index) {
    if (index >= m_photos.size()) return;
    // A second tap while the first photo is still being read would report twice and stack
    // two viewers; one pick at a time.
    if (m_pickInFlight) return;
    m_pickInFlight = true;
    const std::string path = m_photos[index];
    std::weak_ptr<UIImagePickerController> weakSelf = self();
    loadPhoto(path, [weakSelf, path](std::shared_ptr<UIImage> image) {
        auto picker = weakSelf.lock();
        if (!picker) return;
        picker->m_pickInFlight = false;
        if (!image) return;
        picker->m_shownPhoto = path;
        // A video goes with its URL, for the viewer to play.
        picker->deliver(std::move(image), platform::PhotoAlbum::isVideoFile(path)
                                              ? platform::ThumbnailCache::uriForPath(path)
                                              : std::string());
    });
}

void UIImagePickerController::loadPhoto(const std::string& path,
                                        std::function<void(std::shared_ptr<UIImage>)> done) {
    platform::decodeQueue().add(
        [work = RunLoop::main().startBackgroundWork(), path, done = std::move(done)]() mutable {
            auto decoded = platform::readAlbumItem(path);
            work.report([decoded = std::move(decoded), done = std::move(done)] {
                std::shared_ptr<UIImage> image;
                if (decoded.isError())
                    std::fprintf(stderr, "snapora: album: %s\n", decoded.error().message().c_str());
                else
                    image = UIImage::imageWithCGImage(decoded.value().picture.image, 1,
                                                      decoded.value().picture.orientation);
                if (done) done(std::move(image));
            });
        });
}

void UIImagePickerController::setShownPhoto(const std::string& path) {
    m_shownPhoto = path;
    if (!m_grid) return;
    const auto found = std::find(m_photos.begin(), m_photos.end(), path);
    if (found != m_photos.end())
        m_grid->scrollToPhoto(static_cast<std::size_t>(found - m_photos.begin()));
}

void UIImagePickerController::deliver(std::shared_ptr<UIImage> image, const std::string& videoURL) {
    auto protector = self();
    NSDictionary info;
    if (image) info[UIImagePickerControllerOriginalImage] = std::move(image);
    if (auto url = NSURL::URLWithString(videoURL)) info[UIImagePickerControllerMediaURL] = url;
    if (auto delegate =
            std::dynamic_pointer_cast<UIImagePickerControllerDelegate>(this->delegate()))
        delegate->imagePickerController(protector, info);
}

void UIImagePickerController::cancelPicking() {
    auto protector = self();
    Id target = delegate();
    if (!target) return;
    if (auto delegate = std::dynamic_pointer_cast<UIImagePickerControllerDelegate>(target))
        delegate->imagePickerControllerDidCancel(protector);
    else
        target->performSelector("imagePickerControllerDidCancel:",
                                Value(std::static_pointer_cast<Object>(protector)));
}
