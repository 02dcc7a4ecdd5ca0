#include "ui/localized_strings.h"

#include "core/string_table.h"
#include "core/system_locale.h"
#include "ui/date_format.h"
#include "ui/localized_format.h"

#include <clocale>
#include <cstring>

namespace ui {

namespace {

// Locale names are copied into a buffer of this size.
constexpr size_t kStringsLocaleNameSize = 85;

constexpr const char* kLanguageCodes[kLanguageCount] = {
    "de-DE", "en-US", "es-ES", "fr-FR", "it-IT", "nl-NL",
    "pl-PL", "pt-BR", "ru-RU", "tr-TR", "zh-TW", "xx-XX",
};

int& currentLanguage() {
    static int language = kReferenceLanguage;
    return language;
}

size_t languageSubtagLength(const char* name) {
    return std::strcspn(name, "-");
}

bool endsOrContinues(char c) {
    return c == '\0' || c == '-';
}

bool sameLanguageSubtag(const char* a, const char* b) {
    const size_t length = languageSubtagLength(a);
    return length == languageSubtagLength(b) && std::strncmp(a, b, length) == 0;
}

// The option text, else the environment's locale name; false when neither gives one.
bool uiLocaleName(const char* option, char* out, size_t size) {
    if (option == nullptr) {
        return detail::userLocaleName(out, size);
    }
    std::strncpy(out, option, size - 1);
    out[size - 1] = '\0';
    return true;
}

} // namespace

int getLanguageCodes(const char* const** codes) {
    if (codes != nullptr) {
        *codes = kLanguageCodes;
    }
    return kLanguageCount;
}

const char* getLanguageCode(int index) {
    return index >= 0 && index < kLanguageCount ? kLanguageCodes[index] : nullptr;
}

const char16_t* getLocalizedString(int language, int id) {
    if (language < 0 || language >= kLanguageCount || id < 0 || id >= kLocalizedStringCount) {
        return u"";
    }
    return detail::kLocalizedStrings[language * kLocalizedStringCount + id];
}

const char16_t* localized(TextId id, int language) {
    return getLocalizedString(language, static_cast<int>(id));
}

std::u16string formatLocalizedString(TextId id, const std::u16string& value) {
    std::u16string text = localized(id);
    for (const char16_t* marker : {u"%d", u"%s"}) {
        const std::size_t at = text.find(marker);
        if (at != std::u16string::npos) {
            text.replace(at, 2, value);
            break;
        }
    }
    return text;
}

int getCurrentLanguage() {
    return currentLanguage();
}

const char* getCurrentLanguageCode() {
    return kLanguageCodes[currentLanguage()];
}

int matchLocaleName(const char* name, const char* const* codes, int count) {
    if (name == nullptr || codes == nullptr) {
        return -1;
    }
    const size_t languageLength = languageSubtagLength(name);
    size_t bestLength = languageLength;
    int exact = -1;
    int wholeCode = -1;
    int firstOfLanguage = -1;
    for (int i = 0; i < count; ++i) {
        const char* code = codes[i];
        size_t k = 0;
        while (code[k] != '\0' && code[k] == name[k]) {
            ++k;
        }
        if (k > bestLength && endsOrContinues(name[k]) && endsOrContinues(code[k])) {
            exact = i;
            bestLength = k;
        }
        if (exact >= 0 || k < languageLength) {
            continue;
        }
        if (code[k] == '\0' && endsOrContinues(name[k])) {
            wholeCode = i;
        } else if ((code[k] == '-' || k > languageLength) && firstOfLanguage < 0) {
            firstOfLanguage = i;
        }
    }
    if (exact >= 0) {
        return exact;
    }
    return wholeCode >= 0 ? wholeCode : firstOfLanguage;
}

void chooseUiLanguage(const char* option, bool force24Hour) {
    char name[kStringsLocaleNameSize];
    const bool haveName = uiLocaleName(option, name, sizeof name);
    if (haveName) {
        const int index = matchLocaleName(name, kLanguageCodes, kLanguageCount);
        if (index >= 0) {
            currentLanguage() = index;
        }
    }
    std::setlocale(LC_ALL, "");
    const bool use24Hour =
        force24Hour || detail::userHourPreference() == detail::HourPreference::TwentyFourHour;
    const char* current = getCurrentLanguageCode();
    const char* dateLocaleName = haveName && sameLanguageSubtag(name, current) ? name : current;
    setDateLocale(dateLocaleName, use24Hour);
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace ui
