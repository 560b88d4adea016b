// make-resources [--check] DIR: draws the images the application loads by name from the
// aspect-ratio catalogue, so they always match it:
//
// - ratio_mask_01.png ... ratio_mask_20.png, 320 x 480: the camera picture shows through a
//   clear window of the entry's viewfinder size, centred in the top 426 points (left edge
//   (320 - w) / 2 and top edge (426 - h) / 2, both rounded down); everything else is darkened,
//   the 54-point strip under the viewfinder (where the buttons sit) more than the rest. A thin
//   light line runs just outside the window. The entry's name sits on a small dark chip: 24
//   points above the window when there are at least 26 points above it, else 6 points inside
//   its top edge; the chip is 20 points high.
// - ratio_thumb_01.png ... ratio_thumb_20.png, 198 x 264: the entry's thumbnail frame, centred
//   the same way, opaque, drawn as a small landscape photo with a white edge; transparent
//   outside the frame. The name is on a chip in the bottom 26 points of the box.
// - icon_shutter.png (56 x 56), icon_roll.png and icon_settings.png (40 x 40): white glyphs
//   on transparent ground, square so that they stay whole when the camera turns them.
//
// With --language LANG, run with that language set (LANGUAGE=LANG, a UTF-8 locale), only the
// masks and thumbnails are drawn, with the names translated, into DIR/LANG: the resource lookup
// takes them from there for a person reading that language, so the English ones stay as they
// are.
//
// A file is written (atomically) only when its bytes change, so running it again leaves the
// folder untouched. With --check nothing is written: exit status 1 lists the files that differ.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/AspectRatioFactory.h"
#include "app/Preferences.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"

namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 480;
constexpr int kViewfinderHeight = 426;
constexpr int kThumbBoxWidth = 198;
constexpr int kThumbBoxHeight = 264;
constexpr double kChipHeight = 20;

struct Rect {
    int x, y, w, h;
};

// A frame of size w x h centred in a box, edges rounded down to whole pixels.
Rect centred(int boxWidth, int boxHeight, int w, int h) {
    return {(boxWidth - w) / 2, (boxHeight - h) / 2, w, h};
}

int whole(CGFloat v) { return static_cast<int>(std::lround(v)); }

class Canvas {
public:
    Canvas(int width, int height)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          m_cr(cairo_create(m_surface)) {}
    ~Canvas() {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return m_cr; }
    bool ok() const { return cairo_status(m_cr) == CAIRO_STATUS_SUCCESS; }

