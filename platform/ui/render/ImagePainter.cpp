/*
 * Paints pictures with cairo, turned as their orientation asks, and works out where a picture sits
 * for a content mode. draw() maps the full picture through the current matrix, or copies a version
 * that scaledSurface() resampled to the exact pixel size. Such a version is made only for a size
 * also drawn in the previous frame, so purge(false) has to run between frames: it is what turns
 * this frame's list into the last one's.
 */
#include "platform/ui/render/ImagePainter.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr std::size_t kMaxScaledSurfaces = 12;

// These orientations swap the sides: a stored 640 x 480 picture is shown as 480 x 640.
bool isSideways(UIImageOrientation o) {
    return o == UIImageOrientationLeft || o == UIImageOrientationRight ||
           o == UIImageOrientationLeftMirrored || o == UIImageOrientationRightMirrored;
}

// Allows for rounding in matrix arithmetic: 99.9995 counts as whole, 99.99 does not.
bool nearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-3; }

}  // namespace

// Modes 1 and 2 keep the proportions, 4 to 12 keep the size and only place the picture, and other
// values stretch it to bounds. For a 200 x 100 image in 100 x 100 bounds, mode 1 scales by 0.5 and
// gives 100 x 50 at y = 25; mode 2 scales by 1 and gives 200 x 100 at x = -50. The result may
// overhang the bounds, so clipping is up to the caller.
CGRect imageRectForContentMode(CGSize image, CGRect bounds, int mode) {
    const CGFloat bw = bounds.size.width, bh = bounds.size.height;
    const CGFloat iw = image.width, ih = image.height;
    const CGFloat x0 = bounds.origin.x, y0 = bounds.origin.y;
    // Modes 1 and 2 would divide by zero for an empty image.
    if (iw <= 0 || ih <= 0) return bounds;
    switch (mode) {
        case 1:
        case 2: {
            const CGFloat sx = bw / iw, sy = bh / ih;
            const CGFloat s = mode == 1 ? std::min(sx, sy) : std::max(sx, sy);
            const CGFloat w = iw * s, h = ih * s;
            return CGRectMake(x0 + (bw - w) / 2, y0 + (bh - h) / 2, w, h);
        }
        case 4:
            return CGRectMake(x0 + (bw - iw) / 2, y0 + (bh - ih) / 2, iw, ih);
        case 5:
            return CGRectMake(x0 + (bw - iw) / 2, y0, iw, ih);
        case 6:
            return CGRectMake(x0 + (bw - iw) / 2, y0 + bh - ih, iw, ih);
        case 7:
            return CGRectMake(x0, y0 + (bh - ih) / 2, iw, ih);
        case 8:
            return CGRectMake(x0 + bw - iw, y0 + (bh - ih) / 2, iw, ih);
        case 9:
            return CGRectMake(x0, y0, iw, ih);
        case 10:
            return CGRectMake(x0 + bw - iw, y0, iw, ih);
        case 11:
            return CGRectMake(x0, y0 + bh - ih, iw, ih);
        case 12:
            return CGRectMake(x0 + bw - iw, y0 + bh - ih, iw, ih);
        default:
            return bounds;
    }
}

// Maps stored pixels to upright ones; w and h are the stored sizes, before turning. The offsets
// bring the turned picture back to start at (0, 0): for a 4 x 3 picture turned Left, (x, y) goes
// to (y, 4 - x), so the stored corner (4, 0) becomes the new origin.
cairo_matrix_t orientationMatrix(UIImageOrientation o, int w, int h) {
    cairo_matrix_t m;
    switch (o) {
        case UIImageOrientationDown:
            cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
            break;
        case UIImageOrientationLeft:
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
            break;
        case UIImageOrientationRight:
            cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
            break;
        case UIImageOrientationUpMirrored:
            cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
            break;
        case UIImageOrientationDownMirrored:
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
            break;
        case UIImageOrientationLeftMirrored:
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
        case UIImageOrientationRightMirrored:
            cairo_matrix_init(&m, 0, -1, -1, 0, h, w);
            break;
        default:
            cairo_matrix_init_identity(&m);
            break;
    }
    return m;
}

