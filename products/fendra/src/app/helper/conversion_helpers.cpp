#include "helper/conversion_helpers.h"

#include "sys/clock.h"
#include "sys/crypt.h"
#include "ui/date_format.h"
#include "ui/localized_strings.h"
#include "utils/ip_address.h"
#include "utils/string.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

namespace helper {
namespace {

constexpr int64_t kTenYears = 315360000;
constexpr int64_t kDay = 86400;
constexpr int64_t kSecondsFrom1970To2000 = 946684800;
// Keeps the 90 kHz tick product in range; the calendar rejects what lies outside its own scale.
constexpr int64_t kDeviceTimeMaxSeconds = int64_t{1} << 36;
constexpr size_t kDeviceTimeTextCapacity = 32;

// 1 daylight saving, 0 standard time, -1 unknown.
int dstFlag(int64_t t) {
    const std::time_t value = static_cast<std::time_t>(t);
    std::tm fields{};
    if (localtime_r(&value, &fields) == nullptr) {
        return -1;
    }
    return fields.tm_isdst > 0 ? 1 : (fields.tm_isdst == 0 ? 0 : -1);
}

int64_t wallClock(int64_t t) {
    const std::time_t value = static_cast<std::time_t>(t);
    std::tm fields{};
    localtime_r(&value, &fields);
    return static_cast<int64_t>(timegm(&fields));
}

// The first minute at which the flag differs from the flag at `start`; -1 when none within ten years.
int64_t nextTransition(int64_t start) {
    const int flag = dstFlag(start);
    int64_t before = start;
    int64_t step = 921600;
    while (dstFlag(before + step) == flag) {
        before += step;
        if (before - start > kTenYears) {
            return -1;
        }
    }
    while (step > 3600) {
        step /= 2;
        if (dstFlag(before + step) == flag) {
            before += step;
        }
    }
    before -= before % 3600;
    while (dstFlag(before) == flag) {
        before += 60;
        if (before - start > kTenYears) {
            return -1;
        }
    }
    return before;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    return utils::hexDigitValue(c);
}

} // namespace

const char kPasswordAlphabet[87] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!?\"#$%(){}[]*+-=.,;^_|\\~";

uint32_t dstTransitionTable(DstTable& table) {
    table = DstTable{};
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int flagNow = dstFlag(now);
    if (flagNow < 0) {
        return 0;
    }
    int64_t start = now;
    for (int64_t t = now - kDay; now - t <= kTenYears; t -= kDay) {
        if (dstFlag(t) != flagNow) {
            start = t - kDay;
            break;
        }
    }
    uint32_t count = 0;
    for (int round = 0; round < 20; ++round) {
        const int64_t transition = nextTransition(start);
        if (transition < 0) {
            break;
        }
        const int64_t offset = (wallClock(transition) - wallClock(transition - 60)) - 60;
        const int flag = dstFlag(transition);
        const int64_t time = transition - kSecondsFrom1970To2000;
        if (flag >= 0 && time > offset && count < 20) {
            table.entries[count++] = {static_cast<uint32_t>(time),
                                      flag == 1 ? static_cast<int32_t>(offset) : 0};
        }
        start = transition + 60;
    }
    table.count = count;
    return count;
}

size_t formatDeviceTime(int64_t seconds, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    out[0] = 0;
    // The offset in force at that instant, so that a summer time read in winter keeps its hour.
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (localtime_r(&value, &fields) == nullptr) {
        return 0;
    }
    const int64_t local = seconds + fields.tm_gmtoff - kSecondsFrom1970To2000;
    if (local > kDeviceTimeMaxSeconds || local < -kDeviceTimeMaxSeconds) {
        return 0;
    }
    const auto ticks = static_cast<sys::Time64>(local * static_cast<int64_t>(sys::kTime64Rate));
    // A fixed pattern, never the locale's: reports and exported projects are read back by the import.
    char16_t text[kDeviceTimeTextCapacity];
    const size_t length = ui::formatTime64Localized(ticks, u"MM/dd/yyyy HH:mm:ss", text, std::size(text));
    size_t written = 0;
    for (; written < length && written + 1 < capacity; ++written) {
        out[written] = text[written] < 0x80 ? static_cast<char>(text[written]) : '?';
    }
    out[written] = 0;
    return written;
}

void generateRandomPassword(char* buffer, size_t size) {
    if (size == 0) {
        return;
    }
    for (size_t i = 0; i + 1 < size; ++i) {
        // Rejection sampling keeps every character equally likely.
        uint8_t byte = 255;
        while (byte >= 86 * 2) {
            if (!sys::randomBytes(&byte, 1)) {
                byte = 0;
            }
        }
        buffer[i] = kPasswordAlphabet[byte % 86];
    }
    buffer[size - 1] = 0;
}

DeviceLabel parseDeviceLabelCode(const char* text) {
    DeviceLabel label;
    const std::string s = text != nullptr ? text : "";
    auto digitsAt = [&](size_t i) {
        size_t n = 0;
        while (i + n < s.size() && isDigit(s[i + n])) {
            ++n;
        }
        return n;
    };
    // The first 18 digits in a row are the serial number.
    for (size_t i = 0; i < s.size(); ++i) {
        if (digitsAt(i) >= 18) {
            std::memcpy(label.serialNumber, s.data() + i, 18);
            break;
        }
    }
    net::parseMACAddress(s.c_str(), static_cast<uint32_t>(s.size()), label.mac);
    // The passphrase: 20 digits right after a character that is not a digit.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (!isDigit(s[i]) && digitsAt(i + 1) >= 20) {
            std::memcpy(label.wlanPassphrase, s.data() + i + 1, 20);
            break;
        }
    }
    return label;
}

