#include "app/UIImage-Scale.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "app/AspectRatio.h"
#include "platform/graphics/CGContext.h"

namespace {

// The short side of a 2-megapixel camera picture.
constexpr CGFloat kTwoMegapixelSide = 1200.0f;
constexpr CGFloat kHalfPi = static_cast<CGFloat>(M_PI / 2);
constexpr CGFloat kPi = static_cast<CGFloat>(M_PI);

constexpr std::uint32_t kXBGRBitmapInfo = kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipLast;

bool isSideways(UIImageOrientation orientation) {
    return orientation == UIImageOrientationLeft || orientation == UIImageOrientationRight ||
           orientation == UIImageOrientationLeftMirrored ||
           orientation == UIImageOrientationRightMirrored;
}

bool isMirrored(UIImageOrientation orientation) {
    return orientation >= UIImageOrientationUpMirrored &&
           orientation <= UIImageOrientationRightMirrored;
}

// Half the difference of a picture side and a canvas side, computed in floats and truncated
// toward zero. The negative form multiplies by -0.5 before truncating, as the centring of left
// and right pictures always has.
int half(int pictureSide, CGFloat canvasSide) {
    return static_cast<int>((static_cast<CGFloat>(pictureSide) - canvasSide) * 0.5f);
}

int negativeHalf(int pictureSide, CGFloat canvasSide) {
    return static_cast<int>((static_cast<CGFloat>(pictureSide) - canvasSide) * -0.5f);
}

// A whole-pixel size from a display size, fractions dropped; false when a side is empty or the
// picture is over the pixel limit.
bool wholePixelSize(CGSize size, int& width, int& height) {
    if (!(size.width >= 1 && size.height >= 1)) return false;  // also refuses NaN
    if (static_cast<double>(size.width) * static_cast<double>(size.height) >
        static_cast<double>(platform::kMaxImagePixels))
        return false;
    width = static_cast<int>(size.width);
    height = static_cast<int>(size.height);
    return true;
}

// Sets the CTM of a bitmap context (origin bottom-left, y up) so that drawing the stored
// picture into the returned rectangle shows it as it displays, filling (0, 0, W, H).
CGRect applyOrientation(const CGContextRef& context, UIImageOrientation orientation, CGFloat W,
                        CGFloat H) {
    switch (orientation) {
        case UIImageOrientationDown:
        case UIImageOrientationDownMirrored:
            CGContextTranslateCTM(context, W, H);
            CGContextRotateCTM(context, kPi);
            break;
        case UIImageOrientationLeft:
        case UIImageOrientationLeftMirrored:
            CGContextTranslateCTM(context, W, 0);
            CGContextRotateCTM(context, kHalfPi);
            break;
        case UIImageOrientationRight:
        case UIImageOrientationRightMirrored:
            CGContextTranslateCTM(context, 0, H);
            CGContextRotateCTM(context, -kHalfPi);
            break;
        default:
            break;
    }
    switch (orientation) {
        case UIImageOrientationUpMirrored:
        case UIImageOrientationDownMirrored:
            CGContextTranslateCTM(context, W, 0);
            CGContextScaleCTM(context, -1, 1);
            break;
        case UIImageOrientationLeftMirrored:
        case UIImageOrientationRightMirrored:
            CGContextTranslateCTM(context, H, 0);
            CGContextScaleCTM(context, -1, 1);
            break;
        default:
            break;
    }
    return isSideways(orientation) ? CGRectMake(0, 0, H, W) : CGRectMake(0, 0, W, H);
}

std::shared_ptr<UIImage> scaledBy(const UIImage& image, CGSize size) {
    return image._imageScaledToSize(size, kSupersizeQuality);
}

}  // namespace

CGSize supersizedSize(CGSize size) {
    return CGSizeMake(static_cast<CGFloat>(static_cast<double>(size.width) * kSupersizeFactor),
                      static_cast<CGFloat>(static_cast<double>(size.height) * kSupersizeFactor));
}

CGSize unsupersizedSize(CGSize size) {
    return CGSizeMake(static_cast<CGFloat>(static_cast<double>(size.width) / kSupersizeFactor),
                      static_cast<CGFloat>(static_cast<double>(size.height) / kSupersizeFactor));
}

std::shared_ptr<UIImage> supersize(const UIImage& image) {
    return scaledBy(image, supersizedSize(image.size()));
}

std::shared_ptr<UIImage> unsupersize(const UIImage& image) {
    return scaledBy(image, unsupersizedSize(image.size()));
}

std::shared_ptr<UIImage> cropToRect(const UIImage& image, CGRect rect) {
    return UIImage::imageWithCGImage(CGImageCreateWithImageInRect(image.CGImage(), rect));
}

