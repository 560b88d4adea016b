/*
 * Mirrors a window's views as snapshots for a screen reader and carries out the reader's requests
 * on the live views. update walks the window with add into a new snapshot, compares it with the
 * previous one and returns the differences as events; the new snapshot then becomes the base for
 * the next call. Ids from m_known tie the two snapshots together and lead from a request back to
 * its view. press, setValue and focus refuse ids that the last snapshot lacks, so an update must
 * come first. The first two act by sending touches through the window, so the view's ordinary
 * touch handling runs.
 */
#include "platform/ui/accessibility/AccessibleTree.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/ui/UIColor.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/accessibility/Utf8Text.h"

namespace platform {

namespace {

const CGRect kScreen = CGRectMake(0, 0, 320, 480);

bool showsItself(const UIView& view) { return !view.isHidden() && view.alpha() > 0.01f; }

// Whether the view paints all of its frame over what lies under it (a screen over another).
bool hidesWhatIsUnder(const UIView& view) {
    // In doubt a view does not cover: without a colour, or with a translucent one, what lies under
    // it stays in the tree. A transformed view is left out because its rectangle in window
    // coordinates can be larger than what it paints, as when it is rotated.
    const auto& colour = view.backgroundColor();
    return showsItself(view) && view.alpha() >= 1 && colour && colour->alpha() >= 1 &&
           CGAffineTransformIsIdentity(view.transform());
}

CGPoint middle(CGRect r) { return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)); }

void childrenChanges(const AccessibleNode& node, const std::vector<std::uint32_t>& before,
                     std::vector<AccessibleEvent>& out) {
    const auto& after = node.children;
    if (before == after) return;
    const std::unordered_set<std::uint32_t> inAfter(after.begin(), after.end());
    const std::unordered_set<std::uint32_t> inBefore(before.begin(), before.end());
    std::vector<std::uint32_t> kept, keptInOrder;
    for (auto id : before)
        if (inAfter.contains(id)) kept.push_back(id);
    for (auto id : after)
        if (inBefore.contains(id)) keptInOrder.push_back(id);
    // Kept children whose order changed go out and come back, so that a reader applying the
    // events one by one to its copy of the list ends with the new one.
    const bool reordered = kept != keptInOrder;
    // Removals run from the back so that no index still to come shifts, and additions from the
    // front so that each index is right when applied. From [1, 2, 3] to [1, 4, 3] gives removal of
    // 2 at 1, then addition of 4 at 1. From [1, 2] to [2, 1] both are removed, at 1 and 0, and
    // added again at 0 and 1.
    for (int i = int(before.size()) - 1; i >= 0; --i)
        if (reordered || !inAfter.contains(before[std::size_t(i)]))
            out.push_back(
                {AccessibleEvent::Kind::ChildRemoved, node.id, before[std::size_t(i)], i});
    for (std::size_t i = 0; i < after.size(); ++i)
        if (reordered || !inBefore.contains(after[i]))
            out.push_back({AccessibleEvent::Kind::ChildAdded, node.id, after[i], int(i)});
}

void textChanges(const AccessibleNode& node, const std::string& before,
                 std::vector<AccessibleEvent>& out) {
    // The caller must have checked that the node has text.
    const std::string& after = *node.text;
    if (before == after) return;
    // The changed middle, between what both texts start and end with (whole characters).
    std::size_t prefix = 0;
    // From "cart" to "cat" the prefix is "ca" and the suffix "t", which leaves "r" removed at
    // index 2 and nothing inserted.
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    // The comparison is by bytes and may stop inside a character: "é" and "è" share their first
    // UTF-8 byte, so the prefix steps back from 1 to 0 and whole characters are reported.
    auto midCharacter = [](const std::string& s, std::size_t at) {
        return at < s.size() && isUtf8Continuation(s[at]);
    };
    while (prefix > 0 && (midCharacter(before, prefix) || midCharacter(after, prefix))) --prefix;
    // Keeps the suffix from overlapping the prefix. From "aa" to "aaa" the prefix takes 2 and the
    // room is 0, so one "a" is inserted at 2; otherwise the same letters would be counted twice.
    const std::size_t room = std::min(before.size(), after.size()) - prefix;
    std::size_t suffix = 0;
    while (suffix < room && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    // The suffix must begin on a character too, so it shrinks until neither text is cut inside
    // one.
    while (suffix > 0 && (midCharacter(before, before.size() - suffix) ||
                          midCharacter(after, after.size() - suffix)))
        --suffix;
    // The prefix is in bytes, but the event's index counts characters.
    const int at = utf8CharacterCount(std::string_view(before).substr(0, prefix));
    const std::string removed = before.substr(prefix, before.size() - prefix - suffix);
    const std::string inserted = after.substr(prefix, after.size() - prefix - suffix);
    // Both events carry the same index: once the old middle is taken out, the new one goes in at
    // that place.
    if (!removed.empty()) {
        AccessibleEvent e{AccessibleEvent::Kind::TextRemoved, node.id, 0, at};
        e.text = removed;
        out.push_back(std::move(e));
    }
    if (!inserted.empty()) {
        AccessibleEvent e{AccessibleEvent::Kind::TextInserted, node.id, 0, at};
        e.text = inserted;
        out.push_back(std::move(e));
    }
}

}  // namespace

