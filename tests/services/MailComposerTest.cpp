/*
 * Drives the mail composer through touches and typed text in a window, then checks the outbox
 * folder, what the delegate was told and what the screen says. The fixture points the shared mail
 * service at a scratch folder and puts the run loop on a manual clock. Tests present a composer,
 * tap its buttons and then call settle(), because outcomes arrive from the loop and not from the
 * touch. The delegate is also the presenting controller, and it dismisses the composer when told
 * the outcome. Splitting recipient text is tested apart, without window or service.
 */
#include <gtest/gtest.h>

#include "ServicesTestSupport.h"
#include "platform/core/RunLoop.h"
#include "platform/services/MFMailComposeViewController.h"
#include "platform/services/MailService.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"

using namespace services_test;

namespace {

// Plays both parts the app's screen has: it presents the composer and is its delegate. Outcomes
// are appended, so one reported twice would show as a second entry.
class Presenter : public UIViewController, public MFMailComposeViewControllerDelegate {
public:
    static std::shared_ptr<Presenter> create() { return std::shared_ptr<Presenter>(new Presenter); }
    // error is null for a mail that was sent. lastError keeps only the latest one, unlike results.
    void mailComposeController(std::shared_ptr<MFMailComposeViewController> controller,
                               MFMailComposeResult result,
                               std::shared_ptr<NSError> error) override {
        results.push_back(result);
        lastError = std::move(error);
        // As the app does: the composer is dismissed, whatever the outcome.
        controller->dismissModalViewControllerAnimated(true);
    }
    std::vector<MFMailComposeResult> results;
    std::shared_ptr<NSError> lastError;
};

class MailComposerTest : public ::testing::Test {
protected:
    // The singletons are reset before they are set up, since a reset afterwards would undo the
    // clock and the folders. Outbox, unsent mail and settings all lie under dir, so a test does
    // not touch the user's own.
    void SetUp() override {
        dir = scratchFolder();
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        platform::AnimationLog::shared().clear();
        UIApplication::sharedApplication()->reset();
        auto& service = platform::MailService::shared();
        service.reset();
        service.setOutboxFolder((dir / "outbox").string());
        service.setUnsentFolder((dir / "unsent").string());
        service.setSettingsPath((dir / "mail.json").string());

        window = UIWindow::create();
        presenter = Presenter::create();
        window->addSubview(presenter->view());
        window->makeKeyAndVisible();
    }
    // The window and presenter go first, while the loop and the application they were used with
    // are still set up. The folder is removed last.
    void TearDown() override {
        window.reset();
        presenter.reset();
        platform::MailService::shared().reset();
        RunLoop::main().reset();
        platform::AnimationLog::shared().clear();
        UIApplication::sharedApplication()->reset();
        fs::remove_all(dir);
    }

    // Leaves the recipients empty, so Send starts disabled until a test sets or types one. The
    // caller may drop the returned pointer, as presenting keeps the composer alive.
    std::shared_ptr<MFMailComposeViewController> presentPhotoMail() {
        auto composer = MFMailComposeViewController::create();
        composer->setMailComposeDelegate(presenter);
        composer->setMessageBody("\n\nSent from my iPhone using Snapora", false);
        composer->addAttachmentData(std::vector<std::uint8_t>(2048, 7), "image/jpeg", "photo.jpg");
        presenter->presentModalViewController(composer, true);
        return composer;
    }

    // Matches the type as well as the name, so a view of another type with this name gives null.
    template <class T>
    std::shared_ptr<T> find(const std::string& name) {
        return window->findDescendantOfTypeNamed<T>(name);
    }

    // Taps the middle of the view, converted to window coordinates by the null target. A missing
    // view fails the test but returns from this helper only.
    void tapView(const std::shared_ptr<UIView>& view) {
        ASSERT_TRUE(view);
        const CGRect b = view->bounds();
        const CGPoint p = view->convertPointToView(
            CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2), nullptr);
        // Each tap starts a second after the last and lasts 0.05: the first runs from 1 to 1.05,
        // the second from 2 to 2.05. Two taps in a row therefore stay separate touches.
        now += 1;
        window->handleTouch(UITouchPhaseBegan, p, now);
        window->handleTouch(UITouchPhaseEnded, p, now + 0.05);
    }

    // Finished background work can leave callbacks on the loop, and those can start more work, so
    // one round may not reach the end of a send. The clock is not advanced, so what is timed for
    // later stays waiting.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            RunLoop::main().drainBackgroundWork();
            RunLoop::main().runDue();
        }
    }

    // Presents a photo mail to a friend and taps Send; the failure's line on stderr is not
    // shown.
    void sendPhotoMailThatFails() {
        auto composer = presentPhotoMail();
        // Without a recipient Send would be disabled and the tap would do nothing. The caller must
        // have made the outbox unusable beforehand.
        composer->setToRecipients({"friend@example.org"});
        ::testing::internal::CaptureStderr();
        tapView(find<UIButton>("Send"));
        settle();
        ::testing::internal::GetCapturedStderr();
    }

    // The folder may not exist before a first mail, and directory_iterator would throw on it, so a
    // missing folder counts as empty. The files come in no particular order.
    std::vector<fs::path> outboxFiles() {
        std::vector<fs::path> out;
        if (fs::exists(dir / "outbox"))
            for (const auto& e : fs::directory_iterator(dir / "outbox")) out.push_back(e.path());
        return out;
    }

    fs::path dir;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Presenter> presenter;
    // Time stamp of the latest touch, kept apart from the run loop's clock.
    double now = 0;
};

