/*
 * Writes a mail message out as Internet mail text and checks mail addresses. writeRFC5322 refuses
 * bad addresses first, then writes the headers and either a lone text part or a multipart body
 * with the attachments. Helpers that fold headers take the number of columns already used on the
 * line, starting with the header's name. The date, message id and boundary come from
 * newMailEnvelope, called beforehand, so writing reads neither clock nor random numbers and equal
 * input gives equal text. Body text is quoted-printable and attachments are base64, which keeps
 * both in ASCII with CRLF line ends.
 */
#include "platform/services/MailMessage.h"

#include <cctype>
#include <random>

#include "platform/core/Localization.h"

namespace platform {

namespace {

constexpr std::string_view kCRLF = "\r\n";
// The line length the mail standard recommends, without the CRLF. Plain header text and address
// lists fold by it; encoded words have their own limit of 76.
constexpr std::size_t kHeaderWidth = 78;

// Tabs and line breaks count as not printable, and empty text passes. Text that fails is written
// as encoded words, or as an extended parameter in the case of a file name.
bool isPrintableASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// Bytes from 0x80 up pass, so a display name in UTF-8 is accepted.
bool hasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Header text never carries line breaks of its own: they would start new headers.
std::string flattenControls(std::string_view text) {
    // Each control byte becomes one space: "a\r\nBcc: x" turns into "a  Bcc: x" and stays in one
    // header. UTF-8 characters are untouched, as their bytes are all 0x80 or above.
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
    return out;
}

// Gives two digits for each byte, so 12 bytes make 24 characters.
std::string randomHex(std::size_t bytes) {
    static const char hex[] = "0123456789abcdef";
    std::random_device device;
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned>(device()) & 0xff;
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// The dot is included, so one test serves both the local part of an address and a display name.
// The argument is an unsigned char because isalnum is undefined for negative values.
bool isAtomChar(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~.").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

// Accepts the plain form only: quoted local parts and bracketed IP addresses are refused, while a
// domain without a dot, as in me@localhost, passes.
bool isValidBareAddress(std::string_view address) {
    // Searching from the end leaves an earlier '@' in the local part, where isAtomChar refuses it.
    // The next check makes both parts non-empty, which front() and back() below depend on.
    const auto at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size()) return false;
    if (address.size() > 254) return false;
    const auto local = address.substr(0, at);
    const auto domain = address.substr(at + 1);
    for (unsigned char c : local)
        if (!isAtomChar(c)) return false;
    if (local.front() == '.' || local.back() == '.') return false;
    for (unsigned char c : domain)
        if (!std::isalnum(c) && c != '-' && c != '.') return false;
    if (domain.front() == '.' || domain.back() == '.' || domain.front() == '-') return false;
    return true;
}

// A display name that needs neither quotes nor encoding.
bool isPlainPhrase(std::string_view name) {
    for (unsigned char c : name)
        if (!isAtomChar(c) && c != ' ') return false;
    return true;
}

// Splits UTF-8 text into pieces of at most maxBytes without cutting a character.
std::vector<std::string_view> splitUTF8(std::string_view text, std::size_t maxBytes) {
    // maxBytes has to be at least 1, or the loop would take nothing away and never end.
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        std::size_t cut = std::min(maxBytes, text.size());
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to where one
        // starts. For the bytes 61 C3 A9 and a limit of 2, the cut falls before A9 and moves back
        // to 1.
        if (cut < text.size())
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
        if (cut == 0) cut = std::min(maxBytes, text.size());  // not UTF-8: cut anywhere
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    return pieces;
}

// RFC 2047 B-encoded words of UTF-8, each line of them at most 76 characters.
std::string encodedWords(std::string_view text, std::size_t used) {
    // used is the column where the text begins. After "Subject: " it is 9, leaving 76 - 9 - 12 =
    // 55 columns, or 39 bytes, since base64 makes 4 characters of 3 bytes. That word is 64 long
    // and ends at column 73, so the next goes to a new line with room for 45 bytes. Readers drop
    // the white space between neighbouring encoded words, so the splits do not show.
    constexpr std::size_t kLimit = 76;
    constexpr std::size_t kWrapping = 12;  // "=?UTF-8?B?" and "?="
    std::string out;
    bool first = true;
    while (!text.empty()) {
        std::size_t separator = first ? 0 : 1;
        std::size_t room =
            used + separator + kWrapping < kLimit ? kLimit - used - separator - kWrapping : 0;
        if (room / 4 * 3 < 4) {  // not even one character of four bytes fits: fold
            out += kCRLF;
            used = 0;
            separator = 1;  // a folded line starts with white space
            room = kLimit - 1 - kWrapping;
        }
        // Only the first piece is used, as the room has to be worked out again for the next word.
        auto piece = splitUTF8(text, room / 4 * 3).front();
        text.remove_prefix(piece.size());
        if (separator) {
            out += ' ';
            ++used;
        }
        // A line length of 0 keeps base64 from putting line breaks inside the word.
        const std::string word =
            "=?UTF-8?B?" +
            encodeBase64(
                std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()), 0) +
            "?=";
        out += word;
        used += word.size();
        first = false;
    }
    return out;
}

std::string formatAddress(std::string_view text) {
    const auto open = text.find('<');
    if (open == std::string_view::npos) return std::string(text);
    std::string name(text.substr(0, open));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // Quotes around the name are taken off first, so that they are not escaped as part of it when
    // quotes are added below.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    const std::string address = mailAddressPart(text);
    if (name.empty()) return "<" + address + ">";
    // A name containing "=?" could be read as an encoded word, so it is encoded even when it is
    // plain ASCII.
    if (!isPrintableASCII(name) || name.find("=?") != std::string::npos)
        return encodedWords(name, 6) + " <" + address + ">";
    if (isPlainPhrase(name)) return name + " <" + address + ">";
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + address + ">";
}

// Folds only after a comma, so an address longer than the line stays whole.
std::string addressList(const std::vector<std::string>& addresses, std::size_t used) {
    std::string out;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string item = formatAddress(addresses[i]);
        if (i > 0) {
            out += ',';
            ++used;
            // The 1 is the space before the item. After "To: " and a 40-character address, the
            // comma brings used to 45; another 40 would reach 86, over 78, and so starts a new
            // line.
            if (used + 1 + item.size() > kHeaderWidth) {
                out += kCRLF;
                used = 0;
            }
            out += ' ';
            ++used;
        }
        out += item;
        used += item.size();
    }
    return out;
}

// Keeps only what follows the last slash of either kind, then drops control characters and leading
// dots and spaces: "../x/.profile" becomes "profile". A name with nothing left becomes
// "attachment".
std::string sanitizedFileName(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string out;
    for (unsigned char c : name)
        if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
    while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(out.begin());
    if (out.empty()) out = "attachment";
    return out;
}

// Takes exactly one slash with text on both sides, since a second slash is not a token character.
// A type with parameters, such as "text/plain; charset=x", fails on the semicolon and is replaced
// as a whole.
std::string sanitizedMimeType(std::string_view type) {
    auto isTokenChar = [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$&^_.+-").find(static_cast<char>(c)) != std::string_view::npos;
    };
    const auto slash = type.find('/');
    bool ok = slash != std::string_view::npos && slash > 0 && slash + 1 < type.size();
    if (ok)
        for (std::size_t i = 0; i < type.size(); ++i)
            if (i != slash && !isTokenChar(static_cast<unsigned char>(type[i]))) ok = false;
    if (!ok) return "application/octet-stream";
    std::string out(type);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// name*0*=UTF-8''...; name*1*=... (RFC 2231), in pieces that keep lines short and never
// split an escape.
std::string extendedParameter(std::string_view parameter, std::string_view value) {
    static const char hex[] = "0123456789ABCDEF";
    // Each token is a single character or a whole %XX, and pieces are cut only between tokens.
    std::vector<std::string> tokens;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~')
            tokens.emplace_back(1, static_cast<char>(c));
        else
            tokens.push_back(std::string{'%', hex[c >> 4], hex[c & 15]});
    }
    // The charset mark belongs to the first piece alone and counts towards its 50 characters,
    // leaving 43 for the name. "é.jpg" gives UTF-8''%C3%A9.jpg.
    std::vector<std::string> pieces(1, "UTF-8''");
    for (const auto& t : tokens) {
        if (pieces.back().size() + t.size() > 50) pieces.emplace_back();
        pieces.back() += t;
    }
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += ";\r\n " + std::string(parameter) + "*" + std::to_string(i) + "*=" + pieces[i];
    return out;
}

// Ends its headers with a blank line, so it fits both after the message's own headers and after a
// boundary. No line break is added after the body; the multipart caller adds one.
void appendTextPart(std::string& out, const MailMessage& message) {
    out += message.bodyIsHTML ? "Content-Type: text/html; charset=UTF-8\r\n"
                              : "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += encodeQuotedPrintable(message.body);
}

void appendAttachment(std::string& out, const MailAttachment& attachment) {
    const std::string name = sanitizedFileName(attachment.fileName);
    const std::string type = sanitizedMimeType(attachment.mimeType);
    // A quote or backslash would need escaping inside the quoted form, and "=?" could pass for an
    // encoded word, so such names take the extended form along with non-ASCII ones.
    if (isPrintableASCII(name) && name.find_first_of("\"\\") == std::string::npos &&
        name.find("=?") == std::string::npos) {
        out += "Content-Type: " + type + "; name=\"" + name + "\"\r\n";
        out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    } else {
        out += "Content-Type: " + type + extendedParameter("name", name) + "\r\n";
        out += "Content-Disposition: attachment" + extendedParameter("filename", name) + "\r\n";
    }
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += encodeBase64(attachment.data);
    // Ends the last base64 line, so that the boundary written next starts a line of its own.
    out += kCRLF;
}

}  // namespace

