/*
 * Puts up a mail form, hands what was typed to MailService and tells a delegate how it ended.
 * Subject, recipients, body and attachments can be set before or after loadView: the value is
 * stored and, once its view exists, shown there too. message() reads the text views first and
 * falls back to the stored values. parseRecipients turns the To text into addresses, both for the
 * Send button's state and for the message. send() holds m_sending until the service answers, and
 * cancel() does nothing meanwhile; outcomes of both pass through finish(), which lets the first
 * one through and ignores the rest.
 */
#include "platform/services/MFMailComposeViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/services/MailService.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIView.h"

namespace {

// N_ only marks the text for the translators; _() looks up the translation when the alert is
// built.
constexpr const char* kNotSentTitle = N_("Mail Not Sent");

// Strips spaces and tabs from both ends; text of nothing else becomes empty, which parseRecipients
// relies on to drop blank items.
std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

// What a sent message did: went to the server, or waits in the outbox folder, named as a file
// manager shows it (the home folder as ~).
std::string sentNotice(const platform::MailResult& result) {
    if (result.delivery == platform::MailDelivery::Server) return _("Mail sent");
    // The destination is taken as the path of the saved message, so its parent is the outbox. With
    // HOME=/home/u, /home/u/mail/outbox/1.eml is shown as ~/mail/outbox.
    std::string folder = std::filesystem::path(result.destination).parent_path().string();
    const char* home = std::getenv("HOME");
    // The slash at the end keeps /home/u from matching /home/user2. With HOME unset or empty the
    // prefix stays empty and the full path is shown.
    const std::string prefix = home && *home ? std::string(home) + "/" : std::string();
    if (!prefix.empty() && folder.starts_with(prefix)) folder = "~/" + folder.substr(prefix.size());
    // TRANSLATORS: a notice; %s is the outbox folder, as ~/.local/share/snapora/outbox.
    return platform::formatText(_("Mail saved to Outbox\n%s"), folder.c_str());
}

// Builds the To field's text; parseRecipients splits it again at the same commas, so a comma
// within a name has to stand inside quotes to survive the round trip.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

// Units step at 1024: 1023 stays in bytes, 1536 gives "1.5 KB". The byte count is passed twice,
// once to choose the plural form and once to be printed.
std::string formatSize(std::size_t bytes) {
    if (bytes < 1024)
        return platform::formatText(P_("%lu byte", "%lu bytes", static_cast<unsigned long>(bytes)),
                                    static_cast<unsigned long>(bytes));
    if (bytes < 1024 * 1024)
        return platform::formatText(_("%.1f KB"), static_cast<double>(bytes) / 1024.0);
    return platform::formatText(_("%.1f MB"), static_cast<double>(bytes) / (1024.0 * 1024.0));
}

std::shared_ptr<UILabel> makeLabel(CGRect frame, std::string text, CGFloat size) {
    auto label = UILabel::create(frame);
    label->setText(std::move(text));
    label->setFontSize(size);
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

std::shared_ptr<UITextField> makeField(CGRect frame, std::string name, std::string text) {
    auto field = UITextField::create(frame);
    field->setName(std::move(name));
    field->setText(std::move(text));
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setFontSize(15);
    // The rounded border paints its own white; a square background would show at its corners.
    field->setBackgroundColor(UIColor::clearColor());
    return field;
}

// A bar button at frame, made wider where its title needs it (a translation longer than the
// English), growing away from the side it stands at.
std::shared_ptr<UIButton> makeButton(CGRect frame, const std::string& title) {
    auto button = UIButton::buttonWithType(UIButtonTypeRoundedRect);
    button->setFrame(frame);
    button->setTitle(platform::translate(title));
    // The name stays the untranslated title, so the button is found as "Send" or "Cancel" in any
    // language.
    button->setName(title);
    if (const auto& label = button->titleLabel()) {
        // In the 320-point bar, a button starting right of the middle keeps its right edge: at x
        // 242 and 72 wide, a title needing 90 moves it to x 224, still ending at 314. One on the
        // left keeps its x and grows to the right.
        const CGFloat needed = std::ceil(label->textWidth()) + 12;
        if (needed > frame.size.width) {
            if (frame.origin.x > 160) frame.origin.x -= needed - frame.size.width;
            frame.size.width = needed;
            button->setFrame(frame);
        }
    }
    return button;
}

}  // namespace

// The selector strings here are the ones loadView gives to addTarget, so renaming an action means
// changing both places.
const ClassInfo& MFMailComposeViewController::classInfo() {
    static const ClassInfo info =
        ClassBuilder<MFMailComposeViewController, UIViewController>("MFMailComposeViewController")
            .selector("send", &MFMailComposeViewController::send)
            .selector("cancel", &MFMailComposeViewController::cancel)
            .selector("recipientsChanged", &MFMailComposeViewController::recipientsChanged)
            .creatable()
            .build();
    return info;
}

// The constructor is protected, out of make_shared's reach. The object has to be owned by a
// shared_ptr from the start, because loadView, send, cancel and finish call shared_from_this().
std::shared_ptr<MFMailComposeViewController> MFMailComposeViewController::create() {
    return std::shared_ptr<MFMailComposeViewController>(new MFMailComposeViewController());
}

bool MFMailComposeViewController::canSendMail() {
    return !platform::MailService::shared().isMailDisabled();
}

void MFMailComposeViewController::setSubject(std::string subject) {
    m_subject = std::move(subject);
    if (m_subjectField) m_subjectField->setText(m_subject);
}

void MFMailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
    m_recipients = std::move(recipients);
    if (m_toField) {
        m_toField->setText(joined(m_recipients));
        // Whether Send is enabled depends on the recipients, so it is worked out again when they
        // are replaced from code.
        refreshSendButton();
    }
}

