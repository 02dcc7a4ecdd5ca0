#include "support/icu_date_reference.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace testing_support {

namespace {

using Symbols = icu::DateFormatSymbols;

void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
    }
}

icu::Locale localeOf(const char* code) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(code, status);
    check(status, code);
    return locale;
}

void copyNames(Symbols& to, const Symbols& from) {
    for (auto context : {Symbols::FORMAT, Symbols::STANDALONE}) {
        for (auto width : {Symbols::ABBREVIATED, Symbols::WIDE}) {
            int32_t count = 0;
            const icu::UnicodeString* months = from.getMonths(count, context, width);
            to.setMonths(months, count, context, width);
            const icu::UnicodeString* weekdays = from.getWeekdays(count, context, width);
            to.setWeekdays(weekdays, count, context, width);
        }
    }
}

void setDayPeriods(Symbols& symbols, const char16_t* am, const char16_t* pm) {
    const icu::UnicodeString periods[] = {icu::UnicodeString(am), icu::UnicodeString(pm)};
    symbols.setAmPmStrings(periods, 2);
}

std::unique_ptr<Symbols> programSymbols(const std::string_view code) {
    UErrorCode status = U_ZERO_ERROR;
    auto symbols = std::make_unique<Symbols>(localeOf(std::string(code).c_str()), status);
    check(status, "symbols");
    if (code == "en-US" || code == "en-GB") {
        if (code == "en-GB") {
            const Symbols us(localeOf("en-US"), status);
            check(status, "en-US symbols");
            copyNames(*symbols, us);
        }
        setDayPeriods(*symbols, u"am", u"pm");
    } else if (code == "de-DE") {
        const icu::UnicodeString months[] = {u"Jan.", u"Feb.", u"März", u"Apr.", u"Mai",  u"Juni",
                                             u"Juli", u"Aug.", u"Sep.", u"Okt.", u"Nov.", u"Dez."};
        symbols->setMonths(months, 12, Symbols::FORMAT, Symbols::ABBREVIATED);
        setDayPeriods(*symbols, u"vorm.", u"nachm.");
    }
    return symbols;
}

// One locale's formatter for one pattern, with the calendar that turns the fields into a date. Building
// the symbols and the formatter costs far more than formatting, so each pair is built once per process.
struct IcuDateFormatter {
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::GregorianCalendar> calendar;

    IcuDateFormatter(const char* localeCode, std::u16string_view pattern) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = localeOf(localeCode);
        format = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())),
            programSymbols(localeCode).release(), status);
        check(status, "SimpleDateFormat");
        calendar = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), locale, status);
        check(status, "calendar");
        // The formatter keeps its own calendar: adopting one would replace the symbols with the calendar
        // locale's.
        format->setTimeZone(*icu::TimeZone::getGMT());
    }
};

IcuDateFormatter& icuFormatterFor(const char* localeCode, std::u16string_view pattern) {
    static std::map<std::pair<std::string, std::u16string>, IcuDateFormatter> formatters;
    auto key = std::make_pair(std::string(localeCode), std::u16string(pattern));
    auto found = formatters.find(key);
    if (found == formatters.end()) {
        found = formatters.try_emplace(std::move(key), localeCode, pattern).first;
    }
    return found->second;
}

} // namespace

std::u16string icuFormat(const char* localeCode, std::u16string_view pattern, const ui::DateFields& f) {
    IcuDateFormatter& formatter = icuFormatterFor(localeCode, pattern);
    UErrorCode status = U_ZERO_ERROR;
    formatter.calendar->clear();
    formatter.calendar->set(f.year, f.month - 1, f.day, f.hour, f.minute, f.second);
    formatter.calendar->set(UCAL_MILLISECOND, f.milliseconds);
    const UDate date = formatter.calendar->getTime(status);
    check(status, "date");
    icu::UnicodeString text;
    formatter.format->format(date, text);
    return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

std::string utf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

} // namespace testing_support
