/*
 * Keeps the single application object through which windows, the delegate and the host's URL
 * handler are reached. Windows are held weakly, so being listed does not keep one alive: windows()
 * skips those that are gone, and the list is swept when windows are added or removed.
 */
#include "platform/ui/UIApplication.h"

#include <algorithm>

#include "platform/core/NSURL.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIWindow.h"

const ClassInfo& UIApplication::classInfo() {
    static const ClassInfo info = ClassBuilder<UIApplication, Object>("UIApplication")
                                      .outlet("delegate", &UIApplication::setDelegate)
                                      .build();
    return info;
}

template <>
const platform::ClassRegistration<UIApplication> platform::ClassRegistration<UIApplication>::entry =
    platform::ClassRegistration<UIApplication>();

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    // Never destroyed: windows and the delegate may still go away during exit.
    static const auto* app = new std::shared_ptr<UIApplication>(new UIApplication);
    return *app;
}

bool UIApplication::openURL(const std::shared_ptr<NSURL>& url) {
    if (!url || !m_urlHandler) return false;
    // The copy lets the handler replace or clear m_urlHandler, through reset() for instance,
    // without destroying the function that is running.
    auto handler = m_urlHandler;
    return handler(url->absoluteString());
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    std::vector<std::shared_ptr<UIWindow>> out;
    for (auto& w : m_windows)
        if (auto window = w.lock()) out.push_back(window);
    return out;
}

void UIApplication::setStatusBarHidden(bool hidden, bool) { m_statusBarHidden = hidden; }

void UIApplication::reset() {
    m_delegate.reset();
    m_urlHandler = nullptr;
    m_keyWindow.reset();
    m_windows.clear();
    m_idleTimerDisabled = false;
    m_statusBarHidden = true;
}

void UIApplication::addWindow(const std::shared_ptr<UIWindow>& window) {
    std::erase_if(m_windows, [](auto& w) { return w.expired(); });
    m_windows.push_back(window);
}

// The argument is not used: entries whose window has expired are dropped, and a window that still
// has an owner stays listed. In the destructor of a shared window its weak references have already
// expired, so its entry goes too.
void UIApplication::removeWindow(const UIWindow*) {
    std::erase_if(m_windows, [](auto& w) { return w.expired(); });
}
