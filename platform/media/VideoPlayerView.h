#pragma once

// A video's controls and playback, for a viewer that shows the video's pictures in an image
// view of its own (so they zoom, take taps and turn as a photo does): a bar of controls a
// person can click, laid just above the viewer's toolbar at (0, 392, 320, 44):
//   "playPause"   play and pause (its title says which it does next)
//   "seekBar"     a slider over the whole length: dragging it moves the picture there
//   "videoTime"   the position and the length, "0:03 / 0:10"
//   "volume"      a slider from silent to full
// The bar is the viewer's to show and hide with its other bars (its alpha); the viewer's keys
// reach it: Space plays and pauses, Left and Right move kSeekStep seconds.

#include <memory>
#include <optional>
#include <string>

#include "platform/core/RunLoop.h"
#include "platform/media/VideoPlayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UIView.h"

class VideoPlayerView final : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr double kSeekStep = 5;

    // Opens the video (a file:// URI) and shows its first picture in `screen`; an error when
    // it does not play.
    static platform::ErrorOr<std::shared_ptr<VideoPlayerView>> create(
        const std::string& uri, std::weak_ptr<UIImageView> screen);
    ~VideoPlayerView() override;

    void togglePlay();
    void play();
    void pause();
    bool isPlaying() const { return m_player && m_player->isPlaying(); }
    void seekBy(double seconds);
    void seekTo(double seconds);
    double position() const { return m_player ? m_player->position() : 0; }
    double duration() const { return m_duration; }

    // Targets of the controls.
    void seekBarChanged(const Id& sender);
    void volumeChanged(const Id& sender);

private:
    VideoPlayerView();
    void build();
    void refresh();
    void showFrame();
    void scheduleRefresh();

    std::unique_ptr<platform::VideoPlayer> m_player;
    std::weak_ptr<UIImageView> m_screen;
    std::shared_ptr<UIButton> m_playPause;
    std::shared_ptr<UISlider> m_seekBar;
    std::shared_ptr<UISlider> m_volume;
    std::shared_ptr<UILabel> m_time;
    double m_duration = 0;
    bool m_saidError = false;
    std::optional<RunLoop::TimerId> m_refresh;
    // Shared with the frame handler: a new picture posts one showing at a time.
    std::shared_ptr<std::atomic<bool>> m_framePosted = std::make_shared<std::atomic<bool>>(false);
};
