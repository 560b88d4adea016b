#pragma once

// An e-mail as the composer hands it to a transport, and its RFC 5322 form: CRLF line ends,
// multipart/mixed when there are attachments, text parts in UTF-8 quoted-printable, base64
// attachments with their MIME type and file name, headers that are not ASCII encoded per
// RFC 2047.

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"

namespace platform {

struct MailAttachment {
    std::vector<std::uint8_t> data;
    std::string mimeType;  // "image/jpeg"; anything that is not type/subtype is sent as
                           // application/octet-stream
    std::string fileName;  // "photo.jpg"; folders and control characters are dropped
};

struct MailMessage {
    std::string from;             // "a@b.example" or "Name <a@b.example>"
    std::vector<std::string> to;  // same forms
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<MailAttachment> attachments;
};

// What a message needs besides its content; fixed by tests, fresh for real messages.
struct MailEnvelope {
    std::time_t date = 0;
    std::string messageId;  // without the angle brackets
    std::string boundary;
};

MailEnvelope newMailEnvelope(std::string_view fromAddress);

// An address a header and an SMTP command can carry: local@domain (or "Name <local@domain>"),
// no spaces in the address, no control characters anywhere.
bool isValidMailAddress(std::string_view text);
// The bare address of "Name <a@b>" or "a@b".
std::string mailAddressPart(std::string_view text);

// Fails when the sender or a recipient is not a valid address.
ErrorOr<std::string> writeRFC5322(const MailMessage& message, const MailEnvelope& envelope);

// Pieces, for tests and other writers.
std::string encodeBase64(std::span<const std::uint8_t> bytes, std::size_t lineLength = 76);
std::string encodeQuotedPrintable(std::string_view text);
// An unstructured header value: as it is when it is printable ASCII, else RFC 2047 encoded
// words of UTF-8 (B encoding), each at most 75 characters, folded with CRLF and a space.
std::string encodeHeaderText(std::string_view text, std::size_t firstLineUsed);
std::string formatMailDate(std::time_t time);

}  // namespace platform
