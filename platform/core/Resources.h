#pragma once

// Where the application's resources (layouts, images, scripts) are. An installed binary finds
// them beside itself, at ../share/snapora, so a moved prefix keeps working; a binary of the
// build tree uses the resources folder the build made (SNAPORA_RESOURCES_DIR).

#include <string>

namespace platform {

// The folder, without a trailing slash. Worked out once.
const std::string& resourcesDirectory();

// The rule itself: the folder for an executable at exePath, given the build's fallback.
std::string resourcesDirectoryFor(const std::string& exePath, const std::string& fallback);

}  // namespace platform