// The body goes to the text view as it is, tags included; the HTML flag is only stored, and
// message() passes it on with whatever the view then holds.
void MFMailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    m_body = std::move(body);
    m_bodyIsHTML = isHTML;
    if (m_bodyView) m_bodyView->setText(m_body);
}

void MFMailComposeViewController::addAttachmentData(std::vector<std::uint8_t> data,
                                                    std::string mimeType, std::string fileName) {
    m_attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
    if (m_attachmentLabel) m_attachmentLabel->setText(attachmentSummary());
}

// Gives, for example, "a.jpg (1.5 KB); b.txt (20 bytes)", and an empty string without attachments,
// which leaves the label blank.
std::string MFMailComposeViewController::attachmentSummary() const {
    std::string out;
    for (const auto& a : m_attachments) {
        if (!out.empty()) out += "; ";
        // TRANSLATORS: an attachment of a mail: its file name and its size.
        out += platform::formatText(
            _("%s (%s)"), (a.fileName.empty() ? std::string(_("attachment")) : a.fileName).c_str(),
            formatSize(a.data.size()).c_str());
    }
    return out;
}

std::vector<std::string> MFMailComposeViewController::parseRecipients(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    bool inAngle = false, inQuote = false;
    // The loop runs one step past the end, where c stands in as a comma, so the last item is
    // closed by the same branch as those before it.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c == '"' && !inAngle)
            inQuote = !inQuote;
        else if (c == '<' && !inQuote)
            inAngle = true;
        else if (c == '>' && !inQuote)
            inAngle = false;
        if ((c == ',' || c == ';') && !inAngle && !inQuote) {
            auto item = trimmed(text.substr(start, i - start));
            if (!item.empty()) out.push_back(std::move(item));
            start = i + 1;
        }
    }
    return out;
}

// The sender is not set here, yet writeRFC5322 refuses a message whose sender is not a valid
// address, so it has to be filled in before the message is written out. Attachments are copied, so
// ones added later do not reach a message already taken.
platform::MailMessage MFMailComposeViewController::message() const {
    platform::MailMessage m;
    m.to = m_toField ? parseRecipients(m_toField->text()) : m_recipients;
    m.subject = m_subjectField ? m_subjectField->text() : m_subject;
    m.body = m_bodyView ? m_bodyView->text() : m_body;
    m.bodyIsHTML = m_bodyIsHTML;
    m.attachments = m_attachments;
    return m;
}

