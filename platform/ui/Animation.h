#pragma once

// What animation blocks record. The model value of a property changes at once; the record
// says how the screen moves from the old value to the new one:
//
//   UIView::beginAnimations();
//   UIView::setAnimationDuration(0.5);
//   flash->setAlpha(1.0);
//   flash->setAlpha(0.0);          // replaces the record above: alpha 1.0 -> 0.0 over 0.5 s
//   UIView::commitAnimations();    // start = RunLoop::main().now() at this commit
//
// Tests and the renderer read the records through AnimationLog::shared().

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/ui/Forward.h"

enum UIViewAnimationTransition : int {
    UIViewAnimationTransitionNone = 0,
    UIViewAnimationTransitionFlipFromLeft = 1,
    UIViewAnimationTransitionFlipFromRight = 2,
    UIViewAnimationTransitionCurlUp = 3,
    UIViewAnimationTransitionCurlDown = 4,
};

namespace platform {

class TransitionSnapshot;

// Frame changes are recorded as their Center and Bounds.
enum class AnimatedProperty { Center, Bounds, Transform, Alpha, ZoomScale };
const char* animatedPropertyName(AnimatedProperty property);

// CGPoint for Center, CGRect for Bounds, CGAffineTransform for Transform, CGFloat for Alpha
// and ZoomScale.
using AnimatedValue = std::variant<CGPoint, CGRect, CGAffineTransform, CGFloat>;

struct AnimationRecord {
    std::weak_ptr<UIView> view;
    AnimatedProperty property;
    AnimatedValue from;
    AnimatedValue to;
    double start = 0;
    double duration = 0;
    // The transition of the block the change was made in.
    UIViewAnimationTransition transition = UIViewAnimationTransitionNone;
    std::uint64_t block = 0;  // which commit it came from

    double end() const { return start + duration; }
    // 0..1 of the way, ease in-out, at time t (1 once the record has ended).
    double progress(double t) const;
    AnimatedValue valueAt(double t) const;
};

struct TransitionRecord {
    std::weak_ptr<UIView> container;
    UIViewAnimationTransition transition = UIViewAnimationTransitionNone;
    double start = 0;
    double duration = 0;
    bool cache = false;
    std::uint64_t block = 0;
    // The container's look before the block's changes, made by the renderer's snapshotter;
    // null without a renderer, and once the transition has ended.
    std::shared_ptr<TransitionSnapshot> snapshot;

    double end() const { return start + duration; }
};

// What a view shows at a time.
struct ViewPresentation {
    CGPoint center;
    CGRect bounds;
    CGAffineTransform transform;
    CGFloat alpha = 1;
    bool hidden = false;
    // Derived like UIView::frame.
    CGRect frame() const;
};

class AnimationLog {
public:
    static AnimationLog& shared();

    // Every committed change since the last clear (oldest first; the oldest are dropped
    // beyond a few thousand).
    const std::vector<AnimationRecord>& records() const { return m_records; }
    const std::vector<TransitionRecord>& transitions() const { return m_transitions; }
    // Records of one view (and property), in order.
    std::vector<AnimationRecord> recordsFor(const UIView* view) const;
    std::vector<AnimationRecord> recordsFor(const UIView* view, AnimatedProperty property) const;
    // Transitions whose time span contains t.
    std::vector<TransitionRecord> runningTransitions(double t) const;
    // Whether anything recorded is still moving at t (hosts redraw while it is).
    bool hasRunningAnimations(double t) const;
    // Lets the snapshots of transitions that ended before t go: records are kept long after
    // their transitions, the pixels (a whole screen each) are not.
    void releaseSnapshotsEndedBefore(double t);
    void clear();

    // Used by UIView when a block is committed.
    void add(AnimationRecord record);
    void add(TransitionRecord record);

private:
    std::vector<AnimationRecord> m_records;
    std::vector<TransitionRecord> m_transitions;
};

using TransitionSnapshotter = std::function<std::shared_ptr<TransitionSnapshot>(UIView& container)>;
// Installed by the renderer; an empty function removes it.
void setTransitionSnapshotter(TransitionSnapshotter snapshotter);

// The ease in-out timing curve (cubic Bezier 0.42, 0, 0.58, 1) at x in 0..1.
double easeInOut(double x);

}  // namespace platform
