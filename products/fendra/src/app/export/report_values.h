#pragma once
// Cell and field texts shared by the text and HTML reports of a project's cameras. Any thread: the
// time patterns are copied in by the caller on the main thread before the report runs.

#include "ui/text_id.h"

#include "projects/project_device.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace exporting {

// The localized date and time patterns ("MM/dd/yyyy" and "HH:mm:ss" skeletons) that time stamps use.
struct ReportTimePatterns {
    std::u16string date = u"MM/dd/yyyy";
    std::u16string time = u"HH:mm:ss";
};

// The text of a fixed-size, NUL-terminated record field (stops at the array's end when full).
template<std::size_t N>
std::u16string_view recordText(const char16_t (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != 0) {
        ++length;
    }
    return {field, length};
}

// "%d.%d.0%d" of major (bits 31-24), minor (23-16) and build (15-0); empty for 0.
std::u16string firmwareVersionText(std::uint32_t version);
// Six upper-case hexadecimal pairs joined by "-"; empty when all bytes are 0.
std::u16string macAddressText(const std::uint8_t (&mac)[6]);
// Not 0 and, in host order, its one bits contiguous from the most significant bit.
bool isValidSubnetMask(std::uint32_t networkOrderMask);
// Stored seconds in the 90 kHz time base as the localized date, `separator` and the localized time.
std::u16string reportTimeStamp(std::uint32_t seconds, const ReportTimePatterns& patterns,
                               std::u16string_view separator);
// The text of a localized string id in the current language.
std::u16string_view reportString(ui::TextId id);

// "Disabled", "Enabled", "Broken", "Unknown", "Not available" by seal state; empty for other values.
std::u16string_view sealStateText(std::uint8_t state);
// The Relvane connectivity and registration state text.
std::u16string_view relvaneStateText(const project::Device& device);

} // namespace exporting
