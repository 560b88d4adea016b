#include "platform/media/SyntheticScene.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The sky's tint moves its colours by up to 0.2 and the ground's by 0.05: these steps keep
// each step's change under half a level of an 8-bit channel.
constexpr int kSkySteps = 128;
constexpr int kGroundSteps = 32;

// A value that sweeps 0..1..0 with the given period.
double sweep(double t, double period) { return 0.5 - 0.5 * std::cos(2 * kPi * t / period); }

int skyLevel(double t) { return static_cast<int>(std::lround(sweep(t, 97) * kSkySteps)); }
int groundLevel(double t) { return static_cast<int>(std::lround(sweep(t, 43) * kGroundSteps)); }

// Where the scene lies in a stored picture: scene units, the shorter displayed side being
// 1200 of them, drawn in display space so that the picture turned by shownAs shows it upright,
// as a sensor fixed to a turned phone sees the world turned.
struct Layout {
    cairo_matrix_t toScene;
    double w = 0;
    double h = 0;
    double horizon = 0;
};

Layout layoutFor(int width, int height, UIImageOrientation shownAs) {
    Layout layout;
    const double W = width, H = height;
    bool sideways = false;
    switch (shownAs) {
        case UIImageOrientationDown:
        case UIImageOrientationDownMirrored:
            cairo_matrix_init(&layout.toScene, -1, 0, 0, -1, W, H);
            break;
        case UIImageOrientationRight:
        case UIImageOrientationRightMirrored:
            // Shown turned a quarter clockwise: display (x, y) is stored (y, H - x).
            cairo_matrix_init(&layout.toScene, 0, -1, 1, 0, 0, H);
            sideways = true;
            break;
        case UIImageOrientationLeft:
        case UIImageOrientationLeftMirrored:
            // Shown turned a quarter anticlockwise: display (x, y) is stored (W - y, x).
            cairo_matrix_init(&layout.toScene, 0, 1, -1, 0, W, 0);
            sideways = true;
            break;
        default:
            cairo_matrix_init_identity(&layout.toScene);
            break;
    }
    const double displayWidth = sideways ? H : W;
    const double displayHeight = sideways ? W : H;
    const double unit = std::min(displayWidth, displayHeight) / 1200.0;
    cairo_matrix_scale(&layout.toScene, unit, unit);
    layout.w = displayWidth / unit;
    layout.h = displayHeight / unit;
    layout.horizon = layout.h * 0.65;
    return layout;
}

// A cairo context drawing in scene units into pixels of width x height (BGRX rows).
struct Canvas {
    Canvas(std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow) {
        surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height,
                                                      static_cast<int>(bytesPerRow));
        cr = cairo_create(surface);
    }
    explicit Canvas(cairo_surface_t* target) : surface(cairo_surface_reference(target)) {
        cr = cairo_create(surface);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    bool ok() const {
        return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
               cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }

    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
};

// What stays while the clock runs: the sky gradient and the ground, whose colours drift
// slowly (by level). Drawn over zeroed pixels, so that their meeting edge never blends with
// what the memory held.
void drawBackdrop(cairo_t* cr, const Layout& l, int sky, int ground) {
    cairo_set_matrix(cr, &l.toScene);
    // Sky: darker at the top, paler towards the horizon, its tint drifting slowly.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, l.horizon);
    const double tint = static_cast<double>(sky) / kSkySteps;
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.10, 0.25 + 0.1 * tint, 0.55 + 0.2 * tint);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.65, 0.80, 0.95);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, 0, 0, l.w, l.horizon);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);

    cairo_set_source_rgb(cr, 0.25 + 0.05 * static_cast<double>(ground) / kGroundSteps, 0.55, 0.22);
    cairo_rectangle(cr, 0, l.horizon, l.w, l.h - l.horizon);
    cairo_fill(cr);
}

