#include "platform/ui/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/render/TransitionSnapshot.h"

namespace platform {

namespace {

constexpr double kHighlightDarkening = 0.35;
// Eye distance of the flip's perspective, in container widths.
constexpr double kFlipEyeDistance = 2.5;
constexpr int kFlipStrips = 32;
// Pictures beyond this many pixels are not made (a view blown up beyond any screen).
constexpr double kMaxPicturePixels = 4096.0 * 4096.0;

// The renderer whose snapshotter is installed, so that its destructor removes only its own.
Renderer* g_snapshotRenderer = nullptr;

bool isFlip(const TransitionRecord& t) {
    return t.transition == UIViewAnimationTransitionFlipFromLeft ||
           t.transition == UIViewAnimationTransitionFlipFromRight;
}

void moveToBoundsOf(cairo_t* cr, const ViewPresentation& p) {
    cairo_translate(cr, p.center.x, p.center.y);
    const CGAffineTransform& t = p.transform;
    if (!CGAffineTransformIsIdentity(t)) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_transform(cr, &m);
    }
    cairo_translate(cr, -p.bounds.size.width / 2 - p.bounds.origin.x,
                    -p.bounds.size.height / 2 - p.bounds.origin.y);
}

// A view squashed flat (a zero scale), blown up beyond any screen, or with coordinates that
// are not numbers shows nothing; drawing it would put the cairo context into an error state
// for the whole frame.
bool isDrawable(const ViewPresentation& p) {
    constexpr float kFar = 1e7f, kLargeScale = 1e5f;
    const CGAffineTransform& t = p.transform;
    const float positions[] = {p.center.x,
                               p.center.y,
                               p.bounds.origin.x,
                               p.bounds.origin.y,
                               p.bounds.size.width,
                               p.bounds.size.height,
                               t.tx,
                               t.ty};
    for (float v : positions)
        if (!std::isfinite(v) || std::fabs(v) > kFar) return false;
    for (float v : {t.a, t.b, t.c, t.d})
        if (!std::isfinite(v) || std::fabs(v) > kLargeScale) return false;
    if (p.bounds.size.width < 0 || p.bounds.size.height < 0) return false;
    return std::fabs(double(t.a) * t.d - double(t.b) * t.c) > 1e-9;
}

// The screen's size in points.
constexpr double kScreenWidth = 320, kScreenHeight = 480;

// Where a rectangle of a view's bounds lands in a target that draws the screen at scale,
// its corner at offset: the bounding box of its corners carried up through every view,
// the window's own place on the screen included. Whether it stays a rectangle along the
// axes (no turn or skew on the way) comes with it.
struct DeviceBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool axisAligned = true;
};
DeviceBox deviceBoxOf(const UIView& view, CGRect area, double scale, CGPoint offset) {
    const CGPoint corners[4] = {area.origin, CGPointMake(CGRectGetMaxX(area), area.origin.y),
                                CGPointMake(area.origin.x, CGRectGetMaxY(area)),
                                CGPointMake(CGRectGetMaxX(area), CGRectGetMaxY(area))};
    double xs[4], ys[4];
    for (int i = 0; i < 4; ++i) {
        CGPoint p = view.pointToSuperview(corners[i]);
        for (auto v = view.superview(); v; v = v->superview()) p = v->pointToSuperview(p);
        xs[i] = offset.x + p.x * scale;
        ys[i] = offset.y + p.y * scale;
    }
    DeviceBox box;
    box.x0 = std::min({xs[0], xs[1], xs[2], xs[3]});
    box.x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
    box.y0 = std::min({ys[0], ys[1], ys[2], ys[3]});
    box.y1 = std::max({ys[0], ys[1], ys[2], ys[3]});
    constexpr double kSame = 1e-3;
    box.axisAligned = std::fabs(xs[0] - xs[2]) < kSame && std::fabs(xs[1] - xs[3]) < kSame &&
                      std::fabs(ys[0] - ys[1]) < kSame && std::fabs(ys[2] - ys[3]) < kSame;
    return box;
}

