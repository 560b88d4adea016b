#pragma once

// Draws UIImages into cairo: the stored picture turned by its orientation, placed in a
// view's bounds by a content mode, sampled from cached surfaces.
//
// Content modes (the values of UIViewContentMode): 0 scale to fill, 1 aspect fit, 2 aspect
// fill, 3 redraw (as scale to fill), 4 centre, 5 top, 6 bottom, 7 left, 8 right, 9 top left,
// 10 top right, 11 bottom left, 12 bottom right. A 100 x 50 image in 200 x 200 bounds:
// aspect fit (0, 50, 200, 100), aspect fill (-100, 0, 400, 200), centre (50, 75, 100, 50).

#include <cairo.h>

#include <list>
#include <memory>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/render/CairoSurface.h"
#include "platform/ui/render/ImageSurfaceCache.h"

namespace platform {

// Where an image of imageSize (points) goes in bounds for the content mode.
CGRect imageRectForContentMode(CGSize imageSize, CGRect bounds, int contentMode);

// The matrix that maps stored pixel coordinates of a width x height picture to its displayed
// pixel coordinates for the orientation.
cairo_matrix_t orientationMatrix(UIImageOrientation orientation, int width, int height);

class ImagePainter {
public:
    // Final: pictures scaled on screen are resampled once with a good filter and kept;
    // Moving: frames of an animation sample directly, bilinear, keeping nothing new.
    enum class Quality { Final, Moving };

    // Draws the image into rect (user space points) with the current clip and the given
    // alpha. Does nothing for an image without pixels.
    void draw(cairo_t* cr, const UIImage& image, CGRect rect, double alpha, Quality quality);
    // Ends a frame: drops what belongs to pictures that are gone. A frame that redrew a part
    // of the screen alone (partial) does not count as the previous frame for the pictures
    // it did not draw.
    void purge(bool partial = false);

    ImageSurfaceCache& surfaces() { return m_surfaces; }

private:
    // A picture resampled once to the size it shows at, kept while the picture lives.
    struct Scaled {
        std::weak_ptr<const CGImage> image;
        UIImageOrientation orientation;
        int width, height;
        CairoSurface surface;
    };
    cairo_surface_t* scaledSurface(const CGImageRef& image, UIImageOrientation orientation,
                                   int width, int height);

    struct SeenKey {
        const CGImage* image;
        int width, height;
        UIImageOrientation orientation;
        bool operator==(const SeenKey&) const = default;
    };
    bool seenInPreviousFrame(const SeenKey& key) const;

    ImageSurfaceCache m_surfaces;
    std::list<Scaled> m_scaled;  // most recently used first; owned here
    // A picture is resampled into a kept copy only when it shows at the same size in two
    // frames running: a live camera picture, new every frame, is drawn directly.
    std::vector<SeenKey> m_seenThisFrame;
    std::vector<SeenKey> m_seenLastFrame;
};

}  // namespace platform
