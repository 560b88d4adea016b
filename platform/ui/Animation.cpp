/*
 * Works out what a recorded change looks like at a given time, and keeps the log of such records.
 * A record turns the time into eased progress, then blends its two end values by that amount;
 * transforms are split into parts first, so a rotation turns instead of shrinking on the way. The
 * log holds views weakly, so entries outlive their views and the queries have to check for that. A
 * separate shared slot holds the function that makes transition snapshots.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/UIView.h"

namespace platform {

namespace {

constexpr std::size_t kMaxRecords = 4096;
constexpr std::size_t kMaxTransitions = 256;

double lerp(double a, double b, double t) { return a + (b - a) * t; }

CGFloat lerpf(CGFloat a, CGFloat b, double t) { return static_cast<CGFloat>(lerp(a, b, t)); }

struct Decomposed {
    double sx, sy, angle, shear, tx, ty;
};

// a = sx cos, b = sx sin, c = -sy sin + shear..., as rotation * scale; good enough for the
// rotations and scales views use.
Decomposed decompose(const CGAffineTransform& t) {
    // The length of the first column is the x scale. When it is zero there is no direction to take
    // an angle from and nothing to divide by, so the angle is 0 and the y scale comes from the
    // second column.
    Decomposed d{};
    d.sx = std::hypot(t.a, t.b);
    d.angle = d.sx > 0 ? std::atan2(t.b, t.a) : 0;
    // The determinant carries the sign, so a mirrored transform gets a negative y scale: (1, 0, 0,
    // -1) gives sx 1, determinant -1 and sy -1.
    const double det = static_cast<double>(t.a) * t.d - static_cast<double>(t.b) * t.c;
    d.sy = d.sx > 0 ? det / d.sx : std::hypot(t.c, t.d);
    d.shear =
        d.sx > 0 ? (static_cast<double>(t.a) * t.c + static_cast<double>(t.b) * t.d) / (d.sx * d.sx)
                 : 0;
    d.tx = t.tx;
    d.ty = t.ty;
    return d;
}

CGAffineTransform recompose(const Decomposed& d) {
    const double cs = std::cos(d.angle), sn = std::sin(d.angle);
    // rotation * shear * scale
    const double a = d.sx * cs, b = d.sx * sn;
    const double c = d.sy * (d.shear * cs - sn), dd = d.sy * (d.shear * sn + cs);
    return CGAffineTransformMake(static_cast<CGFloat>(a), static_cast<CGFloat>(b),
                                 static_cast<CGFloat>(c), static_cast<CGFloat>(dd),
                                 static_cast<CGFloat>(d.tx), static_cast<CGFloat>(d.ty));
}

CGAffineTransform interpolate(const CGAffineTransform& from, const CGAffineTransform& to,
                              double t) {
    // The ends are returned as given, free of rounding from the split. Between them the parts are
    // blended: halfway from identity to a quarter turn is a 45 degree turn at scale 1, where
    // blending the matrix entries would shrink the view to about 0.71.
    if (t <= 0) return from;
    if (t >= 1) return to;
    Decomposed a = decompose(from), b = decompose(to);
    Decomposed m;
    m.sx = lerp(a.sx, b.sx, t);
    m.sy = lerp(a.sy, b.sy, t);
    m.angle = lerp(a.angle, b.angle, t);
    m.shear = lerp(a.shear, b.shear, t);
    m.tx = lerp(a.tx, b.tx, t);
    m.ty = lerp(a.ty, b.ty, t);
    return recompose(m);
}

// One slot for the whole process, created empty on first use.
TransitionSnapshotter& snapshotter() {
    static TransitionSnapshotter s;
    return s;
}

}  // namespace

const char* animatedPropertyName(AnimatedProperty property) {
    switch (property) {
        case AnimatedProperty::Center:
            return "center";
        case AnimatedProperty::Bounds:
            return "bounds";
        case AnimatedProperty::Transform:
            return "transform";
        case AnimatedProperty::Alpha:
            return "alpha";
        case AnimatedProperty::ZoomScale:
            return "zoomScale";
    }
    return "";
}

double easeInOut(double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // Cubic Bezier with control points (0.42, 0) and (0.58, 1): solve x(s) = x, answer y(s).
    auto bx = [](double s) {
        return 3 * (1 - s) * (1 - s) * s * 0.42 + 3 * (1 - s) * s * s * 0.58 + s * s * s;
    };
    auto by = [](double s) { return 3 * (1 - s) * s * s + s * s * s; };
    // Bisection works because x(s) rises steadily over 0..1; 40 halvings narrow s to about 1e-12.
    // For x = 0.5 the first midpoint already gives x(s) = 0.5, and y(0.5) = 0.5.
    double lo = 0, hi = 1, s = x;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bx(s) < x)
            lo = s;
        else
            hi = s;
    }
    return by(s);
}

double AnimationRecord::progress(double t) const {
    // A zero duration counts as finished at any time, even before the start, which also keeps the
    // division below from dividing by zero.
    if (duration <= 0 || t >= end()) return 1;
    if (t <= start) return 0;
    return easeInOut((t - start) / duration);
}

// An alpha going from 1 to 0 with start 10 and duration 0.5 has progress 0.5 at t = 10.25, so it
// shows as 0.5.
AnimatedValue AnimationRecord::valueAt(double t) const {
    const double p = progress(t);
    if (p >= 1) return to;
    // Ends of different types cannot be blended, so the new value applies at once; without this
    // check std::get would throw.
    if (from.index() != to.index()) return to;
    if (auto* a = std::get_if<CGPoint>(&from)) {
        auto b = std::get<CGPoint>(to);
        return CGPoint{lerpf(a->x, b.x, p), lerpf(a->y, b.y, p)};
    }
    if (auto* a = std::get_if<CGRect>(&from)) {
        auto b = std::get<CGRect>(to);
        return CGRectMake(lerpf(a->origin.x, b.origin.x, p), lerpf(a->origin.y, b.origin.y, p),
                          lerpf(a->size.width, b.size.width, p),
                          lerpf(a->size.height, b.size.height, p));
    }
    if (auto* a = std::get_if<CGAffineTransform>(&from))
        return interpolate(*a, std::get<CGAffineTransform>(to), p);
    return lerpf(std::get<CGFloat>(from), std::get<CGFloat>(to), p);
}

CGRect ViewPresentation::frame() const {
    // The rectangle is centred on the origin so that the transform acts about the view's centre.
    // Bounds of 100 x 50 with centre (60, 40) and no transform give the frame (10, 15, 100, 50).
    const CGRect local = CGRectMake(-bounds.size.width / 2, -bounds.size.height / 2,
                                    bounds.size.width, bounds.size.height);
    return CGRectOffset(CGRectApplyAffineTransform(local, transform), center.x, center.y);
}

AnimationLog& AnimationLog::shared() {
    static AnimationLog log;
    return log;
}

std::vector<AnimationRecord> AnimationLog::recordsFor(const UIView* view) const {
    std::vector<AnimationRecord> out;
    for (auto& r : m_records)
        if (r.view.lock().get() == view) out.push_back(r);
    return out;
}

std::vector<AnimationRecord> AnimationLog::recordsFor(const UIView* view,
                                                      AnimatedProperty property) const {
    std::vector<AnimationRecord> out;
    for (auto& r : m_records)
        if (r.property == property && r.view.lock().get() == view) out.push_back(r);
    return out;
}

// The end time is excluded, so a transition is no longer running at exactly start + duration.
std::vector<TransitionRecord> AnimationLog::runningTransitions(double t) const {
    std::vector<TransitionRecord> out;
    for (auto& r : m_transitions)
        if (t >= r.start && t < r.end() && !r.container.expired()) out.push_back(r);
    return out;
}

// The start is not checked: a record that has yet to begin counts as running too. Entries whose
// view is gone are ignored.
bool AnimationLog::hasRunningAnimations(double t) const {
    for (auto& r : m_records)
        if (t < r.end() && !r.view.expired()) return true;
    for (auto& r : m_transitions)
        if (t < r.end() && !r.container.expired()) return true;
    return false;
}

void AnimationLog::clear() {
    m_records.clear();
    m_transitions.clear();
}

void AnimationLog::add(AnimationRecord record) {
    // Drops a quarter at once, 1024 records, so the costly shift of the remaining ones happens
    // rarely instead of on each add.
    if (m_records.size() >= kMaxRecords)
        m_records.erase(m_records.begin(), m_records.begin() + kMaxRecords / 4);
    m_records.push_back(std::move(record));
}

void AnimationLog::add(TransitionRecord record) {
    if (m_transitions.size() >= kMaxTransitions)
        m_transitions.erase(m_transitions.begin(), m_transitions.begin() + kMaxTransitions / 4);
    m_transitions.push_back(std::move(record));
}

void setTransitionSnapshotter(TransitionSnapshotter s) { snapshotter() = std::move(s); }

void AnimationLog::releaseSnapshotsEndedBefore(double t) {
    // Only the log's reference goes; copies handed out by runningTransitions() keep their snapshot
    // alive.
    for (TransitionRecord& record : m_transitions)
        if (record.end() < t) record.snapshot.reset();
}

std::shared_ptr<TransitionSnapshot> takeTransitionSnapshot(UIView& container) {
    // An empty function would throw when called, so null is returned when none is installed.
    auto& s = snapshotter();
    return s ? s(container) : nullptr;
}

}  // namespace platform
