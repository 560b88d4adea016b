// Arbitrary bytes as the preferences file: the store reads what it can, the app reads and
// sets its three values, and the store writes the file back. Every input is a fresh file in
// a private folder, emptied after each run (damaged files are kept aside there).

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/NSUserDefaults.h"

namespace {

// Never destroyed, so the clean-up at exit can still name it.
const std::string& folder() {
    static const std::string* made = [] {
        char pattern[] = "/tmp/snapora-fuzz-preferences-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (!dir) std::abort();
        auto* path = new std::string(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return path;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = folder() + "/preferences.json";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    {
        auto store = NSUserDefaults::create(path);
        (void)store->boolForKey("SCREEN_IS_BUTTON");
        (void)store->integerForKey("DEFAULT_ASPECT_RATIO");
        (void)store->floatForKey("SLIMMER_PERCENTAGE");
        store->setInteger(7, "DEFAULT_ASPECT_RATIO");
        (void)store->synchronize();
        // What it wrote reads back.
        auto again = NSUserDefaults::create(path);
        if (again->integerForKey("DEFAULT_ASPECT_RATIO") != 7 && store->synchronize()) std::abort();
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    return 0;
}
