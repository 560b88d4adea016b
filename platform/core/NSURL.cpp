/*
 * Checks and escapes URL text without splitting it into parts. The factory demands a scheme before
 * the first colon, so scheme() can rely on finding one. The escaping function is independent of
 * the class and lets percent signs through, so escaping its own output changes nothing.
 */
#include "platform/core/NSURL.h"

#include <cctype>

namespace {

bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeChar(char c) {
    return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Bytes a URL may hold as they are: unreserved, reserved and '%' (so text that is already
// escaped is left alone).
bool isAllowedInURL(unsigned char c) {
    if (std::isalnum(c)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case '%':
            return true;
        default:
            return false;
    }
}

}  // namespace

NSURL::NSURL(std::string text) : m_string(std::move(text)) {}

std::shared_ptr<NSURL> NSURL::URLWithString(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return nullptr;
    if (!isSchemeStart(text[0])) return nullptr;
    for (std::size_t i = 1; i < colon; ++i)
        if (!isSchemeChar(text[i])) return nullptr;
    // Space, tab, line breaks and DEL are refused, but bytes from 0x80 up pass, so unescaped UTF-8
    // is accepted here.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return nullptr;
    return std::shared_ptr<NSURL>(new NSURL(std::string(text)));
}

const ClassInfo& NSURL::classInfo() {
    static const ClassInfo info = ClassBuilder<NSURL, Object>("NSURL").build();
    return info;
}

std::string NSURL::scheme() const {
    std::string s = m_string.substr(0, m_string.find(':'));
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string stringByAddingPercentEscapesUsingEncoding(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isAllowedInURL(c)) {
            out += static_cast<char>(c);
        } else {
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // becomes %20. The loop's unsigned type keeps both table indexes within 0 to 15.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