// The returned surface still belongs to m_scaled and may be dropped by a later call or a purge, so
// use it at once and do not destroy it. Null means it could not be made, and draw() then paints
// from the full picture.
cairo_surface_t* ImagePainter::scaledSurface(const CGImageRef& image,
                                             UIImageOrientation orientation, int width,
                                             int height) {
    for (auto it = m_scaled.begin(); it != m_scaled.end(); ++it) {
        // The entry holds its picture weakly. Comparing the locked pointer keeps a new picture
        // that reuses a freed address from matching an old copy.
        if (it->width == width && it->height == height && it->orientation == orientation &&
            it->image.lock() == image) {
            // A hit moves to the front, so the entries trimmed from the back are those unused for
            // longest.
            m_scaled.splice(m_scaled.begin(), m_scaled, it);
            return it->surface.get();
        }
    }
    cairo_surface_t* source = m_surfaces.surfaceFor(image);
    if (!source) return nullptr;
    cairo_surface_t* target = cairo_image_surface_create(
        image->isOpaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target);
        return nullptr;
    }
    cairo_t* cr = cairo_create(target);
    const bool sideways = isSideways(orientation);
    const int dw = sideways ? image->height() : image->width();
    const int dh = sideways ? image->width() : image->height();
    // Cairo applies the latest transform first, so pixels are turned and then scaled. The scale
    // therefore needs the turned sizes: a 400 x 300 picture turned Right into 150 x 200 scales by
    // 150 / 300 and 200 / 400.
    cairo_scale(cr, double(width) / dw, double(height) / dh);
    cairo_matrix_t m = orientationMatrix(orientation, image->width(), image->height());
    cairo_transform(cr, &m);
    cairo_set_source_surface(cr, source, 0, 0);
    // Repeats the edge pixels outwards. Without it the filter would blend transparent surroundings
    // into the border.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    m_scaled.push_front(Scaled{image, orientation, width, height, CairoSurface(target)});
    while (m_scaled.size() > kMaxScaledSurfaces) m_scaled.pop_back();
    return target;
}

void ImagePainter::draw(cairo_t* cr, const UIImage& image, CGRect rect, double alpha,
                        Quality quality) {
    const CGImageRef& picture = image.CGImage();
    if (!picture || rect.size.width <= 0 || rect.size.height <= 0 || alpha <= 0) return;
    const bool sideways = isSideways(image.imageOrientation());
    const int dw = sideways ? picture->height() : picture->width();
    const int dh = sideways ? picture->width() : picture->height();

    cairo_save(cr);
    // cairo_paint fills the whole clip, and padding repeats the edges without end, so this clip is
    // what confines the image to rect.
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);

    // When the image lands on device pixels without turning or skewing, a picture resampled
    // to exactly that size once is drawn pixel for pixel in later frames.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // Mirrored axes fail this too, and take the general path.
    const bool axisAligned = ctm.xy == 0 && ctm.yx == 0 && ctm.xx > 0 && ctm.yy > 0;
    double dx = rect.origin.x, dy = rect.origin.y;
    double dwPixels = rect.size.width, dhPixels = rect.size.height;
    if (axisAligned) {
        cairo_user_to_device(cr, &dx, &dy);
        cairo_user_to_device_distance(cr, &dwPixels, &dhPixels);
    }
    const bool exactSize = axisAligned && nearInteger(dwPixels) && nearInteger(dhPixels);
    // Already pixel for pixel, so a resampled copy would gain nothing.
    const bool oneToOne = exactSize && std::lround(dwPixels) == dw && std::lround(dhPixels) == dh &&
                          image.imageOrientation() == UIImageOrientationUp;
    cairo_surface_t* prepared = nullptr;
    // The size cap, 4096 x 4096 pixels at four bytes each, limits one copy to 64 MiB.
    if (exactSize && nearInteger(dx) && nearInteger(dy) && !oneToOne && quality == Quality::Final &&
        dwPixels * dhPixels <= 4096.0 * 4096.0) {
        const SeenKey key{picture.get(), int(std::lround(dwPixels)), int(std::lround(dhPixels)),
                          image.imageOrientation()};
        // Noted before the test so the next frame can find it. A steady size is painted directly
        // in one frame and gets its copy in the next; a size that changes with each frame never
        // gets one.
        m_seenThisFrame.push_back(key);
        if (seenInPreviousFrame(key))
            prepared = scaledSurface(picture, key.orientation, key.width, key.height);
    }
    if (prepared) {
        // From here coordinates are device pixels, which is why dx and dy were converted. The clip
        // set earlier stays in place.
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, prepared, std::round(dx), std::round(dy));
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    } else {
        cairo_surface_t* source = m_surfaces.surfaceFor(picture);
        if (!source) {
            cairo_restore(cr);
            return;
        }
        cairo_translate(cr, rect.origin.x, rect.origin.y);
        cairo_scale(cr, rect.size.width / dw, rect.size.height / dh);
        cairo_matrix_t m =
            orientationMatrix(image.imageOrientation(), picture->width(), picture->height());
        cairo_transform(cr, &m);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), oneToOne ? CAIRO_FILTER_NEAREST
                                                       : quality == Quality::Final
                                                           ? CAIRO_FILTER_GOOD
                                                           : CAIRO_FILTER_BILINEAR);
    }
    if (alpha >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

bool ImagePainter::seenInPreviousFrame(const SeenKey& key) const {
    return std::find(m_seenLastFrame.begin(), m_seenLastFrame.end(), key) != m_seenLastFrame.end();
}

// A full purge makes this frame's list the previous one; a partial purge forgets this frame's
// sightings and keeps the previous list.
void ImagePainter::purge(bool partial) {
    if (!partial) m_seenLastFrame.swap(m_seenThisFrame);
    m_seenThisFrame.clear();
    // The wrapped surfaces hold their pictures; they go first, so that pictures held by
    // nothing else expire for the resampled copies.
    m_surfaces.purge();
    m_scaled.remove_if([](const Scaled& s) { return s.image.expired(); });
}

}  // namespace platform