std::shared_ptr<UIImage> cropToAspectRatio(const UIImage& image, const AspectRatio* aspectRatio) {
    if (!aspectRatio || !image.CGImage()) return nullptr;
    const UIImageOrientation o = image.imageOrientation();
    const CGSize size = image.size();
    const bool twoMegapixel = size.width == kTwoMegapixelSide || size.height == kTwoMegapixelSide;
    int W = 0, H = 0;
    if (!wholePixelSize(size, W, H)) return nullptr;
    const CGSize T = twoMegapixel ? aspectRatio->fullsize2MP() : aspectRatio->fullsize3MP();
    const bool landscape = o == UIImageOrientationUp || o == UIImageOrientationDown ||
                           o == UIImageOrientationUpMirrored || o == UIImageOrientationDownMirrored;
    const CGSize canvas = landscape ? CGSizeMake(T.height, T.width) : T;
    int canvasWidth = 0, canvasHeight = 0;
    // A record that was never filled in asks for an empty canvas: no image.
    if (!wholePixelSize(canvas, canvasWidth, canvasHeight)) return nullptr;
    const CGFloat CW = canvas.width;
    const CGFloat CH = canvas.height;

    // Mirrored pictures are un-mirrored by exact pixel moves and then cut like upright ones.
    CGImageRef picture = image.CGImage();
    UIImageOrientation turn = o;
    if (isMirrored(o)) {
        picture = platform::uprightImage(picture, o);
        if (!picture) return nullptr;
        turn = UIImageOrientationUp;
    }

    UIGraphicsBeginImageContext(canvas);
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) {
        UIGraphicsEndImageContext();
        return nullptr;
    }
    CGContextSaveGState(context);
    // Into the bottom-up convention of CGContextDrawImage; the flip uses the picture's height.
    CGContextTranslateCTM(context, 0, static_cast<CGFloat>(H));
    CGContextScaleCTM(context, 1, -1);

    const auto fW = static_cast<CGFloat>(W);
    const auto fH = static_cast<CGFloat>(H);
    CGRect rect;
    switch (turn) {
        case UIImageOrientationLeft:
            CGContextRotateCTM(context, kHalfPi);
            CGContextTranslateCTM(context, 0, -fW);
            rect = CGRectMake(static_cast<CGFloat>(half(H, CH)), static_cast<CGFloat>(half(W, CW)),
                              fH, fW);
            break;
        case UIImageOrientationRight:
            CGContextRotateCTM(context, -kHalfPi);
            CGContextTranslateCTM(context, -fH, 0);
            rect = CGRectMake(static_cast<CGFloat>(negativeHalf(H, CH)),
                              static_cast<CGFloat>(negativeHalf(W, CW)), fH, fW);
            break;
        case UIImageOrientationDown:
            CGContextTranslateCTM(context, fW, fH);
            CGContextRotateCTM(context, kPi);
            // Centred in both directions; for the camera's own sizes one offset is 0.
            rect = CGRectMake(static_cast<CGFloat>(half(W, CW)),
                              static_cast<CGFloat>(negativeHalf(H, CH)), fW, fH);
            break;
        default:
            rect = CGRectMake(static_cast<CGFloat>(negativeHalf(W, CW)),
                              static_cast<CGFloat>(half(H, CH)), fW, fH);
            break;
    }
    CGContextDrawImage(context, rect, picture);
    CGContextRestoreGState(context);
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

std::shared_ptr<UIImage> convertToGreyscale(const UIImage& image) {
    auto watermark = UIImage::imageNamed("watermark.png");
    return convertToGreyscale(image, watermark.get());
}

std::shared_ptr<UIImage> convertToGreyscale(const UIImage& image, const UIImage* watermark) {
    const CGImageRef& stored = image.CGImage();
    if (!stored) return nullptr;
    int W = 0, H = 0;
    if (!wholePixelSize(image.size(), W, H)) return nullptr;
    const std::size_t pixelCount = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    const std::size_t bytesPerRow = 4 * static_cast<std::size_t>(W);
    const std::size_t bitmapBytes = bytesPerRow * static_cast<std::size_t>(H);

    // At most one 4-byte working bitmap is alive at a time besides the grey plane or the
    // result: the colour bitmap goes before the output bitmap comes.
    auto colour = platform::allocatePixels(bitmapBytes);
    if (!colour) return nullptr;
    // Transparent parts of a picture would otherwise show whatever the memory held.
    if (!stored->isOpaque()) std::memset(colour.get(), 0, bitmapBytes);
    {
        // The context draws into colour's memory: it goes at the end of this block, first.
        CGContextRef context = CGBitmapContextCreate(
            colour.get(), static_cast<std::size_t>(W), static_cast<std::size_t>(H), 8,
            bytesPerRow, CGColorSpaceCreateDeviceRGB(), kXBGRBitmapInfo);
        if (!context) return nullptr;
        CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
        CGContextSetShouldAntialias(context, false);

        // The picture as it displays, so a sideways photo comes out upright rather than
        // stretched.
        CGContextSaveGState(context);
        const CGRect pictureRect = applyOrientation(
            context, image.imageOrientation(), static_cast<CGFloat>(W), static_cast<CGFloat>(H));
        CGContextDrawImage(context, pictureRect, stored);
        CGContextRestoreGState(context);

        if (watermark && watermark->CGImage()) {
            const CGSize mark = watermark->size();
            CGContextDrawImage(context, CGRectMake(50, mark.height + 50, mark.width, mark.height),
                               watermark->CGImage());
        }
    }

    std::unique_ptr<std::uint8_t[]> grey(new (std::nothrow) std::uint8_t[pixelCount]);
    if (!grey) return nullptr;
    {
        // Bytes X, B, G, R: green is byte 2, bits 16..23 of the little-endian word.
        const std::uint8_t* source = colour.get();
        for (std::size_t i = 0; i < pixelCount; ++i) grey[i] = source[4 * i + 2];
    }
    colour.reset();

    auto output = platform::allocatePixels(bitmapBytes);
    if (!output) return nullptr;
    {
        std::uint8_t* target = output.get();
        for (std::size_t i = 0; i < pixelCount; ++i) {
            const std::uint8_t g = grey[i];
            target[4 * i] = 0;
            target[4 * i + 1] = g;
            target[4 * i + 2] = g;
            target[4 * i + 3] = g;
        }
    }
    grey.reset();

    CGContextRef context =
        CGBitmapContextCreate(output.get(), static_cast<std::size_t>(W),
                              static_cast<std::size_t>(H), 8, bytesPerRow,
                              CGColorSpaceCreateDeviceRGB(), kXBGRBitmapInfo);
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(context));
}