// The views whose own look changed in place since the last frame, in drawing order; false
// when a view changed in a way that may show anywhere.
bool changesInPlace(const UIView& view, std::vector<const UIView*>& changed) {
    if (!view.needsDisplay()) return true;
    switch (view.displayChange()) {
        case UIView::DisplayChange::Anywhere:
            return false;
        case UIView::DisplayChange::InPlace:
            changed.push_back(&view);
            break;
        case UIView::DisplayChange::None:
            break;
    }
    for (const auto& subview : view.subviews())
        if (!changesInPlace(*subview, changed)) return false;
    return true;
}

bool contains(const DeviceBox& box, const cairo_rectangle_int_t& r) {
    constexpr double kSlack = 1e-3;
    return box.x0 <= r.x + kSlack && box.y0 <= r.y + kSlack && box.x1 >= r.x + r.width - kSlack &&
           box.y1 >= r.y + r.height - kSlack;
}

}  // namespace

ScreenGeometry ScreenGeometry::fitting(double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    ScreenGeometry g;
    g.scale = scale;
    g.width = std::max(1, int(std::ceil(kScreenWidth * scale - 1e-6)));
    g.height = std::max(1, int(std::ceil(kScreenHeight * scale - 1e-6)));
    return g;
}

Renderer::Renderer() = default;

std::size_t Renderer::snapshotBytesHeld() { return TransitionSnapshot::bytesHeld(); }

Renderer::~Renderer() {
    if (g_snapshotRenderer == this) {
        setTransitionSnapshotter({});
        g_snapshotRenderer = nullptr;
    }
}

void Renderer::installTransitionSnapshotter(double scale) {
    g_snapshotRenderer = this;
    m_snapshotScale = std::isfinite(scale) && scale > 0 ? scale : 1;
    setTransitionSnapshotter([this](UIView& container) -> std::shared_ptr<TransitionSnapshot> {
        const double now = RunLoop::main().now();
        AnimationLog::shared().releaseSnapshotsEndedBefore(now);
        CairoSurface surface = renderViewContent(container, now, m_snapshotScale);
        if (!surface) return nullptr;
        return std::make_shared<TransitionSnapshot>(std::move(surface));
    });
}

CairoSurface Renderer::renderViewContent(UIView& view, double time, double scale) {
    const ViewPresentation p = view.presentationState(time);
    const int w = std::max(1, int(std::ceil(p.bounds.size.width * scale)));
    const int h = std::max(1, int(std::ceil(p.bounds.size.height * scale)));
    if (double(w) * h > kMaxPicturePixels) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -p.bounds.origin.x, -p.bounds.origin.y);
    auto saved = std::move(m_flips);
    m_flips.clear();
    // A picture of its own, drawn whole whatever covers the screen's.
    const UIView* cover = std::exchange(m_cover, nullptr);
    for (const auto& t : AnimationLog::shared().runningTransitions(time))
        if (auto c = t.container.lock(); c && c.get() != &view && isFlip(t)) m_flips[c.get()] = t;
    // A window's picture is of its screen: the view beside it is not in it.
    const UIView* side = m_side;
    if (auto* window = dynamic_cast<UIWindow*>(&view)) m_side = window->sideView().get();
    Painter painter(cr, m_images, m_moving);
    view.draw(painter, p);
    drawSubviews(cr, view, p, time);
    m_side = side;
    m_flips = std::move(saved);
    m_cover = cover;
    cairo_destroy(cr);
    cairo_surface_set_device_scale(surface, scale, scale);
    return CairoSurface(surface);
}

cairo_surface_t* Renderer::renderScreen(const std::shared_ptr<UIWindow>& window, double time,
                                        const ScreenGeometry& geometry) {
    const int w = std::max(1, geometry.width), h = std::max(1, geometry.height);
    if (!m_screen || cairo_image_surface_get_width(m_screen.get()) != w ||
        cairo_image_surface_get_height(m_screen.get()) != h)
        m_screen.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    paintScreen(m_screen.get(), window, time, geometry.scale, geometry.originX, geometry.originY);
    return m_screen.get();
}

void Renderer::renderScreenInto(cairo_surface_t* target, const std::shared_ptr<UIWindow>& window,
                                double time, double scale, CGPoint offset,
                                const std::optional<cairo_rectangle_int_t>& only) {
    paintScreen(target, window, time, scale, offset.x, offset.y, only);
}