TEST_F(MailComposerTest, PersonTypesARecipientAndSends) {
    // Watches the composer without owning it; the inner scope drops the only strong pointer this
    // test had.
    std::weak_ptr<MFMailComposeViewController> weak;
    {
        auto composer = presentPhotoMail();
        weak = composer;
    }
    auto to = find<UITextField>("to");
    auto subject = find<UITextField>("subject");
    auto body = find<UITextView>("body");
    auto attachment = find<UILabel>("attachment");
    auto send = find<UIButton>("Send");
    ASSERT_TRUE(to && subject && body && attachment && send && find<UIButton>("Cancel"));
    EXPECT_EQ(to->text(), "");
    EXPECT_EQ(subject->text(), "");
    EXPECT_EQ(body->text(), "\n\nSent from my iPhone using Snapora");
    // One body, edited on all of its lines: no second view of it.
    EXPECT_EQ(find<UITextField>("body"), nullptr);
    EXPECT_EQ(find<UIView>("bodyPreview"), nullptr);
    // The attachment's 2048 bytes divided by 1024 give 2.0 KB.
    EXPECT_EQ(attachment->text(), "photo.jpg (2.0 KB)");
    EXPECT_FALSE(send->isEnabled());

    // The empty To field has the keys from the start.
    ASSERT_EQ(window->focusedTextField(), to);
    window->insertText("friend@");
    EXPECT_FALSE(send->isEnabled());  // not an address yet
    window->insertText("example.org");
    EXPECT_TRUE(send->isEnabled());
    tapView(subject);
    window->insertText("Look");
    tapView(body);
    EXPECT_TRUE(body->isFirstResponder());
    // Only text fields are reported here, so the body having the keys shows as null. Typing into
    // it goes through the platform functions below.
    EXPECT_EQ(window->focusedTextField(), nullptr);
    EXPECT_TRUE(platform::insertTextInWindow(*window, " Bye"));
    EXPECT_TRUE(platform::handleKeyInWindow(*window, UIKey::Return));  // a new line, still editing
    EXPECT_TRUE(platform::insertTextInWindow(*window, "Sam"));
    EXPECT_TRUE(body->isFirstResponder());
    // The subject is unchanged, so none of the text typed after the tap on the body went to it.
    EXPECT_EQ(subject->text(), "Look");

    tapView(send);
    settle();
    ASSERT_EQ(presenter->results, std::vector<MFMailComposeResult>{MFMailComposeResultSent});
    EXPECT_EQ(presenter->lastError, nullptr);
    EXPECT_EQ(presenter->modalViewController(), nullptr);
    // Saying where the mail went, over the screen it came back to.
    auto notice = NoticeView::current();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), "Mail saved to Outbox\n" + (dir / "outbox").string());
    // The last subview is drawn on top.
    EXPECT_EQ(window->subviews().back(), notice);

    auto files = outboxFiles();
    ASSERT_EQ(files.size(), 1u);
    if (python()) {
        auto p = parseMail(files[0]);
        ASSERT_TRUE(p.is_object());
        EXPECT_EQ(p["headers"]["To"], "friend@example.org");
        EXPECT_EQ(p["headers"]["Subject"], "Look");
        // The typed text follows the signature directly, so the caret began at the end of the
        // body: " Bye", the Return as a newline, then "Sam".
        EXPECT_EQ(p["body"], "\n\nSent from my iPhone using Snapora Bye\nSam");
        ASSERT_EQ(p["attachments"].size(), 1u);
        EXPECT_EQ(p["attachments"][0]["hex"], hex(std::vector<std::uint8_t>(2048, 7)));
    }
    // Dismissed and released: nothing keeps the composer alive.
    window.reset();
    settle();
    RunLoop::main().runUntil(5);
    EXPECT_TRUE(weak.expired());
}

TEST_F(MailComposerTest, CancelTellsTheDelegateAndSendsNothing) {
    auto composer = presentPhotoMail();
    composer->setToRecipients({"friend@example.org"});
    EXPECT_TRUE(find<UIButton>("Send")->isEnabled());
    // Gives the body the keys, so that the checks after the cancel can tell whether it lets go of
    // them.
    tapView(find<UIView>("body"));
    tapView(find<UIButton>("Cancel"));
    EXPECT_TRUE(presenter->results.empty());  // reported from the loop, not the touch
    settle();
    EXPECT_EQ(presenter->results, std::vector<MFMailComposeResult>{MFMailComposeResultCancelled});
    EXPECT_TRUE(outboxFiles().empty());
    EXPECT_EQ(window->focusedTextField(), nullptr);
    // The body that had the keys takes none once the composer has gone.
    EXPECT_FALSE(platform::insertTextInWindow(*window, "lost"));
    // The test's own pointer keeps the composer readable after its dismissal.
    EXPECT_EQ(composer->message().body, "\n\nSent from my iPhone using Snapora");
    // A second press after the end does nothing.
    composer->cancel();
    composer->send();
    settle();
    EXPECT_EQ(presenter->results.size(), 1u);
}

