/*
 * Checks that a text is a URL, lists it, and in Launch mode starts the configured command with the
 * URL as its last argument. install() routes the application's URL handler to the one shared
 * opener.
 */
#include "platform/services/URLOpener.h"

#include <cstdio>

#include "platform/core/Localization.h"
#include "platform/core/NSURL.h"
#include "platform/services/Process.h"
#include "platform/ui/UIApplication.h"

namespace platform {

URLOpener& URLOpener::shared() {
    static URLOpener opener;
    return opener;
}

bool URLOpener::open(const std::string& url) {
    // A scheme first, so the URL can never be taken for an option of the opener.
    if (!NSURL::URLWithString(url)) return false;
    // Listed before the launch, so a URL whose opener fails to start is in the list too.
    m_opened.push_back(url);
    if (m_mode == Mode::Record) return true;
    std::vector<std::string> argv = m_command;
    argv.push_back(url);
    auto started = startProcess(argv);
    if (started.isError()) {
        std::fprintf(stderr, _("snapora: cannot open %s: %s\n"), url.c_str(),
                     started.error().message().c_str());
        return false;
    }
    return true;
}

void URLOpener::install() {
    UIApplication::sharedApplication()->setURLHandler(
        [](const std::string& url) { return URLOpener::shared().open(url); });
}

void URLOpener::reset() {
    m_mode = Mode::Record;
    m_command = {"xdg-open"};
    m_opened.clear();
}

}  // namespace platform