std::optional<cairo_rectangle_int_t> Renderer::changedPixels(
    const std::shared_ptr<UIWindow>& window, double time, double scale, CGPoint offset, int width,
    int height) const {
    if (!window || !std::isfinite(scale) || scale <= 0 || !std::isfinite(offset.x) ||
        !std::isfinite(offset.y))
        return std::nullopt;
    // Moving views show elsewhere from one frame to the next.
    if (AnimationLog::shared().hasRunningAnimations(time) ||
        !AnimationLog::shared().runningTransitions(time).empty())
        return std::nullopt;
    std::vector<const UIView*> changed;
    if (!changesInPlace(*window, changed)) return std::nullopt;
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const UIView* view : changed) {
        const DeviceBox box = deviceBoxOf(*view, view->changedArea(), scale, offset);
        x0 = std::min(x0, box.x0);
        y0 = std::min(y0, box.y0);
        x1 = std::max(x1, box.x1);
        y1 = std::max(y1, box.y1);
    }
    cairo_rectangle_int_t r{0, 0, 0, 0};
    if (changed.empty() || !std::isfinite(x0 + x1 + y0 + y1)) return r;
    // Whole pixels around it; an edge between pixels is softened by antialiasing, and the
    // pixel beyond it goes too.
    auto down = [](double v) {
        return std::fabs(v - std::round(v)) < 1e-3 ? std::round(v) : std::floor(v) - 1;
    };
    auto up = [](double v) {
        return std::fabs(v - std::round(v)) < 1e-3 ? std::round(v) : std::ceil(v) + 1;
    };
    const double left = std::max(0.0, down(x0)), top = std::max(0.0, down(y0));
    const double right = std::min(double(width), up(x1));
    const double bottom = std::min(double(height), up(y1));
    if (right <= left || bottom <= top) return r;
    r.x = int(left);
    r.y = int(top);
    r.width = int(right - left);
    r.height = int(bottom - top);
    return r;
}

const UIView* Renderer::coverOf(const UIWindow& window, double time, double scale, CGPoint offset,
                                const cairo_rectangle_int_t& only) const {
    // The one view changed in place.
    std::vector<const UIView*> changed;
    if (!changesInPlace(window, changed) || changed.size() != 1) return nullptr;
    const UIView* cover = changed.front();
    if (!cover->hidesWhatIsUnderChangedArea()) return nullptr;
    // Drawn whole and straight: no fading, darkening or turning on the way up.
    const DeviceBox picture = deviceBoxOf(*cover, cover->changedArea(), scale, offset);
    if (!picture.axisAligned || !contains(picture, only)) return nullptr;
    std::shared_ptr<const UIView> up;
    for (const UIView* v = cover; v; up = v->superview(), v = up.get()) {
        const ViewPresentation p = v->presentationState(time);
        if (p.hidden || p.alpha < 1 || v->stateAlpha() < 1 || v->drawsHighlighted()) return nullptr;
        // A view that clips the picture would show what is under it.
        if (v != cover && v->clipsToBounds() &&
            !contains(deviceBoxOf(*v, v->bounds(), scale, offset), only))
            return nullptr;
    }
    // Nor past the screen, into the black bands around it.
    DeviceBox screen;
    screen.x0 = offset.x;
    screen.y0 = offset.y;
    screen.x1 = offset.x + kScreenWidth * scale;
    screen.y1 = offset.y + kScreenHeight * scale;
    return contains(screen, only) ? cover : nullptr;
}

