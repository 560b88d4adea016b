#pragma once

// JPEG (libjpeg-turbo's TurboJPEG), PNG and EXIF orientation. Decoders refuse pictures over
// platform::kMaxImagePixels and corrupt or truncated data with an Error; they never crash.
// A CMYK or YCCK JPEG decodes to the colours its inks make (cmykToBGRX, PixelCopy.h), its
// samples read inverted when it carries Adobe's APP14 segment.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

namespace platform {

struct DecodedImage {
    CGImageRef image;  // stored pixels, BGRX for JPEG and opaque PNG, else BGRAPremultiplied
    UIImageOrientation orientation = UIImageOrientationUp;  // from the EXIF tag, if any
};

// The largest file the decoders read: a PNG of kMaxImagePixels at 16 bits a channel with alpha,
// stored uncompressed, plus room for metadata. JPEG needs less (at most 6 bytes a pixel).
inline constexpr std::size_t kMaxImageFileBytes =
    static_cast<std::size_t>(kMaxImagePixels) * 8 + (std::size_t(64) << 20);

// Sniffs the format from the bytes.
ErrorOr<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes);
ErrorOr<DecodedImage> decodeImageFile(const std::string& path);

// Decodes a picture at a reduced size when only a small copy is needed (thumbnails): a JPEG
// with the smallest of libjpeg-turbo's scaling factors (1/8, 1/4, 3/8, 1/2, ... up to 1) that
// leaves the picture as it displays (after its orientation) at least minWidth x minHeight, or
// at full size when even that is smaller; a PNG at full size. The caller resamples the result
// to the exact size. Orientation and errors as decodeImage.
ErrorOr<DecodedImage> decodeImageScaled(std::span<const std::uint8_t> bytes, int minWidth,
                                        int minHeight);
ErrorOr<DecodedImage> decodeImageFileScaled(const std::string& path, int minWidth, int minHeight);

// What a camera's photo says about its taking, when set: Make and Model, DateTimeOriginal
// ("YYYY:MM:DD HH:MM:SS", the shutter's moment) and PixelXDimension / PixelYDimension.
struct ExifCameraTags {
    std::string make;
    std::string model;
    std::string dateTimeOriginal;
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool empty() const {
        return make.empty() && model.empty() && dateTimeOriginal.empty() && pixelWidth <= 0;
    }
};

struct JPEGOptions {
    int quality = 90;                  // 1..100
    bool chromaSubsampling420 = true;  // 4:2:0; false gives 4:4:4
    // One component, the pixels' luma: a grey picture (R = G = B) keeps its values exactly.
    bool greyscale = false;
    // EXIF tags written when set: orientation (1..8, omitted when 1), date "YYYY:MM:DD
    // HH:MM:SS" and software.
    int exifOrientation = 1;
    std::string exifDateTime;
    std::string exifSoftware;
    ExifCameraTags exifCamera;
};

// Encodes the stored pixels as they are; alpha is dropped (pictures are composed over black).
ErrorOr<std::vector<std::uint8_t>> encodeJPEG(const CGImageRef& image, const JPEGOptions& options);
// Grey writes one channel (with alpha when the picture has it), the pixels' luma as the JPEG
// encoder's greyscale takes it: a grey picture (R = G = B) keeps its values exactly.
enum class PNGChannels { Colour, Grey };
ErrorOr<std::vector<std::uint8_t>> encodePNG(const CGImageRef& image,
                                             PNGChannels channels = PNGChannels::Colour);

// EXIF orientation tag 1..8 <-> image orientation: 1 up, 3 down, 6 right, 8 left,
// 2 up mirrored, 4 down mirrored, 5 left mirrored, 7 right mirrored. Other tags read as up.
UIImageOrientation imageOrientationFromExif(int tag);
int exifFromImageOrientation(UIImageOrientation orientation);
// The orientation a JPEG's EXIF tag gives, up when it has none.
UIImageOrientation jpegOrientation(std::span<const std::uint8_t> jpeg);

}  // namespace platform
