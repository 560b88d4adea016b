#pragma once

// Handing an album file to the desktop: opening it in the desktop's application for its type,
// and showing it selected in the file manager.
//
// Opening goes through the desktop portal (org.freedesktop.portal.OpenURI.OpenFile, given the
// file's descriptor: the portal's OpenURI refuses file URIs) where the session bus has one,
// else `xdg-open PATH`, started with an argument vector as the URL opener starts it. Showing
// asks the file manager (org.freedesktop.FileManager1.ShowItems with the file's URI), else
// opens the folder with `xdg-open FOLDER`. The session bus is $DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus; none is started. The work runs on a worker thread (RunLoop background
// work); done gets the outcome on the main loop, an error only when nothing could be asked.
//
// Headless (the URL opener's Record mode) nothing is started: the file URIs are recorded, for
// the host's dump.

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace platform {

class FileOpener {
public:
    using Done = std::function<void(ErrorOr<void>)>;

    static FileOpener& shared();

    void openFile(const std::string& path, Done done = {});
    void showInFolder(const std::string& path, Done done = {});

    // Recorded in Record mode, as file:// URIs.
    const std::vector<std::string>& openedFiles() const { return m_opened; }
    const std::vector<std::string>& shownInFolder() const { return m_shown; }

    // The program that opens files and folders when there is no portal or file manager (the
    // path is its one extra argument); tests name another.
    void setLaunchCommand(std::vector<std::string> command) { m_command = std::move(command); }
    // Tests: nothing recorded, xdg-open again.
    void reset();

    // The file:// URI of an absolute path, percent-encoded.
    static std::string uriFor(const std::string& path);

private:
    enum class Ask { Open, Show };
    void hand(Ask ask, const std::string& path, Done done);

    std::vector<std::string> m_command{"xdg-open"};
    std::vector<std::string> m_opened;
    std::vector<std::string> m_shown;
};

}  // namespace platform