void Renderer::paintScreen(cairo_surface_t* target, const std::shared_ptr<UIWindow>& window,
                           double time, double scale, double originX, double originY,
                           const std::optional<cairo_rectangle_int_t>& only) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    m_scale = scale;
    cairo_t* cr = cairo_create(target);
    m_cover = nullptr;
    if (only) {
        cairo_rectangle(cr, only->x, only->y, only->width, only->height);
        cairo_clip(cr);
        if (window)
            m_cover = coverOf(*window, time, scale,
                              CGPointMake(CGFloat(std::isfinite(originX) ? originX : 0),
                                          CGFloat(std::isfinite(originY) ? originY : 0)),
                              *only);
    }
    if (!m_cover) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_translate(cr, std::isfinite(originX) ? originX : 0, std::isfinite(originY) ? originY : 0);
    cairo_scale(cr, scale, scale);
    // Nothing of the screen draws outside it, into the bands around it; the view beside it
    // draws in its own frame.
    const std::shared_ptr<UIView> side = window ? window->sideView() : nullptr;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, kScreenWidth, kScreenHeight);
    cairo_clip(cr);

    m_flips.clear();
    AnimationLog::shared().releaseSnapshotsEndedBefore(time);
    m_moving = AnimationLog::shared().hasRunningAnimations(time);
    for (const auto& t : AnimationLog::shared().runningTransitions(time)) {
        if (!isFlip(t)) continue;
        if (auto c = t.container.lock()) m_flips[c.get()] = t;
        m_moving = true;
    }
    if (window) {
        // Views lay out their subviews before they are drawn, as on the platform.
        window->layoutIfNeeded();
        // The side view is drawn on its own, over the screen and never in a flip's card.
        m_side = side.get();
        drawView(cr, *window, time);
        m_side = nullptr;
    }
    cairo_restore(cr);
    if (window) {
        // Drawn only where it changed: a new live picture alone leaves it as it was.
        const auto sideIsChanged = [&](const CGRect& f) {
            if (!only) return true;
            const double x0 = originX + f.origin.x * scale, y0 = originY + f.origin.y * scale;
            const double x1 = x0 + f.size.width * scale, y1 = y0 + f.size.height * scale;
            return x0 < only->x + only->width && only->x < x1 && y0 < only->y + only->height &&
                   only->y < y1;
        };
        if (side && sideIsChanged(side->frame())) {
            const CGRect f = side->frame();
            cairo_save(cr);
            cairo_rectangle(cr, f.origin.x, f.origin.y, f.size.width, f.size.height);
            cairo_clip(cr);
            drawView(cr, *side, time);
            cairo_restore(cr);
        }
        // The keyboard's focus over everything, around the focused view where it shows: on
        // the screen, or on the panel beside it.
        if (auto focused = window->focusedView()) {
            const CGRect within = side && focused->isDescendantOfView(side.get())
                                      ? side->frame()
                                      : CGRectMake(0, 0, kScreenWidth, kScreenHeight);
            cairo_save(cr);
            cairo_rectangle(cr, within.origin.x, within.origin.y, within.size.width,
                            within.size.height);
            cairo_clip(cr);
            Painter painter(cr, m_images, m_moving);
            painter.drawFocusRing(focused->convertRectToView(focused->bounds(), nullptr), within);
            cairo_restore(cr);
        }
        window->clearNeedsDisplay();
    }
    m_cover = nullptr;
    cairo_destroy(cr);
    m_flips.clear();
    m_images.purge(only.has_value());
    cairo_surface_flush(target);
}

void Renderer::drawView(cairo_t* cr, UIView& view, double time) {
    const ViewPresentation p = view.presentationState(time);
    if (p.hidden || p.alpha <= 0.001) return;
    if (!isDrawable(p)) return;

    const double alpha = p.alpha * view.stateAlpha();
    const bool highlighted = view.drawsHighlighted();

    cairo_save(cr);
    moveToBoundsOf(cr, p);

    auto flip = m_flips.find(&view);
    if (flip != m_flips.end()) {
        const TransitionRecord transition = flip->second;
        if (alpha < 1) cairo_push_group(cr);
        drawFlip(cr, view, p, transition, time);
        if (alpha < 1) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
        }
        cairo_restore(cr);
        return;
    }

    // A group keeps overlapping parts from showing through each other when the view is
    // translucent, and gives a highlighted view a mask of what it drew.
    const bool fadesItself = view.subviews().empty() && view.fadesItself();
    const bool group = highlighted || (alpha < 1 && !fadesItself);
    if (group) cairo_push_group(cr);
    if (&view == m_cover) m_cover = nullptr;
    if (!m_cover) {
        Painter painter(cr, m_images, m_moving, group ? 1.0 : std::min(alpha, 1.0));
        view.draw(painter, p);
    }
    drawSubviews(cr, view, p, time);
    if (group) {
        cairo_pattern_t* drawn = cairo_pop_group(cr);
        cairo_set_source(cr, drawn);
        if (alpha < 1)
            cairo_paint_with_alpha(cr, alpha);
        else
            cairo_paint(cr);
        if (highlighted) {
            cairo_set_source_rgba(cr, 0, 0, 0, kHighlightDarkening * alpha);
            cairo_mask(cr, drawn);
        }
        cairo_pattern_destroy(drawn);
    }
    cairo_restore(cr);
}

