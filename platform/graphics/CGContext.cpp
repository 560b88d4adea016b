/*
 * Draws images and rectangles into pixel buffers in memory. A draw joins the current transform
 * with the context's base map to get from user space to memory pixels, clips the result to a box
 * and calls prepareWrite() before it touches a pixel. Images that land one to one on pixels are
 * copied by drawExact(); other images, fills and clears go through withCairo(). A picture taken
 * from an owned BGRA context shares its block until the next write makes a copy. The UIGraphics
 * functions keep a stack of canvases per thread.
 */
#include "platform/graphics/CGContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/graphics/PixelCopy.h"
#include "platform/graphics/UIImage.h"

// Carries no data; CGBitmapContextCreate() ignores its colour space argument.
class CGColorSpace {};

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return std::make_shared<CGColorSpace>(); }

namespace {

// Memory layouts of a context's pixels.
enum class Layout : std::uint8_t {
    BGRA,  // premultiplied, cairo ARGB32
    BGRX,  // cairo RGB24
    XBGR,  // bytes X, B, G, R: no cairo format
};

// What saving and restoring a context covers. Pixels are not part of it, so a restore undoes no
// drawing.
struct GState {
    CGAffineTransform ctm = CGAffineTransformIdentity;
    CGInterpolationQuality quality = kCGInterpolationDefault;
    bool antialias = true;
    // Red, green, blue and alpha from 0 to 1, not premultiplied, as cairo_set_source_rgba() takes
    // them. Starts as opaque black.
    double fill[4] = {0, 0, 0, 1};
};

// An affine map in double precision: (x, y) -> (a*x + c*y + tx, b*x + d*y + ty).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

Affine toAffine(CGAffineTransform t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

// first, then second.
Affine concat(const Affine& t1, const Affine& t2) {
    // The translation of t1 goes through the matrix of t2 too: a move by 5, then a scale by 2 with
    // a move by 1, gives tx = 5 * 2 + 1 = 11.
    return {t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

bool isFinite(const Affine& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// Half open: x1 and y1 lie one past the last pixel, so x0 = 2 and x1 = 5 cover three columns. The
// default box is empty.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

}  // namespace

// A block of pixels with its drawing state. With owned set, data points to the start of that
// block; with owned null, data is the caller's memory, which must outlive the context's use of it.
class CGContext {
public:
    Layout layout = Layout::BGRA;
    int width = 0;
    int height = 0;
    // Bytes from one row to the next, which may be more than width * 4.
    std::ptrdiff_t stride = 0;
    std::uint8_t* data = nullptr;
    // Pixels the context owns (image canvases, bitmap contexts made without memory). Pictures
    // made of them share this block until the context writes again.
    std::shared_ptr<std::uint8_t[]> owned;
    // A fresh canvas is transparent; clearing waits until a write does not cover it all.
    bool pendingClear = false;
    // User space of the convention -> memory pixels, row 0 on top.
    Affine base;
    GState state;
    std::vector<GState> saved;

    std::size_t byteCount() const { return static_cast<std::size_t>(stride) * height; }

    // The CTM applies first, then base. In a bitmap context 100 pixels high with an identity CTM,
    // user y = 30 becomes memory y = 70, because base flips y.
    Affine userToMemory() const { return concat(toAffine(state.ctm), base); }

    // Makes the pixels safe to write; replacesAll says the coming write sets every pixel.
    bool prepareWrite(bool replacesAll) {
        // A use count above one means a picture still shows this block, so the write must go to a
        // new one.
        if (owned && owned.use_count() > 1) {
            auto fresh = platform::allocatePixels(byteCount());
            // Nothing has changed at this point; callers give up the draw and the old pixels stay.
            if (!fresh) return false;
            // Old pixels are copied when some of them may still show: not when the write covers
            // them all, nor when the clear below wipes them.
            if (!replacesAll && !pendingClear) std::memcpy(fresh.get(), data, byteCount());
            // The old block stays alive with the pictures that hold it, and data must follow owned
            // to the new one.
            owned = std::move(fresh);
            data = owned.get();
        }
        if (pendingClear) {
            // A write that sets every pixel makes the clear needless, so the flag falls without
            // it.
            if (!replacesAll) std::memset(data, 0, byteCount());
            pendingClear = false;
        }
        return true;
    }

    // Bounding box of a user-space (or, with map, any-space) rectangle in memory pixels,
    // clipped to the context.
    PixelBox boxOf(const Affine& map, double x0, double y0, double x1, double y1) const {
        // All four corners are mapped, as a turn or a mirror can make any of them the outermost.
        const double xs[4] = {x0, x1, x0, x1};
        const double ys[4] = {y0, y0, y1, y1};
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (int i = 0; i < 4; ++i) {
            const double px = map.a * xs[i] + map.c * ys[i] + map.tx;
            const double py = map.b * xs[i] + map.d * ys[i] + map.ty;
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
        // Tiny float residue of turns must not widen the box by a pixel.
        constexpr double kSlack = 1e-3;
        // A left edge at 2.9996 gives floor(3.0006) = 3 instead of 2, and a right edge at 5.0004
        // gives ceil(4.9994) = 5 instead of 6.
        minX = std::max(0.0, std::floor(minX + kSlack));
        minY = std::max(0.0, std::floor(minY + kSlack));
        maxX = std::min<double>(width, std::ceil(maxX - kSlack));
        maxY = std::min<double>(height, std::ceil(maxY - kSlack));
        // Written as negated comparisons so that a NaN also ends as an empty box.
        if (!(maxX > minX) || !(maxY > minY)) return {};
        // The values now lie between 0 and the context's size, so the casts to int cannot
        // overflow.
        return {static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX),
                static_cast<int>(maxY)};
    }
};

namespace {

cairo_filter_t cairoFilter(CGInterpolationQuality quality) {
    switch (quality) {
        case kCGInterpolationNone:
            return CAIRO_FILTER_NEAREST;
        case kCGInterpolationLow:
            return CAIRO_FILTER_BILINEAR;
        case kCGInterpolationHigh:
            return CAIRO_FILTER_BEST;
        case kCGInterpolationMedium:
        case kCGInterpolationDefault:
        default:
            return CAIRO_FILTER_GOOD;
    }
}

// cairo handles these formats as 32-bit words, so the first byte and the stride must both be
// multiples of 4.
bool aligned4(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 4 == 0; }

// Runs draw on a cairo surface that stands for the box of the context's pixels; draw gets
// the offset of the surface's origin in memory pixels. Layouts cairo has are drawn in place;
// the others go through a converted copy of the box.
template <class Draw>
void withCairo(CGContext& ctx, const PixelBox& box, Draw&& draw) {
    // Drawing in place needs a layout cairo knows, plus its alignment. Memory handed in by a
    // caller may lack either.
    const bool direct = ctx.layout != Layout::XBGR && ctx.stride % 4 == 0 && aligned4(ctx.data);
    const cairo_format_t format =
        ctx.layout == Layout::BGRA ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    if (direct) {
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            ctx.data, format, ctx.width, ctx.height, static_cast<int>(ctx.stride));
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            cairo_t* cr = cairo_create(surface);
            // The surface spans the whole context, so its origin is pixel (0, 0) and box is not
            // needed.
            draw(cr, 0.0, 0.0);
            cairo_destroy(cr);
            // Makes cairo finish any pending drawing into the context's memory before the surface
            // goes.
            cairo_surface_flush(surface);
        }
        cairo_surface_destroy(surface);
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(format, box.width(), box.height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    // cairo asks for a flush before its pixels are touched directly and for a dirty mark
    // afterwards.
    cairo_surface_flush(surface);
    std::uint8_t* temp = cairo_image_surface_get_data(surface);
    const int tempStride = cairo_image_surface_get_stride(surface);
    // First byte of the box: x0 = 3 and y0 = 2 with a stride of 400 give 2 * 400 + 3 * 4 = 812.
    std::uint8_t* region = ctx.data + box.y0 * ctx.stride + static_cast<std::ptrdiff_t>(box.x0) * 4;
    const auto in =
        ctx.layout == Layout::XBGR ? platform::PixelOp::CopyXBGRToOpaque : platform::PixelOp::Copy;
    // The present pixels go in first, because draw may blend with them or leave some untouched.
    platform::transformPixels(in, temp, tempStride, box.width(), box.height(), region, 4,
                              ctx.stride);
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = cairo_create(surface);
    draw(cr, static_cast<double>(box.x0), static_cast<double>(box.y0));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto out = ctx.layout == Layout::XBGR   ? platform::PixelOp::CopyOpaqueToXBGR
                     : ctx.layout == Layout::BGRX ? platform::PixelOp::CopyOpaque
                                                  : platform::PixelOp::Copy;
    // The whole box goes back, not just what draw changed, which is why it had to be filled
    // beforehand.
    platform::transformPixels(out, region, ctx.stride, box.width(), box.height(), temp, 4,
                              tempStride);
    cairo_surface_destroy(surface);
}

// Within this of a whole number, a coefficient counts as that number.
bool nearInteger(double v, double tolerance, double& rounded) {
    // Set even when the answer is false. A NaN fails the comparison and so counts as not near.
    rounded = std::round(v);
    return std::fabs(v - rounded) < tolerance;
}

// The exact path: the map takes image pixels one to one onto memory pixels. Returns false
// when the map is not of that kind, leaving the drawing to cairo.
bool drawExact(CGContext& ctx, const Affine& map, const CGImage& image) {
    double a, b, c, d, tx, ty;
    // Turns leave small errors in the coefficients: 0.99996 passes as 1, while 0.9998 is a real
    // scale and goes to cairo.
    if (!nearInteger(map.a, 1e-4, a) || !nearInteger(map.b, 1e-4, b) ||
        !nearInteger(map.c, 1e-4, c) || !nearInteger(map.d, 1e-4, d) ||
        !nearInteger(map.tx, 1e-3, tx) || !nearInteger(map.ty, 1e-3, ty))
        return false;
    // Signs are free, so mirrored images count as straight, and quarter turns with or without a
    // mirror count as turned. The exact comparisons work because the values are already rounded.
    const bool straight = std::fabs(a) == 1 && std::fabs(d) == 1 && b == 0 && c == 0;
    const bool turned = a == 0 && d == 0 && std::fabs(b) == 1 && std::fabs(c) == 1;
    if (!straight && !turned) return false;
    // The far corner must land on a whole pixel too, or float error has grown too large.
    const double farX = map.a * image.width() + map.c * image.height() + map.tx;
    // Small errors grow with size: a coefficient of 1.00005 passes above, but over 1000 pixels it
    // drifts by 0.05, more than the 0.01 allowed here.
    const double farY = map.b * image.width() + map.d * image.height() + map.ty;
    double ignored;
    if (!nearInteger(farX, 1e-2, ignored) || !nearInteger(farY, 1e-2, ignored)) return false;

    // From here on the rounded map is used, so the box and the source steps agree to the pixel.
    const Affine exact{a, b, c, d, tx, ty};
    const PixelBox box = ctx.boxOf(exact, 0, 0, image.width(), image.height());
    // Entirely outside the context: there is nothing to draw, so cairo need not try either.
    if (box.empty()) return true;

    // Memory pixel centre (x + 0.5, y + 0.5) -> image pixel; the inverse of an orthogonal
    // integer matrix is its transpose.
    auto sourceOf = [&](int x, int y, long& u, long& v) {
        // With d = -1 and ty = 4, memory row 0 gives py = -3.5 and v = 3, the last row of an image
        // four pixels high.
        const double px = x + 0.5 - tx, py = y + 0.5 - ty;
        u = static_cast<long>(std::floor(a * px + b * py));
        v = static_cast<long>(std::floor(c * px + d * py));
    };
    long u0, v0, u1, v1;
    // Each source coordinate runs in one direction along a memory axis, so two opposite corners of
    // the box bound all pixels in between.
    sourceOf(box.x0, box.y0, u0, v0);
    sourceOf(box.x1 - 1, box.y1 - 1, u1, v1);
    auto inside = [&](long u, long v) {
        return u >= 0 && v >= 0 && u < image.width() && v < image.height();
    };
    // Tested before prepareWrite(), so nothing has been written when cairo takes over.
    if (!inside(u0, v0) || !inside(u1, v1)) return false;

    const bool opaque = image.isOpaque();
    // An image with alpha blends with the old pixels and therefore needs them kept or cleared
    // first, even when it covers the context.
    const bool replacesAll =
        opaque && box.x0 == 0 && box.y0 == 0 && box.x1 == ctx.width && box.y1 == ctx.height;
    // Without memory the draw is dropped; drawWithCairo() would need the same new block.
    if (!ctx.prepareWrite(replacesAll)) return true;

    platform::PixelOp op;
    switch (ctx.layout) {
        case Layout::BGRA:
            op = opaque ? platform::PixelOp::CopyOpaque : platform::PixelOp::Over;
            break;
        case Layout::BGRX:
            op = opaque ? platform::PixelOp::CopyOpaque : platform::PixelOp::OverOpaque;
            break;
        case Layout::XBGR:
        default:
            op = opaque ? platform::PixelOp::CopyOpaqueToXBGR : platform::PixelOp::OverXBGR;
            break;
    }
    const auto bpr = static_cast<std::ptrdiff_t>(image.bytesPerRow());
    // Starts at the source pixel for the box's top left corner, which after clipping or a mirror
    // need not be the image's first.
    const std::uint8_t* src = image.row(static_cast<int>(v0)) + u0 * 4;
    // One memory pixel right moves the source by (a, c); one down by (b, d).
    const std::ptrdiff_t columnStep =
        static_cast<std::ptrdiff_t>(a) * 4 + static_cast<std::ptrdiff_t>(c) * bpr;
    // Steps may be negative. With d = -1, b = 0 and 400 bytes per row, rowStep is -400 and the
    // image is read from a lower row upwards.
    const std::ptrdiff_t rowStep =
        static_cast<std::ptrdiff_t>(b) * 4 + static_cast<std::ptrdiff_t>(d) * bpr;
    std::uint8_t* dst = ctx.data + box.y0 * ctx.stride + static_cast<std::ptrdiff_t>(box.x0) * 4;
    platform::transformPixels(op, dst, ctx.stride, box.width(), box.height(), src, columnStep,
                              rowStep);
    return true;
}

void drawWithCairo(CGContext& ctx, const Affine& map, const CGImage& image) {
    // The determinant is the area one image pixel covers. Near zero the map flattens the image to
    // a line and has no inverse, which cairo requires; the negated test catches NaN too.
    const double det = map.a * map.d - map.b * map.c;
    if (!(std::fabs(det) > 1e-12)) return;
    const PixelBox box = ctx.boxOf(map, 0, 0, image.width(), image.height());
    // Soft edges and alpha mix with what is there, so old pixels are kept. This must come before
    // withCairo(), which reads ctx.data, as prepareWrite() may move it to a new block.
    if (box.empty() || !ctx.prepareWrite(false)) return;

    const cairo_format_t format = image.isOpaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    cairo_surface_t* source = nullptr;
    // The image's own memory serves as the source when cairo can take its alignment and its
    // stride, which cairo holds in an int. Otherwise the pixels are copied to a surface of cairo's
    // making.
    if (image.bytesPerRow() % 4 == 0 && aligned4(image.data()) &&
        image.bytesPerRow() <= static_cast<std::size_t>(INT32_MAX)) {
        // cairo only reads a source surface.
        source = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(image.data()),
                                                     format, image.width(), image.height(),
                                                     static_cast<int>(image.bytesPerRow()));
    } else {
        source = cairo_image_surface_create(format, image.width(), image.height());
        if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(source);
            platform::transformPixels(platform::PixelOp::Copy, cairo_image_surface_get_data(source),
                                      cairo_image_surface_get_stride(source), image.width(),
                                      image.height(), image.data(), 4,
                                      static_cast<std::ptrdiff_t>(image.bytesPerRow()));
            cairo_surface_mark_dirty(source);
        }
    }
    // On failure cairo returns a surface in an error state rather than null, and that too must be
    // destroyed.
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        return;
    }
    const GState& state = ctx.state;
    withCairo(ctx, box, [&](cairo_t* cr, double ox, double oy) {
        cairo_matrix_t m;
        // The target may stand for the box alone, so its origin is taken off: tx = 50 with a box
        // starting at 40 becomes 10.
        cairo_matrix_init(&m, map.a, map.b, map.c, map.d, map.tx - ox, map.ty - oy);
        cairo_set_matrix(cr, &m);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
        cairo_pattern_set_filter(pattern, cairoFilter(state.quality));
        // Padding keeps a scaled picture's edge pixels at full strength inside its rectangle.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // cairo ties a pattern to the matrix in force at this call, so the matrix has to be set
        // earlier for the pattern to follow it.
        cairo_set_source(cr, pattern);
        cairo_set_antialias(cr, state.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        // In image pixels; the matrix places it on the target.
        cairo_rectangle(cr, 0, 0, image.width(), image.height());
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
    });
    // The drawing inside withCairo() has ended by now, so nothing reads the source any more.
    cairo_surface_destroy(source);
}

void fillOrClear(CGContext& ctx, CGRect rect, bool clear) {
    // Negative sizes become positive over the same area: x = 10 with width -4 turns into x = 6
    // with width 4.
    rect = CGRectStandardize(rect);
    if (CGRectIsEmpty(rect)) return;
    const Affine map = ctx.userToMemory();
    // NaN or infinity would otherwise reach the box and cairo's matrix.
    if (!isFinite(map)) return;
    const double x0 = rect.origin.x, y0 = rect.origin.y;
    const double x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    const double det = map.a * map.d - map.b * map.c;
    if (!(std::fabs(det) > 1e-12)) return;
    const PixelBox box = ctx.boxOf(map, x0, y0, x1, y1);
    // Old pixels are kept even when the rectangle covers the context, since the fill may be
    // translucent.
    if (box.empty() || !ctx.prepareWrite(false)) return;
    const GState& state = ctx.state;
    withCairo(ctx, box, [&](cairo_t* cr, double ox, double oy) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, map.a, map.b, map.c, map.d, map.tx - ox, map.ty - oy);
        cairo_set_matrix(cr, &m);
        cairo_set_antialias(cr, state.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        if (clear) {
            // This operator ignores the source, so no colour is set for a clear.
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        } else {
            cairo_set_source_rgba(cr, state.fill[0], state.fill[1], state.fill[2], state.fill[3]);
        }
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        cairo_fill(cr);
    });
}

CGContextRef makeImageCanvas(int width, int height) {
    // The product is taken in 64 bits: 100000 by 100000 would overflow an int.
    if (width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(width) * height > platform::kMaxImagePixels)
        return nullptr;
    auto ctx = std::make_shared<CGContext>();
    ctx->layout = Layout::BGRA;
    ctx->width = width;
    ctx->height = height;
    ctx->stride = static_cast<std::ptrdiff_t>(width) * 4;
    ctx->owned = platform::allocatePixels(ctx->byteCount());
    if (!ctx->owned) return nullptr;
    ctx->data = ctx->owned.get();
    // The new block's bytes count as undefined until prepareWrite() or
    // CGBitmapContextCreateImage() settles this flag; code that reads data by another way must do
    // the same.
    ctx->pendingClear = true;
    ctx->base = Affine{};  // top-left origin, y down: memory coordinates already
    return ctx;
}

std::vector<CGContextRef>& canvasStack() {
    // Per thread: a canvas begun on one thread is not the current one on another.
    thread_local std::vector<CGContextRef> stack;
    return stack;
}

}  // namespace

CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                   std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                   const CGColorSpaceRef& /*space*/, std::uint32_t bitmapInfo) {
    if (bitsPerComponent != 8 || width == 0 || height == 0) return nullptr;
    // Each side is tested before the product, which could wrap for a huge side and then pass.
    if (width > static_cast<std::size_t>(platform::kMaxImagePixels) ||
        height > static_cast<std::size_t>(platform::kMaxImagePixels) ||
        width * height > static_cast<std::size_t>(platform::kMaxImagePixels))
        return nullptr;
    Layout layout;
    // The whole value must match, so a flag too many or too few gives null.
    switch (bitmapInfo) {
        case kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipLast:
            layout = Layout::XBGR;
            break;
        case kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst:
            layout = Layout::BGRX;
            break;
        case kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst:
            layout = Layout::BGRA;
            break;
        default:
            return nullptr;
    }
    // Zero means tightly packed rows, but just when the context makes its own memory. With caller
    // memory a zero fails the next test.
    if (bytesPerRow == 0 && !data) bytesPerRow = width * 4;
    // Dividing the limit keeps the check itself from overflowing; byteCount() then fits as well.
    if (bytesPerRow < width * 4 || bytesPerRow > static_cast<std::size_t>(PTRDIFF_MAX) / height)
        return nullptr;
    auto ctx = std::make_shared<CGContext>();
    ctx->layout = layout;
    ctx->width = static_cast<int>(width);
    ctx->height = static_cast<int>(height);
    ctx->stride = static_cast<std::ptrdiff_t>(bytesPerRow);
    // The caller's pixels are neither cleared nor copied. As owned stays null, writes go straight
    // to that memory.
    if (data) {
        ctx->data = static_cast<std::uint8_t*>(data);
    } else {
        ctx->owned = platform::allocatePixels(ctx->byteCount());
        if (!ctx->owned) return nullptr;
        ctx->data = ctx->owned.get();
        std::memset(ctx->data, 0, ctx->byteCount());
    }
    // Bottom-left origin, y up.
    ctx->base = Affine{1, 0, 0, -1, 0, static_cast<double>(height)};
    return ctx;
}