// Fills the views from the values stored so far; from here on message() reads the text out of
// them. Frames are laid out for a 320 by 480 screen.
void MFMailComposeViewController::loadView() {
    auto root = UIView::create(CGRectMake(0, 0, 320, 480));
    root->setName("mailComposer");
    root->setBackgroundColor(UIColor::colorWithWhite(0.93f, 1));

    auto bar = UIView::create(CGRectMake(0, 0, 320, 44));
    bar->setBackgroundColor(UIColor::colorWithWhite(0.75f, 1));
    root->addSubview(bar);
    auto title = makeLabel(CGRectMake(90, 7, 140, 30), _("New Message"), 17);
    title->setBold(true);
    title->setTextAlignment(UITextAlignmentCenter);
    bar->addSubview(title);
    m_cancelButton = makeButton(CGRectMake(6, 7, 72, 30), N_("Cancel"));
    m_cancelButton->addTarget(shared_from_this(), "cancel", UIControlEventTouchUpInside);
    bar->addSubview(m_cancelButton);
    m_sendButton = makeButton(CGRectMake(242, 7, 72, 30), N_("Send"));
    m_sendButton->addTarget(shared_from_this(), "send", UIControlEventTouchUpInside);
    bar->addSubview(m_sendButton);
    // The title keeps clear of buttons a translation made wider.
    const CGRect titleFrame = title->frame();
    // With both buttons at 72 points the title keeps its 90 to 230. A Cancel widened to 100 ends
    // at 106 and moves the left edge to 110; a Send widened to 100 starts at 214 and moves the
    // right edge to 210.
    const CGFloat left =
        std::max(CGRectGetMinX(titleFrame), CGRectGetMaxX(m_cancelButton->frame()) + 4);
    const CGFloat right =
        std::min(CGRectGetMaxX(titleFrame), CGRectGetMinX(m_sendButton->frame()) - 4);
    title->setFrame(CGRectMake(left, titleFrame.origin.y, right - left, titleFrame.size.height));

    root->addSubview(makeLabel(CGRectMake(10, 56, 64, 30), _("To:"), 15));
    m_toField = makeField(CGRectMake(76, 56, 234, 30), "to", joined(m_recipients));
    m_toField->setPlaceholder(_("name@example.org"));
    m_toField->setAccessibilityLabel(_("To"));
    // Listening to each change as well as the end of editing lets Send follow the address while it
    // is being typed.
    m_toField->addTarget(shared_from_this(), "recipientsChanged",
                         UIControlEventEditingChanged | UIControlEventEditingDidEnd);
    root->addSubview(m_toField);

    root->addSubview(makeLabel(CGRectMake(10, 94, 64, 30), _("Subject:"), 15));
    m_subjectField = makeField(CGRectMake(76, 94, 234, 30), "subject", m_subject);
    m_subjectField->setAccessibilityLabel(_("Subject"));
    root->addSubview(m_subjectField);

    m_bodyView = UITextView::create(CGRectMake(10, 132, 300, 230));
    m_bodyView->setName("body");
    m_bodyView->setAccessibilityLabel(_("Message"));
    m_bodyView->setText(m_body);
    m_bodyView->setFontSize(15);
    m_bodyView->setBackgroundColor(UIColor::whiteColor());
    root->addSubview(m_bodyView);

    m_attachmentLabel = makeLabel(CGRectMake(10, 370, 300, 24), attachmentSummary(), 13);
    m_attachmentLabel->setName("attachment");
    root->addSubview(m_attachmentLabel);

    m_statusLabel = makeLabel(CGRectMake(10, 400, 300, 60), "", 13);
    m_statusLabel->setName("status");
    // Zero lines means no limit, so a long error from the mail service can wrap within the label.
    m_statusLabel->setNumberOfLines(0);
    root->addSubview(m_statusLabel);

    setView(root);
    // Has to come after the To field and Send button exist: recipients set before loading then
    // decide the button's first state.
    refreshSendButton();
}

void MFMailComposeViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (m_toField && m_toField->text().empty()) m_toField->becomeFirstResponder();
}

