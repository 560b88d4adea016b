#pragma once

// Draws a view tree as it shows at a time of the RunLoop clock: every view at its
// presentation values (animations interpolated), at any number of device pixels a point.
//
// The renderer walks the tree and asks each view to draw itself (UIView::draw) through a
// Painter; it knows no control classes. A view is drawn in its bounds coordinates: the
// context moves to its center in the superview, applies its transform, then puts the
// bounds' top-left corner at -size / 2. Hidden views and views of alpha 0 draw nothing; a
// view with alpha below 1 is drawn into a group first, so overlapping parts do not show
// through each other, unless it has no subviews and fades itself. A view's state alpha
// dims it, and a view that draws highlighted is darkened where it drew.
// Flip transitions draw their container as a card turning about its vertical middle: the
// look from before the change turning away for the first half, the new look turning in
// for the second.

#include <cairo.h>

#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/ui/Animation.h"
#include "platform/ui/Forward.h"
#include "platform/ui/render/CairoSurface.h"
#include "platform/ui/render/ImagePainter.h"

namespace platform {

// The picture the screen is drawn into: its size in pixels, pixels a point, and where the
// screen's top-left corner lands in it. Around the screen the picture is black.
struct ScreenGeometry {
    int width = 640;
    int height = 960;
    double scale = 2;
    double originX = 0;
    double originY = 0;

    // The 320 x 480 point screen alone, filling the picture.
    static ScreenGeometry fitting(double scale);
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The screen, black where no view draws. The surface belongs to the renderer and stays
    // valid until the next call. Drawing clears the window's marks (UIView::needsDisplay).
    cairo_surface_t* renderScreen(const std::shared_ptr<UIWindow>& window, double time,
                                  const ScreenGeometry& geometry);
    cairo_surface_t* renderScreen(const std::shared_ptr<UIWindow>& window, double time,
                                  double scale) {
        return renderScreen(window, time, ScreenGeometry::fitting(scale));
    }
    // The same into a target of any pixel size (a desktop window): black all over, then the
    // screen at scale pixels a point (any positive number), its top-left corner at offset
    // pixels. Drawn at that size, so it stays sharp. With `only`, just those pixels are
    // drawn and the rest of the target is left as it is.
    void renderScreenInto(cairo_surface_t* target, const std::shared_ptr<UIWindow>& window,
                          double time, double scale, CGPoint offset,
                          const std::optional<cairo_rectangle_int_t>& only = std::nullopt);
    // The pixels of a width x height target drawn as renderScreenInto draws that must change
    // for the window's marks, when those are views' looks changed in place (a live camera
    // picture); nullopt when everything must be drawn: a view moved, appeared or changed
    // otherwise, or something animates. An empty rectangle when nothing changed.
    std::optional<cairo_rectangle_int_t> changedPixels(const std::shared_ptr<UIWindow>& window,
                                                       double time, double scale, CGPoint offset,
                                                       int width, int height) const;
    // A view and its subtree into cr, whose user space is the view's superview's coordinates.
    void drawView(cairo_t* cr, UIView& view, double time);

    // Makes this renderer the one that takes the containers' snapshots for flip transitions,
    // at the given scale; the destructor removes the hook again.
    void installTransitionSnapshotter(double scale);

    // The pixels the snapshots of transitions that have not ended yet hold, in bytes.
    static std::size_t snapshotBytesHeld();

    // A picture of the view's own look (its bounds, subviews included, not its transform or
    // alpha) at a time, in pixels of scale; null when it cannot be made.
    CairoSurface renderViewContent(UIView& view, double time, double scale);

private:
    void paintScreen(cairo_surface_t* target, const std::shared_ptr<UIWindow>& window, double time,
                     double scale, double originX, double originY,
                     const std::optional<cairo_rectangle_int_t>& only = std::nullopt);
    // The view whose opaque picture hides all of `only`, when one does: what lies under it
    // need not be drawn.
    const UIView* coverOf(const UIWindow& window, double time, double scale, CGPoint offset,
                          const cairo_rectangle_int_t& only) const;
    void drawSubviews(cairo_t* cr, UIView& view, const ViewPresentation& p, double time);
    void drawFlip(cairo_t* cr, UIView& view, const ViewPresentation& p,
                  const TransitionRecord& transition, double time);

    ImagePainter m_images;
    CairoSurface m_screen;
    double m_scale = 2;
    double m_snapshotScale = 2;
    // Per frame: the running flip transitions by container, and whether anything moves.
    std::unordered_map<const UIView*, TransitionRecord> m_flips;
    bool m_moving = false;
    // While set, views are drawn before it, under it: only their subviews are visited.
    const UIView* m_cover = nullptr;
    // The window's side view while the window's tree is drawn: it is drawn after it.
    const UIView* m_side = nullptr;
};

}  // namespace platform