int AccessibleSnapshot::indexInParent(std::uint32_t id) const {
    const AccessibleNode* node = find(id);
    if (!node || id == kAccessibleApplicationId) return -1;
    const AccessibleNode* parent = find(node->parent);
    if (!parent) return -1;
    auto it = std::find(parent->children.begin(), parent->children.end(), id);
    return it == parent->children.end() ? -1 : int(it - parent->children.begin());
}

// find works from this index alone, so it must be rebuilt after nodes changes; add leaves it stale
// and update calls this once the walk is done.
void AccessibleSnapshot::reindex() {
    m_index.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i) m_index[nodes[i].id] = i;
}

AccessibleTree::AccessibleTree(std::string applicationName)
    : m_applicationName(std::move(applicationName)) {}

std::uint32_t AccessibleTree::idFor(const std::shared_ptr<UIView>& view) {
    auto [it, inserted] = m_known.try_emplace(view.get(), Known{view, 0});
    // A new view may be allocated at the address of one that has died. The old entry's weak
    // pointer then does not give this view, so it gets a new id instead of the dead view's.
    if (inserted || it->second.view.lock() != view) it->second = Known{view, m_nextId++};
    return it->second.id;
}

void AccessibleTree::add(const std::shared_ptr<UIView>& view, CGRect clip, std::size_t parent,
                         AccessibleSnapshot& snapshot, const std::vector<CGRect>& covers) {
    if (!showsItself(*view)) return;
    const CGRect frame = view->convertRectToView(view->bounds(), nullptr);
    // The panel beside the screen shows in a frame of its own.
    if (auto window = m_window.lock(); window && window->sideView() == view) clip = frame;
    const CGRect shown = CGRectIntersection(frame, clip);
    // One cover must hold all of the shown part; two that hide half each do not count together.
    const bool covered = std::any_of(covers.begin(), covers.end(),
                                     [&](CGRect c) { return CGRectContainsRect(c, shown); });
    AccessibleDescription d = describeForAccessibility(*view);
    // A view that is no object, or does not show, passes its own parent on, so its subviews attach
    // to the nearest object above.
    std::size_t here = parent;
    if (d.role != AccessibleRole::Invalid && !CGRectIsEmpty(shown) && !covered) {
        AccessibleNode node;
        node.id = idFor(view);
        node.parent = snapshot.nodes[parent].id;
        node.role = d.role;
        node.name = d.name.empty() && d.role == AccessibleRole::Frame ? m_applicationName
                                                                      : std::move(d.name);
        node.description = std::move(d.description);
        node.viewName = view->name();
        node.states = d.states;
        node.states.add(AccessibleState::Visible);
        node.states.add(AccessibleState::Showing);
        node.states.set(AccessibleState::Enabled, d.enabled);
        node.states.set(AccessibleState::Sensitive, d.enabled);
        node.frame = frame;
        node.shown = shown;
        node.alpha = view->alpha();
        node.pressable = d.pressable && d.enabled;
        node.value = d.value;
        node.text = std::move(d.text);
        snapshot.nodes[parent].children.push_back(node.id);
        // An index is kept rather than a reference, since adding nodes further down may move the
        // vector's contents.
        here = snapshot.nodes.size();
        snapshot.nodes.push_back(std::move(node));
    }
    if (d.hidesSubviews) return;
    // A view that does not clip may have subviews showing outside its frame, so they keep the
    // outer clip and are visited even if the view itself got no node.
    if (view->clipsToBounds()) clip = CGRectIntersection(clip, frame);
    if (CGRectIsEmpty(clip)) return;
    // A subview is covered by what covers this view and by the opaque subviews in front of it.
    const auto& subviews = view->subviews();
    std::vector<std::vector<CGRect>> coversOf(subviews.size());
    std::vector<CGRect> over = covers;
    // Runs from the front-most subview backwards, so each one takes the covers in front of it
    // before its own rectangle joins. If the last of three is opaque, the first two are covered by
    // it and it is not covered by itself. Adding is left to a second loop, which keeps the nodes
    // in tree order.
    for (std::size_t i = subviews.size(); i-- > 0;) {
        coversOf[i] = over;
        if (hidesWhatIsUnder(*subviews[i]))
            over.push_back(subviews[i]->convertRectToView(subviews[i]->bounds(), nullptr));
    }
    for (std::size_t i = 0; i < subviews.size(); ++i)
        add(subviews[i], clip, here, snapshot, coversOf[i]);
}

