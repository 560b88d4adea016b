#include "platform/media/PickerCameraContent.h"

#include <cstdio>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/graphics/MirroredImage.h"
#include "platform/media/CameraDemand.h"
#include "platform/media/CameraKind.h"
#include "platform/media/CameraSettings.h"
#include "platform/media/LivePictureView.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PickerContentController.h"
#include "platform/media/RecordingIndicatorView.h"
#include "platform/media/RecordingSession.h"
#include "platform/media/SavedPhotoMirror.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UIAccessibility.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationItem.h"

namespace platform {

namespace {

constexpr CGFloat kControlsHeight = 54;
// Stands on a black viewfinder until a camera just started sends its first picture.
constexpr const char* kStartingNotice = N_("Starting camera\u2026");

}  // namespace

std::shared_ptr<PickerCameraContent> PickerCameraContent::create(UIImagePickerController& picker) {
    return std::shared_ptr<PickerCameraContent>(new PickerCameraContent(picker));
}

PickerCameraContent::PickerCameraContent(UIImagePickerController& picker)
    : m_picker(picker), m_policy(MediaConfiguration::cameraCatalogue()) {}

PickerCameraContent::~PickerCameraContent() {
    unwatch();
    dropCandidate();
    // No camera screen, nothing to record from: a recording ends, its file kept.
    RecordingSession::shared().setSource(std::nullopt);
}

void PickerCameraContent::build(const std::shared_ptr<UIView>& root) {
    m_root = root;
    m_picker.m_screen->setTitle(_("Camera"));
    m_picker.m_screen->navigationItem()->setRightBarButtonItem(nullptr);
    m_preview = LivePictureView::create(root->bounds());
    m_preview->setName("cameraPreview");
    m_preview->setContentMode(UIViewContentModeScaleAspectFill);
    m_preview->setClipsToBounds(true);
    m_preview->setBackgroundColor(UIColor::blackColor());
    root->addSubview(m_preview);
    if (const auto& overlay = m_picker.cameraOverlayView()) root->addSubview(overlay);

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
    // A recording's dot and time, over the live picture as the notice is.
    m_recording = RecordingIndicatorView::create();
    root->addSubview(m_recording);
    RecordingSession::shared().addIndicator(m_recording);

    m_controls = UIView::create(CGRectMake(0, 0, 320, kControlsHeight));
    m_controls->setName("cameraControls");
    m_controls->setBackgroundColor(UIColor::colorWithWhite(0.1f, 0.85f));
    m_shutter = UIButton::buttonWithType(UIButtonTypeRoundedRect);
    m_shutter->setFrame(CGRectMake(100, 7, 120, 40));
    m_shutter->setTitle(_("Take Picture"));
    m_shutter->setName("Take Picture");
    m_shutter->addTarget(m_picker.self(), "takePicture", UIControlEventTouchUpInside);
    m_controls->addSubview(m_shutter);
    m_controls->setHidden(!m_picker.showsCameraControls());
    root->addSubview(m_controls);
    m_settingsWatch = CameraSettings::shared().observe([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showMirrored();
    });
}

void PickerCameraContent::layout() {
    auto root = m_root.lock();
    if (!root) return;
    const CGRect bounds = root->bounds();
    // A webcam's picture shows whole above the controls; other cameras fill the screen.
    const auto& device = m_picker.m_device;
    const bool fit = device && device->fitsViewfinder();
    m_preview->setContentMode(fit ? UIViewContentModeScaleAspectFit
                                  : UIViewContentModeScaleAspectFill);
    m_preview->setFrame(fit ? CGRectMake(0, 0, bounds.size.width,
                                         std::max<CGFloat>(bounds.size.height - kControlsHeight, 0))
                            : CGRectMake(0, 0, bounds.size.width, bounds.size.height));
    m_controls->setFrame(
        CGRectMake(0, bounds.size.height - kControlsHeight, bounds.size.width, kControlsHeight));
    m_shutter->setCenter(CGPointMake(bounds.size.width / 2, kControlsHeight / 2));
}

void PickerCameraContent::placeOverlay(const std::shared_ptr<UIView>& overlay) {
    auto root = m_root.lock();
    if (!root || !overlay) return;
    root->insertSubviewBelowSubview(overlay, m_notice);
}

void PickerCameraContent::setShowsControls(bool shows) { m_controls->setHidden(!shows); }

void PickerCameraContent::willAppear() {
    auto device = m_picker.camera();
    m_picker.layoutContent();
    // Attached before the start, so a camera's first frame is not missed, and drawn in the
    // orientation the device is held in.
    watch(device);
    followDevice();
    if (device && !device->isRunning()) {
        if (auto started = device->start(); started.isError()) {
            // A camera that cannot start is gone as much as one that was lost.
            switchToNextCamera(device->name(), started.error().message());
            return;
        }
    } else if (device) {
        if (auto failed = device->failure()) {
            switchToNextCamera(device->name(), *failed);
            return;
        }
    }
    // A notice posted for the next showing (photos kept from last time now in the album),
    // else the standing notice, unless one about a change is still up.
    if (const std::string once = MediaConfiguration::takeNotice(); !once.empty())
        showNotice(once, kNoticeSeconds);
    else if (!m_noticeTimer.isRunning())
        showStandingNotice();
}

void PickerCameraContent::didDisappear() {
    unwatch();
    // A camera tried again is tried once the screen shows again.
    dropCandidate();
}

void PickerCameraContent::watch(const std::shared_ptr<CameraDevice>& camera) {
    if (!camera) return;
    if (m_sink && m_watched.lock() == camera) return;
    unwatch();
    std::weak_ptr<PickerCameraContent> weak = weak_from_this();
    m_sink = ViewfinderSink::create(
        camera,
        [weak](const ViewfinderSink::Picture& picture) {
            if (auto self = weak.lock()) self->pictureArrived(picture);
        },
        [weak](const std::string& why) {
            if (auto self = weak.lock()) self->streamEnded(why);
        });
    m_watched = camera;
    // The last picture stays until this camera sends its first.
    m_awaitingPicture = !m_preview->image() || m_shownFrom.lock() != camera;
    showMirrored();
    camera->addSink(m_sink);
    CameraDemand::shared().watch(camera, m_preview);
    // R records the camera shown; another camera ends a recording of this one.
    RecordingSession::shared().setSource(RecordingSession::sourceFor(camera));
}

bool PickerCameraContent::isMirrored() const { return m_preview->isMirrored(); }

void PickerCameraContent::setMirrored(bool mirrored) {
    CameraSettings::shared().setMirrored(mirrored);
    showMirrored();
}

void PickerCameraContent::showMirrored() {
    auto& settings = CameraSettings::shared();
    const auto device = m_picker.m_device;
    m_preview->setMirrored(device && settings.camera() == device && settings.mirrored());
}

void PickerCameraContent::unwatch() {
    if (!m_sink) return;
    if (auto camera = m_watched.lock()) {
        CameraDemand::shared().unwatch(camera);
        camera->removeSink(m_sink);
    }
    m_sink->close();
    m_sink.reset();
    m_watched.reset();
}

void PickerCameraContent::pictureArrived(const ViewfinderSink::Picture& picture) {
    auto device = m_picker.m_device;
    if (!device || device != m_watched.lock()) return;  // a camera left behind
    followDevice();
    UIImageOrientation shownAs =
        device->followsDeviceOrientation() ? m_orientation.current() : UIImageOrientationUp;
    if (picture.orientation) shownAs = *picture.orientation;
    m_policy.pictureArrived();
    if (m_awaitingPicture) {
        m_awaitingPicture = false;
        // Its rate is known once it streams.
        RecordingSession::shared().setSource(RecordingSession::sourceFor(device));
        if (!m_noticeTimer.isRunning()) showStandingNotice();
    }
    m_preview->showFrame(UIImage::imageWithCGImage(picture.image, 1, shownAs), picture.timestamp,
                         picture.sequence);
    m_shownFrom = device;
}

void PickerCameraContent::followDevice() {
    const auto& device = m_picker.m_device;
    if (device && device->followsDeviceOrientation())
        device->setPictureOrientation(
            m_orientation.update(UIDevice::currentDevice()->orientation()));
}

void PickerCameraContent::streamEnded(const std::string& why) {
    auto device = m_picker.m_device;
    if (why.empty() || !device || device != m_watched.lock()) return;
    switchToNextCamera(device->name(), why);
}

void PickerCameraContent::switchToNextCamera(const std::string& lost, const std::string& why) {
    auto old = m_picker.camera();
    unwatch();
    dropCandidate();
    m_retryTimer.stop();
    const auto next = lost.empty() ? m_policy.next(old) : m_policy.replaceLost(old, lost, why);
    pickCamera(next);
    if (next.testScene && m_policy.hasRetries())
        m_retryTimer.start(CameraSwitchingPolicy::kRetrySeconds, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->retryLost();
        });
}

