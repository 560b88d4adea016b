/*
 * Joins one player to a row of controls and to an image view that belongs to someone else.
 * Buttons, sliders and outside callers end in the same few methods, which change the player and
 * then call refresh() to make the title, slider and time label match it. Pictures take another
 * path: the player's handler, on a GStreamer thread, posts to the main loop, where showFrame()
 * fetches the latest. While the video plays, refresh() keeps itself going through a timer that is
 * set anew after each firing. A view must come from create(), since the controls need a shared
 * pointer to their target.
 */
#include "platform/media/VideoPlayerView.h"

#include <algorithm>
#include <cstdio>

#include "platform/graphics/UIImage.h"
#include "platform/media/VideoInfo.h"
#include "platform/ui/UIColor.h"

namespace {

constexpr CGRect kFrame{0, 392, 320, 44};
constexpr double kRefreshSeconds = 0.25;
constexpr const char* kPlayTitle = "\u25B6";
constexpr const char* kPauseTitle = "II";

}  // namespace

const ClassInfo& VideoPlayerView::classInfo() {
    using C = VideoPlayerView;
    // The strings are what build() passes to addTarget, so a method renamed here must be renamed
    // there too. Those ending in a colon take the sender as argument.
    static const ClassInfo info = ClassBuilder<C, UIView>("VideoPlayerView")
                                      .selector("togglePlay", &C::togglePlay)
                                      .selector("seekBarChanged:", &C::seekBarChanged)
                                      .selector("volumeChanged:", &C::volumeChanged)
                                      .build();
    return info;
}

platform::ErrorOr<std::shared_ptr<VideoPlayerView>> VideoPlayerView::create(
    const std::string& uri, std::weak_ptr<UIImageView> screen) {
    auto player = TRY(platform::VideoPlayer::open(uri));
    auto view = std::shared_ptr<VideoPlayerView>(new VideoPlayerView);
    view->m_player = std::move(player);
    view->m_screen = std::move(screen);
    view->m_duration = view->m_player->duration();
    // Comes after the shared pointer exists, because build() calls shared_from_this(), and after
    // the player and duration are set, because the sliders take their values from them.
    view->build();
    // New pictures reach the screen on the main loop, one showing waiting at a time.
    std::weak_ptr<VideoPlayerView> weakView = view;
    // The flag is captured by its own shared pointer, so a late picture or a posted task can still
    // use it after the view is gone. If three pictures arrive before the main loop runs, the first
    // posts and the other two find the flag set and return; the one task then shows the newest.
    view->m_player->setFrameHandler([weakView, posted = view->m_framePosted] {
        if (posted->exchange(true)) return;
        RunLoop::main().post([weakView, posted] {
            // Cleared before the picture is fetched: one that arrives during the showing posts
            // again and is not missed.
            posted->store(false);
            if (auto v = weakView.lock()) {
                v->showFrame();
                // The end of the video pauses it: the controls say so at once.
                const bool playing = v->isPlaying();
                // Polling may turn playing into paused, so the state is read on both sides of it
                // and the controls are redrawn on a change, not for every picture.
                v->m_player->poll();
                if (playing != v->isPlaying()) v->refresh();
            }
        });
    });
    view->showFrame();
    view->refresh();
    return view;
}

VideoPlayerView::VideoPlayerView() : UIView(kFrame) {
    setName("videoPlayer");
    setBackgroundColor(UIColor::colorWithWhite(0, 0.55f));
}

VideoPlayerView::~VideoPlayerView() {
    // m_refresh has a value just while a timer is pending, so there is nothing to cancel for a
    // paused video.
    if (m_refresh) RunLoop::main().cancel(*m_refresh);
    // No picture is handed over once the view is gone.
    if (m_player) m_player->setFrameHandler(nullptr);
}

