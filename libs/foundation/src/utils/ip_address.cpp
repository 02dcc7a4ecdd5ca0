#include "utils/ip_address.h"

#include "utils/assert.h"
#include "utils/string.h"
#include "utils/url_parts.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace net {

namespace {

struct Scheme {
    const char* prefix;
    std::uint16_t port;
    std::uint32_t flags;
};

constexpr Scheme kSchemes[] = {
    {"http://", 80, kURLHttpScheme},
    {"https://", 443, kURLHttpScheme | kURLHttps},
    {"voqp://", 1756, 0},
};

// Credentials before the '@' are read into scratch buffers of these sizes before decoding.
constexpr int kRawUserLength = 189;
constexpr int kRawPasswordLength = 129;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A signed decimal number as scanf's %d reads it (leading blanks, optional sign), but saturating instead
// of overflowing. Returns where it stopped, or null when no digit was read.
const char* readDecimal(const char* text, long long* value) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' ||
           *text == '\v') {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    if (!isDigit(*text)) {
        return nullptr;
    }
    long long result = 0;
    for (; isDigit(*text); ++text) {
        if (result < 1000000000000LL) {
            result = result * 10 + (*text - '0');
        }
    }
    *value = negative ? -result : result;
    return text;
}

// " %d.%d.%d.%d": four numbers separated by single dots. Returns the position behind the fourth.
const char* readDottedQuad(const char* text, long long numbers[4]) {
    const char* cursor = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*cursor != '.') {
                return nullptr;
            }
            ++cursor;
        }
        cursor = readDecimal(cursor, &numbers[i]);
        if (cursor == nullptr) {
            return nullptr;
        }
    }
    return cursor;
}

// Reads user and password (before the '@' at `at`) and decodes them into the outputs. False when either
// decodes to more than its limit.
bool readCredentials(const char* begin, const char* at, char* user, std::uint32_t userCapacity,
                     char* password, std::uint32_t passwordCapacity) {
    char rawUser[kRawUserLength + 1] = {};
    char rawPassword[kRawPasswordLength + 1] = {};
    const char* cursor = begin;
    int length = 0;
    while (cursor < at && *cursor != ':' && length < kRawUserLength) {
        rawUser[length++] = *cursor++;
    }
    if (cursor < at && *cursor == ':') {
        ++cursor;
        length = 0;
        while (cursor < at && length < kRawPasswordLength) {
            rawPassword[length++] = *cursor++;
        }
    }

    char decoded[kRawUserLength + 1];
    if (percentDecode(rawUser, decoded, sizeof(decoded)) >
        static_cast<std::uint64_t>(MAX_USERNAME_STRING_LENGTH_FW)) {
        return false;
    }
    char decodedPassword[kRawPasswordLength + 1];
    if (percentDecode(rawPassword, decodedPassword, sizeof(decodedPassword)) >
        static_cast<std::uint64_t>(MAX_PASSWORD_STRING_LENGTH)) {
        return false;
    }
    utils::copyString(user, static_cast<int>(userCapacity), decoded);
    utils::copyString(password, static_cast<int>(passwordCapacity), decodedPassword);
    return true;
}

const char* readHost(const char* cursor, char* host, std::uint32_t* flags) {
    if (*cursor == '[') {
        // The brackets belong to the stored host, so at most 125 characters fit between them.
        ++cursor;
        int length = 0;
        host[length++] = '[';
        while (length <= MAX_HOSTNAME_STRING_LENGTH - 2 && *cursor != 0 &&
               std::strchr("0123456789abcdef:", *cursor) != nullptr) {
            host[length++] = *cursor++;
        }
        host[length++] = ']';
        host[length] = 0;
        if (*cursor == ']') {
            ++cursor;
        }
        *flags |= kURLHostIPv6;
        return cursor;
    }

    long long numbers[4];
    if (const char* end = readDottedQuad(cursor, numbers)) {
        std::snprintf(host, MAX_HOSTNAME_STRING_LENGTH + 1, "%d.%d.%d.%d", static_cast<int>(numbers[0]),
                      static_cast<int>(numbers[1]), static_cast<int>(numbers[2]),
                      static_cast<int>(numbers[3]));
        *flags |= kURLHostIPv4;
        return end;
    }

    int length = 0;
    while (length < MAX_HOSTNAME_STRING_LENGTH && *cursor != 0 && std::strchr("/:?#", *cursor) == nullptr) {
        host[length++] = *cursor++;
    }
    host[length] = 0;
    if (length > 0) {
        *flags |= kURLHostName;
    }
    return cursor;
}

const char* readPort(const char* cursor, std::uint16_t* port, std::uint32_t* flags) {
    if (cursor[0] != ':' || cursor[1] == 0) {
        return cursor;
    }
    long long value = 0;
    const char* end = readDecimal(cursor + 1, &value);
    if (end == nullptr) {
        return cursor;
    }
    *port = static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu);
    *flags |= kURLExplicitPort;
    return end;
}

} // namespace

