#pragma once

// The localised string table and the current language.
//
// Every text the user sees is fetched by its id from one table built into the program: 12 languages by 4000
// UTF-16 texts (ids given in no language are reserved and empty). The code names an id with ui::TextId
// (ui/text_id.h, generated from the table's name column) and fetches its text with ui::localized. Texts may
// hold printf-style placeholders ("%s", "%d", "%u") and line breaks, which the caller fills in. One current
// language, chosen once at start-up, selects the column.
//
// Threads: chooseUiLanguage runs once on the main thread before any other thread starts; afterwards the
// language is only read, from any thread. Returned texts are static and live as long as the program.

#include "ui/text_id.h"

namespace ui {

inline constexpr int kLanguageCount = 12;
inline constexpr int kLocalizedStringCount = 4000;
// en-US: the reference language, whose texts the callers quote.
inline constexpr int kReferenceLanguage = 1;
// xx-XX: for each id the longest of the other languages' texts, to check layouts against long texts.
inline constexpr int kLayoutTestLanguage = 11;

// The language codes in table order ("de-DE", "en-US", ... "zh-TW", "xx-XX"); stores the table's address
// when codes is not null. Returns 12.
int getLanguageCodes(const char* const** codes);
// The code of a language; null outside the table.
const char* getLanguageCode(int index);

// The text of an id in a language, by number (the table's own tests walk every row this way). A language or
// id outside the table gives the empty text.
const char16_t* getLocalizedString(int language, int id);

int getCurrentLanguage();
const char* getCurrentLanguageCode();

// The text of an id in a language, by default the current one. A language outside the table gives the empty
// text.
const char16_t* localized(TextId id, int language = getCurrentLanguage());

// The index of the code that best matches a locale name ("de-AT" matches "de-DE"), or -1. Byte comparison,
// case-sensitive: an exact code wins, then a code that is the name's whole prefix, then the first code with
// the same language.
int matchLocaleName(const char* name, const char* const* codes, int count);

// Chooses the current language from the "language" option (null: the environment's locale, LC_ALL,
// LC_MESSAGES or LANG), sets the C library's locale from the environment with "C" numbers, and chooses the
// date-format locale and 12/24-hour mode (24-hour when force24Hour is set, else the environment's LC_TIME
// convention). Called once at start-up, before any text is fetched.
void chooseUiLanguage(const char* option, bool force24Hour);

} // namespace ui