// What moves, over the backdrop. The sun and the cloud stay above the horizon (the sun's
// lowest edge is under 0.6 of the way down to it, the cloud's under 330 units), so drawing
// them after the ground shows the same scene as drawing them before it.
void drawMovingParts(cairo_t* cr, const Layout& l, double t, const std::string& caption) {
    cairo_set_matrix(cr, &l.toScene);
    const double w = l.w, h = l.h, horizon = l.horizon;

    // Sun along an arc.
    const double sunX = w * (0.1 + 0.8 * sweep(t, 61));
    const double sunY = horizon * 0.55 - horizon * 0.4 * std::sin(kPi * sunX / w);
    cairo_set_source_rgb(cr, 1.0, 0.85, 0.3);
    cairo_arc(cr, sunX, sunY, 90, 0, 2 * kPi);
    cairo_fill(cr);

    // A cloud drifting across.
    const double cloudX = std::fmod(t * 37, w + 400) - 200;
    // Its puffs filled as one path: a third of the cost of four fills, the same look.
    cairo_set_source_rgb(cr, 0.97, 0.97, 1.0);
    for (int i = 0; i < 4; ++i) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cloudX + i * 70, 220 + (i % 2) * -35, 70, 0, 2 * kPi);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);

    // A ball bouncing along the ground.
    const double ballX = 100 + (w - 200) * sweep(t, 7.3);
    const double ballY = horizon + 250 - 380 * std::fabs(std::sin(kPi * t / 1.1));
    cairo_set_source_rgb(cr, 0.85, 0.15, 0.15);
    cairo_arc(cr, ballX, ballY, 75, 0, 2 * kPi);
    cairo_fill(cr);

    // A turning square.
    cairo_save(cr);
    cairo_translate(cr, w - (200 + (w - 400) * sweep(t, 11.7)), horizon + 140);
    cairo_rotate(cr, t * 1.3);
    cairo_set_source_rgb(cr, 0.95, 0.8, 0.1);
    cairo_rectangle(cr, -80, -80, 160, 160);
    cairo_fill(cr);
    cairo_restore(cr);

    // A triangle rising and falling.
    const double triangleY = horizon - 60 - 300 * sweep(t, 5.1);
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.85);
    cairo_move_to(cr, w / 2, triangleY - 90);
    cairo_line_to(cr, w / 2 + 80, triangleY + 60);
    cairo_line_to(cr, w / 2 - 80, triangleY + 60);
    cairo_close_path(cr);
    cairo_fill(cr);

    // The caption, centred on a dark band so it reads on any ground and survives the side
    // crops of square thumbnails and the bottom controls of a camera screen.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 80);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, caption.c_str(), &extents);
    const double bandBottom = h * 0.84;
    const double textX = (w - extents.x_advance) / 2;
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_rectangle(cr, textX - 30, bandBottom - 130, extents.x_advance + 60, 130);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, textX, bandBottom - 35);
    cairo_show_text(cr, caption.c_str());
}

}  // namespace

CGImageRef renderSyntheticScene(int width, int height, double t, const std::string& caption,
                                UIImageOrientation shownAs) {
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    if (!target.image) return nullptr;
    const std::size_t bytesPerRow = target.image->bytesPerRow();
    std::memset(target.pixels, 0, bytesPerRow * static_cast<std::size_t>(height));
    Canvas canvas(target.pixels, width, height, bytesPerRow);
    if (!canvas.ok()) return nullptr;
    const Layout layout = layoutFor(width, height, shownAs);
    drawBackdrop(canvas.cr, layout, skyLevel(t), groundLevel(t));
    drawMovingParts(canvas.cr, layout, t, caption);
    return target.image;
}

SyntheticScene::~SyntheticScene() {
    if (m_backdrop) cairo_surface_destroy(m_backdrop);
}

CGImageRef SyntheticScene::render(int width, int height, double t, const std::string& caption,
                                  UIImageOrientation shownAs) {
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    if (!target.image) return nullptr;
    const Layout layout = layoutFor(width, height, shownAs);

    const Key key{width, height, static_cast<int>(shownAs), skyLevel(t), groundLevel(t)};
    if (!m_backdrop || key != m_key) {
        if (!m_backdrop || key.width != m_key.width || key.height != m_key.height) {
            if (m_backdrop) cairo_surface_destroy(m_backdrop);
            m_backdrop = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        } else {
            std::memset(cairo_image_surface_get_data(m_backdrop), 0,
                        static_cast<std::size_t>(cairo_image_surface_get_stride(m_backdrop)) *
                            static_cast<std::size_t>(height));
            cairo_surface_mark_dirty(m_backdrop);
        }
        m_key = {};
        if (cairo_surface_status(m_backdrop) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(m_backdrop);
            m_backdrop = nullptr;
            return nullptr;
        }
        {
            Canvas canvas(m_backdrop);
            if (!canvas.ok()) return nullptr;
            drawBackdrop(canvas.cr, layout, key.skyLevel, key.groundLevel);
        }
        m_key = key;
        ++m_backdropsDrawn;
    }

    // The backdrop's rows, then what moves over them.
    const std::uint8_t* source = cairo_image_surface_get_data(m_backdrop);
    const auto sourceStride = static_cast<std::size_t>(cairo_image_surface_get_stride(m_backdrop));
    const std::size_t bytesPerRow = target.image->bytesPerRow();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(target.pixels + bytesPerRow * static_cast<std::size_t>(y),
                    source + sourceStride * static_cast<std::size_t>(y), rowBytes);
    Canvas canvas(target.pixels, width, height, bytesPerRow);
    if (!canvas.ok()) return nullptr;
    drawMovingParts(canvas.cr, layout, t, caption);
    return target.image;
}

}  // namespace platform
