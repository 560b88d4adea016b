#include "platform/ui/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/core/RunLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/BarPainter.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/render/TextViewPainter.h"

namespace platform {

namespace {

constexpr double kDisabledAlpha = 0.4;
constexpr double kHighlightDarkening = 0.35;
// Eye distance of the flip's perspective, in container widths.
constexpr double kFlipEyeDistance = 2.5;
constexpr int kFlipStrips = 32;

const RGBA kBlack{0, 0, 0, 1};
const RGBA kWhite{1, 1, 1, 1};
const RGBA kTrackBlue{0.16, 0.45, 0.93, 1};

RGBA rgba(const std::shared_ptr<UIColor>& color, RGBA fallback) {
    if (!color) return fallback;
    return RGBA{color->red(), color->green(), color->blue(), color->alpha()};
}

// A picture of a container, in device pixels, with its device scale set so cairo reads it
// in points. The records that hold snapshots may hold other things made by another
// snapshotter; only those listed here are ours.
struct Snapshot {
    cairo_surface_t* surface = nullptr;
    Snapshot();
    ~Snapshot();
};

// Never destroyed: records may release their snapshots during the program's exit.
std::unordered_set<const void*>& liveSnapshots() {
    static auto* snapshots = new std::unordered_set<const void*>;
    return *snapshots;
}

Snapshot::Snapshot() { liveSnapshots().insert(this); }

Snapshot::~Snapshot() {
    liveSnapshots().erase(this);
    if (surface) cairo_surface_destroy(surface);
}

Snapshot* ourSnapshot(const std::shared_ptr<void>& snapshot) {
    if (!snapshot || !liveSnapshots().count(snapshot.get())) return nullptr;
    return static_cast<Snapshot*>(snapshot.get());
}

// Snapshots live in the animation log's records, which are kept long after their
// transitions; the pixels (a whole screen each) go as soon as a transition is over.
void releaseFinishedSnapshots(double now) {
    for (const TransitionRecord& t : AnimationLog::shared().transitions())
        if (t.end() < now)
            if (Snapshot* snapshot = ourSnapshot(t.snapshot); snapshot && snapshot->surface) {
                cairo_surface_destroy(snapshot->surface);
                snapshot->surface = nullptr;
            }
}

Renderer* g_snapshotRenderer = nullptr;
int g_snapshotScale = 2;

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

std::size_t utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void drawSlider(cairo_t* cr, UISlider& slider, CGRect b) {
    const double midY = b.origin.y + b.size.height / 2;
    const double left = b.origin.x + UISlider::kThumbWidth / 2;
    const double right = b.origin.x + b.size.width - UISlider::kThumbWidth / 2;
    const CGPoint thumb = slider.thumbCenterForValue(slider.value());
    const double tx = std::clamp<double>(thumb.x, left, std::max(left, right));
    const double track = 9;
    if (right > left) {
        painter::roundedRect(cr,
                             CGRectMake(CGFloat(left - 3), CGFloat(midY - track / 2),
                                        CGFloat(right - left + 6), CGFloat(track)),
                             track / 2);
        painter::setColor(cr, RGBA{0.94, 0.94, 0.94, 1});
        cairo_fill_preserve(cr);
        painter::setColor(cr, RGBA{0.55, 0.55, 0.55, 1});
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        painter::roundedRect(cr,
                             CGRectMake(CGFloat(left - 3), CGFloat(midY - track / 2),
                                        CGFloat(tx - left + 3), CGFloat(track)),
                             track / 2);
        painter::setColor(cr, kTrackBlue);
        cairo_fill(cr);
    }
    const double r = UISlider::kThumbWidth / 2;
    cairo_arc(cr, tx, midY + 1, r, 0, 2 * M_PI);
    painter::setColor(cr, RGBA{0, 0, 0, 0.25});
    cairo_fill(cr);
    cairo_arc(cr, tx, midY, r - 0.5, 0, 2 * M_PI);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, midY - r, 0, midY + r);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.82, 0.82, 0.82);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    painter::setColor(cr, RGBA{0.5, 0.5, 0.5, 1});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void drawSwitch(cairo_t* cr, UISwitch& control, CGRect b) {
    const double radius = std::min<double>(6, b.size.height / 2);
    painter::roundedRect(cr, b, radius);
    painter::setColor(cr, control.isOn() ? kTrackBlue : kWhite);
    cairo_fill_preserve(cr);
    painter::setColor(cr, RGBA{0.55, 0.55, 0.55, 1});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const double knob = std::min<double>(b.size.width * 0.42, b.size.width);
    const CGRect half = CGRectMake(control.isOn() ? b.origin.x : CGFloat(b.origin.x + knob),
                                   b.origin.y, CGFloat(b.size.width - knob), b.size.height);
    TextStyle style;
    style.size = std::max(8.0, b.size.height * 0.6);
    style.bold = true;
    style.alignment = TextAlignment::Center;
    style.color = control.isOn() ? kWhite : RGBA{0.45, 0.45, 0.45, 1};
    painter::drawText(cr, control.isOn() ? "ON" : "OFF", half, style);
    const CGRect knobRect =
        CGRectMake(control.isOn() ? CGFloat(b.origin.x + b.size.width - knob) : b.origin.x,
                   b.origin.y, CGFloat(knob), b.size.height);
    painter::roundedRect(cr, knobRect, radius);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, b.origin.y, 0, b.origin.y + b.size.height);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.98, 0.98, 0.98);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.8, 0.8, 0.8);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    painter::setColor(cr, RGBA{0.55, 0.55, 0.55, 1});
    cairo_stroke(cr);
}

