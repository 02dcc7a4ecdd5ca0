#include "core/date_locale_data.h"
#include "core/date_locale_state.h"
#include "core/system_locale.h"
#include "ui/localized_strings.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace ui {

namespace {

// Names are copied into a buffer of this size, as the option text is.
constexpr size_t kDateLocaleNameSize = 85;

struct DateLocaleState {
    int index = -1;
    bool use24Hour = true;
};

DateLocaleState& state() {
    static DateLocaleState instance;
    return instance;
}

// The name as given ("de-AT" or a POSIX name), else the environment's; the C locale and an unset
// environment read as en-US, whose conventions the C locale follows.
void resolveName(const char* name, char* out, size_t size) {
    if (name != nullptr && name[0] != '\0' && detail::localeNameFromPosix(name, out, size)) {
        return;
    }
    if (!detail::userLocaleName(out, size)) {
        std::snprintf(out, size, "%s", "en-US");
    }
}

bool chooseUse24Hour(const char* name, int index) {
    const HourStyle style = detail::kDateLocales[index].hourStyle;
    if (std::strcmp(name, detail::kDateLocales[index].code) == 0 && style != HourStyle::AskSystem) {
        return style == HourStyle::TwentyFourHour;
    }
    switch (detail::localeHourPreference(name)) {
    case detail::HourPreference::TwentyFourHour:
        return true;
    case detail::HourPreference::TwelveHour:
        return false;
    case detail::HourPreference::Unknown:
        break;
    }
    // The system does not know the locale: its date-format locale's convention decides.
    return style != HourStyle::TwelveHour;
}

const char16_t* nameAt(const char16_t* const* names, int count, int index) {
    return index >= 0 && index < count ? names[index] : nullptr;
}

} // namespace

namespace detail {

const DateLocaleData& currentDateLocale() {
    return kDateLocales[getDateLocale()];
}

bool currentUse24Hour() {
    return getUse24Hour();
}

} // namespace detail

void selectDateLocale(const char* name, bool force, bool force24Hour) {
    DateLocaleState& current = state();
    if (current.index >= 0 && !force) {
        return;
    }
    char resolved[kDateLocaleNameSize];
    resolveName(name, resolved, sizeof resolved);
    const int index = matchDateLocale(resolved);
    current.use24Hour = force24Hour || chooseUse24Hour(resolved, index);
    current.index = index;
    detail::setRuntimeLocale(LC_TIME, detail::kDateLocales[index].code);
}

int getDateLocale() {
    if (state().index < 0) {
        selectDateLocale(nullptr, false, false);
    }
    return state().index;
}

bool getUse24Hour() {
    getDateLocale();
    return state().use24Hour;
}

void setDateLocaleIndex(int index) {
    if (index < 0 || index >= kDateLocaleCount) {
        return;
    }
    state().index = index;
    detail::setRuntimeLocale(LC_TIME, detail::kDateLocales[index].code);
}

void setUse24Hour(bool use24Hour) {
    getDateLocale();
    state().use24Hour = use24Hour;
}

int getDateLocaleCodes(const char* const** codes) {
    if (codes != nullptr) {
        *codes = detail::kDateLocaleCodes;
    }
    return kDateLocaleCount;
}

const char* getDateLocaleCode(int index) {
    return detail::dateLocaleData(index).code;
}

const char16_t* const* getDateLocaleDisplayNames(int index) {
    return detail::dateLocaleData(index).displayNames;
}

HourStyle getDateLocaleHourStyle(int index) {
    return detail::dateLocaleData(index).hourStyle;
}

int matchDateLocale(const char* name) {
    const int index = matchLocaleName(name, detail::kDateLocaleCodes, kDateLocaleCount);
    return index < 0 ? kDefaultDateLocale : index;
}

const char16_t* getWeekdayNameShort(int index, int locale) {
    return nameAt(detail::dateLocaleData(locale).weekdaysShort, 7, index);
}

const char16_t* getWeekdayNameFull(int index, int locale) {
    return nameAt(detail::dateLocaleData(locale).weekdaysFull, 7, index);
}

const char16_t* getDayPeriodName(int index, int locale) {
    return nameAt(detail::dateLocaleData(locale).dayPeriods, 2, index);
}

const char16_t* getMonthNameShort(int index, int locale) {
    return nameAt(detail::dateLocaleData(locale).monthsShort, 12, index);
}

const char16_t* getMonthNameFull(int index, int locale) {
    return nameAt(detail::dateLocaleData(locale).monthsFull, 12, index);
}

} // namespace ui
