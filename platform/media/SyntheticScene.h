#pragma once

// The synthetic camera's scene: sky, ground, a sun on its arc, a drifting cloud, a bouncing
// ball, a turning square, a rising triangle and a caption, at a time t of its own motion.
//
// Live pictures are drawn 24 times a second on the main loop, so SyntheticScene keeps the
// backdrop (sky gradient and ground) of its last size and orientation in a surface of its own
// and per frame copies it and draws only what moves. The backdrop's slow colour drift is
// taken in steps below half a level of an 8-bit channel, in the uncached drawing too, so
// both draw the same pixels: render(w, h, t, c, o) equals renderSyntheticScene(w, h, t, c, o).

#include <cstdint>
#include <string>

#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

// Draws the scene at t with `caption` as its text, turned so that the picture shows it upright
// when displayed with the orientation shownAs (a stored 2048 x 1536 picture shown "right"
// displays 1536 x 2048 with the sky at the top). BGRX; null when the size is invalid or memory
// is short. Thread-safe: shots are drawn this way on a worker.
CGImageRef renderSyntheticScene(int width, int height, double t, const std::string& caption,
                                UIImageOrientation shownAs = UIImageOrientationUp);

class SyntheticScene {
public:
    SyntheticScene() = default;
    ~SyntheticScene();
    SyntheticScene(const SyntheticScene&) = delete;
    SyntheticScene& operator=(const SyntheticScene&) = delete;

    // As renderSyntheticScene, reusing the backdrop while size, orientation and its colours
    // stay. One thread at a time.
    CGImageRef render(int width, int height, double t, const std::string& caption,
                      UIImageOrientation shownAs = UIImageOrientationUp);

    // How many times the backdrop has been drawn (for tests and benchmarks).
    std::uint64_t backdropsDrawn() const { return m_backdropsDrawn; }

private:
    struct Key {
        int width = 0;
        int height = 0;
        int shownAs = -1;
        int skyLevel = -1;
        int groundLevel = -1;
        bool operator==(const Key&) const = default;
    };

    cairo_surface_t* m_backdrop = nullptr;
    Key m_key;
    std::uint64_t m_backdropsDrawn = 0;
};

}  // namespace platform
