// make-icon DIR: writes the desktop icons of the application into DIR as the hicolor theme
// lays them out: SIZExSIZE/apps/NAME.png for 48, 128 and 256 pixels, and scalable/apps/NAME.svg.

#include <cairo-svg.h>
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host/AppIcon.h"

namespace {

// Shared by the PNG and SVG files, because an icon theme finds every size of an icon under one
// file name.
constexpr const char* kName = "org.snapora.Snapora";

}  // namespace

// Returns 2 for wrong usage and 1 at the first icon that cannot be written; icons written before
// that stay in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icon DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path root = argv[1];
    std::error_code ec;
    for (int size : {48, 128, 256}) {
        // Size 48 goes to DIR/48x48/apps.
        const fs::path dir = root / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        // The error_code overload does not throw; a folder that is still missing makes the write
        // below fail.
        fs::create_directories(dir, ec);
        cairo_surface_t* surface = platform::createAppIconSurface(size);
        const std::string path = (dir / (std::string(kName) + ".png")).string();
        const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "make-icon: %s: %s\n", path.c_str(),
                         cairo_status_to_string(status));
            return 1;
        }
    }
    const fs::path dir = root / "scalable" / "apps";
    fs::create_directories(dir, ec);
    const std::string path = (dir / (std::string(kName) + ".svg")).string();
    cairo_surface_t* svg = cairo_svg_surface_create(path.c_str(), 256, 256);
    cairo_t* cr = cairo_create(svg);
    platform::drawAppIcon(cr, 256);
    cairo_destroy(cr);
    // Finishing the surface writes out the rest of the SVG, so the status is read only afterwards,
    // and before the surface is destroyed.
    cairo_surface_finish(svg);
    const cairo_status_t status = cairo_surface_status(svg);
    cairo_surface_destroy(svg);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "make-icon: %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
