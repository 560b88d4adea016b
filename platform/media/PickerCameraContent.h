#pragma once

// The camera inside the picker: the live picture (a ViewfinderSink on the camera in use while
// the picker is on screen, its pictures shown by a LivePictureView), the overlay above it,
// the notice label above that ("cameraNotice"), the standard controls at the bottom, and the
// shutter. A camera that fails while shown is replaced as CameraSwitchingPolicy decides, and
// the notice says so for a while; otherwise it says what MediaConfiguration's standing notice
// says ("No camera found: test scene"), or "Starting camera…" until a camera just started
// shows its first picture.

#include <memory>
#include <string>

#include "platform/core/Timer.h"
#include "platform/media/CameraSettings.h"
#include "platform/media/CameraSwitchingPolicy.h"
#include "platform/media/CaptureOrientation.h"
#include "platform/media/PickerContent.h"
#include "platform/media/ViewfinderSink.h"

class RecordingIndicatorView;
class UIButton;
class UIImagePickerController;
class UILabel;

namespace platform {

class LivePictureView;

class PickerCameraContent final : public PickerContent,
                                  public std::enable_shared_from_this<PickerCameraContent> {
public:
    static constexpr double kNoticeSeconds = 4;

    // The picker owns the content and outlives it.
    static std::shared_ptr<PickerCameraContent> create(UIImagePickerController& picker);
    ~PickerCameraContent() override;

    void build(const std::shared_ptr<UIView>& root) override;
    void layout() override;
    void willAppear() override;
    void didDisappear() override;

    // Below the notice, above the live picture.
    void placeOverlay(const std::shared_ptr<UIView>& overlay);
    void setShowsControls(bool shows);
    void takePicture();
    // The camera in use, when it turns with the device, is told the orientation its pictures
    // show in now.
    void followDevice();
    void switchToNextCamera(const std::string& lost, const std::string& why);
    void switchToCamera(const std::string& source);
    // `seconds` 0: until the next notice.
    void showNotice(const std::string& text, double seconds);
    // Whether the live picture shows mirrored, as CameraSettings keeps it for the camera in
    // use.
    bool isMirrored() const;
    void setMirrored(bool mirrored);

    const std::shared_ptr<LivePictureView>& preview() const { return m_preview; }
    const std::shared_ptr<UIView>& controls() const { return m_controls; }
    const std::shared_ptr<UILabel>& notice() const { return m_notice; }
    const std::shared_ptr<UIButton>& shutter() const { return m_shutter; }

private:
    explicit PickerCameraContent(UIImagePickerController& picker);
    void watch(const std::shared_ptr<CameraDevice>& camera);
    void unwatch();
    void showMirrored();
    void pictureArrived(const ViewfinderSink::Picture& picture);
    void streamEnded(const std::string& why);
    // What the notice says when no timed notice stands.
    void showStandingNotice();
    void pickCamera(const CameraSwitchingPolicy::Switch& next);
    // While the test scene stands in for lost cameras: one of them tried again, in the
    // background, until it delivers (then it is the camera in use) or gives up.
    void retryLost();
    void dropCandidate();
    void dropCandidateSink();

    UIImagePickerController& m_picker;
    std::weak_ptr<UIView> m_root;
    std::shared_ptr<LivePictureView> m_preview;
    std::shared_ptr<UIView> m_controls;
    std::shared_ptr<UIButton> m_shutter;
    std::shared_ptr<UILabel> m_notice;
    std::shared_ptr<RecordingIndicatorView> m_recording;
    Timer m_noticeTimer;
    // The mirror chosen elsewhere (the panel) shows at once.
    CameraSettings::Observation m_settingsWatch;

    std::shared_ptr<ViewfinderSink> m_sink;
    std::weak_ptr<CameraDevice> m_watched;
    CaptureOrientation m_orientation;
    CameraSwitchingPolicy m_policy;
    Timer m_retryTimer;
    std::shared_ptr<CameraDevice> m_candidate;
    std::shared_ptr<ViewfinderSink> m_candidateSink;
    std::weak_ptr<CameraDevice> m_shownFrom;  // whose picture the preview shows
    // A camera started but not yet showing a picture: "Starting camera…" stands meanwhile.
    bool m_awaitingPicture = false;
};

}  // namespace platform
