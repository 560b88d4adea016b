#include "platform/core/Localization.h"

#include <libintl.h>
#include <locale.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/core/Resources.h"

namespace platform {

namespace {

// The person's numbers (LC_NUMERIC from the environment), for formatText; none is the C locale.
std::atomic<locale_t> g_numbers{nullptr};

// LC_ALL fails whole when one category's locale is missing; the others may still be there
// (LANG=C.UTF-8 with LC_NUMERIC=de_DE.UTF-8 not installed), and each gets what it can.
void takeLocaleFromEnvironment() {
    if (std::setlocale(LC_ALL, "")) return;
    constexpr std::array kCategories{LC_CTYPE,   LC_MESSAGES, LC_COLLATE,       LC_MONETARY,
                                     LC_TIME,    LC_PAPER,    LC_MEASUREMENT,   LC_TELEPHONE,
                                     LC_ADDRESS, LC_NAME,     LC_IDENTIFICATION};
    for (int category : kCategories) std::setlocale(category, "");
}

}  // namespace

void setUpLocalization() { setUpLocalization(localeDirectory()); }

void setUpLocalization(const std::string& catalogues) {
    takeLocaleFromEnvironment();
    // Everything the program reads and writes for programs keeps "1.5".
    std::setlocale(LC_NUMERIC, "C");
    locale_t numbers = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (locale_t old = g_numbers.exchange(numbers)) ::freelocale(old);
    ::bindtextdomain(kTextDomain, catalogues.c_str());
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* translate(const char* text) {
    // The empty text's entry is the catalogue's header.
    if (!text || !*text) return text;
    return ::dgettext(kTextDomain, text);
}

std::string translate(const std::string& text) { return translate(text.c_str()); }

std::string translationLanguage() {
    // gettext gives the catalogue's header as the translation of the empty text.
    const char* header = ::dgettext(kTextDomain, "");
    if (!header || !*header) return {};
    const std::string_view text(header);
    constexpr std::string_view kField = "Language:";
    std::size_t at = text.substr(0, kField.size()) == kField ? 0 : text.find("\nLanguage:");
    if (at == std::string_view::npos) return {};
    if (text[at] == '\n') ++at;
    std::size_t begin = at + kField.size();
    while (begin < text.size() && text[begin] == ' ') ++begin;
    const std::size_t end = text.find('\n', begin);
    std::string language(text.substr(begin, end == std::string_view::npos ? end : end - begin));
    // Only a plain language code names a folder.
    for (char c : language)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@')) return {};
    return language;
}

const char* translatePlural(const char* singular, const char* plural, unsigned long n) {
    return ::dngettext(kTextDomain, singular, plural, n);
}

const char* translateInContext(const char* context, const char* text) {
    if (!text || !*text) return text;
    // A catalogue keys a text in context as "context\4text".
    const std::string key = std::string(context) + '\4' + text;
    const char* found = ::dgettext(kTextDomain, key.c_str());
    return found == key.c_str() ? text : found;
}

std::string formatText(const char* format, ...) {
    locale_t numbers = g_numbers.load();
    // This thread alone formats in the person's style, for this call.
    locale_t previous = numbers ? ::uselocale(numbers) : static_cast<locale_t>(nullptr);
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    std::array<char, 256> small{};
    const int n = std::vsnprintf(small.data(), small.size(), format, args);
    va_end(args);
    std::string text;
    if (n >= 0 && static_cast<std::size_t>(n) < small.size()) {
        text.assign(small.data(), static_cast<std::size_t>(n));
    } else if (n >= 0) {
        std::vector<char> large(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text.assign(large.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    if (numbers) ::uselocale(previous);
    return text;
}

}  // namespace platform