void PickerCameraContent::switchToCamera(const std::string& source) {
    auto old = m_picker.camera();
    if (old && old->source() == source) return;
    auto chosen = m_policy.choose(old, source);
    if (chosen.isError()) {
        std::fprintf(stderr, "snapora: camera: %s\n", chosen.error().message().c_str());
        showNotice("Cannot use camera:\n" + describeCameraProblem(chosen.error()), kNoticeSeconds);
        return;
    }
    unwatch();
    dropCandidate();
    m_retryTimer.stop();
    pickCamera(chosen.value());
}

void PickerCameraContent::retryLost() {
    auto again = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->retryLost();
    };
    if (!m_sink) {
        // Off screen: tried when it is back.
        m_retryTimer.start(CameraSwitchingPolicy::kRetrySeconds, again);
        return;
    }
    m_candidate = m_policy.retryLost();
    if (!m_candidate) return;
    std::weak_ptr<PickerCameraContent> weak = weak_from_this();
    std::weak_ptr<CameraDevice> tried = m_candidate;
    m_candidateSink = ViewfinderSink::create(
        m_candidate,
        [weak, tried](const ViewfinderSink::Picture&) {
            auto self = weak.lock();
            auto camera = tried.lock();
            if (!self || !camera || camera != self->m_candidate) return;
            // It delivers: the test scene gives way to it.
            self->dropCandidateSink();
            auto scene = self->m_picker.m_device;
            self->unwatch();
            if (scene) scene->stop();
            self->m_candidate.reset();
            self->pickCamera(self->m_policy.retried(camera));
        },
        [weak, tried, again](const std::string& why) {
            auto self = weak.lock();
            auto camera = tried.lock();
            if (why.empty() || !self || !camera || camera != self->m_candidate) return;
            self->m_policy.retryFailed(camera);
            self->dropCandidate();
            if (self->m_policy.hasRetries())
                self->m_retryTimer.start(CameraSwitchingPolicy::kRetrySeconds, again);
        });
    m_candidate->addSink(m_candidateSink);
}

