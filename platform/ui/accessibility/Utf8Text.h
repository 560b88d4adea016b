#pragma once

// Accessible text is counted in characters (code points), stored as UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

inline int utf8CharacterCount(std::string_view text) {
    int count = 0;
    for (char c : text)
        if (!isUtf8Continuation(c)) ++count;
    return count;
}

// The byte where character `index` starts; the text's size past its end, 0 before its start.
inline std::size_t utf8ByteOffset(std::string_view text, int index) {
    if (index <= 0) return 0;
    int seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isUtf8Continuation(text[i])) continue;
        if (seen == index) return i;
        ++seen;
    }
    return text.size();
}

// Characters start .. end (end excluded; past the text's end: to its end).
inline std::string utf8Substring(std::string_view text, int start, int end) {
    const std::size_t from = utf8ByteOffset(text, start);
    const std::size_t to = utf8ByteOffset(text, end);
    return to > from ? std::string(text.substr(from, to - from)) : std::string();
}

}  // namespace platform
