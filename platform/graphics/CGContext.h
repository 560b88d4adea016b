#pragma once

// Bitmap drawing contexts with a current transform (CTM), in the two conventions drawing
// code relies on:
//
// * UIGraphicsBeginImageContext(size): a canvas of size pixels, fully transparent, origin at
//   the top-left corner, x right, y down, one unit a pixel. Its pixels are
//   BGRAPremultiplied.
// * CGBitmapContextCreate(data, ...): over the caller's memory, origin at the bottom-left
//   corner, y up, one unit a pixel. Supported layouts (bits per component 8, 4 bytes a pixel):
//     kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipLast        (0x2005): bytes X, B, G, R
//     kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst       (0x2006): bytes B, G, R, X
//     kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst  (0x2002): bytes B, G, R, A
//   Anything else gives a null context.
//
// CGContextDrawImage(ctx, rect, image) draws the stored picture stretched to rect in user
// space: its first stored column along the edge of smaller x, its first stored row (the top
// row) along the edge of larger y. In a bitmap context the picture thus shows upright; in an
// image context it shows upside down unless the CTM flips it. When the CTM and rect map the
// picture's pixels one to one onto device pixels (whole-pixel offsets, quarter turns and
// flips), the pixels are copied exactly, with no resampling.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/graphics/CGImage.h"

class UIImage;

enum CGBitmapInfo : std::uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGBitmapByteOrder32Little = 0x2000,
    kCGBitmapByteOrder32Big = 0x4000,
};

enum CGInterpolationQuality : int {
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationHigh = 3,
    kCGInterpolationMedium = 4,
};

class CGColorSpace;
using CGColorSpaceRef = std::shared_ptr<CGColorSpace>;
// References are counted: a colour space, context or image goes with its last reference, so
// there are no Release calls.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();

class CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                   std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                   const CGColorSpaceRef& space, std::uint32_t bitmapInfo);
// A copy of the context's pixels as a BGRX picture (BGRAPremultiplied when the context has
// alpha); null for a null context or when memory is short.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& context);

void CGContextSaveGState(const CGContextRef& context);
void CGContextRestoreGState(const CGContextRef& context);
// Each of these changes the CTM so that the new operation acts first on later coordinates.
void CGContextTranslateCTM(const CGContextRef& context, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& context, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(const CGContextRef& context, CGFloat angle);
void CGContextConcatCTM(const CGContextRef& context, CGAffineTransform transform);
CGAffineTransform CGContextGetCTM(const CGContextRef& context);
void CGContextSetInterpolationQuality(const CGContextRef& context, CGInterpolationQuality quality);
void CGContextSetShouldAntialias(const CGContextRef& context, bool shouldAntialias);
void CGContextSetRGBFillColor(const CGContextRef& context, CGFloat r, CGFloat g, CGFloat b,
                              CGFloat a);
void CGContextFillRect(const CGContextRef& context, CGRect rect);
void CGContextClearRect(const CGContextRef& context, CGRect rect);
void CGContextDrawImage(const CGContextRef& context, CGRect rect, const CGImageRef& image);

// The image canvas stack of UIGraphicsBeginImageContext (main thread only).
void UIGraphicsBeginImageContext(CGSize size);
CGContextRef UIGraphicsGetCurrentContext();
// The canvas's pixels as a new image, orientation up, scale 1; nil without a canvas.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
