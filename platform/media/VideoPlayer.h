#pragma once

// Plays an album video: GStreamer's playbin, its pictures handed to us as BGRx frames (shown
// by a view of ours, so they zoom and turn as a photo does) and its sound to the desktop's
// speakers. open() prerolls, so frame() has the first picture at once; play() runs on the
// pipeline's own clock, sound and picture together.
//
// Headless runs play no sound (setSoundOutput(None)): their picture keeps the same time.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/GStreamer.h"

namespace platform {

enum class SoundOutput { Speakers, None };

class VideoPlayer {
public:
    // `uri` is a file:// URI. Blocks until the first picture is there (or the file fails).
    static ErrorOr<std::unique_ptr<VideoPlayer>> open(const std::string& uri);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // For every player made after the call.
    static void setSoundOutput(SoundOutput output);

    void play();
    void pause();
    bool isPlaying() const { return m_playing; }
    // Seconds; the position is where the picture is.
    double duration() const;
    double position() const;
    // To the frame at that time (clamped to the video), playing or paused; frame() is that
    // frame when it returns.
    void seek(double seconds);
    // 0 to 1.
    void setVolume(double volume);
    double volume() const { return m_volume; }

    // The latest picture; any thread.
    CGImageRef frame() const;
    // Called on a GStreamer thread when a new picture is there, and at the end or an error
    // (for poll() to take); it only posts.
    void setFrameHandler(std::function<void()> handler);

    // Main thread, now and then: takes the end of the video (the player pauses there, and
    // play() starts again from the beginning) and errors. The error, once one came.
    std::optional<std::string> poll();

private:
    VideoPlayer() = default;
    static GstFlowReturn newSample(GstElement* sink, gpointer self);
    void take(GstSample* sample);

    GstRef<GstElement> m_pipeline;
    bool m_playing = false;
    bool m_ended = false;
    double m_volume = 1;
    std::optional<std::string> m_error;
    mutable std::mutex m_mutex;  // what follows
    CGImageRef m_frame;
    std::function<void()> m_frameHandler;
};

}  // namespace platform
