#include "sys/uuid.h"
#include "utils/string.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace sys {

namespace {

bool fillRandom(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

bool generateUUID(uuid_t* uuid) {
    unsigned char bytes[16];
    if (!fillRandom(bytes, sizeof bytes)) {
        uuid->half[0] = uuid->half[1] = 0;
        return false;
    }
    // Version 4, variant 1, in the byte positions of the text form.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::memcpy(uuid->half, bytes, sizeof bytes);
    return true;
}

bool compareUUID(const uuid_t& a, const uuid_t& b) {
    return a.half[0] == b.half[0] && a.half[1] == b.half[1];
}

bool isValidUUID(const uuid_t& uuid) {
    return uuid.half[0] != 0 || uuid.half[1] != 0;
}

void parseUUID(uuid_t* uuid, const char* text) {
    auto* bytes = reinterpret_cast<unsigned char*>(uuid->half);
    int nibbles = 0;
    // The braced form is 38 characters long; its brace does not count against the 36.
    if (text[0] == '{') {
        ++text;
    }
    for (int i = 0; i < 36 && text[i] != 0 && nibbles < 32; ++i) {
        const int digit = utils::hexDigitValue(text[i]);
        if (digit < 0) {
            continue;
        }
        unsigned char& byte = bytes[nibbles / 2];
        if (nibbles % 2 == 0) {
            byte = static_cast<unsigned char>(digit << 4);
        } else {
            byte = static_cast<unsigned char>(byte | digit);
        }
        ++nibbles;
    }
}

void formatUUID(char* buffer, const uuid_t& uuid, int lowerCase) {
    const char* digits = lowerCase != 0 ? "0123456789abcdef" : "0123456789ABCDEF";
    const auto* bytes = reinterpret_cast<const unsigned char*>(uuid.half);
    char* out = buffer;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *out++ = '-';
        }
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
    }
    *out = 0;
}

} // namespace sys