AccessibleTree::Update AccessibleTree::update(const std::shared_ptr<UIWindow>& window,
                                              const AccessibleGeometry& geometry) {
    auto snapshot = std::make_shared<AccessibleSnapshot>();
    snapshot->geometry = geometry;
    AccessibleNode application;
    application.id = kAccessibleApplicationId;
    application.role = AccessibleRole::Application;
    application.name = m_applicationName;
    snapshot->nodes.push_back(std::move(application));
    // Set before the walk, because add reads it to recognise the side view.
    m_window = window;
    if (window) {
        window->layoutIfNeeded();
        add(window, kScreen, 0, *snapshot, {});
    }
    snapshot->reindex();
    // Only dead views are forgotten; one that was merely hidden gets its old id back when it shows
    // again.
    std::erase_if(m_known, [](const auto& entry) { return entry.second.view.expired(); });

    Update result;
    // A window that comes is the one the reader follows (the application has only it).
    for (std::uint32_t window : snapshot->nodes[0].children)
        if (!m_snapshot || !m_snapshot->find(window))
            result.events.push_back({AccessibleEvent::Kind::WindowActivated, window});
    if (m_snapshot) {
        auto changed = changes(*m_snapshot, *snapshot);
        // Put in front, so that a reader hears of the window being added before it is told to
        // follow it. On the first update there is nothing to compare and only the activation is
        // sent.
        result.events.insert(result.events.begin(), changed.begin(), changed.end());
        // Alerts and notices never take the focus the way a window would: they are said as
        // they come.
        for (const AccessibleNode& node : snapshot->nodes) {
            const bool said =
                node.role == AccessibleRole::Alert || node.role == AccessibleRole::Notification;
            // An alert or notice already in the last snapshot has been dealt with and is not said
            // again.
            if (!said || m_snapshot->find(node.id)) continue;
            AccessibleEvent e{AccessibleEvent::Kind::Announcement, node.id};
            // A name "Saved" with the description "Two files" is said as "Saved. Two files".
            e.text = node.description.empty() ? node.name : node.name + ". " + node.description;
            result.events.push_back(std::move(e));
        }
    }
    for (auto& text : m_announcements) {
        // The source is the window where there is one, else the application.
        AccessibleEvent e{AccessibleEvent::Kind::Announcement,
                          snapshot->nodes[0].children.empty() ? kAccessibleApplicationId
                                                              : snapshot->nodes[0].children[0]};
        e.text = std::move(text);
        result.events.push_back(std::move(e));
    }
    m_announcements.clear();
    // Replaced only now, since the comparisons above need the previous snapshot.
    m_snapshot = std::move(snapshot);
    result.snapshot = m_snapshot;
    return result;
}

void AccessibleTree::announce(std::string text) { m_announcements.push_back(std::move(text)); }

