/*
 * Checks that a copied image stays available inside the app and is also handed to the desktop as
 * an upright PNG on the input of an external clipboard program. Ordinary commands take that
 * program's place: tee saves what it is given, and false or an unknown name provides the failures.
 * The hand-over runs in the background and reports on the run loop, so tests call settle() after
 * setImage before they look at errors, notices or alerts. The last test covers how the program is
 * picked from PATH and the session's environment variables.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "ServicesTestSupport.h"
#include "platform/core/FileSystem.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/services/UIPasteboard.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ScopedEnvironment.h"

using namespace services_test;

namespace {

// 3 x 2 stored pixels, each a different colour, shown turned (orientation right: 2 x 3).
std::shared_ptr<UIImage> turnedImage() {
    auto m = CGImage::allocate(3, 2, CGPixelFormat::BGRX);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Rows are stepped by bytesPerRow, which may be more than the 12 bytes that three
            // pixels take.
            std::uint8_t* p = m.pixels + y * m.image->bytesPerRow() + x * 4;
            p[0] = static_cast<std::uint8_t>(40 * x);
            p[1] = static_cast<std::uint8_t>(100 * y);
            // The smallest value is 200 - 60 - 50 = 90 at x = 2, y = 1, so nothing wraps. That
            // pixel is 80, 100, 90 in blue, green, red, and no other pixel has the same blue and
            // green.
            p[2] = static_cast<std::uint8_t>(200 - 30 * x - 50 * y);
            p[3] = 0xff;
        }
    return UIImage::imageWithCGImage(m.image, 1, UIImageOrientationRight);
}

using test_support::ScopedEnvironment;

class PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchFolder();
        RunLoop::main().reset();
        // A board of the test's own, so its image, count and command do not carry over from the
        // shared general one.
        board = UIPasteboard::create();
    }
    void TearDown() override {
        // A clipboard command may still be writing into the scratch folder, so background work
        // ends before the folder goes.
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().reset();
        fs::remove_all(dir);
    }
    // Lets the hand-over finish first and then runs what it queued on the loop; lastDesktopError
    // and the messages on screen are read after both.
    void settle() {
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().runDue();
    }
    fs::path dir;
    std::shared_ptr<UIPasteboard> board;
};

TEST_F(PasteboardTest, KeepsTheImageInTheApp) {
    auto window = UIWindow::create(CGRect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    EXPECT_EQ(UIPasteboard::generalPasteboard(), UIPasteboard::generalPasteboard());
    // With the desktop left out there is nothing to wait for, so the notice below is expected
    // without settle().
    board->setDesktopClipboardEnabled(false);
    EXPECT_EQ(board->image(), nullptr);
    auto image = turnedImage();
    board->setImage(image);
    EXPECT_EQ(board->image(), image);
    EXPECT_EQ(board->changeCount(), 1);
    ASSERT_TRUE(NoticeView::current());
    EXPECT_EQ(NoticeView::current()->text(), UIPasteboard::kCopiedNotice);
    NoticeView::current()->dismiss();
    board->setImage(nullptr);
    EXPECT_EQ(board->image(), nullptr);
    // Clearing counts as a change as well, so the count goes from 1 to 2.
    EXPECT_EQ(board->changeCount(), 2);
    EXPECT_FALSE(NoticeView::current()) << "clearing copies nothing";
    // The window belongs to the application object, which outlives this test.
    UIApplication::sharedApplication()->reset();
}

TEST_F(PasteboardTest, HandsTheDesktopAnUprightPNGThroughAnArgumentVector) {
    // The file name would split or chain commands if a shell ever saw it.
    const fs::path out = dir / "clip; touch pwned.png";
    // tee copies its input to the named file, so the file ends up with exactly the bytes a
    // clipboard tool would have been given.
    board->setDesktopClipboardCommand(std::vector<std::string>{"tee", out.string()});
    auto image = turnedImage();
    board->setImage(image);
    settle();
    EXPECT_EQ(board->lastDesktopError(), "");
    // A shell would have ended the first command at the semicolon, leaving a file named "clip"
    // here and one named "pwned.png" in the working folder.
    EXPECT_FALSE(fs::exists(dir / "clip"));
    EXPECT_FALSE(fs::exists("pwned.png"));
    ASSERT_TRUE(fs::exists(out));

    auto bytes = platform::readFile(out.string());
    ASSERT_FALSE(bytes.isError());
    auto decoded = platform::decodeImage(bytes.value());
    ASSERT_FALSE(decoded.isError()) << decoded.error().message();
    const auto& png = decoded.value().image;
    // Stored as 3 x 2 and turned a quarter, the picture must come out 2 wide and 3 high with no
    // orientation left to apply.
    ASSERT_EQ(png->width(), 2);
    ASSERT_EQ(png->height(), 3);
    auto upright = platform::uprightImage(image->CGImage(), UIImageOrientationRight);
    // Only the three colour bytes are compared; the fourth is filler in BGRX.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(png->row(y)[x * 4 + c], upright->row(y)[x * 4 + c])
                    << x << "," << y << " channel " << c;
}

TEST_F(PasteboardTest, DesktopFailureIsReportedAndTheAppKeepsTheImage) {
    // This program cannot be started at all, whereas "false" further down starts and ends with
    // status 1. The two failures take different paths, and both must be reported.
    board->setDesktopClipboardCommand(std::vector<std::string>{"snapora-no-such-clipboard"});
    auto image = turnedImage();
    ::testing::internal::CaptureStderr();
    board->setImage(image);
    settle();
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(board->lastDesktopError().find("snapora-no-such-clipboard"), std::string::npos);
    EXPECT_NE(warning.find("clipboard"), std::string::npos);
    // The very same object, not a copy decoded from the PNG.
    EXPECT_EQ(board->image(), image);

    board->setDesktopClipboardCommand(std::vector<std::string>{"false"});
    ::testing::internal::CaptureStderr();
    board->setImage(turnedImage());
    settle();
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(board->lastDesktopError().find("status 1"), std::string::npos);
}

TEST_F(PasteboardTest, TheUserIsToldOnScreenWhenTheDesktopCannotTakeTheImage) {
    auto window = UIWindow::create(CGRect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    struct Case {
        std::vector<std::string> command;  // empty: no clipboard tool on this desktop
        const char* says;
    };
    for (const Case& c : {Case{{}, "xclip (X11) or wl-clipboard (Wayland)"},
                          // "false" may end before or after it has read the picture, so only its status
                          // is certain.
                          Case{{"false"}, "status 1"}}) {
        board->setDesktopClipboardCommand(c.command);
        auto image = turnedImage();
        ::testing::internal::CaptureStderr();
        board->setImage(image);
        settle();
        const std::string warning = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(board->image(), image);  // the app keeps the copy
        EXPECT_FALSE(NoticeView::current()) << c.says;
        auto alert = UIAlertView::visibleAlert();
        ASSERT_TRUE(alert) << c.says;
        EXPECT_EQ(alert->title(), UIPasteboard::kNotCopiedTitle);
        EXPECT_NE(alert->message().find(c.says), std::string::npos) << alert->message();
        EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
        // Covers the screen in front of everything, and OK takes it away.
        EXPECT_EQ(window->subviews().back(), alert);
        EXPECT_EQ(alert->frame(), window->bounds());
        // Dismissed in each pass so that the next one, and the success case after the loop, start
        // without an alert.
        alert->dismiss();
        EXPECT_FALSE(UIAlertView::visibleAlert());
    }
    // A hand-over that works raises no alert; a notice says it is done.
    board->setDesktopClipboardCommand(std::vector<std::string>{"tee", (dir / "clip.png").string()});
    board->setImage(turnedImage());
    // The notice has to wait for the command's outcome; shown earlier, it would claim a copy that
    // might still fail.
    EXPECT_FALSE(NoticeView::current()) << "not before the desktop has it";
    settle();
    EXPECT_FALSE(UIAlertView::visibleAlert());
    ASSERT_TRUE(NoticeView::current());
    EXPECT_EQ(NoticeView::current()->text(), UIPasteboard::kCopiedNotice);
    UIApplication::sharedApplication()->reset();
}

TEST_F(PasteboardTest, FindsTheClipboardToolOfTheSession) {
    // Stand-in tools, never run here: only found.
    for (const char* tool : {"xclip", "wl-copy"}) {
        const fs::path p = dir / tool;
        // An empty file with the execute bit is enough for a search of PATH to find it.
        spit(p, "");
        ::chmod(p.c_str(), 0755);
    }
    // PATH holds just the scratch folder, so tools installed on the machine cannot affect the
    // result.
    ScopedEnvironment path("PATH", dir.c_str());
    struct Case {
        const char* display;
        const char* wayland;
        std::string tool;  // empty: none
    };
    // With both variables set, Wayland wins. Variables that are present but empty count as no
    // session.
    const std::vector<Case> cases = {
        {nullptr, nullptr, ""},
        {":0", nullptr, (dir / "xclip").string()},
        {nullptr, "wayland-0", (dir / "wl-copy").string()},
        {":0", "wayland-0", (dir / "wl-copy").string()},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        ScopedEnvironment display("DISPLAY", c.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
        auto command = board->desktopClipboardCommand();
        if (c.tool.empty()) {
            EXPECT_FALSE(command.has_value());
        } else {
            ASSERT_TRUE(command.has_value());
            EXPECT_EQ(command->front(), c.tool);
            // The tool must be told the type, since the bytes on its input are a PNG and not text.
            EXPECT_NE(std::find(command->begin(), command->end(), "image/png"), command->end());
        }
    }
    // Without the tools nothing is reachable even in a session.
    fs::remove(dir / "xclip");
    // wl-copy is still on PATH, but with no Wayland display it must not be chosen for an X11
    // session.
    ScopedEnvironment display("DISPLAY", ":0");
    ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_FALSE(board->desktopClipboardCommand().has_value());
}

}  // namespace
