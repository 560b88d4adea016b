/*
 * Checks how the resources folder is worked out from a binary's path, and how a lacking one is
 * reported. The first test compares paths only: none of the binaries it names is ever created. The
 * second runs the check on one folder before and after a layout file is put there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Resources.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// Only a binary of the build tree uses the build's resources; any other uses its own
// share/snapora, there or not, so an installed binary never borrows from a build folder.
TEST(Resources, OnlyABinaryInsideTheBuildTreeUsesTheBuildsResources) {
    test_support::TemporaryFolder folder;
    const std::string build = folder / "build";
    const std::string prefix = folder / "prefix";
    const std::string bare = folder / "bare";
    fs::create_directories(build + "/resources/layouts");
    fs::create_directories(prefix + "/share/snapora/layouts");
    // Gets no share folder, so the expected bare/share/snapora does not exist and must be returned
    // all the same.
    fs::create_directories(bare + "/bin");
    std::ofstream(prefix + "/share/snapora/layouts/MainWindow.json") << "{}";
    struct Case {
        const char* what;
        std::string exe;
        std::string expected;
    };
    // The last case rules out a plain prefix comparison: "build-old/bin/snapora" begins with
    // "build" yet lies outside that folder, so it must give build-old/share/snapora.
    const Case cases[] = {
        {"the build's own binary", build + "/snapora", build + "/resources"},
        {"a tool deeper in the build", build + "/tools/snapora-image/snapora-image",
         build + "/resources"},
        {"installed", prefix + "/bin/snapora", prefix + "/share/snapora"},
        {"installed, its share removed", bare + "/bin/snapora", bare + "/share/snapora"},
        {"a folder whose name starts like the build's", folder / "build-old/bin/snapora",
         folder / "build-old/share/snapora"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::resourcesDirectoryFor(c.exe, build, build + "/resources"), c.expected)
            << c.what;
}

TEST(Resources, MissingResourcesAreNamedWhereTheyWereLookedFor) {
    test_support::TemporaryFolder folder;
    auto missing = platform::checkResources(folder / "share/snapora");
    // An assertion that ends the test, because the lines below read error().
    ASSERT_TRUE(missing.isError());
    EXPECT_NE(missing.error().message().find(folder / "share/snapora"), std::string::npos)
        << missing.error().message();
    // The same path now passes with a single layout holding an empty JSON object.
    fs::create_directories(folder / "share/snapora/layouts");
    std::ofstream(folder / "share/snapora/layouts/MainWindow.json") << "{}";
    EXPECT_FALSE(platform::checkResources(folder / "share/snapora").isError());
}

}  // namespace
