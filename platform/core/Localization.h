#pragma once

// The person's language for every text Snapora shows or writes for a person, through gettext's
// catalogue "snapora" (po/ in the source, share/locale/LANG/LC_MESSAGES/snapora.mo installed).
// A text is marked where it is written, in English, and looked up when it is used:
//
// clang-format off
//   label->setText(_("Weight Addition"));             // shown now
//   constexpr const char* kUndoTitle = N_("Undo");    // looked up later, by translate()
//   formatText(P_("%d photo", "%d photos", n), n);    // plurals, as the language has them
//   formatText(_("%.1f%%"), value);                   // "12.5%", "12,5 %" in German
//   C_("a photo's button", "Open");                   // one English word, two meanings
//   NC_("key", "Delete")                              // the same, looked up later
// clang-format on
//
// An error's reason is translated where it is composed ("JPEG: file is truncated"), so it
// reaches the person whole; callers branch on its code, never its text.
//
// The build collects every marked text into the template po/snapora.pot (xgettext with these
// five keywords; the layouts' texts by an extractor of ours) and makes the catalogues from
// po/LANG.po. Without a catalogue for the person's language, or without their locale, every
// text stays English, quietly.
//
// What programs read is not marked: view names (scripts tap "Email Photo" in every language),
// dump keys, --list-cameras, the "snapora: album: ..." lines.
//
// Numbers: the process keeps the C locale's numbers (scripts, JSON, preferences and command
// lines parse "1.5" everywhere); formatText() alone writes them in the person's style.

#include <string>

#include "platform/core/Translatable.h"

namespace platform {

inline constexpr const char* kTextDomain = "snapora";

// Takes the person's language and locale from the environment (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG) and finds the catalogues in localeDirectory(), or in catalogues when given. Called
// once, at the start of a program; before it every text is English.
void setUpLocalization();
void setUpLocalization(const std::string& catalogues);

// The text in the person's language, or the text itself where the catalogue has none. The
// result lives as long as the program.
const char* translate(const char* text) __attribute__((format_arg(1)));
std::string translate(const std::string& text);
// The form for n of a text with a plural ("%d photo", "%d photos").
const char* translatePlural(const char* singular, const char* plural, unsigned long n)
    __attribute__((format_arg(1))) __attribute__((format_arg(2)));
// The text as meant in context, for one English text with two translations.
const char* translateInContext(const char* context, const char* text)
    __attribute__((format_arg(2)));

// The language whose catalogue the texts come from ("de", as the catalogue's header names it),
// or "" when they stay English. Resources drawn with words (the viewfinder masks' names) are
// looked up in a folder of this name first.
std::string translationLanguage();

// printf's formatting, with numbers in the style of the person's locale (LC_NUMERIC): the
// decimal separator and the grouping of the "'" flag. "%.1f" of 12.5 is "12,5" in de_DE.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform

// The markers, as gettext's own programs spell them.
#define _(text) ::platform::translate(text)
#define P_(singular, plural, n) ::platform::translatePlural(singular, plural, n)
#define C_(context, text) ::platform::translateInContext(context, text)