const char* parseURL(const char* text, char* host, std::uint16_t* port, char* user,
                     std::uint32_t userCapacity, char* password, std::uint32_t passwordCapacity,
                     std::uint32_t* flagsOut) {
    const bool wantsCredentials = user != nullptr && password != nullptr;
    if (wantsCredentials) {
        KV_CHECK(userCapacity >= static_cast<std::uint32_t>(MAX_USERNAME_STRING_LENGTH_FW) &&
                 passwordCapacity >= static_cast<std::uint32_t>(MAX_PASSWORD_STRING_LENGTH));
    }
    host[0] = 0;
    *port = 0;
    if (user != nullptr) {
        user[0] = 0;
    }
    if (password != nullptr) {
        password[0] = 0;
    }
    std::uint32_t flags = 0;
    if (flagsOut != nullptr) {
        *flagsOut = 0;
    }
    if (text == nullptr) {
        return nullptr;
    }

    const char* cursor = text;
    for (const Scheme& scheme : kSchemes) {
        const std::size_t length = std::strlen(scheme.prefix);
        if (std::strncmp(cursor, scheme.prefix, length) == 0) {
            cursor += length;
            *port = scheme.port;
            flags = scheme.flags;
            break;
        }
    }

    // Only the authority holds credentials, and a password may hold '@' itself: the last one before the
    // path, query or fragment ends them.
    const char* authorityEnd = cursor + std::strcspn(cursor, "/?#");
    const char* at = nullptr;
    for (const char* c = cursor; c != authorityEnd; ++c) {
        if (*c == '@') {
            at = c;
        }
    }
    if (at != nullptr) {
        flags |= kURLCredentials;
        if (wantsCredentials &&
            !readCredentials(cursor, at, user, userCapacity, password, passwordCapacity)) {
            user[0] = 0;
            password[0] = 0;
            *port = 0;
            return nullptr;
        }
        cursor = at + 1;
    }

    cursor = readHost(cursor, host, &flags);
    cursor = readPort(cursor, port, &flags);
    if (flagsOut != nullptr) {
        *flagsOut = flags;
    }
    return cursor;
}

bool ipv4ToString(const std::uint8_t address[4], char* buffer, std::uint32_t size) {
    std::snprintf(buffer, size, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    return true;
}

bool parseIPv4Address(const char* text, std::uint8_t out[4], int kind) {
    if (text == nullptr || text[0] == 0) {
        return false;
    }
    for (const char* c = text; *c != 0; ++c) {
        if (!isDigit(*c) && *c != '.') {
            return false;
        }
    }
    long long numbers[4];
    const char* end = readDottedQuad(text, numbers);
    if (end == nullptr || *end != 0) {
        return false;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (numbers[i] > 255) {
            return false;
        }
        value = (value << 8) | static_cast<std::uint32_t>(numbers[i]);
    }

    bool valid;
    if (kind == kIPv4SubnetMask) {
        // Contiguous one-bits from the top: the inverted mask plus one is a power of two.
        const std::uint32_t inverted = ~value;
        valid = value != 0 && (inverted & (inverted + 1)) == 0;
    } else if (kind == kIPv4NotBroadcast) {
        valid = value != 0xFFFFFFFFu;
    } else {
        valid = value != 0 && value != 0xFFFFFFFFu;
    }
    if (!valid) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(numbers[i]);
    }
    return true;
}

void IPAddress::set(const char* host, std::uint16_t newPort) {
    utils::copyString(hostname, sizeof(hostname), host != nullptr ? host : "");
    port = newPort;
    user[0] = 0;
    password[0] = 0;
    flags = 0;
}

const char* IPAddress::parse(const char* url) {
    std::uint32_t parseFlags = 0;
    const char* rest =
        parseURL(url, hostname, &port, user, sizeof(user), password, sizeof(password), &parseFlags);
    flags = parseFlags & kFlagHttps;
    return rest;
}

bool IPAddress::setCredentials(const char* newUser, const char* newPassword, bool https) {
    if (newUser == nullptr) {
        newUser = "";
    }
    if (newPassword == nullptr) {
        newPassword = "";
    }
    if (std::strlen(newUser) > static_cast<std::size_t>(MAX_USERNAME_STRING_LENGTH_FW) ||
        std::strlen(newPassword) > static_cast<std::size_t>(MAX_PASSWORD_STRING_LENGTH)) {
        return false;
    }
    utils::copyString(user, sizeof(user), newUser);
    utils::copyString(password, sizeof(password), newPassword);
    flags = https ? (flags | kFlagHttps) : (flags & ~kFlagHttps);
    return true;
}

bool IPAddress::toString(char* buffer, std::uint32_t size, bool withCredentials) const {
    if (hostname[0] == 0) {
        if (size != 0) {
            buffer[0] = 0;
        }
        return false;
    }
    const char* scheme = isHttps() ? "https" : "http";
    int written;
    if (withCredentials && user[0] != 0) {
        written = std::snprintf(buffer, size, "%s://%s:%s@%s", scheme, user, password, hostname);
    } else {
        written = std::snprintf(buffer, size, "%s://%s", scheme, hostname);
    }
    const bool fits = written > 0 && static_cast<std::uint32_t>(written) < size;
    if (fits && port != 0) {
        std::snprintf(buffer + written, size - static_cast<std::uint32_t>(written), ":%u", port);
    }
    return fits;
}

void IPAddress::clear() {
    hostname[0] = 0;
    user[0] = 0;
    password[0] = 0;
    port = 0;
    flags = 0;
}

} // namespace net
