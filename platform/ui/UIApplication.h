#pragma once

// The one application object: its delegate, its windows, and URL opening, which hands the
// URL's text to a handler the host installs.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/Forward.h"

class NSURL;

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching(std::shared_ptr<UIApplication> application) {
        (void)application;
    }
    virtual void applicationWillTerminate(std::shared_ptr<UIApplication> application) {
        (void)application;
    }
};

class UIApplication : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIApplication> sharedApplication();

    // Retained, as a layout that makes it the delegate leaves it.
    Id delegate() const { return m_delegate; }
    void setDelegate(Id delegate) { m_delegate = std::move(delegate); }

    // Hands the URL's absoluteString to the handler; false for a null URL or without a
    // handler (or when the handler says so).
    bool openURL(const std::shared_ptr<NSURL>& url);
    void setURLHandler(std::function<bool(const std::string& url)> handler) {
        m_urlHandler = std::move(handler);
    }

    std::shared_ptr<UIWindow> keyWindow() const { return m_keyWindow.lock(); }
    // The windows that exist, oldest first.
    std::vector<std::shared_ptr<UIWindow>> windows() const;

    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled) { m_idleTimerDisabled = disabled; }
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden, bool animated = false);

    // Hosts and tests: no delegate, no windows, no handler.
    void reset();

    // Used by UIWindow.
    void addWindow(const std::shared_ptr<UIWindow>& window);
    void removeWindow(const UIWindow* window);
    void setKeyWindow(const std::shared_ptr<UIWindow>& window) { m_keyWindow = window; }

protected:
    UIApplication() = default;

private:
    Id m_delegate;
    std::function<bool(const std::string&)> m_urlHandler;
    std::weak_ptr<UIWindow> m_keyWindow;
    std::vector<std::weak_ptr<UIWindow>> m_windows;
    bool m_idleTimerDisabled = false;
    bool m_statusBarHidden = true;
};
