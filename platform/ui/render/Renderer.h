#pragma once

// Draws a view tree as it shows at a time of the RunLoop clock: every view at its
// presentation values (animations interpolated), at a scale of device pixels per point.
//
// A view is drawn in its bounds coordinates: the context moves to its center in the
// superview, applies its transform, then puts the bounds' top-left corner at -size / 2.
// Hidden views and views of alpha 0 draw nothing; a view with alpha below 1 and subviews is
// drawn into a group first, so overlapping subviews do not show through each other.
// Flip transitions draw their container as a card turning about its vertical middle: the
// look from before the change turning away for the first half, the new look turning in
// for the second.

#include <cairo.h>

#include <memory>
#include <unordered_map>

#include "platform/ui/Animation.h"
#include "platform/ui/Forward.h"
#include "platform/ui/render/ImagePainter.h"

namespace platform {

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The screen: 320 x 480 points times scale, black where no view draws. The surface
    // belongs to the renderer and stays valid until the next call.
    cairo_surface_t* renderScreen(const std::shared_ptr<UIWindow>& window, double time, int scale);
    // The screen into a target of any pixel size (a desktop window): black all over, then the
    // 320 x 480 points at scale pixels each (any positive number), their top-left corner at
    // offset pixels, clipped to the screen. Drawn at that size, so it stays sharp.
    void renderScreenInto(cairo_surface_t* target, const std::shared_ptr<UIWindow>& window,
                          double time, double scale, CGPoint offset);
    // A view and its subtree into cr, whose user space is the view's superview's coordinates.
    void drawView(cairo_t* cr, UIView& view, double time);

    // Makes this renderer the one that takes the containers' snapshots for flip transitions,
    // at the given scale; the destructor removes the hook again.
    void installTransitionSnapshotter(int scale);

    // The pixels the snapshots of transitions that have not ended yet hold, in bytes; the
    // others are released as time passes their end.
    static std::size_t snapshotBytesHeld();

    // A picture of the view's own look (its bounds, subviews included, not its transform or
    // alpha) at a time, in pixels of scale.
    cairo_surface_t* renderViewContent(UIView& view, double time, int scale);

private:
    void drawContent(cairo_t* cr, UIView& view, const ViewPresentation& p, double time);
    void drawSubviews(cairo_t* cr, UIView& view, const ViewPresentation& p, double time);
    void drawFlip(cairo_t* cr, UIView& view, const ViewPresentation& p,
                  const TransitionRecord& transition, double time);

    ImagePainter m_images;
    cairo_surface_t* m_screen = nullptr;
    int m_scale = 2;
    bool m_snapshotterInstalled = false;
    // Per frame: the running flip transitions by container, and whether anything moves.
    std::unordered_map<const UIView*, TransitionRecord> m_flips;
    bool m_moving = false;
};

}  // namespace platform
