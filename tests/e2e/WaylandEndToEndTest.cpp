// Snapora on weston as a Wayland user runs it: Copy to Clipboard reaches other programs
// through wl-copy (read back with wl-paste), and a compositor that can give no window (the
// headless backend, without a seat) ends the start with its reason and status 1.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/Xvfb.h"
#include "tests/support/RunIn.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TextFile.h"
#include "tests/support/Weston.h"

namespace {

using test_support::Weston;

std::vector<std::pair<std::string, std::string>> clientOf(const Weston& weston,
                                                          const std::string& folder) {
    return {{"XDG_RUNTIME_DIR", weston.runtimeDirectory()},
            {"WAYLAND_DISPLAY", weston.socket()},
            {"XDG_CONFIG_HOME", folder + "/config"},
            {"XDG_DATA_HOME", folder + "/data"}};
}

std::vector<std::string> snapora(const std::string& folder, std::vector<std::string> more) {
    std::vector<std::string> arguments = {std::string(SNAPORA_BINARY_DIR) + "/snapora",
                                          "--camera",
                                          "synthetic",
                                          "--album",
                                          folder + "/album",
                                          "--no-mail"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(WaylandEndToEnd, CopyToClipboardReachesOtherProgramsThroughWlCopy) {
    testing_host::Xvfb xvfb("1400x1100x24");
    if (!xvfb.available()) GTEST_SKIP() << "Xvfb cannot start here";
    Weston weston(Weston::Backend::X11, xvfb.display(), 1280, 1024);
    if (!weston.available()) GTEST_SKIP() << weston.whyNot();
    if (std::system("command -v wl-copy >/dev/null && command -v wl-paste >/dev/null") != 0)
        GTEST_SKIP() << "no wl-clipboard";
    test_support::TemporaryFolder folder("snapora-wayland-e2e");
    // In the window, on the real clock: a photo, the viewer, Copy to Clipboard.
    test_support::writeText(folder / "copy.txt", R"(wait 0.3
tap @exposeButton
wait 2
tap @rollButton
wait 0.7
tap @photo:1
wait 0.7
tap @action
wait 0.4
tap @"Copy to Clipboard"
wait 1.5
dump copied.json
quit
)");
    auto environment = clientOf(weston, folder.path());
    environment.emplace_back("DISPLAY", "");
    const int status = test_support::runIn(
        folder.path(), snapora(folder.path(), {"--script", folder / "copy.txt"}), environment);
    const std::string errors = test_support::readText(folder / "stderr.txt");
    ASSERT_EQ(status, 0) << errors;
    EXPECT_EQ(errors.find("clipboard"), std::string::npos) << errors;

    // wl-copy serves the photo after Snapora has gone; another program pastes it.
    const std::string types = testing_host::commandOutput(weston.clientEnvironment() +
                                                          "timeout 10 wl-paste --list-types");
    EXPECT_NE(types.find("image/png"), std::string::npos) << types;
    ASSERT_EQ(weston.run("timeout 10 wl-paste --type image/png >" + folder / "pasted.png"), 0);
    std::ifstream png(folder / "pasted.png", std::ios::binary);
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), sizeof header);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(header) + 1, 3), "PNG");
    auto be32 = [&](int at) {
        return std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16 |
               std::uint32_t(header[at + 2]) << 8 | header[at + 3];
    };
    // The photo as the viewer shows it: the synthetic camera's 2048 x 1536 picture.
    EXPECT_EQ(std::max(be32(16), be32(20)), 2048u);
    EXPECT_EQ(std::min(be32(16), be32(20)), 1536u);
}

TEST(WaylandEndToEnd, WithoutASeatTheStartSaysWhyAndEndsWithStatusOne) {
    Weston weston(Weston::Backend::Headless);
    if (!weston.available()) GTEST_SKIP() << weston.whyNot();
    test_support::TemporaryFolder folder("snapora-wayland-e2e");
    auto environment = clientOf(weston, folder.path());
    environment.emplace_back("DISPLAY", "");
    // runIn gives -1 for a signal.
    EXPECT_EQ(test_support::runIn(folder.path(), snapora(folder.path(), {}), environment), 1);
    const std::string errors = test_support::readText(folder / "stderr.txt");
    EXPECT_NE(errors.find("snapora: cannot open a window: the Wayland compositor offers no seat"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "album")) << "it ran on without a window";
}

}  // namespace