TEST_F(MailComposerTest, FailureReachesTheDelegateWithTheReason) {
    // A regular file where a folder is needed: nothing can be created beneath it, whatever rights
    // the test runs with.
    spit(dir / "blocked", "x");
    platform::MailService::shared().setOutboxFolder((dir / "blocked" / "outbox").string());
    sendPhotoMailThatFails();
    ASSERT_EQ(presenter->results, std::vector<MFMailComposeResult>{MFMailComposeResultFailed});
    ASSERT_TRUE(presenter->lastError);
    EXPECT_EQ(presenter->lastError->domain(), MFMailComposeErrorDomain);
    EXPECT_EQ(presenter->lastError->code(), MFMailComposeErrorCodeSendFailed);
    // The description has to name the path that failed, which ends in outbox.
    EXPECT_NE(presenter->lastError->localizedDescription().find("outbox"), std::string::npos);
    EXPECT_EQ(NoticeView::current(), nullptr) << "a failure is said on the composer, not as done";
}

TEST_F(MailComposerTest, TheOutboxIsNamedAsTheFileManagerShowsIt) {
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    // Lies outside dir, so TearDown does not remove it and the test does so itself. With HOME as
    // /home/me, the notice shortens /home/me/snapora-outbox-test to ~/snapora-outbox-test.
    const fs::path underHome = fs::path(home) / "snapora-outbox-test";
    platform::MailService::shared().setOutboxFolder(underHome.string());
    auto composer = presentPhotoMail();
    composer->setToRecipients({"friend@example.org"});
    tapView(find<UIButton>("Send"));
    settle();
    auto notice = NoticeView::current();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), "Mail saved to Outbox\n~/snapora-outbox-test");
    fs::remove_all(underHome);
}

// A mail that was not sent is said in the window, with the reason and where the message is
// (or that it could not be kept at all); the composer still leaves.
TEST_F(MailComposerTest, AMailNotSentIsSaidInTheWindowWithWhereItIs) {
    spit(dir / "blocked", "x");
    struct Case {
        const char* what;
        fs::path unsent;
        std::string says;
    };
    // The outbox fails in both cases. In the first the unsent folder can be written and the alert
    // must name it; in the second it lies beneath the same regular file, so keeping the message
    // fails too.
    const Case cases[] = {
        {"kept apart", dir / "unsent", (dir / "unsent").string()},
        {"kept nowhere", dir / "blocked" / "unsent", "could not be kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& service = platform::MailService::shared();
        service.setOutboxFolder((dir / "blocked" / "outbox").string());
        service.setUnsentFolder(c.unsent.string());
        // One presenter serves both cases, and the check below expects exactly one outcome.
        presenter->results.clear();
        sendPhotoMailThatFails();
        ASSERT_EQ(presenter->results, std::vector<MFMailComposeResult>{MFMailComposeResultFailed});
        EXPECT_FALSE(presenter->modalViewController()) << "the composer stays on screen";
        auto alert = UIAlertView::visibleAlert();
        ASSERT_TRUE(alert) << "nothing said in the window";
        EXPECT_EQ(alert->title(), "Mail Not Sent");
        EXPECT_NE(alert->message().find("outbox"), std::string::npos) << alert->message();
        EXPECT_NE(alert->message().find(c.says), std::string::npos) << alert->message();
        // Otherwise visibleAlert() could find this alert again in the next case.
        alert->dismiss();
        // The composer's way out ends before the next one comes in.
        RunLoop::main().manualClock()->advance(2);
        settle();
    }
}

TEST_F(MailComposerTest, NoMailMeansCanSendMailAnswersNo) {
    // No test here writes the settings file, so mail counts as available without one.
    EXPECT_TRUE(MFMailComposeViewController::canSendMail());
    platform::MailService::shared().setMailDisabled(true);
    EXPECT_FALSE(MFMailComposeViewController::canSendMail());
}

TEST(MailComposer, RecipientsAreSplitOutsideQuotesAndBrackets) {
    struct Case {
        const char* text;
        std::vector<std::string> recipients;
    };
    // Commas and semicolons separate, blanks around a piece are trimmed and empty pieces dropped.
    // In the Jane case the quoted comma stays in the name, and the two commas at the end leave
    // only blank pieces, so one recipient remains.
    const std::vector<Case> cases = {
        {"", {}},
        {"  a@b.org ", {"a@b.org"}},
        {"a@b.org, c@d.org;e@f.org", {"a@b.org", "c@d.org", "e@f.org"}},
        {"\"Doe, Jane\" <jane@x.org>, ,", {"\"Doe, Jane\" <jane@x.org>"}},
        {"Odd <a,b@x.org>", {"Odd <a,b@x.org>"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MFMailComposeViewController::parseRecipients(c.text), c.recipients) << c.text;
}

}  // namespace