// Takes what stands between the first '<' and the next '>', or the whole text without its outer
// spaces. An unclosed bracket gives an empty string, which isValidBareAddress refuses. Spaces
// inside the brackets are kept and make the address invalid.
std::string mailAddressPart(std::string_view text) {
    const auto open = text.find('<');
    if (open == std::string_view::npos) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return std::string(text);
    }
    const auto close = text.find('>', open);
    if (close == std::string_view::npos) return {};
    return std::string(text.substr(open + 1, close - open - 1));
}

// Control characters are refused because a line break in an address would start a new header. With
// brackets, only spaces may follow the '>', and no '>' may come before the '<'. The name itself is
// not checked further, as formatAddress quotes or encodes it.
bool isValidMailAddress(std::string_view text) {
    if (text.empty() || hasControl(text)) return false;
    const auto open = text.find('<');
    if (open != std::string_view::npos) {
        const auto close = text.find('>', open);
        if (close == std::string_view::npos) return false;
        for (std::size_t i = close + 1; i < text.size(); ++i)
            if (text[i] != ' ') return false;
        if (text.substr(0, open).find('>') != std::string_view::npos) return false;
    }
    return isValidBareAddress(mailAddressPart(text));
}

MailEnvelope newMailEnvelope(std::string_view fromAddress) {
    MailEnvelope envelope;
    envelope.date = std::time(nullptr);
    std::string domain = "snapora.localhost";
    const std::string address = mailAddressPart(fromAddress);
    if (isValidBareAddress(address)) domain = address.substr(address.rfind('@') + 1);
    envelope.messageId = std::to_string(envelope.date) + "." + randomHex(12) + "@" + domain;
    // Quoted-printable writes '=' only before two hex digits or a line break, and base64 only at
    // its end, so "=_" cannot occur in an encoded part. The whole boundary is 34 characters,
    // within the 70 that MIME allows.
    envelope.boundary = "=_snapora_" + randomHex(12);
    return envelope;
}

