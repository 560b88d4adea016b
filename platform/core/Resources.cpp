/*
 * Picks the resources folder by testing for an installed layout beside the running binary, whose
 * path comes from /proc/self/exe, and otherwise returns the build's folder.
 */
#include "platform/core/Resources.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace platform {

std::string resourcesDirectoryFor(const std::string& exePath, const std::string& fallback) {
    namespace fs = std::filesystem;
    if (!exePath.empty()) {
        // Two parent steps drop the file name and its folder: /opt/x/bin/app gives
        // /opt/x/share/snapora.
        const fs::path installed = fs::path(exePath).parent_path().parent_path() / "share/snapora";
        std::error_code ec;
        // The main layout marks a complete folder, not an empty share/snapora left behind.
        if (fs::is_regular_file(installed / "layouts/MainWindow.json", ec))
            return installed.lexically_normal().string();
    }
    return fallback;
}

const std::string& resourcesDirectory() {
    static const std::string directory = [] {
        char exe[4096];
        // The result is a length without a terminator, or -1 on failure, which becomes an empty
        // path and so the fallback.
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        return resourcesDirectoryFor(n > 0 ? std::string(exe, std::size_t(n)) : std::string(),
                                     SNAPORA_RESOURCES_DIR);
    }();
    return directory;
}

}  // namespace platform