void drawTextField(cairo_t* cr, UITextField& field, CGRect b) {
    switch (field.borderStyle()) {
        case UITextBorderStyleRoundedRect:
            painter::roundedRect(cr, CGRectInset(b, 0.5f, 0.5f), 7);
            painter::setColor(cr, kWhite);
            cairo_fill_preserve(cr);
            painter::setColor(cr, RGBA{0.6, 0.6, 0.6, 1});
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            break;
        case UITextBorderStyleLine:
        case UITextBorderStyleBezel:
            cairo_rectangle(cr, b.origin.x + 0.5, b.origin.y + 0.5, b.size.width - 1,
                            b.size.height - 1);
            painter::setColor(
                cr, field.borderStyle() == UITextBorderStyleLine ? kBlack : RGBA{0.5, 0.5, 0.5, 1});
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            break;
        default:
            break;
    }
    const CGRect inner = CGRectInset(b, 8, 2);
    TextStyle style;
    style.size = field.fontSize();
    std::string shown = field.text();
    if (field.isSecureTextEntry()) {
        std::string dots;
        for (std::size_t i = 0; i < utf8Length(shown); ++i) dots += "\u2022";
        shown = dots;
    }
    if (shown.empty()) {
        style.color = RGBA{0.7, 0.7, 0.7, 1};
        painter::drawText(cr, field.placeholder(), inner, style);
    } else {
        style.color = rgba(field.textColor(), kBlack);
        painter::drawText(cr, shown, inner, style);
    }
    if (field.isEditing()) {
        const double x =
            inner.origin.x + (shown.empty() ? 0 : painter::textWidth(cr, shown, style)) + 1;
        if (x < inner.origin.x + inner.size.width)
            painter::fillRect(
                cr,
                CGRectMake(CGFloat(x), CGFloat(b.origin.y + b.size.height / 2 - style.size * 0.6),
                           2, CGFloat(style.size * 1.2)),
                kTrackBlue);
    }
}

}  // namespace

Renderer::Renderer() = default;

std::size_t Renderer::snapshotBytesHeld() {
    std::size_t bytes = 0;
    for (const void* p : liveSnapshots())
        if (auto* surface = static_cast<const Snapshot*>(p)->surface)
            bytes += std::size_t(cairo_image_surface_get_stride(surface)) *
                     std::size_t(cairo_image_surface_get_height(surface));
    return bytes;
}

Renderer::~Renderer() {
    if (m_snapshotterInstalled && g_snapshotRenderer == this) {
        setTransitionSnapshotter({});
        g_snapshotRenderer = nullptr;
    }
    if (m_screen) cairo_surface_destroy(m_screen);
}