// A lineLength of 0 means no line breaks.
std::string encodeBase64(std::span<const std::uint8_t> bytes, std::size_t lineLength) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
    std::size_t column = 0;
    auto put = [&](char c) {
        // The break is put in just before the character that would not fit, so the output never
        // ends in one, even when the last line is exactly full.
        if (lineLength && column == lineLength) {
            out += kCRLF;
            column = 0;
        }
        out += c;
        ++column;
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        put(table[(v >> 18) & 63]);
        put(table[(v >> 12) & 63]);
        put(table[(v >> 6) & 63]);
        put(table[v & 63]);
    }
    // One byte left gives two digits and "==", two left give three digits and "=": "M" becomes
    // "TQ==" and "Ma" becomes "TWE=". With nothing left, neither branch runs.
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = bytes[i] << 16;
        put(table[(v >> 18) & 63]);
        put(table[(v >> 12) & 63]);
        put('=');
        put('=');
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        put(table[(v >> 18) & 63]);
        put(table[(v >> 12) & 63]);
        put(table[(v >> 6) & 63]);
        put('=');
    }
    return out;
}

// Works byte by byte, so a two-byte "é" becomes "=C3=A9". Tokens are added whole, which keeps a
// soft line break from splitting an escape.
std::string encodeQuotedPrintable(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    std::string line;  // the encoded line being built
    auto flushSoft = [&] {
        out += line;
        out += "=\r\n";
        line.clear();
    };
    auto add = [&](std::string_view token) {
        // 76 characters a line, the soft break's '=' included.
        if (line.size() + token.size() > 75) flushSoft();
        line += token;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // CR, LF and CRLF each become one CRLF; skipping the LF of a pair avoids an empty extra
        // line.
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += line;
            out += kCRLF;
            line.clear();
            continue;
        }
        // White space at the end of a line can be lost on the way, so it is escaped there: "a "
        // before a line break becomes "a=20". The end of the text counts as a line end.
        const bool atLineEnd = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        if (literal) {
            const char s[1] = {static_cast<char>(c)};
            add(std::string_view(s, 1));
        } else {
            const char e[3] = {'=', hex[c >> 4], hex[c & 15]};
            add(std::string_view(e, 3));
        }
    }
    out += line;
    return out;
}

