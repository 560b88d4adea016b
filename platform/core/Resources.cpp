/*
 * Works out the folders of resources and translations from the path of the running executable. A
 * binary in the build tree gets the build's own folder, another gets one under its prefix. The
 * results are computed on first use and kept, while checkResources() separately tests a folder for
 * the main layout.
 */
#include "platform/core/Resources.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/core/Localization.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Whether path lies in folder, part by part ("/a/build-old" is not in "/a/build").
bool isInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    const fs::path f = fs::weakly_canonical(folder, ec);
    // Without this an empty folder, or one that could not be resolved, would contain every path,
    // as the comparison would be at its end at once.
    if (f.empty()) return false;
    auto [fEnd, pAt] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    // A trailing separator of the folder ends in an empty part.
    return fEnd == f.end() || (std::next(fEnd) == f.end() && fEnd->empty());
}

std::string executablePath() {
    char exe[4096];
    // readlink() writes no terminating zero, so n gives the length; on failure the path is empty,
    // which selects the build's folders.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, std::size_t(n)) : std::string();
}

}  // namespace

std::string resourcesDirectoryFor(const std::string& exePath, const std::string& buildTree,
                                  const std::string& buildResources) {
    if (exePath.empty() || isInside(exePath, buildTree)) return buildResources;
    // Drops the file name and its folder: /opt/x/bin/snapora gives /opt/x/share/snapora.
    return (fs::path(exePath).parent_path().parent_path() / "share/snapora")
        .lexically_normal()
        .string();
}

ErrorOr<void> checkResources(const std::string& directory) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(directory) / "layouts/MainWindow.json", ec)) return {};
    return Error(ErrorCode::Failed,
                 _("the resources are missing (no layouts/MainWindow.json); reinstall Snapora"),
                 directory);
}

const std::string& resourcesDirectory() {
    static const std::string directory =
        resourcesDirectoryFor(executablePath(), SNAPORA_BUILD_DIR, SNAPORA_RESOURCES_DIR);
    return directory;
}

std::string localeDirectoryFor(const std::string& exePath, const std::string& buildTree,
                               const std::string& buildLocale) {
    if (exePath.empty() || isInside(exePath, buildTree)) return buildLocale;
    return (fs::path(exePath).parent_path().parent_path() / "share/locale")
        .lexically_normal()
        .string();
}

const std::string& localeDirectory() {
    static const std::string directory =
        localeDirectoryFor(executablePath(), SNAPORA_BUILD_DIR, SNAPORA_LOCALE_DIR);
    return directory;
}

}  // namespace platform