void Renderer::installTransitionSnapshotter(int scale) {
    g_snapshotRenderer = this;
    g_snapshotScale = std::max(1, scale);
    m_snapshotterInstalled = true;
    setTransitionSnapshotter([](UIView& container) -> std::shared_ptr<void> {
        if (!g_snapshotRenderer) return nullptr;
        releaseFinishedSnapshots(RunLoop::main().now());
        auto snapshot = std::make_shared<Snapshot>();
        snapshot->surface = g_snapshotRenderer->renderViewContent(container, RunLoop::main().now(),
                                                                  g_snapshotScale);
        if (!snapshot->surface) return nullptr;
        return snapshot;
    });
}

cairo_surface_t* Renderer::renderViewContent(UIView& view, double time, int scale) {
    const ViewPresentation p = view.presentationState(time);
    const int w = std::max(1, int(std::ceil(p.bounds.size.width * scale)));
    const int h = std::max(1, int(std::ceil(p.bounds.size.height * scale)));
    if (double(w) * h > 4096.0 * 4096.0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -p.bounds.origin.x, -p.bounds.origin.y);
    m_flips.clear();
    for (const auto& t : AnimationLog::shared().runningTransitions(time))
        if (auto c = t.container.lock(); c && c.get() != &view &&
                                         (t.transition == UIViewAnimationTransitionFlipFromLeft ||
                                          t.transition == UIViewAnimationTransitionFlipFromRight))
            m_flips[c.get()] = t;
    drawContent(cr, view, p, time);
    drawSubviews(cr, view, p, time);
    cairo_destroy(cr);
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

cairo_surface_t* Renderer::renderScreen(const std::shared_ptr<UIWindow>& window, double time,
                                        int scale) {
    scale = std::max(1, scale);
    const int w = int(320 * scale), h = int(480 * scale);
    if (!m_screen || cairo_image_surface_get_width(m_screen) != w ||
        cairo_image_surface_get_height(m_screen) != h) {
        if (m_screen) cairo_surface_destroy(m_screen);
        m_screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    }
    renderScreenInto(m_screen, window, time, scale, CGPointMake(0, 0));
    return m_screen;
}

void Renderer::renderScreenInto(cairo_surface_t* target, const std::shared_ptr<UIWindow>& window,
                                double time, double scale, CGPoint offset) {
    if (!(scale > 0)) scale = 1;
    // Pictures kept across frames (flip snapshots) are made at whole pixels a point.
    m_scale = std::max(1, int(std::ceil(scale - 1e-6)));
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_translate(cr, offset.x, offset.y);
    cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, 0, 0, 320, 480);
    cairo_clip(cr);

    m_flips.clear();
    releaseFinishedSnapshots(time);
    m_moving = AnimationLog::shared().hasRunningAnimations(time);
    for (const auto& t : AnimationLog::shared().runningTransitions(time)) {
        if (t.transition != UIViewAnimationTransitionFlipFromLeft &&
            t.transition != UIViewAnimationTransitionFlipFromRight)
            continue;
        if (auto c = t.container.lock()) m_flips[c.get()] = t;
        m_moving = true;
    }
    if (window) {
        // Views lay out their subviews before they are drawn, as on the platform.
        window->layoutIfNeeded();
        drawView(cr, *window, time);
    }
    cairo_destroy(cr);
    m_flips.clear();
    m_images.purge();
    cairo_surface_flush(target);
}

void Renderer::drawView(cairo_t* cr, UIView& view, double time) {
    const ViewPresentation p = view.presentationState(time);
    if (p.hidden || p.alpha <= 0.001) return;
    if (!isDrawable(p)) return;

    auto* control = dynamic_cast<UIControl*>(&view);
    const bool disabled = control && !control->isEnabled() && !dynamic_cast<UITextField*>(control);
    const bool highlighted =
        control && control->isHighlighted() && dynamic_cast<UIButton*>(control);
    double alpha = p.alpha;
    if (disabled) alpha *= kDisabledAlpha;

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
    // translucent, and gives a highlighted button a mask of what it drew.
    auto* imageView = dynamic_cast<UIImageView*>(&view);
    const bool leafImage = imageView && view.subviews().empty() && !view.backgroundColor();
    const bool group = highlighted || (alpha < 1 && !leafImage);
    if (group) cairo_push_group(cr);
    if (leafImage && !group) {
        if (imageView->image()) {
            const CGRect target =
                imageRectForContentMode(imageView->image()->size(), p.bounds, view.contentMode());
            if (view.clipsToBounds()) {
                cairo_rectangle(cr, p.bounds.origin.x, p.bounds.origin.y, p.bounds.size.width,
                                p.bounds.size.height);
                cairo_clip(cr);
            }
            m_images.draw(cr, *imageView->image(), target, alpha,
                          m_moving ? ImagePainter::Quality::Moving : ImagePainter::Quality::Final);
        }
    } else {
        drawContent(cr, view, p, time);
        drawSubviews(cr, view, p, time);
    }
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
    for (const auto& subview : subviews) drawView(cr, *subview, time);
    cairo_restore(cr);
}