std::vector<AccessibleEvent> AccessibleTree::changes(const AccessibleSnapshot& before,
                                                     const AccessibleSnapshot& after) {
    using Kind = AccessibleEvent::Kind;
    std::vector<AccessibleEvent> out;
    // Nodes that went away are not visited; a parent that remains reports them through
    // childrenChanges.
    for (const AccessibleNode& node : after.nodes) {
        const AccessibleNode* old = before.find(node.id);
        if (!old) continue;  // new: its parent's ChildAdded covers it
        if (old->name != node.name) {
            AccessibleEvent e{Kind::NameChanged, node.id};
            e.text = node.name;
            out.push_back(std::move(e));
        }
        if (old->description != node.description) {
            AccessibleEvent e{Kind::DescriptionChanged, node.id};
            e.text = node.description;
            out.push_back(std::move(e));
        }
        // The exclusive or leaves a bit set for each state that differs, and each gives one event
        // whose on is the new value. If only Checked changed, bit 4 alone is set.
        const std::uint64_t flipped = old->states.bits() ^ node.states.bits();
        for (std::uint32_t bit = 0; bit < 64; ++bit) {
            if (!(flipped & (std::uint64_t(1) << bit))) continue;
            AccessibleEvent e{Kind::StateChanged, node.id};
            e.state = AccessibleState(bit);
            e.on = node.states.has(e.state);
            out.push_back(std::move(e));
        }
        if (old->value != node.value) out.push_back({Kind::ValueChanged, node.id});
        // Missing old text counts as empty, so text that first appears is one insertion at 0. A
        // node that no longer has text gets no text event.
        if (node.text) textChanges(node, old->text.value_or(std::string()), out);
        childrenChanges(node, old->children, out);
    }
    return out;
}

std::shared_ptr<UIView> AccessibleTree::view(std::uint32_t id) const {
    for (const auto& [raw, known] : m_known)
        if (known.id == id) return known.view.lock();
    return nullptr;
}

std::shared_ptr<UIView> AccessibleTree::reachable(std::uint32_t id, CGPoint at) const {
    auto window = m_window.lock();
    auto target = view(id);
    if (!window || !target || target->window() != window) return nullptr;
    // The tree may have changed since the snapshot, so the live window is asked: if something else
    // now lies in front at the point, the hit is outside the target and the request is refused.
    auto hit = window->hitTest(at);
    if (!hit || !hit->isDescendantOfView(target.get())) return nullptr;
    return target;
}

bool AccessibleTree::press(std::uint32_t id, double timestamp) {
    const AccessibleNode* node = m_snapshot ? m_snapshot->find(id) : nullptr;
    if (!node || !node->pressable) return false;
    // The middle of the shown part, not of the frame: a button half scrolled out of sight is
    // touched where it can be seen.
    const CGPoint at = middle(node->shown);
    if (!reachable(id, at)) return false;
    auto window = m_window.lock();
    window->handleTouch(UITouchPhaseBegan, at, timestamp);
    window->handleTouch(UITouchPhaseEnded, at, timestamp);
    return true;
}

bool AccessibleTree::setValue(std::uint32_t id, double value, double timestamp) {
    const AccessibleNode* node = m_snapshot ? m_snapshot->find(id) : nullptr;
    if (!node || !node->value || !node->states.has(AccessibleState::Enabled)) return false;
    auto slider = std::dynamic_pointer_cast<UISlider>(view(id));
    // Checked before the clamp, which NaN would pass through unchanged.
    if (!slider || !std::isfinite(value)) return false;
    // A request beyond the range goes to its end: 1.5 on a slider from 0 to 1 becomes 1.
    const float target = std::clamp(float(value), slider->minimumValue(), slider->maximumValue());
    // Already there counts as done, and no touch is sent.
    if (target == slider->value()) return true;
    // Start and end of the drag are both worked out before the first touch, so nothing the slider
    // does in answer to it can shift them.
    const CGPoint from =
        slider->convertPointToView(slider->thumbCenterForValue(slider->value()), nullptr);
    const CGPoint to = slider->convertPointToView(slider->thumbCenterForValue(target), nullptr);
    if (!reachable(id, from)) return false;
    auto window = m_window.lock();
    window->handleTouch(UITouchPhaseBegan, from, timestamp);
    window->handleTouch(UITouchPhaseMoved, to, timestamp);
    window->handleTouch(UITouchPhaseEnded, to, timestamp);
    return true;
}

bool AccessibleTree::focus(std::uint32_t id) {
    auto window = m_window.lock();
    // m_known also holds live views that do not show at present, so the id must be in the last
    // snapshot as well.
    auto shown = m_snapshot && m_snapshot->find(id) ? view(id) : nullptr;
    if (!window || !shown || !window->isFocusable(shown)) return false;
    window->setFocusedView(shown);
    return true;
}

}  // namespace platform
