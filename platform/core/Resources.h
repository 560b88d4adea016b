#pragma once

// Where the application's resources (layouts, images, scripts) are. An installed binary finds
// them beside itself, at ../share/snapora, so a moved prefix keeps working; only a binary inside
// the build tree (SNAPORA_BUILD_DIR) uses the resources folder the build made
// (SNAPORA_RESOURCES_DIR), so an installed one never borrows the build's.

#include <string>

#include "platform/core/Error.h"

namespace platform {

// The folder, without a trailing slash. Worked out once.
const std::string& resourcesDirectory();

// The rule itself: the folder for an executable at exePath, given the build tree and its
// resources. /usr/bin/snapora gives /usr/share/snapora whether or not it is there.
std::string resourcesDirectoryFor(const std::string& exePath, const std::string& buildTree,
                                  const std::string& buildResources);

// The catalogues of translations (LANG/LC_MESSAGES/snapora.mo), by the same rule: an installed
// binary's ../share/locale, a build tree's SNAPORA_LOCALE_DIR. Worked out once.
const std::string& localeDirectory();
std::string localeDirectoryFor(const std::string& exePath, const std::string& buildTree,
                               const std::string& buildLocale);

// Whether directory holds the resources (its main layout marks a whole folder); the error names
// the folder looked in.
ErrorOr<void> checkResources(const std::string& directory);

}  // namespace platform