CGImageRef CGBitmapContextCreateImage(const CGContextRef& context) {
    if (!context) return nullptr;
    CGContext& ctx = *context;
    // Caller memory can change without the context knowing, and the layouts without alpha are
    // converted, so both take the copying path below.
    if (ctx.owned && ctx.layout == Layout::BGRA) {
        // Shared until the context writes again, which then copies: a copy in effect.
        if (ctx.pendingClear) {
            // The clear cannot wait any longer, as the picture would show undefined bytes.
            std::memset(ctx.data, 0, ctx.byteCount());
            ctx.pendingClear = false;
        }
        // This pointer shares its count with owned, which is how prepareWrite() notices the
        // picture; it also keeps the block alive after the context is gone.
        return CGImage::create(ctx.width, ctx.height, CGPixelFormat::BGRAPremultiplied,
                               std::shared_ptr<const std::uint8_t>(ctx.owned, ctx.data),
                               static_cast<std::size_t>(ctx.stride));
    }
    const bool alpha = ctx.layout == Layout::BGRA;
    auto out = CGImage::allocate(ctx.width, ctx.height,
                                 alpha ? CGPixelFormat::BGRAPremultiplied : CGPixelFormat::BGRX);
    if (!out.image) return nullptr;
    const auto op = ctx.layout == Layout::XBGR   ? platform::PixelOp::CopyXBGRToOpaque
                    : ctx.layout == Layout::BGRX ? platform::PixelOp::CopyOpaque
                                                 : platform::PixelOp::Copy;
    platform::transformPixels(op, out.pixels, static_cast<std::ptrdiff_t>(out.image->bytesPerRow()),
                              ctx.width, ctx.height, ctx.data, 4, ctx.stride);
    return out.image;
}

