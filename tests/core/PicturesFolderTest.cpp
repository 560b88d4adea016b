// The pictures folder comes from the desktop's user-dirs.dirs. GLib reads that file once per
// process, so each case runs in a child of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/FileSystem.h"

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* name;
    const char* userDirs;        // the line of user-dirs.dirs, or nullptr for no file
    const char* environment;     // XDG_PICTURES_DIR, or nullptr
    const char* expected;        // under the home folder unless absolute
};

class PicturesFolder : public testing::TestWithParam<Case> {};

TEST_P(PicturesFolder, FollowsTheDesktopsNamedFolder) {
    const Case c = GetParam();
    const fs::path root = fs::temp_directory_path() / ("snapora-pictures-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home" / "config");
    if (c.userDirs) std::ofstream(root / "home" / "config" / "user-dirs.dirs") << c.userDirs << "\n";
    const std::string home = (root / "home").string();
    const std::string expected =
        c.expected[0] == '/' ? std::string(c.expected) : home + "/" + c.expected;

    EXPECT_EXIT(
        {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            if (c.environment)
                setenv("XDG_PICTURES_DIR", c.environment, 1);
            else
                unsetenv("XDG_PICTURES_DIR");
            const std::string got = platform::picturesDirectory();
            std::fprintf(stderr, "pictures: %s\n", got.c_str());
            std::exit(got == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "pictures: ")
        << "expected " << expected;
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(
    UserDirs, PicturesFolder,
    testing::Values(
        // Another language's name for the folder, as a German desktop sets it.
        Case{"NamedInAnotherLanguage", "XDG_PICTURES_DIR=\"$HOME/Bilder\"", nullptr, "Bilder"},
        // A folder outside the home folder.
        Case{"OutsideTheHomeFolder", "XDG_PICTURES_DIR=\"/srv/photos\"", nullptr, "/srv/photos"},
        // No file, or a pictures folder set to the home folder itself ("none"): ~/Pictures.
        Case{"NoUserDirsFile", nullptr, nullptr, "Pictures"},
        Case{"SetToTheHomeFolder", "XDG_PICTURES_DIR=\"$HOME/\"", nullptr, "Pictures"},
        // The environment still wins.
        Case{"EnvironmentWins", "XDG_PICTURES_DIR=\"$HOME/Bilder\"", "/data/pics",
             "/data/pics"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
