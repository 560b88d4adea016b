#pragma once

// A picture as it displays: a stored CGImage, an orientation and a scale. size() is in points
// as the picture displays, so for the sideways orientations (left, right and their mirrored
// forms) it is the stored picture's height x width.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/graphics/CGImage.h"

enum UIImageOrientation : int {
    UIImageOrientationUp = 0,
    UIImageOrientationDown = 1,
    UIImageOrientationLeft = 2,
    UIImageOrientationRight = 3,
    UIImageOrientationUpMirrored = 4,
    UIImageOrientationDownMirrored = 5,
    UIImageOrientationLeftMirrored = 6,
    UIImageOrientationRightMirrored = 7,
};

class UIImage : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    // imageWithCGImage: orientation up, scale 1; nil for a null picture.
    static std::shared_ptr<UIImage> imageWithCGImage(CGImageRef image);
    static std::shared_ptr<UIImage> imageWithCGImage(CGImageRef image, CGFloat scale,
                                                     UIImageOrientation orientation);
    // A JPEG (with its EXIF orientation) or PNG file; nil when it cannot be read.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
    // An image of the application's resources (resources/images), cached by name;
    // nil when there is no such resource.
    static std::shared_ptr<UIImage> imageNamed(std::string_view name);
    static void setResourcesDirectory(std::string directory);
    static std::string resourcesDirectory();

    const CGImageRef& CGImage() const { return m_image; }
    UIImageOrientation imageOrientation() const { return m_orientation; }
    CGFloat scale() const { return m_scale; }
    CGSize size() const;
    // The resource name the image was loaded by, if any.
    const std::string& resourceName() const { return m_resourceName; }

    // _imageScaledToSize:interpolationQuality: the whole picture as it displays (orientation
    // applied), resampled to size. Fractional sizes become whole pixels by rounding to the
    // nearest (at least 1); quality < 0.5 asks for a bilinear filter, anything else Lanczos-3.
    // Nil when the size is empty, above the pixel limit, or memory is short.
    std::shared_ptr<UIImage> _imageScaledToSize(CGSize size, CGFloat quality) const;

protected:
    UIImage() = default;

private:
    CGImageRef m_image;
    UIImageOrientation m_orientation = UIImageOrientationUp;
    CGFloat m_scale = 1;
    std::string m_resourceName;
};

using UIImageRef = std::shared_ptr<UIImage>;

// UIImageJPEGRepresentation: the picture as it displays, encoded at quality 0..1; nothing
// when it cannot be encoded.
std::optional<std::vector<std::uint8_t>> UIImageJPEGRepresentation(const UIImage* image,
                                                                   CGFloat quality);
std::optional<std::vector<std::uint8_t>> UIImagePNGRepresentation(const UIImage* image);

namespace platform {

// The picture with its orientation applied by exact pixel moves (no resampling); the same
// picture for orientation up.
CGImageRef uprightImage(const CGImageRef& image, UIImageOrientation orientation);

}  // namespace platform