std::string encodeHeaderText(std::string_view raw, std::size_t firstLineUsed) {
    const std::string text = flattenControls(raw);
    if (!isPrintableASCII(text) || text.find("=?") != std::string::npos)
        return encodedWords(text, firstLineUsed);
    // Printable ASCII: fold at spaces to keep lines short.
    std::string out;
    std::size_t used = firstLineUsed;
    std::size_t start = 0;
    while (start < text.size()) {
        // Searching from start + 1 leaves each word its leading space. A fold goes before that
        // space, which then opens the new line as folding requires, and taking the CRLF out again
        // gives back the original text.
        auto next = text.find(' ', start + 1);
        if (next == std::string::npos) next = text.size();
        const std::string_view word(text.data() + start, next - start);
        // The first word is not folded away from the header's name, and a word longer than the
        // line is left whole.
        if (used + word.size() > kHeaderWidth && !out.empty() && word.front() == ' ') {
            out += kCRLF;
            used = 0;
        }
        out += word;
        used += word.size();
        start = next;
    }
    return out;
}

// The English names are spelled out because strftime would follow the locale, which mail dates
// must not. Time 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string formatMailDate(std::time_t time) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&time, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buffer;
}

// All addresses are checked before anything is written, so a failure returns no partial text. An
// empty recipient list is accepted and leaves out the To header. The errors flatten the address,
// which may have been refused for its line breaks.
ErrorOr<std::string> writeRFC5322(const MailMessage& message, const MailEnvelope& envelope) {
    if (!isValidMailAddress(message.from))
        return Error(formatText(_("mail: the sender \"%s\" is not an e-mail address"),
                                flattenControls(message.from).c_str()));
    for (const auto& to : message.to)
        if (!isValidMailAddress(to))
            return Error(formatText(_("mail: the recipient \"%s\" is not an e-mail address"),
                                    flattenControls(to).c_str()));

    std::string out;
    out += "Date: " + formatMailDate(envelope.date) + "\r\n";
    // The numbers passed along, 6, 4 and 9, are the widths of "From: ", "To: " and "Subject: ".
    out += "From: " + addressList({message.from}, 6) + "\r\n";
    if (!message.to.empty()) out += "To: " + addressList(message.to, 4) + "\r\n";
    if (!message.subject.empty())
        out += "Subject: " + encodeHeaderText(message.subject, 9) + "\r\n";
    out += "Message-ID: <" + envelope.messageId + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "User-Agent: Snapora\r\n";
    if (message.attachments.empty()) {
        appendTextPart(out, message);
        return out;
    }
    const std::string& boundary = envelope.boundary;
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    // Stands before the first boundary, where readers that know MIME ignore it.
    out += "This is a message in MIME format.\r\n";
    out += "--" + boundary + "\r\n";
    appendTextPart(out, message);
    out += kCRLF;  // the line break before a boundary belongs to the boundary
    for (const auto& attachment : message.attachments) {
        out += "--" + boundary + "\r\n";
        appendAttachment(out, attachment);
    }
    // The two extra dashes mark the end of the last part.
    out += "--" + boundary + "--\r\n";
    return out;
}

}  // namespace platform