    std::vector<unsigned char> png() {
        cairo_surface_flush(m_surface);
        std::vector<unsigned char> bytes;
        cairo_surface_write_to_png_stream(
            m_surface,
            [](void* closure, const unsigned char* data, unsigned int length) {
                auto* out = static_cast<std::vector<unsigned char>*>(closure);
                out->insert(out->end(), data, data + length);
                return CAIRO_STATUS_SUCCESS;
            },
            &bytes);
        return bytes;
    }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

void rectangle(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b,
               double a) {
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void roundedPath(cairo_t* cr, double x, double y, double w, double h, double radius) {
    radius = std::fmin(radius, std::fmin(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// White text on a dark rounded chip, centred on centreX, top at y; kept inside 0..canvasWidth.
void nameChip(cairo_t* cr, const std::string& text, double centreX, double y, double canvasWidth,
              double fontSize) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold");
    pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_layout_set_width(layout, int((canvasWidth - 16) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    // Ellipsized layouts report the full width; the ink never passes the set width.
    const double textWidth = std::fmin(double(tw), canvasWidth - 16);
    const double chipWidth = textWidth + 14;
    double x = centreX - chipWidth / 2;
    x = std::fmax(2, std::fmin(x, canvasWidth - 2 - chipWidth));
    cairo_antialias_t previous = cairo_get_antialias(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    roundedPath(cr, x, y, chipWidth, kChipHeight, kChipHeight / 2);
    cairo_set_source_rgba(cr, 0.05, 0.05, 0.07, 0.72);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_move_to(cr, x + 7, y + (kChipHeight - th) / 2);
    pango_cairo_show_layout(cr, layout);
    cairo_set_antialias(cr, previous);
    g_object_unref(layout);
}

std::vector<unsigned char> drawMask(const AspectRatio& entry) {
    Canvas canvas(kScreenWidth, kScreenHeight);
    cairo_t* cr = canvas.cr();
    // Whole-pixel edges: the window is exactly clear, the dark parts exactly dark.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const Rect win = centred(kScreenWidth, kViewfinderHeight, whole(entry.viewfinder().width),
                             whole(entry.viewfinder().height));

    // The viewfinder area outside the window.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, kScreenWidth, kViewfinderHeight);
    cairo_rectangle(cr, win.x, win.y, win.w, win.h);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // The strip under the viewfinder, behind the buttons.
    rectangle(cr, 0, kViewfinderHeight, kScreenWidth, kScreenHeight - kViewfinderHeight, 0.04, 0.04,
              0.05, 0.82);

    // A light line just outside the window, where it has an outside.
    const double line = 0.7;
    if (win.y > 0) rectangle(cr, win.x - 1, win.y - 1, win.w + 2, 1, 1, 1, 1, line);
    if (win.y + win.h < kScreenHeight)
        rectangle(cr, win.x - 1, win.y + win.h, win.w + 2, 1, 1, 1, 1, line);
    if (win.x > 0) {
        rectangle(cr, win.x - 1, win.y, 1, win.h, 1, 1, 1, line);
        rectangle(cr, win.x + win.w, win.y, 1, win.h, 1, 1, 1, line);
    }

    const double chipTop = win.y >= 26 ? win.y - 24 : win.y + 6;
    nameChip(cr, platform::translate(entry.name()), kScreenWidth / 2.0, chipTop, kScreenWidth, 12);
    return canvas.ok() ? canvas.png() : std::vector<unsigned char>{};
}

std::vector<unsigned char> drawThumbnail(const AspectRatio& entry) {
    Canvas canvas(kThumbBoxWidth, kThumbBoxHeight);
    cairo_t* cr = canvas.cr();
    const Rect f = centred(kThumbBoxWidth, kThumbBoxHeight, whole(entry.thumbnail().width),
                           whole(entry.thumbnail().height));
    cairo_rectangle(cr, f.x, f.y, f.w, f.h);
    cairo_clip(cr);

    // Sky, sun, two hills: a picture whose framing the shape visibly changes.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kThumbBoxHeight);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.20, 0.45, 0.80);
    cairo_pattern_add_color_stop_rgb(sky, 0.6, 0.62, 0.80, 0.95);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.95, 0.85, 0.70);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    cairo_set_source_rgb(cr, 1.0, 0.86, 0.35);
    cairo_arc(cr, kThumbBoxWidth * 0.68, kThumbBoxHeight * 0.30, 22, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.30, 0.55, 0.30);
    cairo_move_to(cr, 0, kThumbBoxHeight * 0.72);
    cairo_curve_to(cr, kThumbBoxWidth * 0.30, kThumbBoxHeight * 0.52, kThumbBoxWidth * 0.55,
                   kThumbBoxHeight * 0.62, kThumbBoxWidth, kThumbBoxHeight * 0.58);
    cairo_line_to(cr, kThumbBoxWidth, kThumbBoxHeight);
    cairo_line_to(cr, 0, kThumbBoxHeight);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.18, 0.40, 0.22);
    cairo_move_to(cr, 0, kThumbBoxHeight * 0.85);
    cairo_curve_to(cr, kThumbBoxWidth * 0.40, kThumbBoxHeight * 0.70, kThumbBoxWidth * 0.70,
                   kThumbBoxHeight * 0.80, kThumbBoxWidth, kThumbBoxHeight * 0.76);
    cairo_line_to(cr, kThumbBoxWidth, kThumbBoxHeight);
    cairo_line_to(cr, 0, kThumbBoxHeight);
    cairo_close_path(cr);
    cairo_fill(cr);

    // A white edge inside the frame.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, f.x + 1, f.y + 1, f.w - 2, f.h - 2);
    cairo_stroke(cr);
    cairo_reset_clip(cr);

    nameChip(cr, platform::translate(entry.name()), kThumbBoxWidth / 2.0, kThumbBoxHeight - 24,
             kThumbBoxWidth, 11);
    return canvas.ok() ? canvas.png() : std::vector<unsigned char>{};
}

void glyphShadow(cairo_t* cr) { cairo_set_source_rgba(cr, 0, 0, 0, 0.35); }

std::vector<unsigned char> drawShutterIcon() {
    constexpr int kSize = 56;
    Canvas canvas(kSize, kSize);
    cairo_t* cr = canvas.cr();
    const double c = kSize / 2.0;
    glyphShadow(cr);
    cairo_arc(cr, c, c + 1, 26, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 4);
    cairo_arc(cr, c, c, 24, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, c, c, 18, 0, 2 * M_PI);
    cairo_fill(cr);
    return canvas.ok() ? canvas.png() : std::vector<unsigned char>{};
}

std::vector<unsigned char> drawRollIcon() {
    constexpr int kSize = 40;
    Canvas canvas(kSize, kSize);
    cairo_t* cr = canvas.cr();
    // Two photos, the back one offset, the front one with a hill and a sun.
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    roundedPath(cr, 11, 7, 24, 19, 2);
    cairo_stroke(cr);
    glyphShadow(cr);
    roundedPath(cr, 5, 14, 26, 20, 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    roundedPath(cr, 5, 13, 26, 20, 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.28);
    cairo_move_to(cr, 8, 30);
    cairo_line_to(cr, 15, 21);
    cairo_line_to(cr, 20, 26);
    cairo_line_to(cr, 23, 23);
    cairo_line_to(cr, 28, 30);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, 24, 18, 2.5, 0, 2 * M_PI);
    cairo_fill(cr);
    return canvas.ok() ? canvas.png() : std::vector<unsigned char>{};
}

std::vector<unsigned char> drawSettingsIcon() {
    constexpr int kSize = 40;
    constexpr int kTeeth = 8;
    Canvas canvas(kSize, kSize);
    cairo_t* cr = canvas.cr();
    const double c = kSize / 2.0;
    auto gear = [&](double dy) {
        for (int i = 0; i < kTeeth * 2; ++i) {
            const double a0 = (i - 0.5) * M_PI / kTeeth;
            const double a1 = (i + 0.5) * M_PI / kTeeth;
            const double r = (i % 2 == 0) ? 15.5 : 11.5;
            if (i == 0) cairo_move_to(cr, c + r * std::cos(a0), c + dy + r * std::sin(a0));
            cairo_arc(cr, c, c + dy, r, a0, a1);
        }
        cairo_close_path(cr);
        cairo_new_sub_path(cr);
        cairo_arc_negative(cr, c, c + dy, 5, 2 * M_PI, 0);
        cairo_close_path(cr);
    };
    gear(1);
    glyphShadow(cr);
    cairo_fill(cr);
    gear(0);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    return canvas.ok() ? canvas.png() : std::vector<unsigned char>{};
}

struct Output {
    std::string name;
    std::vector<unsigned char> bytes;
};

bool sameAsFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    auto existing = platform::readFile(path, std::size_t(16) << 20);
    return !existing.isError() && existing.value() == bytes;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    bool badUsage = false;
    std::string directory;
    std::string language;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check")
            check = true;
        else if (arg == "--language" && i + 1 < argc)
            language = argv[++i];
        else if (directory.empty() && !arg.empty() && arg[0] != '-')
            directory = arg;
        else
            badUsage = true;
    }
    if (badUsage || directory.empty()) {
        std::fprintf(stderr, "usage: make-resources [--check] [--language LANG] DIR\n");
        return 2;
    }
    if (!language.empty()) {
        platform::setUpLocalization();
        // Images named in English would silently stand in for the language's.
        if (platform::translationLanguage() != language) {
            std::fprintf(stderr,
                         "make-resources: no %s catalogue in use (run with LANGUAGE=%s and a "
                         "UTF-8 locale)\n",
                         language.c_str(), language.c_str());
            return 1;
        }
        directory += "/" + language;
    }

    std::vector<Output> outputs;
    const auto& entries = AspectRatioFactory::sharedInstance()->aspectRatios();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const long index = static_cast<long>(i) + 1;
        outputs.push_back({maskImageName(index), drawMask(*entries[i])});
        outputs.push_back({thumbImageName(index), drawThumbnail(*entries[i])});
    }
    if (language.empty()) {
        outputs.push_back({"icon_shutter.png", drawShutterIcon()});
        outputs.push_back({"icon_roll.png", drawRollIcon()});
        outputs.push_back({"icon_settings.png", drawSettingsIcon()});
    }

    if (!check) {
        if (auto made = platform::createDirectories(directory); made.isError()) {
            std::fprintf(stderr, "make-resources: %s: %s\n", directory.c_str(),
                         made.error().message().c_str());
            return 1;
        }
    }
    int status = 0;
    for (const auto& output : outputs) {
        const std::string path = directory + "/" + output.name;
        if (output.bytes.empty()) {
            std::fprintf(stderr, "make-resources: %s: could not be drawn\n", path.c_str());
            status = 1;
            continue;
        }
        if (sameAsFile(path, output.bytes)) continue;
        if (check) {
            std::fprintf(stderr, "make-resources: %s: differs from the catalogue\n", path.c_str());
            status = 1;
            continue;
        }
        auto written = platform::writeFileAtomically(
            path, std::span<const std::uint8_t>(output.bytes.data(), output.bytes.size()));
        if (written.isError()) {
            std::fprintf(stderr, "make-resources: %s: %s\n", path.c_str(),
                         written.error().message().c_str());
            status = 1;
        }
    }
    return status;
}