void PickerCameraContent::dropCandidateSink() {
    if (!m_candidateSink) return;
    if (m_candidate) m_candidate->removeSink(m_candidateSink);
    m_candidateSink->close();
    m_candidateSink.reset();
}

void PickerCameraContent::dropCandidate() {
    dropCandidateSink();
    if (m_candidate) m_candidate->stop();
    m_candidate.reset();
}

void PickerCameraContent::pickCamera(const CameraSwitchingPolicy::Switch& next) {
    m_picker.m_device = next.camera;
    m_picker.layoutContent();
    watch(next.camera);
    showNotice(next.notice, kNoticeSeconds);
    // One lost before it was watched is replaced as any other.
    if (auto failed = next.camera->failure())
        RunLoop::main().post([weak = weak_from_this(), why = *failed] {
            if (auto self = weak.lock()) self->streamEnded(why);
        });
}

void PickerCameraContent::showNotice(const std::string& text, double seconds) {
    m_noticeTimer.stop();
    m_notice->setText(text);
    m_notice->setHidden(text.empty());
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, text);
    if (text.empty() || seconds <= 0) return;
    m_noticeTimer.start(seconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showStandingNotice();
    });
}

void PickerCameraContent::showStandingNotice() {
    std::string standing = MediaConfiguration::cameraNotice();
    if (standing.empty() && m_awaitingPicture) standing = _(kStartingNotice);
    m_notice->setText(standing);
    m_notice->setHidden(standing.empty());
}

void PickerCameraContent::takePicture() {
    auto device = m_picker.camera();
    if (!device) return;
    // A camera that does not turn with the device (a webcam on the desk) takes upright
    // pictures; frames that carry their own orientation keep it.
    const UIImageOrientation orientation =
        device->followsDeviceOrientation()
            ? m_orientation.update(UIDevice::currentDevice()->orientation())
            : UIImageOrientationUp;
    device->setPictureOrientation(orientation);
    MediaConfiguration::setLastShot(MediaConfiguration::shotOf(*device));
    // As the viewfinder shows it, when the person asked for that; else as the camera sees it.
    const bool mirror = m_preview->isMirrored() && SavedPhotoMirror::isOn();
    std::weak_ptr<PickerCameraContent> weakSelf = weak_from_this();
    std::weak_ptr<UIImagePickerController> weakPicker = m_picker.self();
    device->capture([work = RunLoop::main().startBackgroundWork(), weakSelf, weakPicker,
                     source = device->source(), orientation,
                     mirror](ErrorOr<CameraFrame> frame) mutable {
        // Flipped here, on the capture's worker, rather than on the main loop.
        if (mirror && !frame.isError()) {
            CameraFrame& f = frame.value();
            if (auto flipped = mirroredAsShown(f.image, f.orientation.value_or(orientation)))
                f.image = std::move(flipped);
        }
        work.report([weakSelf, weakPicker, source, orientation, frame = std::move(frame)] {
            std::shared_ptr<UIImage> image;
            auto self = weakSelf.lock();
            if (frame.isError()) {
                // A shot lost with its camera is said with the loss, once.
                if (!self || !self->m_policy.wasLost(source))
                    std::fprintf(stderr, "snapora: camera: %s\n", frame.error().message().c_str());
            } else {
                const auto& f = frame.value();
                image = UIImage::imageWithCGImage(f.image, 1, f.orientation.value_or(orientation));
                if (!image)
                    std::fprintf(stderr, "snapora: camera: %s\n", _("the frame has no picture"));
            }
            // A failed shot is reported too, without a picture, so the app gets its shutter back.
            if (auto picker = weakPicker.lock()) picker->deliver(std::move(image));
        });
    });
}

}  // namespace platform
