#include "utils/ip_address.h"
#include "utils/string.h"

#include "utils/assert.h"

#include <cstring>

namespace net {

namespace {

bool isHex(char c) {
    return utils::hexDigitValue(c) >= 0;
}

bool isAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An address may not be glued to a preceding letter or digit.
bool startsFree(const char* text, std::uint32_t position) {
    return position == 0 || !isAlphanumeric(text[position - 1]);
}

// Six pairs with one separator (':' or '-') used throughout.
bool separatedAt(const char* text, std::uint32_t length, std::uint32_t position) {
    if (length - position < static_cast<std::uint32_t>(MAC_ADDRESS_STRING_LENGTH) ||
        !startsFree(text, position)) {
        return false;
    }
    const char* candidate = text + position;
    const char separator = candidate[2];
    if (separator != ':' && separator != '-') {
        return false;
    }
    for (int pair = 0; pair < 6; ++pair) {
        if (!isHex(candidate[pair * 3]) || !isHex(candidate[pair * 3 + 1])) {
            return false;
        }
        if (pair < 5 && candidate[pair * 3 + 2] != separator) {
            return false;
        }
    }
    return true;
}

// Twelve hexadecimal digits in a row, not followed by a thirteenth.
bool compactAt(const char* text, std::uint32_t length, std::uint32_t position) {
    if (length - position < 12 || !startsFree(text, position)) {
        return false;
    }
    for (std::uint32_t i = 0; i < 12; ++i) {
        if (!isHex(text[position + i])) {
            return false;
        }
    }
    return position + 12 == length || !isHex(text[position + 12]);
}

} // namespace

bool findMACAddress(const char* text, std::uint32_t length, char* out, std::uint32_t outSize) {
    KV_CHECK_MSG(outSize >= static_cast<std::uint32_t>(MAC_ADDRESS_STRING_LENGTH),
                 "resultStringLength not sufficient!");
    if (text == nullptr) {
        return false;
    }
    // Separated addresses win over compact ones anywhere in the text.
    for (std::uint32_t position = 0; position < length; ++position) {
        if (separatedAt(text, length, position)) {
            std::memcpy(out, text + position, MAC_ADDRESS_STRING_LENGTH);
            return true;
        }
    }
    for (std::uint32_t position = 0; position < length; ++position) {
        if (compactAt(text, length, position)) {
            const char* digits = text + position;
            for (int pair = 0; pair < 6; ++pair) {
                out[pair * 3] = digits[pair * 2];
                out[pair * 3 + 1] = digits[pair * 2 + 1];
                if (pair < 5) {
                    out[pair * 3 + 2] = '-';
                }
            }
            return true;
        }
    }
    return false;
}

bool parseMACAddress(const char* text, std::uint32_t length, std::uint8_t out[6]) {
    char found[MAC_ADDRESS_STRING_LENGTH + 1] = {};
    if (!findMACAddress(text, length, found, sizeof(found))) {
        return false;
    }

    std::uint8_t bytes[6] = {};
    int byteIndex = 0;
    int digitsInGroup = 0;
    char separator = 0;
    for (int i = 0; i < MAC_ADDRESS_STRING_LENGTH; ++i) {
        const char c = found[i];
        const int value = utils::hexDigitValue(c);
        if (value >= 0) {
            if (digitsInGroup == 2) {
                return false;
            }
            bytes[byteIndex] = static_cast<std::uint8_t>(bytes[byteIndex] << 4 | value);
            ++digitsInGroup;
            continue;
        }
        if (separator == 0 && c != ':' && c != '-') {
            return false;
        }
        if (separator != 0 && c != separator) {
            return false;
        }
        if (digitsInGroup == 0 || byteIndex == 5) {
            return false;
        }
        separator = c;
        ++byteIndex;
        digitsInGroup = 0;
    }
    if (byteIndex != 5 || digitsInGroup == 0) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(bytes));
    return true;
}

} // namespace net
