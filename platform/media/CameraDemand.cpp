/*
 * Decides whether the watched camera should stream and pauses or resumes it to match. A change of
 * window visibility, a hold taken or released, a new watch and the repeating timer all lead to
 * update(), which acts only when wanted() and the camera's state differ. Camera and picture are
 * held weakly, so watching them does not keep them alive.
 */
#include "platform/media/CameraDemand.h"

#include <algorithm>

#include "platform/core/RunLoop.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/CameraStats.h"
#include "platform/media/RecordingSession.h"
#include "platform/ui/Animation.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIView.h"

namespace platform {

namespace {

bool drawsNothing(const UIView& view) { return view.isHidden() || view.alpha() <= 0; }

// Whether `view` or one of its subviews paints all of `area` (window coordinates) opaquely.
bool paintsOver(const UIView& view, CGRect area) {
    // A translucent view makes its subviews translucent too, so the whole subtree is ruled out.
    if (drawsNothing(view) || view.alpha() < 1) return false;
    const CGRect at = view.convertRectToView(view.bounds(), nullptr);
    // One view must contain the area by itself: two opaque 400 x 400 panels stacked over a 400 x
    // 800 picture do not count, and the camera stays on.
    if (!CGRectContainsRect(at, area)) return false;
    if (const auto& background = view.backgroundColor(); background && background->alpha() >= 1)
        return true;
    return std::ranges::any_of(view.subviews(),
                               [&](const auto& subview) { return paintsOver(*subview, area); });
}

}  // namespace

CameraDemand& CameraDemand::shared() {
    static CameraDemand* demand = new CameraDemand();  // used until exit, never destroyed
    return *demand;
}

bool CameraDemand::isFullyCovered(const UIView& view) {
    if (!view.window()) return true;
    // What moves (a roll sliding, a flip to the settings) may show the picture on its way.
    if (AnimationLog::shared().hasRunningAnimations(RunLoop::main().now())) return false;
    const CGRect area = view.convertRectToView(view.bounds(), nullptr);
    if (area.size.width <= 0 || area.size.height <= 0) return true;
    // Climbs from the view to the root, checking at each level the siblings drawn after the
    // current branch; an ancestor's later sibling can cover the view as well as its own can.
    for (const UIView* v = &view;;) {
        if (drawsNothing(*v)) return true;
        const auto parent = v->superview();
        if (!parent) return false;
        const auto& siblings = parent->subviews();
        const auto it = std::ranges::find_if(siblings, [&](const auto& s) { return s.get() == v; });
        // Drawn later, so above.
        for (auto above = it == siblings.end() ? it : it + 1; above != siblings.end(); ++above)
            if (paintsOver(**above, area)) return true;
        v = parent.get();
    }
}

void CameraDemand::setWindowVisibility(WindowVisibility visibility) {
    if (m_window == visibility) return;
    m_window = visibility;
    update();
}

void CameraDemand::watch(const std::shared_ptr<CameraDevice>& camera,
                         const std::shared_ptr<UIView>& picture) {
    // Must come before m_camera is replaced: afterwards the old camera could no longer be reached
    // here and would stay paused.
    if (m_camera.lock() != camera) resumeWatched();
    m_camera = camera;
    m_picture = picture;
    if (!m_look.isRunning()) m_look.startRepeating(kLookSeconds, [this] { update(); });
    update();
}

void CameraDemand::unwatch(const std::shared_ptr<CameraDevice>& camera) {
    // A late call for a camera already replaced leaves the new one watched.
    if (m_camera.lock() != camera) return;
    resumeWatched();
    m_camera.reset();
    m_picture.reset();
    m_look.stop();
}

void CameraDemand::resumeWatched() {
    if (auto camera = m_camera.lock(); camera && camera->isPaused()) camera->resume();
}

CameraDemand::Hold CameraDemand::keepOn() {
    // Counted before update(), so a paused camera is resumed before the caller gets its hold.
    ++m_holds;
    update();
    return Hold(true);
}

CameraDemand::Hold& CameraDemand::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // Gives up its own hold before taking the other's. With two holds, moving one onto the
        // other takes m_holds from 2 to 1, and the emptied one releases nothing later.
        release();
        m_held = other.m_held;
        other.m_held = false;
    }
    return *this;
}

void CameraDemand::Hold::release() {
    if (!m_held) return;
    // Cleared first, so a second release() or the destructor does not lower the count again.
    m_held = false;
    CameraDemand& demand = shared();
    --demand.m_holds;
    demand.update();
}

bool CameraDemand::wanted() const {
    // Holds, recordings and waiting shots are asked about before visibility, since they keep the
    // camera on even in a hidden window.
    if (m_holds > 0 || RecordingSession::shared().isRecording()) return true;
    if (auto camera = m_camera.lock(); camera && camera->awaitsStill()) return true;
    if (m_window == WindowVisibility::Hidden) return false;
    const auto picture = m_picture.lock();
    return !picture || !isFullyCovered(*picture);
}

void CameraDemand::update() {
    auto camera = m_camera.lock();
    if (!camera) return;
    if (wanted()) {
        if (!camera->isPaused()) return;
        CameraStats::cameraResumed();
        camera->resume();
    } else if (!camera->isPaused() && camera->isRunning()) {
        camera->pause();
        CameraStats::cameraPaused();
    }
}

}  // namespace platform
