#pragma once

// The image categories UIImage(Scale) and UIImage(Grey), as free functions taking the receiver.
// None changes its receiver; each returns a new image, or nil when it cannot make one.

#include <memory>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

class AspectRatio;

// √2 in double precision: the per-side factor that doubles a picture's pixel count.
inline constexpr double kSupersizeFactor = 1.4142135623730951;
// The interpolation quality handed to the platform scaling.
inline constexpr CGFloat kSupersizeQuality = 0.9f;

// Each side widened to double, multiplied (divided) by √2 there, and rounded back to float:
// 1600 x 1200 -> 2262.74169921875 x 1697.0562744140625, and
// 2896.309326171875 x 2172.23193359375 -> 2048 x 1535.9998779296875 (not 1536).
CGSize supersizedSize(CGSize size);
CGSize unsupersizedSize(CGSize size);

// The whole picture as it displays, resampled to supersizedSize(size()) (unsupersizedSize),
// orientation up; nil when the platform scaling gives nothing.
std::shared_ptr<UIImage> supersize(const UIImage& image);
std::shared_ptr<UIImage> unsupersize(const UIImage& image);

// The pixels of the stored picture (orientation not applied) inside rect, widened to whole
// pixels and clipped to the picture: (10.5, 10.5, 20, 20) on 100 x 100 gives the 21 x 21
// pixels (10, 10)..(30, 30). Orientation up; nil when nothing of the picture is inside.
std::shared_ptr<UIImage> cropToRect(const UIImage& image, CGRect rect);

// The upright picture cut to the record's full size for the camera: fullsize2MP when a side of
// size() is exactly 1200, else fullsize3MP, landscape (T.height x T.width) for up and down
// pictures and portrait for left and right ones. The middle is kept: with W x H the upright size
// and CW x CH the canvas, result pixel (u, v) is upright pixel (u + dx, v + dy) with
// dx = trunc((W - CW) * 0.5f), dy = trunc((H - CH) * 0.5f); pixels with no source stay
// transparent. 1600 x 1200 up with "16:9 Widescreen HD" (900 x 1600) gives 1600 x 900 showing
// rows 150..1049. Mirrored pictures are un-mirrored first and cut the same way, a mirrored up or
// down picture to the landscape canvas. Nil without a record or when the chosen size has an
// empty side.
std::shared_ptr<UIImage> cropToAspectRatio(const UIImage& image, const AspectRatio* aspectRatio);

// The picture as it displays (orientation applied), W x H with W, H the size truncated, stamped
// with the resource "watermark.png" and turned grey: each pixel's red, green and blue become its
// green. The watermark (w x h) sits 50 pixels from the left edge with its bottom edge h + 50
// above the picture's bottom: on 1000 x 800 with a 100 x 40 watermark it covers columns 50..149
// and rows 670..709 counted from the top. No watermark resource gives the plain grey picture.
std::shared_ptr<UIImage> convertToGreyscale(const UIImage& image);
// The same with the given watermark; null draws none.
std::shared_ptr<UIImage> convertToGreyscale(const UIImage& image, const UIImage* watermark);
