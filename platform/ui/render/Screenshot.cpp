/*
 * Encodes a cairo surface as PNG into memory first and hands the finished bytes to the file
 * writer, so a failed encoding returns its error before the path is touched.
 */
#include "platform/ui/render/Screenshot.h"

#include <cstdint>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"

namespace platform {

namespace {

// Cairo delivers the PNG in pieces, so each call adds to the end of the vector passed as closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

ErrorOr<void> writeSurfacePNG(cairo_surface_t* surface, const std::string& path) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return Error(_("screenshot: nothing to write"));
    std::vector<std::uint8_t> bytes;
    // Pending drawing must reach the surface before its pixels are read.
    cairo_surface_flush(surface);
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error(formatText(_("screenshot: %s"), cairo_status_to_string(status)));
    return writeFileAtomically(path, std::span<const std::uint8_t>(bytes));
}

}  // namespace platform