void Renderer::drawContent(cairo_t* cr, UIView& view, const ViewPresentation& p, double time) {
    (void)time;
    const CGRect b = p.bounds;
    auto* button = dynamic_cast<UIButton*>(&view);
    // A rounded-rect button's background colour fills its rounded shape, not its corners.
    const bool rounded = button && button->buttonType() == UIButtonTypeRoundedRect &&
                         !button->currentBackgroundImage();
    if (auto color = view.backgroundColor(); color && color->alpha() > 0 && !rounded)
        painter::fillRect(cr, b, rgba(color, kBlack));

    if (BarPainter::draw(cr, view, b)) return;

    if (button) {
        if (auto background = button->currentBackgroundImage()) {
            m_images.draw(cr, *background, b, 1,
                          m_moving ? ImagePainter::Quality::Moving : ImagePainter::Quality::Final);
        } else if (rounded) {
            painter::roundedRect(cr, CGRectInset(b, 0.5f, 0.5f), 9);
            painter::setColor(cr, rgba(view.backgroundColor(), kWhite));
            cairo_fill_preserve(cr);
            painter::setColor(cr, RGBA{0.55, 0.58, 0.64, 1});
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        // The image view and the title label are subviews of the button and draw themselves.
        return;
    }
    if (auto* imageView = dynamic_cast<UIImageView*>(&view)) {
        if (auto& image = imageView->image()) {
            cairo_save(cr);
            if (view.clipsToBounds()) {
                cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
                cairo_clip(cr);
            }
            m_images.draw(cr, *image, imageRectForContentMode(image->size(), b, view.contentMode()),
                          1,
                          m_moving ? ImagePainter::Quality::Moving : ImagePainter::Quality::Final);
            cairo_restore(cr);
        }
        return;
    }
    if (auto* label = dynamic_cast<UILabel*>(&view)) {
        TextStyle style;
        style.size = label->fontSize();
        style.bold = label->isBold();
        style.color = BarPainter::isTitleOnDarkSheetButton(*label)
                          ? kWhite
                          : rgba(label->textColor(), kBlack);
        style.alignment = label->textAlignment() == UITextAlignmentCenter  ? TextAlignment::Center
                          : label->textAlignment() == UITextAlignmentRight ? TextAlignment::Right
                                                                           : TextAlignment::Left;
        style.lines = int(std::clamp<NSInteger>(label->numberOfLines(), 0, 1000));
        painter::drawText(cr, label->text(), b, style);
        return;
    }
    if (auto* slider = dynamic_cast<UISlider*>(&view)) return drawSlider(cr, *slider, b);
    if (auto* control = dynamic_cast<UISwitch*>(&view)) return drawSwitch(cr, *control, b);
    if (auto* field = dynamic_cast<UITextField*>(&view)) return drawTextField(cr, *field, b);
    if (auto* text = dynamic_cast<UITextView*>(&view)) return drawTextView(cr, *text, b);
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
    bool ownLook = false;
    if (progress < 0.5) {
        if (Snapshot* snapshot = ourSnapshot(transition.snapshot)) look = snapshot->surface;
    } else {
        angle -= M_PI;
    }
    if (!look) {
        // The new look (or the old one, when no snapshot was taken): the container as it
        // is now, without this transition.
        auto saved = std::move(m_flips);
        m_flips.clear();
        for (auto& [container, t] : saved)
            if (container != &view) m_flips[container] = t;
        look = renderViewContent(view, time, m_scale);
        m_flips = std::move(saved);
        ownLook = true;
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
    if (ownLook) cairo_surface_destroy(look);
}

}  // namespace platform