void CGContextSaveGState(const CGContextRef& context) {
    if (context) context->saved.push_back(context->state);
}

void CGContextRestoreGState(const CGContextRef& context) {
    // A restore without a matching save changes nothing.
    if (!context || context->saved.empty()) return;
    context->state = context->saved.back();
    context->saved.pop_back();
}

void CGContextTranslateCTM(const CGContextRef& context, CGFloat tx, CGFloat ty) {
    // The move acts in the current user space, ahead of the existing transform: after a scale by
    // 2, a move by 5 shifts drawing by 10.
    if (context) context->state.ctm = CGAffineTransformTranslate(context->state.ctm, tx, ty);
}

void CGContextScaleCTM(const CGContextRef& context, CGFloat sx, CGFloat sy) {
    if (context) context->state.ctm = CGAffineTransformScale(context->state.ctm, sx, sy);
}

void CGContextRotateCTM(const CGContextRef& context, CGFloat angle) {
    if (context) context->state.ctm = CGAffineTransformRotate(context->state.ctm, angle);
}

void CGContextConcatCTM(const CGContextRef& context, CGAffineTransform transform) {
    // The argument order matters: points go through transform first and then through the old CTM.
    if (context) context->state.ctm = CGAffineTransformConcat(transform, context->state.ctm);
}

