#include "platform/media/SyntheticCamera.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/core/RunLoop.h"

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Where the scene's motion starts: a moment with the sun up and the shapes apart.
constexpr double kSceneEpoch = 20.0;

std::string timeOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

// A value that sweeps 0..1..0 with the given period.
double sweep(double t, double period) { return 0.5 - 0.5 * std::cos(2 * kPi * t / period); }

}  // namespace

CGImageRef renderSyntheticScene(int width, int height, double t, const std::string& caption,
                                UIImageOrientation shownAs) {
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    if (!target.image) return nullptr;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(target.pixels, CAIRO_FORMAT_RGB24, width, height,
                                            static_cast<int>(target.image->bytesPerRow()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);

    // Draw in display space: the stored picture turned by shownAs must show the scene upright,
    // as a sensor fixed to a turned phone sees the world turned.
    const double W = width, H = height;
    bool sideways = false;
    cairo_matrix_t toStored;
    switch (shownAs) {
        case UIImageOrientationDown:
        case UIImageOrientationDownMirrored:
            cairo_matrix_init(&toStored, -1, 0, 0, -1, W, H);
            break;
        case UIImageOrientationRight:
        case UIImageOrientationRightMirrored:
            // Shown turned a quarter clockwise: display (x, y) is stored (y, H - x).
            cairo_matrix_init(&toStored, 0, -1, 1, 0, 0, H);
            sideways = true;
            break;
        case UIImageOrientationLeft:
        case UIImageOrientationLeftMirrored:
            // Shown turned a quarter anticlockwise: display (x, y) is stored (W - y, x).
            cairo_matrix_init(&toStored, 0, 1, -1, 0, W, 0);
            sideways = true;
            break;
        default:
            cairo_matrix_init_identity(&toStored);
            break;
    }
    cairo_set_matrix(cr, &toStored);
    const double displayWidth = sideways ? H : W;
    const double displayHeight = sideways ? W : H;
    // Scene units: the shorter side is 1200, so both sizes and both shapes show the same scene.
    const double unit = std::min(displayWidth, displayHeight) / 1200.0;
    cairo_scale(cr, unit, unit);
    const double w = displayWidth / unit;
    const double h = displayHeight / unit;
    const double horizon = h * 0.65;

    // Sky: darker at the top, paler towards the horizon, its tint drifting slowly.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, horizon);
    const double tint = sweep(t, 97);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.10, 0.25 + 0.1 * tint, 0.55 + 0.2 * tint);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.65, 0.80, 0.95);
    cairo_set_source(cr, sky);
    cairo_rectangle(cr, 0, 0, w, horizon);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);

    // Sun along an arc.
    const double sunX = w * (0.1 + 0.8 * sweep(t, 61));
    const double sunY = horizon * 0.55 - horizon * 0.4 * std::sin(kPi * sunX / w);
    cairo_set_source_rgb(cr, 1.0, 0.85, 0.3);
    cairo_arc(cr, sunX, sunY, 90, 0, 2 * kPi);
    cairo_fill(cr);

    // A cloud drifting across.
    const double cloudX = std::fmod(t * 37, w + 400) - 200;
    cairo_set_source_rgb(cr, 0.97, 0.97, 1.0);
    for (int i = 0; i < 4; ++i) {
        cairo_arc(cr, cloudX + i * 70, 220 + (i % 2) * -35, 70, 0, 2 * kPi);
        cairo_fill(cr);
    }

    // Ground.
    cairo_set_source_rgb(cr, 0.25 + 0.05 * sweep(t, 43), 0.55, 0.22);
    cairo_rectangle(cr, 0, horizon, w, h - horizon);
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

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return target.image;
}

std::shared_ptr<SyntheticCamera> SyntheticCamera::create(PixelSize size) {
    return std::shared_ptr<SyntheticCamera>(new SyntheticCamera(size));
}

SyntheticCamera::SyntheticCamera(PixelSize size) : m_size(size) {}

SyntheticCamera::~SyntheticCamera() = default;

std::string SyntheticCamera::name() const {
    char text[48];
    std::snprintf(text, sizeof text, "synthetic %d x %d", m_size.width, m_size.height);
    return text;
}

ErrorOr<void> SyntheticCamera::start() {
    m_running = true;
    return {};
}

void SyntheticCamera::stop() { m_running = false; }

double SyntheticCamera::sceneTime() {
    // The scene moves with the run loop's clock, so a headless run with its manual clock sees
    // the same motion every time; each shot moves it on too, so two shots in the same instant
    // still differ.
    return kSceneEpoch + RunLoop::main().now() + 0.37 * static_cast<double>(m_shots.load());
}

CGImageRef SyntheticCamera::previewFrame() {
    const int width = 640;
    const int height = std::max(1, width * m_size.height / std::max(1, m_size.width));
    return renderSyntheticScene(width, height, sceneTime(), timeOfDay(), m_shownAs.load());
}

void SyntheticCamera::capture(CaptureCallback callback) {
    const double t = sceneTime();
    const std::uint64_t shot = ++m_shots;
    const PixelSize size = m_size;
    const UIImageOrientation shownAs = m_shownAs.load();
    m_queue.add([t, shot, size, shownAs, callback = std::move(callback)] {
        char caption[64];
        std::snprintf(caption, sizeof caption, "%s  #%llu", timeOfDay().c_str(),
                      static_cast<unsigned long long>(shot));
        CGImageRef image = renderSyntheticScene(size.width, size.height, t, caption, shownAs);
        if (!image) {
            callback(Error("synthetic camera: out of memory for a frame"));
            return;
        }
        callback(CameraFrame{std::move(image), std::nullopt});
    });
}

}  // namespace platform
