#include "platform/media/SyntheticCamera.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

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

CGImageRef renderSyntheticScene(int width, int height, double t, const std::string& caption) {
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    if (!target.image) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        target.pixels, CAIRO_FORMAT_RGB24, width, height, static_cast<int>(target.image->bytesPerRow()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    // Draw in a 1600 x 1200 space so both sizes show the same scene.
    cairo_scale(cr, width / 1600.0, height / 1200.0);
    const double horizon = 780;

    // Sky: darker at the top, paler towards the horizon, its tint drifting slowly.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, horizon);
    const double tint = sweep(t, 97);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.10, 0.25 + 0.1 * tint, 0.55 + 0.2 * tint);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.65, 0.80, 0.95);
    cairo_set_source(cr, sky);
    cairo_rectangle(cr, 0, 0, 1600, horizon);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);

    // Sun along an arc.
    const double sunX = 150 + 1300 * sweep(t, 61);
    const double sunY = 420 - 300 * std::sin(kPi * sunX / 1600);
    cairo_set_source_rgb(cr, 1.0, 0.85, 0.3);
    cairo_arc(cr, sunX, sunY, 90, 0, 2 * kPi);
    cairo_fill(cr);

    // A cloud drifting across.
    const double cloudX = std::fmod(t * 37, 2000) - 200;
    cairo_set_source_rgb(cr, 0.97, 0.97, 1.0);
    for (int i = 0; i < 4; ++i) {
        cairo_arc(cr, cloudX + i * 70, 220 + (i % 2) * -35, 70, 0, 2 * kPi);
        cairo_fill(cr);
    }

    // Ground.
    cairo_set_source_rgb(cr, 0.25 + 0.05 * sweep(t, 43), 0.55, 0.22);
    cairo_rectangle(cr, 0, horizon, 1600, 1200 - horizon);
    cairo_fill(cr);

    // A ball bouncing along the ground.
    const double ballX = 100 + 1400 * sweep(t, 7.3);
    const double ballY = horizon + 250 - 380 * std::fabs(std::sin(kPi * t / 1.1));
    cairo_set_source_rgb(cr, 0.85, 0.15, 0.15);
    cairo_arc(cr, ballX, ballY, 75, 0, 2 * kPi);
    cairo_fill(cr);

    // A turning square.
    cairo_save(cr);
    cairo_translate(cr, 1600 - (200 + 1200 * sweep(t, 11.7)), horizon + 140);
    cairo_rotate(cr, t * 1.3);
    cairo_set_source_rgb(cr, 0.95, 0.8, 0.1);
    cairo_rectangle(cr, -80, -80, 160, 160);
    cairo_fill(cr);
    cairo_restore(cr);

    // A triangle rising and falling.
    const double triangleY = horizon - 60 - 300 * sweep(t, 5.1);
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.85);
    cairo_move_to(cr, 800, triangleY - 90);
    cairo_line_to(cr, 880, triangleY + 60);
    cairo_line_to(cr, 720, triangleY + 60);
    cairo_close_path(cr);
    cairo_fill(cr);

    // The caption, on a dark band so it reads on any sky.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 90);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, caption.c_str(), &extents);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_rectangle(cr, 40, 1200 - 180, extents.x_advance + 60, 140);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 70, 1200 - 75);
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
    using namespace std::chrono;
    const double seconds =
        duration<double>(steady_clock::now().time_since_epoch()).count();
    // Each shot moves the scene on too, so two shots in the same instant still differ.
    return seconds + 0.37 * static_cast<double>(m_shots.load());
}

CGImageRef SyntheticCamera::previewFrame() {
    const int width = 640;
    const int height = std::max(1, width * m_size.height / std::max(1, m_size.width));
    return renderSyntheticScene(width, height, sceneTime(), timeOfDay());
}

void SyntheticCamera::capture(CaptureCallback callback) {
    const double t = sceneTime();
    const std::uint64_t shot = ++m_shots;
    const PixelSize size = m_size;
    m_queue.add([t, shot, size, callback = std::move(callback)] {
        char caption[64];
        std::snprintf(caption, sizeof caption, "%s  #%llu", timeOfDay().c_str(),
                      static_cast<unsigned long long>(shot));
        CGImageRef image = renderSyntheticScene(size.width, size.height, t, caption);
        if (!image) {
            callback(Error("synthetic camera: out of memory for a frame"));
            return;
        }
        callback(CameraFrame{std::move(image), std::nullopt});
    });
}

}  // namespace platform