void Renderer::drawSubviews(cairo_t* cr, UIView& view, const ViewPresentation& p, double time) {
    if (view.subviews().empty()) return;
    cairo_save(cr);
    if (view.clipsToBounds()) {
        cairo_rectangle(cr, p.bounds.origin.x, p.bounds.origin.y, p.bounds.size.width,
                        p.bounds.size.height);
        cairo_clip(cr);
    }
    // A copy: drawing never changes the tree, but a view may go away with the tree it is in.
    const auto subviews = view.subviews();
    for (const auto& subview : subviews)
        if (subview.get() != m_side) drawView(cr, *subview, time);
    cairo_restore(cr);
}

void Renderer::drawFlip(cairo_t* cr, UIView& view, const ViewPresentation& p,
                        const TransitionRecord& transition, double time) {
    const double linear =
        transition.duration > 0
            ? std::clamp((time - transition.start) / transition.duration, 0.0, 1.0)
            : 1.0;
    const double progress = easeInOut(linear);
    // The card turns half a turn; past the middle the new look shows, turning in.
    double angle = progress * M_PI;
    cairo_surface_t* look = nullptr;
    CairoSurface newLook;
    if (progress < 0.5) {
        if (transition.snapshot) look = transition.snapshot->surface();
    } else {
        angle -= M_PI;
    }
    if (!look) {
        // The new look (or the old one, when no snapshot was taken): the container as it
        // is now, without this transition.
        newLook = renderViewContent(view, time, m_scale);
        look = newLook.get();
    }
    if (!look) return;
    if (transition.transition == UIViewAnimationTransitionFlipFromRight) angle = -angle;

    const double w = p.bounds.size.width, h = p.bounds.size.height;
    const double x0 = p.bounds.origin.x, y0 = p.bounds.origin.y;
    const double eye = kFlipEyeDistance * std::max(w, 1.0);
    const double c = std::cos(angle), s = std::sin(angle);
    // A point u from the vertical middle lands at u cos a, seen from the eye at a depth of
    // u sin a: nearer edges grow, farther ones shrink.
    auto project = [&](double u, double& x, double& f) {
        const double depth = -u * s;
        f = eye / (eye - depth);
        x = u * c * f;
    };
    const double shade = (1 - std::fabs(c)) * 0.5;
    for (int i = 0; i < kFlipStrips; ++i) {
        const double u0 = -w / 2 + w * i / kFlipStrips;
        const double u1 = -w / 2 + w * (i + 1) / kFlipStrips;
        double px0, f0, px1, f1;
        project(u0, px0, f0);
        project(u1, px1, f1);
        const double left = std::min(px0, px1), right = std::max(px0, px1);
        if (right - left < 1e-3) continue;
        const double f = (f0 + f1) / 2;
        cairo_save(cr);
        // Each strip reaches half a point into its neighbours, so the pixels their edges
        // share are covered whole and no seam shows.
        cairo_rectangle(cr, x0 + w / 2 + left - 0.5, y0 + h / 2 - h * f / 2, right - left + 1,
                        h * f);
        cairo_clip(cr);
        cairo_translate(cr, x0 + w / 2 + px0, y0 + h / 2 - h * f / 2);
        cairo_scale(cr, (px1 - px0) / (u1 - u0), f);
        cairo_translate(cr, -(u0 + w / 2), 0);
        cairo_set_source_surface(cr, look, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        // The card darkens as it turns away from the light.
        if (shade > 0.01) {
            cairo_set_source_rgba(cr, 0, 0, 0, shade);
            cairo_mask_surface(cr, look, 0, 0);
        }
        cairo_restore(cr);
    }
}

}  // namespace platform