void MFMailComposeViewController::viewWillDisappear(bool animated) {
    for (const auto& field : {m_toField, m_subjectField})
        if (field) field->resignFirstResponder();
    if (m_bodyView) m_bodyView->resignFirstResponder();
    UIViewController::viewWillDisappear(animated);
}

// One bad address among several is enough to disable Send, as is an empty list. Before loadView
// there is no button and nothing to do.
void MFMailComposeViewController::refreshSendButton() {
    if (!m_sendButton) return;
    bool ok = !m_sending && !m_finished;
    const auto recipients = m_toField ? parseRecipients(m_toField->text()) : m_recipients;
    ok = ok && !recipients.empty();
    for (const auto& r : recipients) ok = ok && platform::isValidMailAddress(r);
    m_sendButton->setEnabled(ok);
}

void MFMailComposeViewController::recipientsChanged() { refreshSendButton(); }

// Checks the recipients itself, since it can be called without the button, and names the first bad
// address in the status label. A refused message leaves the composer open for correction;
// m_sending is still false then.
void MFMailComposeViewController::send() {
    if (m_sending || m_finished) return;
    platform::MailMessage m = message();
    if (m.to.empty()) {
        if (m_statusLabel) m_statusLabel->setText(_("Add a recipient first."));
        return;
    }
    for (const auto& r : m.to)
        if (!platform::isValidMailAddress(r)) {
            if (m_statusLabel)
                m_statusLabel->setText(
                    platform::formatText(_("\"%s\" is not an e-mail address."), r.c_str()));
            return;
        }
    // Set before the service is called. If the outcome came back during that call, setting the
    // flag afterwards would leave the composer marked as sending for good.
    m_sending = true;
    if (m_statusLabel) m_statusLabel->setText(_("Sending\u2026"));
    if (m_cancelButton) m_cancelButton->setEnabled(false);
    refreshSendButton();

    // The callback holds this pointer, so the composer lives until the outcome arrives even if its
    // screen has been taken down.
    auto self = std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
    platform::MailService::shared().send(std::move(m), [self](const platform::MailResult& r) {
        self->m_sending = false;
        if (r.sent) {
            // The composer is finished before the notice is posted, so the delegate can take the
            // screen down first.
            self->finish(MFMailComposeResultSent, nullptr);
            NoticeView::post(sentNotice(r));
            return;
        }
        if (self->m_statusLabel) self->m_statusLabel->setText(r.error);
        if (self->m_cancelButton) self->m_cancelButton->setEnabled(true);
        std::fprintf(stderr, "snapora: %s\n",
                     platform::formatText(_("mail not sent: %s"), r.error.c_str()).c_str());
        // A failed send ends the composer as well: finish() leaves Send and Cancel disabled, so
        // another try needs a new composer.
        self->finish(
            MFMailComposeResultFailed,
            NSError::create(MFMailComposeErrorDomain, MFMailComposeErrorCodeSendFailed, r.error));
        // The composer leaves as the delegate decides; the window still says what happened
        // to the message and where it is.
        UIAlertView::create(_(kNotSentTitle), r.error)->show();
    });
}

void MFMailComposeViewController::cancel() {
    if (m_sending || m_finished) return;
    auto self = std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
    // Reported from the loop, not from inside the button's touch handling.
    RunLoop::main().post([self] { self->finish(MFMailComposeResultCancelled, nullptr); });
}

// The single way out. The delegate is held weakly, so it may be gone by now, and then the composer
// dismisses itself.
void MFMailComposeViewController::finish(MFMailComposeResult result,
                                         std::shared_ptr<NSError> error) {
    if (m_finished) return;
    // Set before the delegate is called, so a delegate that calls send() or cancel() in its
    // handler causes no second report.
    m_finished = true;
    refreshSendButton();
    if (m_cancelButton) m_cancelButton->setEnabled(false);
    auto self = std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
    if (auto delegate = m_delegate.lock()) {
        delegate->mailComposeController(self, result, std::move(error));
    } else {
        // Nobody to tell: the composer leaves by itself rather than stay on screen for good.
        dismissModalViewControllerAnimated(true);
    }
}
