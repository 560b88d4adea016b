#pragma once

// The application's key window as the hosts see it: input goes in through the window's entry
// points, pictures come out through the renderer, and scripts find views by name.
//
// A view is visible to scripts when it and every view above it are not hidden and have
// alpha above 0.01, and some of its frame on screen shows: inside the 320 x 480 screen or the
// panel beside it, and inside every view above it that clips to its bounds. It answers to a name
// when its name is that name, or, without a name, when it is a button whose title is. Among
// several, the top-most (drawn last) is taken; a tap goes to its centre, or to the middle of the
// part that shows when only a part does.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/RunLoop.h"
#include "platform/host/ScriptRunner.h"
#include "platform/ui/Forward.h"
#include "platform/ui/render/Renderer.h"

namespace platform {

class DesktopPanel;

enum class HostClock { Manual, Real };

class HostSession : public ScriptTarget {
public:
    HostSession(int scale, HostClock clock);
    ~HostSession() override;

    int scale() const { return m_scale; }
    Renderer& renderer() { return m_renderer; }
    std::shared_ptr<UIWindow> window() const;

    // The screen as it shows at a time.
    cairo_surface_t* render(double time);
    // The same into a window's pixels: scale pixels a point, the screen's corner at offset;
    // with `only`, just those pixels (Renderer::changedPixels).
    void renderInto(cairo_surface_t* target, double time, double scale, CGPoint offset,
                    const std::optional<cairo_rectangle_int_t>& only = std::nullopt);
    bool isAnimating(double time) const;

    // The panel beside the screen (DesktopPanel.h): the key window's side view, showing what
    // the screen in front offers after every turn of the run loop; folded as it was left.
    DesktopPanel& panel() { return *m_panel; }
    void refreshPanel();

    std::shared_ptr<UIView> findVisibleView(const std::string& name);
    nlohmann::json dumpJSON();

    // ScriptTarget
    void touch(TouchPhase phase, CGPoint point, double timestamp) override;
    void pinch(CGPoint point, double scale, double timestamp) override;
    bool typeText(const std::string& text) override;
    void rotate(int orientation) override;
    std::optional<CGPoint> centreOfView(const std::string& name) override;
    ErrorOr<std::pair<CGPoint, CGPoint>> sliderDrag(const std::string& name, double value) override;
    ErrorOr<void> screenshot(const std::string& path) override;
    ErrorOr<void> dump(const std::string& path) override;
    void settle() override;
    ScriptKeyResult pressKey(const std::string& name, double timestamp) override;

private:
    int m_scale;
    HostClock m_clock;
    Renderer m_renderer;
    std::shared_ptr<DesktopPanel> m_panel;
    // As the preferences have them, so that a turn of the loop reads none.
    bool m_keptFolded;
    std::string m_keptPage;
    RunLoop::TurnObserver m_panelTurns;
};

// The JSON of one view and its subtree, as dumps write it.
nlohmann::json dumpView(const UIView& view);

}  // namespace platform