DeviceLabel parseDeviceLabelCode(const std::u16string& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t unit : text) {
        narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    const DeviceLabel label = parseDeviceLabelCode(narrow.c_str());
    // The text may hold a WLAN password: the copy goes.
    std::fill(narrow.begin(), narrow.end(), '\0');
    return label;
}

bool findEighteenDigitNumber(const char* text, size_t length, char (&out)[19]) {
    if (text == nullptr || length < 18) {
        return false;
    }
    size_t i = 0;
    while (i < length) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < length && text[j] >= '0' && text[j] <= '9') {
            ++j;
        }
        if (j - i == 18) {
            std::memcpy(out, text + i, 18);
            out[18] = 0;
            return true;
        }
        i = j;
    }
    return false;
}

bool parseMacSuffix(const char* text, size_t length, uint8_t (&out)[3]) {
    if (text == nullptr || length < 8) {
        return false;
    }
    for (size_t start = 0; start + 8 <= length; ++start) {
        bool fits = true;
        for (size_t k = 0; k < 8 && fits; ++k) {
            const char c = text[start + k];
            fits = (k % 3 == 2) ? c == '-' : hexValue(c) >= 0;
        }
        if (!fits || (start + 8 < length && hexValue(text[start + 8]) >= 0)) {
            continue;
        }
        for (int b = 0; b < 3; ++b) {
            out[b] =
                static_cast<uint8_t>(hexValue(text[start + b * 3]) << 4 | hexValue(text[start + b * 3 + 1]));
        }
        return true;
    }
    return false;
}

bool isMacAddressSet(const uint8_t* mac) {
    for (int i = 0; i < 6; ++i) {
        if (mac[i] != 0) {
            return true;
        }
    }
    return false;
}

bool parseMacAddressText(const char16_t* text, uint8_t (&mac)[6]) {
    if (utils::strlenNullSafe(text) != 17) {
        return false;
    }
    char ascii[18];
    utils::wideToAscii(text, ascii, sizeof ascii);
    return net::parseMACAddress(ascii, 17, mac);
}

bool parseMacAddressLoose(const char16_t* text, uint8_t (&mac)[6]) {
    if (utils::strlenNullSafe(text) < 12) {
        return false;
    }
    int digits = 0;
    uint8_t out[6] = {};
    for (const char16_t* p = text; *p != 0 && digits < 12; ++p) {
        const int v = *p < 128 ? hexValue(static_cast<char>(*p)) : -1;
        if (v >= 0) {
            out[digits / 2] = static_cast<uint8_t>(out[digits / 2] << 4 | v);
            ++digits;
        }
    }
    if (digits < 12) {
        return false;
    }
    std::memcpy(mac, out, 6);
    return true;
}

