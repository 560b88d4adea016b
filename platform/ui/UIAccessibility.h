#pragma once

// Telling a screen reader what the screens do not show as a change of their own: a short
// notice said aloud ("Copied to Clipboard"), as the platform's UIAccessibilityPostNotification.
// Nothing is kept or sent when no reader listens. Main loop only.

#include <functional>
#include <string>

enum UIAccessibilityNotifications {
    // The argument is the text to say.
    UIAccessibilityAnnouncementNotification,
};

void UIAccessibilityPostNotification(UIAccessibilityNotifications notification,
                                     const std::string& argument);

namespace platform {

// Where announcements go while a reader listens (the accessibility bridge); an empty handler
// drops them.
void setAccessibilityAnnouncementHandler(std::function<void(const std::string&)> handler);

}  // namespace platform
