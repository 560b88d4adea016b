#pragma once

// Opening URLs (the store pages): in a window, `xdg-open URL` started with an argument vector,
// never a shell; headless, only recorded. Every URL opened is listed for the host's dump.

#include <string>
#include <vector>

namespace platform {

class URLOpener {
public:
    enum class Mode { Record, Launch };

    static URLOpener& shared();

    void setMode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }
    // The program that opens URLs, given the URL as its one extra argument; tests name another.
    void setLaunchCommand(std::vector<std::string> command) { m_command = std::move(command); }

    // False for text that is not an absolute URL (nothing is started then) or when the opener
    // cannot be started.
    bool open(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return m_opened; }

    // Makes UIApplication's openURL use this opener.
    void install();
    // Tests: recording, nothing opened.
    void reset();

private:
    Mode m_mode = Mode::Record;
    std::vector<std::string> m_command{"xdg-open"};
    std::vector<std::string> m_opened;
};

}  // namespace platform
