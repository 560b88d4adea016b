#pragma once

// The key window's views as accessible objects: which views are objects, their ids, and
// what changed since the tree was last built. Main loop only; what it builds is a snapshot
// that other threads may read.
//
// A view is an object when its classes give it a role and some of it shows: it and every
// view above it are not hidden and have alpha above 0.01, part of its frame lies inside the
// 320 x 480 screen and every clipping view above it (as for scripts' names), and that part is
// not wholly under an opaque view in front of it (a screen slid over another: an unturned
// view with alpha 1 and an opaque background). Its parent is the nearest object above it;
// the window is the one child of the application.
//
// Actions go the way a person's touch goes, through the window: a press is a tap in the
// middle of what shows of the view, a new value a drag of the slider's thumb. Neither acts
// through something that covers the view (an alert's dimmed screen, a saving screen) or on a
// disabled control: the touch would not reach it, so nothing is touched and they answer false.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/Forward.h"
#include "platform/ui/accessibility/AccessibleEvent.h"
#include "platform/ui/accessibility/AccessibleSnapshot.h"

namespace platform {

class AccessibleTree {
public:
    // The application's name, which names the window too unless its classes do.
    explicit AccessibleTree(std::string applicationName);

    struct Update {
        std::shared_ptr<const AccessibleSnapshot> snapshot;
        std::vector<AccessibleEvent> events;  // since the last update
    };
    // Builds the tree of the window as it shows now (none: an application without objects),
    // with the announcements made since the last update after the tree's own changes. An
    // alert or notice that has come is announced too, by its name and description.
    Update update(const std::shared_ptr<UIWindow>& window, const AccessibleGeometry& geometry);
    const std::shared_ptr<const AccessibleSnapshot>& snapshot() const { return m_snapshot; }
    void announce(std::string text);

    // What changed from one snapshot to the next, parents' changes before their children's.
    static std::vector<AccessibleEvent> changes(const AccessibleSnapshot& before,
                                                const AccessibleSnapshot& after);

    // Through the window of the last update, at timestamp on the run loop's clock.
    bool press(std::uint32_t id, double timestamp);
    bool setValue(std::uint32_t id, double value, double timestamp);
    // A reader's focus is the keyboard's: the control takes the ring Tab would give it (a text
    // field begins editing); false where Tab could not reach it.
    bool focus(std::uint32_t id);

    std::shared_ptr<UIView> view(std::uint32_t id) const;

private:
    struct Known {
        std::weak_ptr<UIView> view;
        std::uint32_t id;
    };
    std::uint32_t idFor(const std::shared_ptr<UIView>& view);
    // covers: where opaque views in front of this one hide what is under them.
    void add(const std::shared_ptr<UIView>& view, CGRect clip, std::size_t parent,
             AccessibleSnapshot& snapshot, const std::vector<CGRect>& covers);
    // The view of an object of the last snapshot that a touch at the middle of what shows of
    // it would reach; null otherwise.
    std::shared_ptr<UIView> reachable(std::uint32_t id, CGPoint at) const;

    std::string m_applicationName;
    std::unordered_map<const UIView*, Known> m_known;
    std::uint32_t m_nextId = 1;
    std::weak_ptr<UIWindow> m_window;
    std::shared_ptr<const AccessibleSnapshot> m_snapshot;
    std::vector<std::string> m_announcements;
};

}  // namespace platform
