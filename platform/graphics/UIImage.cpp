/*
 * Turns picture files and CGImages into UIImage objects, and those back into resized pictures or
 * JPEG and PNG bytes. The factories end in the three-argument imageWithCGImage, which replaces an
 * unusable scale or orientation, so later code can rely on both. Pixels stay as they were stored;
 * uprightImage applies the orientation when a resized or encoded picture is made. Named images
 * share one process-wide cache, whose lock is not held while files are read.
 */
#include "platform/graphics/UIImage.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/core/Localization.h"
#include "platform/core/Resources.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/PixelCopy.h"
#include "platform/graphics/Resampler.h"

namespace {

// True when showing the picture swaps its width and height. An unknown value counts as not
// sideways.
bool isSideways(UIImageOrientation orientation) {
    switch (orientation) {
        case UIImageOrientationLeft:
        case UIImageOrientationRight:
        case UIImageOrientationLeftMirrored:
        case UIImageOrientationRightMirrored:
            return true;
        default:
            return false;
    }
}

// Takes an int so that a value outside the enum can be tested. The range check relies on the
// orientations running without gaps from Up (0) to RightMirrored (7).
bool isValidOrientation(int orientation) {
    return orientation >= UIImageOrientationUp && orientation <= UIImageOrientationRightMirrored;
}

// The lock guards directory and images together. The keys do not contain the directory, so entries
// loaded from an old folder must go when it changes.
struct ResourceCache {
    std::mutex lock;
    std::string directory = platform::resourcesDirectory() + "/images";
    std::unordered_map<std::string, std::shared_ptr<UIImage>> images;
};

ResourceCache& resourceCache() {
    static ResourceCache* cache = new ResourceCache;  // never destroyed: safe at exit
    return *cache;
}

// Resource names are plain file names; anything that could leave the folder is no resource.
bool isPlainName(std::string_view name) {
    // A zero byte is refused as well as the separators, because C file functions end a path there.
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A name without a dot gets a second try as PNG: "icon" looks for "icon", then "icon.png", while
// "icon.jpg" is tried only as it stands.
std::shared_ptr<UIImage> loadResource(const std::string& directory, std::string_view name) {
    const std::string path = directory + "/" + std::string(name);
    auto image = UIImage::imageWithContentsOfFile(path);
    if (!image && name.find('.') == std::string_view::npos)
        image = UIImage::imageWithContentsOfFile(path + ".png");
    return image;
}

}  // namespace

const ClassInfo& UIImage::classInfo() {
    static const ClassInfo info = ClassBuilder<UIImage, Object>("UIImage").build();
    return info;
}

// Divides by the scale first and swaps afterwards: 400 x 200 stored pixels at scale 2 with
// orientation Right give 100 x 200 points.
CGSize UIImage::size() const {
    if (!m_image) return CGSizeZero;
    const CGFloat scale = m_scale > 0 ? m_scale : 1;
    const CGFloat w = static_cast<CGFloat>(m_image->width()) / scale;
    const CGFloat h = static_cast<CGFloat>(m_image->height()) / scale;
    return isSideways(m_orientation) ? CGSizeMake(h, w) : CGSizeMake(w, h);
}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(CGImageRef image) {
    return imageWithCGImage(std::move(image), 1, UIImageOrientationUp);
}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(CGImageRef image, CGFloat scale,
                                                   UIImageOrientation orientation) {
    if (!image) return nullptr;
    std::shared_ptr<UIImage> result(new UIImage);
    result->m_image = std::move(image);
    // A NaN, infinite, zero or negative scale becomes 1, which keeps the division in size()
    // meaningful.
    result->m_scale = (std::isfinite(scale) && scale > 0) ? scale : 1;
    result->m_orientation = isValidOrientation(orientation) ? orientation : UIImageOrientationUp;
    return result;
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
    auto decoded = platform::decodeImageFile(path);
    if (decoded.isError()) return nullptr;
    return imageWithCGImage(decoded.value().image, 1, decoded.value().orientation);
}

// Looks in the cache, loads without the lock, then takes the lock again to publish. A miss is not
// cached, so a name that was not found is looked for on disk again next time.
std::shared_ptr<UIImage> UIImage::imageNamed(std::string_view name) {
    if (!isPlainName(name)) return nullptr;
    auto& cache = resourceCache();
    const std::string language = platform::translationLanguage();
    // With the language in the key, a change of language needs no clearing: pictures for both
    // languages can stay side by side.
    const std::string key = language + "/" + std::string(name);
    std::string directory;
    {
        std::lock_guard guard(cache.lock);
        if (auto it = cache.images.find(key); it != cache.images.end()) return it->second;
        // Copied under the lock, because setResourcesDirectory may replace the string while this
        // thread is loading.
        directory = cache.directory;
    }
    // An image with words in it may be drawn for the person's language, in a folder of its own.
    std::shared_ptr<UIImage> image;
    if (!language.empty()) image = loadResource(directory + "/" + language, name);
    if (!image) image = loadResource(directory, name);
    if (!image) return nullptr;
    // Set before the image enters the cache, while no other thread can see the object.
    image->m_resourceName = std::string(name);
    std::lock_guard guard(cache.lock);
    // Another thread may have loaded it meanwhile; every caller gets the same object.
    auto [it, inserted] = cache.images.emplace(key, image);
    // When another thread was first, emplace leaves its entry alone and this returns that one; the
    // copy loaded here is dropped.
    return it->second;
}

void UIImage::setResourcesDirectory(std::string directory) {
    auto& cache = resourceCache();
    std::lock_guard guard(cache.lock);
    // Setting the same folder again keeps the cached images, and with them the identity of the
    // objects callers get.
    if (cache.directory == directory) return;
    cache.directory = std::move(directory);
    // Images already handed out live on through their shared_ptr; only later lookups load from the
    // new folder.
    cache.images.clear();
}

std::string UIImage::resourcesDirectory() {
    auto& cache = resourceCache();
    std::lock_guard guard(cache.lock);
    return cache.directory;
}

// The result has orientation up and scale 1, so its size() equals the rounded pixel size.
std::shared_ptr<UIImage> UIImage::_imageScaledToSize(CGSize size, CGFloat quality) const {
    if (!m_image) return nullptr;
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return nullptr;
    if (size.width <= 0 || size.height <= 0) return nullptr;
    const double width = std::max(1.0, std::round(static_cast<double>(size.width)));
    const double height = std::max(1.0, std::round(static_cast<double>(size.height)));
    // Compared as doubles and before the casts to int, so a huge request is refused rather than
    // overflowing.
    if (width * height > static_cast<double>(platform::kMaxImagePixels)) return nullptr;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // A NaN quality fails the comparison and so gets Lanczos-3.
    const auto filter =
        quality < 0.5f ? platform::ResampleFilter::Bilinear : platform::ResampleFilter::Lanczos3;

    CGImageRef result;
    if (m_orientation == UIImageOrientationUp) {
        result = platform::resampleImage(m_image, w, h, filter);
    } else {
        // The exact turn costs in proportion to the pixels it moves: do it on the smaller side
        // of the resampling.
        const double sourcePixels = static_cast<double>(m_image->width()) * m_image->height();
        // Example: 4000 x 3000 stored pixels shown sideways and wanted at 300 x 400. 120,000 is
        // less than 12 million, so the picture shrinks first, to 400 x 300 because the turn is
        // still to come, and then only the small result is turned.
        if (width * height < sourcePixels) {
            const bool sideways = isSideways(m_orientation);
            auto scaled =
                platform::resampleImage(m_image, sideways ? h : w, sideways ? w : h, filter);
            result = platform::uprightImage(scaled, m_orientation);
        } else {
            // When enlarging, the source is the smaller side, so it is turned first and w and h
            // need no swap.
            auto upright = platform::uprightImage(m_image, m_orientation);
            result = platform::resampleImage(upright, w, h, filter);
        }
    }
    // A null result comes out as nullptr here, since imageWithCGImage refuses a null picture.
    return imageWithCGImage(std::move(result));
}

std::optional<std::vector<std::uint8_t>> UIImageJPEGRepresentation(const UIImage* image,
                                                                   CGFloat quality) {
    if (!image || !image->CGImage()) return std::nullopt;
    // The pixels are turned before encoding, so the bytes show the right way up without an
    // orientation tag.
    auto upright = platform::uprightImage(image->CGImage(), image->imageOrientation());
    if (!upright) return std::nullopt;
    platform::JPEGOptions options;
    // A quality that is not finite becomes 0.9, since clamp cannot bring a NaN into range.
    const CGFloat q = std::isfinite(quality) ? std::clamp<CGFloat>(quality, 0, 1) : 0.9f;
    // Maps 0..1 to whole steps: 0.5 gives 50, and 0 gives 1 because the lower bound is 1.
    options.quality = std::clamp(static_cast<int>(std::lround(q * 100)), 1, 100);
    auto encoded = platform::encodeJPEG(upright, options);
    if (encoded.isError()) return std::nullopt;
    return encoded.releaseValue();
}

std::optional<std::vector<std::uint8_t>> UIImagePNGRepresentation(const UIImage* image) {
    if (!image || !image->CGImage()) return std::nullopt;
    auto upright = platform::uprightImage(image->CGImage(), image->imageOrientation());
    if (!upright) return std::nullopt;
    auto encoded = platform::encodePNG(upright);
    if (encoded.isError()) return std::nullopt;
    return encoded.releaseValue();
}

namespace platform {

// Walks the upright output row by row and reads each pixel from its stored place: stored x = sx +
// x * xdx + y * ydx, and stored y = sy + x * xdy + y * ydy. For 3 x 2 stored pixels and Right, the
// output is 2 x 3, and its pixel (1, 2) comes from stored (2, 0).
CGImageRef uprightImage(const CGImageRef& image, UIImageOrientation orientation) {
    if (!image) return nullptr;
    // Returns the same picture, not a copy, so callers may share it with the source.
    if (orientation == UIImageOrientationUp || !isValidOrientation(orientation)) return image;

    const int w = image->width();
    const int h = image->height();
    const bool sideways = isSideways(orientation);
    const int outWidth = sideways ? h : w;
    const int outHeight = sideways ? w : h;

    // The stored pixel that shows at the upright picture's (0, 0), and how the stored
    // position moves when the upright x or y grows by one (EXIF orientation semantics).
    int sx = 0, sy = 0, xdx = 1, xdy = 0, ydx = 0, ydy = 1;
    switch (orientation) {
        case UIImageOrientationUp:
            break;
        case UIImageOrientationDown:  // half turn
            sx = w - 1, sy = h - 1, xdx = -1, xdy = 0, ydx = 0, ydy = -1;
            break;
        case UIImageOrientationLeft:  // stored top row shows as the left column, bottom up
            sx = w - 1, sy = 0, xdx = 0, xdy = 1, ydx = -1, ydy = 0;
            break;
        case UIImageOrientationRight:  // stored top row shows as the right column, top down
            sx = 0, sy = h - 1, xdx = 0, xdy = -1, ydx = 1, ydy = 0;
            break;
        case UIImageOrientationUpMirrored:
            sx = w - 1, sy = 0, xdx = -1, xdy = 0, ydx = 0, ydy = 1;
            break;
        case UIImageOrientationDownMirrored:
            sx = 0, sy = h - 1, xdx = 1, xdy = 0, ydx = 0, ydy = -1;
            break;
        case UIImageOrientationLeftMirrored:  // transpose
            sx = 0, sy = 0, xdx = 0, xdy = 1, ydx = 1, ydy = 0;
            break;
        case UIImageOrientationRightMirrored:  // transpose across the other diagonal
            sx = w - 1, sy = h - 1, xdx = 0, xdy = -1, ydx = -1, ydy = 0;
            break;
    }

    auto out = CGImage::allocate(outWidth, outHeight, image->format());
    if (!out.image) return nullptr;
    // Signed, because the steps below can be negative; an unsigned row size would wrap when
    // multiplied by -1.
    const auto bpr = static_cast<std::ptrdiff_t>(image->bytesPerRow());
    // Pixels are four bytes wide here, in the source and in the steps below.
    const std::uint8_t* origin = image->row(sy) + static_cast<std::ptrdiff_t>(sx) * 4;
    // The two steps are byte distances in the source for one pixel right and one row down in the
    // output. With 400 bytes per row, Right gives -400 and +4.
    transformPixels(PixelOp::Copy, out.pixels,
                    static_cast<std::ptrdiff_t>(out.image->bytesPerRow()), outWidth, outHeight,
                    origin, xdx * 4 + xdy * bpr, ydx * 4 + ydy * bpr);
    return out.image;
}

}  // namespace platform