CGAffineTransform CGContextGetCTM(const CGContextRef& context) {
    // Leaves out base, so the y flip of a bitmap context does not show in the result.
    return context ? context->state.ctm : CGAffineTransformIdentity;
}

void CGContextSetInterpolationQuality(const CGContextRef& context, CGInterpolationQuality quality) {
    if (context) context->state.quality = quality;
}

void CGContextSetShouldAntialias(const CGContextRef& context, bool shouldAntialias) {
    if (context) context->state.antialias = shouldAntialias;
}

void CGContextSetRGBFillColor(const CGContextRef& context, CGFloat r, CGFloat g, CGFloat b,
                              CGFloat a) {
    if (!context) return;
    // NaN would pass through clamp, so non-finite values become 0: 1.5 gives 1, but infinity gives
    // 0.
    auto unit = [](CGFloat v) { return std::isfinite(v) ? std::clamp<double>(v, 0, 1) : 0.0; };
    context->state.fill[0] = unit(r);
    context->state.fill[1] = unit(g);
    context->state.fill[2] = unit(b);
    context->state.fill[3] = unit(a);
}

void CGContextFillRect(const CGContextRef& context, CGRect rect) {
    if (context) fillOrClear(*context, rect, false);
}

void CGContextClearRect(const CGContextRef& context, CGRect rect) {
    if (context) fillOrClear(*context, rect, true);
}