std::u16string ipv4AddressToString(uint32_t address) {
    uint8_t b[4];
    std::memcpy(b, &address, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return std::u16string(text, text + std::strlen(text));
}

bool parseIpv4Address(const char16_t* text, uint32_t& address, int mode) {
    // A dotted address has at most 15 characters; a longer text must not be read by its beginning alone.
    if (utils::strlenNullSafe(text) > 15) {
        return false;
    }
    char ascii[16] = {};
    for (int i = 0; i < 15 && text != nullptr && text[i] != 0; ++i) {
        ascii[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
    }
    uint8_t bytes[4];
    if (!net::parseIPv4Address(ascii, bytes, mode)) {
        return false;
    }
    std::memcpy(&address, bytes, 4);
    return true;
}

int compareIpv4Addresses(uint32_t a, uint32_t b) {
    const uint32_t x = ipv4HostOrder(a);
    const uint32_t y = ipv4HostOrder(b);
    return x == y ? 0 : (x < y ? -1 : 1);
}

bool isIpv4AddressInRange(uint32_t first, uint32_t last, uint32_t address, int mode) {
    const uint32_t f = ipv4HostOrder(first);
    const uint32_t l = ipv4HostOrder(last);
    const uint32_t a = ipv4HostOrder(address);
    if (mode == 0) {
        return f <= a && a <= l;
    }
    return mode == 1 && f < a && a < l;
}

uint32_t ipv4RangeSize(uint32_t first, uint32_t last) {
    if (first == last) {
        return 1;
    }
    const int64_t size = static_cast<int64_t>(ipv4HostOrder(last)) - ipv4HostOrder(first) + 1;
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

InstallationToolNetwork proposeInstallationToolNetwork(uint32_t address, uint32_t mask, uint32_t rangeLower,
                                                       uint32_t rangeUpper) {
    InstallationToolNetwork out;
    const uint32_t n = ipv4HostOrder(address & mask);
    const uint32_t b = ipv4HostOrder((address & mask) | ~mask);
    const int64_t usable = (b >= n ? static_cast<int64_t>(b) - n + 1 : 0) - 2;
    if (~ipv4HostOrder(mask) == 0 || ipv4HostOrder(mask) == 0xFFFFFFFF || usable < 5) {
        return out;
    }
    const uint32_t last = b - 1;
    uint32_t tool = n + 1;
    uint32_t poolStart = n + 2;
    uint32_t poolEnd = 0;
    if (rangeLower == 0 || rangeUpper == 0) {
        poolEnd = std::min(n + 12, last);
    } else {
        const uint32_t lower = ipv4HostOrder(rangeLower);
        const uint32_t upper = ipv4HostOrder(rangeUpper);
        if (lower == n || lower == n + 1) {
            poolEnd = last - 1;
            poolStart = std::min(std::max(poolEnd - 10, upper + 1), poolEnd - 1);
            tool = last;
        } else if (lower == n + 2 || lower == n + 3) {
            poolEnd = last;
            poolStart = std::min(std::max(last - 10, upper + 1), last - 1);
        } else {
            poolEnd = lower - 1;
        }
    }
    out.network = n == 0 ? 0 : ipv4NetworkOrder(n);
    out.broadcast = ipv4NetworkOrder(b);
    out.toolAddress = ipv4NetworkOrder(tool);
    out.poolStart = ipv4NetworkOrder(poolStart);
    out.poolEnd = ipv4NetworkOrder(poolEnd);
    return out;
}

bool snapshotFileName(const uint8_t* mac, uint32_t line, std::string& name) {
    if (!isMacAddressSet(mac)) {
        return false;
    }
    char lineText[32] = "line";
    if (const char16_t* text = ui::localized(ui::TextId::LineLowerCase)) {
        if (utils::utf16ToUtf8(text, lineText, sizeof lineText) == 0) {
            std::snprintf(lineText, sizeof lineText, "line");
        }
    }
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%02X-%02X-%02X-%02X-%02X-%02X_%s_%u.jpg", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5], lineText, line);
    name += buffer;
    return true;
}

} // namespace helper
