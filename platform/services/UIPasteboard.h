#pragma once

// The general pasteboard. The image stays in the app; where a desktop clipboard is reachable
// ($WAYLAND_DISPLAY with wl-copy, or $DISPLAY with xclip on $PATH) it is also handed over as
// image/png. The PNG is encoded on a worker thread (RunLoop background work), and the tool is
// started with an argument vector, never a shell. When no tool is there, or the hand-over
// fails, the platform's alert says so on screen (and the message goes to stderr); once the
// image is there (in the app alone when the desktop's clipboard is not used), a notice says
// "Copied to Clipboard".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Translatable.h"
#include "platform/core/Object.h"
#include "platform/graphics/UIImage.h"

class UIPasteboard : public Object {
public:
    static std::shared_ptr<UIPasteboard> generalPasteboard();
    static std::shared_ptr<UIPasteboard> create();
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    std::shared_ptr<UIImage> image() const { return m_image; }
    // Null clears the pasteboard (and leaves the desktop clipboard alone).
    void setImage(std::shared_ptr<UIImage> image);
    // Goes up with every change.
    long changeCount() const { return m_changeCount; }

    // Hosts: whether to hand images to the desktop clipboard at all (off for headless runs).
    void setDesktopClipboardEnabled(bool enabled) { m_desktopEnabled = enabled; }
    bool isDesktopClipboardEnabled() const { return m_desktopEnabled; }
    // The tool and its arguments, the PNG going to its standard input; nothing when no
    // clipboard is reachable. Tests can name another command (an empty one: no tool).
    std::optional<std::vector<std::string>> desktopClipboardCommand() const;
    void setDesktopClipboardCommand(std::optional<std::vector<std::string>> command) {
        m_commandOverride = std::move(command);
    }
    static constexpr const char* kNotCopiedTitle = N_("Copied Only in Snapora");
    static constexpr const char* kCopiedNotice = N_("Copied to Clipboard");
    static constexpr const char* kClipboardTools = "xclip (X11) or wl-clipboard (Wayland)";

    // The last hand-over's failure, empty when it worked (or none was tried).
    const std::string& lastDesktopError() const { return m_lastDesktopError; }

    // Tests: empty, desktop hand-over on, no override.
    void reset();

protected:
    UIPasteboard() = default;

private:
    void handToDesktop(const std::shared_ptr<UIImage>& image, std::vector<std::string> command);
    void tellUser(const std::string& message);

    std::shared_ptr<UIImage> m_image;
    long m_changeCount = 0;
    bool m_desktopEnabled = true;
    std::optional<std::vector<std::string>> m_commandOverride;
    std::string m_lastDesktopError;
};