void CGContextDrawImage(const CGContextRef& context, CGRect rect, const CGImageRef& image) {
    if (!context || !image) return;
    rect = CGRectStandardize(rect);
    if (CGRectIsEmpty(rect)) return;
    CGContext& ctx = *context;
    // Stored pixel corner (u, v), v down from the top row -> user space: the top row along
    // the rectangle's edge of larger y.
    const double sx = static_cast<double>(rect.size.width) / image->width();
    const double sy = static_cast<double>(rect.size.height) / image->height();
    // For an image 4 pixels high in a rectangle at y = 20 with height 8, sy is 2: v = 0 maps to y
    // = 28 and v = 4 to y = 20.
    const Affine imageToUser{
        sx, 0, 0, -sy, rect.origin.x, static_cast<double>(rect.origin.y) + rect.size.height};
    // On an image canvas y points down, so with an identity CTM the picture comes out upside down;
    // callers flip the CTM to set it upright.
    const Affine map = concat(imageToUser, ctx.userToMemory());
    if (!isFinite(map)) return;
    // True means dealt with, even if nothing was drawn; false means no pixel was touched and cairo
    // may draw.
    if (drawExact(ctx, map, *image)) return;
    drawWithCairo(ctx, map, *image);
}

void UIGraphicsBeginImageContext(CGSize size) {
    CGContextRef canvas;
    // Tested before the casts, as turning NaN or a huge value into an int is undefined.
    if (std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 &&
        size.height > 0 &&
        static_cast<double>(size.width) * size.height <= platform::kMaxImagePixels) {
        // Parts of a pixel round up: 10.2 by 5 makes a canvas of 11 by 5. That can pass the limit,
        // so makeImageCanvas() checks again.
        canvas = makeImageCanvas(static_cast<int>(std::ceil(size.width)),
                                 static_cast<int>(std::ceil(size.height)));
    }
    // A failed canvas still takes its place, so begin and end stay paired.
    canvasStack().push_back(std::move(canvas));
}

CGContextRef UIGraphicsGetCurrentContext() {
    auto& stack = canvasStack();
    // Null stands for both an empty stack and a canvas that could not be made; the drawing
    // functions ignore a null context.
    return stack.empty() ? nullptr : stack.back();
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    // The picture shares the canvas's block, so ending the canvas without further drawing costs no
    // copy.
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(UIGraphicsGetCurrentContext()));
}

void UIGraphicsEndImageContext() {
    auto& stack = canvasStack();
    // Drops the stack's hold on the canvas and makes the one below it current. An end without a
    // begin does nothing.
    if (!stack.empty()) stack.pop_back();
}
