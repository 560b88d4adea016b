/*
 * Passes announcements to one replaceable handler kept in a function's static. Posting checks for
 * the main thread, as the handler is read without a lock.
 */
#include "platform/ui/UIAccessibility.h"

#include "platform/core/RunLoop.h"

namespace {

std::function<void(const std::string&)>& announcementHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

}  // namespace

void UIAccessibilityPostNotification(UIAccessibilityNotifications notification,
                                     const std::string& argument) {
    VERIFY_MAIN_THREAD("UIAccessibilityPostNotification");
    switch (notification) {
        case UIAccessibilityAnnouncementNotification:
            // Calling an empty std::function would throw, so the handler is tested first; empty
            // text is dropped.
            if (announcementHandler() && !argument.empty()) announcementHandler()(argument);
            break;
    }
}

namespace platform {

void setAccessibilityAnnouncementHandler(std::function<void(const std::string&)> handler) {
    announcementHandler() = std::move(handler);
}

}  // namespace platform
