/*
 * Checks both ways the shared URL opener works: recording URLs without launching anything, and
 * passing them to an external command. The opener and the application are process-wide, so the
 * fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include "ServicesTestSupport.h"
#include "platform/core/NSURL.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/UIApplication.h"

using namespace services_test;

namespace {

class URLOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::URLOpener::shared().reset(); }
    void TearDown() override {
        platform::URLOpener::shared().reset();
        // Removes the handler, so that later tests do not reach the opener through the
        // application.
        UIApplication::sharedApplication()->setURLHandler(nullptr);
    }
};

TEST_F(URLOpenerTest, HeadlessOpeningIsRecordedThroughTheApplication) {
    auto& opener = platform::URLOpener::shared();
    // After this, URLs given to the application reach the opener, which is why openedURLs is
    // checked below.
    opener.install();
    auto app = UIApplication::sharedApplication();
    const std::string store =
        "https://store.example.com/WebObjects/MZStore.woa/wa/viewSoftware?id=1234&mt=8";
    EXPECT_TRUE(app->openURL(NSURL::URLWithString(store)));
    EXPECT_FALSE(app->openURL(nullptr));
    EXPECT_FALSE(opener.open("not a url"));
    EXPECT_FALSE(opener.open("-oProxyCommand=x"));
    // The whole list is compared, so the refused inputs must leave no entry.
    EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{store});
}

TEST_F(URLOpenerTest, LaunchedOpenerGetsTheURLAsOneArgument) {
    auto py = python();
    if (!py) GTEST_SKIP() << "no python3 to record the arguments";
    const fs::path dir = scratchFolder();
    const fs::path out = dir / "args.json";
    auto& opener = platform::URLOpener::shared();
    opener.setMode(platform::URLOpener::Mode::Launch);
    opener.setLaunchCommand({*py, (kHelpers / "record_args.py").string(), out.string()});
    // The semicolon, ampersand and "$(id)" would split the URL or run a command if a shell saw it.
    const std::string url = "https://h.example/search?term=a;touch%20x&b=$(id)";
    ASSERT_TRUE(opener.open(url));
    // A successful open does not mean the helper has finished, so the test waits for its file.
    ASSERT_TRUE(waitForFile(out));
    // Parsing without exceptions turns bad JSON into a discarded value, which then fails the
    // comparison below.
    auto args = nlohmann::json::parse(slurp(out), nullptr, false);
    EXPECT_EQ(args, nlohmann::json::array({url}));

    opener.setLaunchCommand({"snapora-no-such-opener"});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(opener.open(url));
    ::testing::internal::GetCapturedStderr();
    fs::remove_all(dir);
}

}  // namespace