void VideoPlayerView::build() {
    m_playPause = UIButton::buttonWithType(UIButtonTypeCustom);
    // The controls fill the 320 wide bar from left to right: button 4 to 40, seek bar 44 to 194,
    // time 196 to 262, volume 264 to 316.
    m_playPause->setFrame(CGRectMake(4, 4, 36, 36));
    m_playPause->setName("playPause");
    m_playPause->setTitle(kPlayTitle);
    m_playPause->setTitleColor(UIColor::whiteColor());
    m_playPause->addTarget(shared_from_this(), "togglePlay", UIControlEventTouchUpInside);
    addSubview(m_playPause);

    m_seekBar = UISlider::create(CGRectMake(44, 8, 150, 28));
    m_seekBar->setName("seekBar");
    m_seekBar->setMinimumValue(0);
    // The slider counts in seconds. The small minimum keeps its range from being empty when the
    // duration is 0.
    m_seekBar->setMaximumValue(static_cast<float>(std::max(m_duration, 0.001)));
    m_seekBar->addTarget(shared_from_this(), "seekBarChanged:", UIControlEventValueChanged);
    addSubview(m_seekBar);

    m_time = UILabel::create(CGRectMake(196, 12, 66, 20));
    m_time->setName("videoTime");
    m_time->setFontSize(11);
    m_time->setTextColor(UIColor::whiteColor());
    m_time->setBackgroundColor(UIColor::clearColor());
    m_time->setTextAlignment(UITextAlignmentCenter);
    addSubview(m_time);

    m_volume = UISlider::create(CGRectMake(264, 8, 52, 28));
    m_volume->setName("volume");
    m_volume->setMinimumValue(0);
    m_volume->setMaximumValue(1);
    m_volume->setValue(static_cast<float>(m_player->volume()));
    m_volume->addTarget(shared_from_this(), "volumeChanged:", UIControlEventValueChanged);
    addSubview(m_volume);
}

void VideoPlayerView::togglePlay() {
    if (isPlaying())
        pause();
    else
        play();
}

void VideoPlayerView::play() {
    if (!m_player) return;
    m_player->play();
    refresh();
}

void VideoPlayerView::pause() {
    if (!m_player) return;
    m_player->pause();
    refresh();
}

void VideoPlayerView::seekBy(double seconds) { seekTo(position() + seconds); }

void VideoPlayerView::seekTo(double seconds) {
    if (!m_player) return;
    // Relative steps rely on this clamp: 5 seconds back from 3 gives -2, which becomes 0.
    m_player->seek(std::clamp(seconds, 0.0, m_duration));
    // The player has the sought frame ready when seek() returns, so it is shown now, also while
    // paused.
    showFrame();
    refresh();
}

void VideoPlayerView::seekBarChanged(const Id&) { seekTo(m_seekBar->value()); }

void VideoPlayerView::volumeChanged(const Id&) {
    if (m_player) m_player->setVolume(m_volume->value());
}

void VideoPlayerView::showFrame() {
    auto screen = m_screen.lock();
    if (!screen || !m_player) return;
    // Without a picture the screen keeps the image it has.
    if (CGImageRef picture = m_player->frame())
        screen->setImage(UIImage::imageWithCGImage(picture));
}

void VideoPlayerView::refresh() {
    if (!m_player) return;
    // Polled before the position and title are read, so that an end of the video taken here
    // already shows in them. The flag limits the message to one per view, however often refresh()
    // runs.
    if (auto error = m_player->poll(); error && !m_saidError) {
        std::fprintf(stderr, "snapora: video: %s\n", error->c_str());
        m_saidError = true;
    }
    const double at = m_player->position();
    m_playPause->setTitle(m_player->isPlaying() ? kPauseTitle : kPlayTitle);
    // While a finger or pointer holds the slider its value is left alone, or playback would pull
    // it away from the drag.
    if (!m_seekBar->isTracking()) m_seekBar->setValue(static_cast<float>(at));
    m_time->setText(platform::videoLengthText(at) + " / " + platform::videoLengthText(m_duration));
    // Only a playing video moves; a paused one is looked at again when touched.
    if (m_player->isPlaying() && !m_refresh) scheduleRefresh();
}

void VideoPlayerView::scheduleRefresh() {
    std::weak_ptr<VideoPlayerView> weakView =
        std::static_pointer_cast<VideoPlayerView>(shared_from_this());
    m_refresh = RunLoop::main().schedule(kRefreshSeconds, [weakView] {
        auto view = weakView.lock();
        if (!view) return;
        // Must be emptied before refresh(), which sets a new timer only when none is pending;
        // otherwise the updates would stop after one.
        view->m_refresh.reset();
        view->refresh();
    });
}
