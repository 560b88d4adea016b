#pragma once

// The mail composer: a screen the app presents modally, with a To field a person can type
// into, the subject, the body, the attachments' names and sizes, and Send and Cancel. The
// views answer to the names "to", "subject", "body", "attachment", "Send" and "Cancel". The
// mail delegate hears how it ended on the main loop: cancelled at once, sent or failed when
// the transport has reported (platform::MailService). The body is edited on all of its lines,
// Return starting a new one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/NSError.h"
#include "platform/services/MailMessage.h"
#include "platform/ui/UIViewController.h"

enum MFMailComposeResult : int {
    MFMailComposeResultCancelled = 0,
    MFMailComposeResultSaved = 1,
    MFMailComposeResultSent = 2,
    MFMailComposeResultFailed = 3,
};

inline constexpr const char* MFMailComposeErrorDomain = "MFMailComposeErrorDomain";
enum MFMailComposeErrorCode : int {
    MFMailComposeErrorCodeSaveFailed = 0,
    MFMailComposeErrorCodeSendFailed = 1,
};

class MFMailComposeViewController;

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    // mailComposeController:didFinishWithResult:error:; error is set for Failed.
    virtual void mailComposeController(std::shared_ptr<MFMailComposeViewController> controller,
                                       MFMailComposeResult result,
                                       std::shared_ptr<NSError> error) = 0;
};

class UIButton;
class UILabel;
class UITextField;
class UITextView;

class MFMailComposeViewController : public UIViewController {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<MFMailComposeViewController> create();

    // False when the host said there is no mail (--no-mail).
    static bool canSendMail();

    void setSubject(std::string subject);
    void setToRecipients(std::vector<std::string> recipients);
    void setMessageBody(std::string body, bool isHTML);
    void addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType,
                           std::string fileName);
    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const {
        return m_delegate.lock();
    }
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    // The message as the screen holds it now (what the person typed included).
    platform::MailMessage message() const;
    bool isSending() const { return m_sending; }

    // The buttons' actions.
    void send();
    void cancel();
    void recipientsChanged();

    void loadView() override;
    // The To field takes the keys when it is empty, as a person starts there; nothing typed
    // reaches a composer that has left the screen.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // "a@b, Name <c@d>; e@f" -> its addresses.
    static std::vector<std::string> parseRecipients(std::string_view text);

protected:
    MFMailComposeViewController() = default;

private:
    void finish(MFMailComposeResult result, std::shared_ptr<NSError> error);
    void refreshSendButton();
    std::string attachmentSummary() const;

    std::string m_subject;
    std::vector<std::string> m_recipients;
    std::string m_body;
    bool m_bodyIsHTML = false;
    std::vector<platform::MailAttachment> m_attachments;
    std::weak_ptr<MFMailComposeViewControllerDelegate> m_delegate;
    bool m_sending = false;
    bool m_finished = false;

    std::shared_ptr<UITextField> m_toField;
    std::shared_ptr<UITextField> m_subjectField;
    std::shared_ptr<UITextView> m_bodyView;
    std::shared_ptr<UILabel> m_attachmentLabel;
    std::shared_ptr<UILabel> m_statusLabel;
    std::shared_ptr<UIButton> m_sendButton;
    std::shared_ptr<UIButton> m_cancelButton;
};
