#include "utils/url_parts.h"
#include "utils/string.h"

#include <cstring>

namespace net {

namespace {

bool isPlain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '%';
}

bool isAuthorityCharacter(char c) {
    return isPlain(c) || c == ':' || c == '@';
}

// Copies [begin, end) with a terminator when it has between minLength and capacity - 1 characters that
// all pass the check.
bool copyComponent(const char* begin, const char* end, char* destination, std::size_t capacity,
                   std::size_t minLength, bool (*check)(char)) {
    const auto length = static_cast<std::size_t>(end - begin);
    if (length < minLength || length >= capacity) {
        return false;
    }
    for (const char* c = begin; c != end; ++c) {
        if (check != nullptr && !check(*c)) {
            return false;
        }
    }
    std::memcpy(destination, begin, length);
    destination[length] = 0;
    return true;
}

const char* findAny(const char* text, const char* stops) {
    return text + std::strcspn(text, stops);
}

bool splitPath(const char*& cursor, URLParts* components) {
    while (*cursor == '/') {
        ++cursor;
        const char* end = findAny(cursor, "/?#");
        if (end == cursor) {
            continue;
        }
        if (components->segmentCount == URLParts::kMaxSegments) {
            return false;
        }
        if (!copyComponent(cursor, end, components->segments[components->segmentCount],
                           sizeof components->segments[0], 1, isPlain)) {
            return false;
        }
        ++components->segmentCount;
        cursor = end;
    }
    return true;
}

bool splitQuery(const char*& cursor, URLParts* components) {
    if (*cursor != '?') {
        return true;
    }
    ++cursor;
    while (components->parameterCount < URLParts::kMaxParameters) {
        const char* end = findAny(cursor, "&#");
        const char* equals =
            static_cast<const char*>(std::memchr(cursor, '=', static_cast<std::size_t>(end - cursor)));
        if (equals == nullptr) {
            return false;
        }
        URLParts::Parameter& parameter = components->parameters[components->parameterCount];
        if (!copyComponent(cursor, equals, parameter.name, sizeof parameter.name, 1, isPlain) ||
            !copyComponent(equals + 1, end, parameter.value, sizeof parameter.value, 1, isPlain)) {
            return false;
        }
        ++components->parameterCount;
        cursor = end;
        if (*cursor != '&') {
            break;
        }
        ++cursor;
    }
    return true;
}

} // namespace

bool splitURL(const char* url, URLParts* components) {
    if (url == nullptr || components == nullptr) {
        return false;
    }
    const char* colon = std::strchr(url, ':');
    if (colon == nullptr || std::strncmp(colon, "://", 3) != 0) {
        return false;
    }
    if (!copyComponent(url, colon, components->scheme, sizeof components->scheme, 1, isPlain)) {
        return false;
    }

    const char* cursor = colon + 3;
    const char* authorityEnd = findAny(cursor, "/?#");
    if (!copyComponent(cursor, authorityEnd, components->authority, sizeof components->authority, 0,
                       isAuthorityCharacter)) {
        return false;
    }
    cursor = authorityEnd;

    if (!splitPath(cursor, components) || !splitQuery(cursor, components)) {
        return false;
    }

    if (*cursor == '#') {
        ++cursor;
        const char* end = cursor + std::strlen(cursor);
        if (!copyComponent(cursor, end, components->fragment, sizeof components->fragment, 0, nullptr)) {
            return false;
        }
        cursor = end;
    }
    // More than ten parameters leave text over.
    return *cursor == 0;
}

std::uint64_t percentDecode(const char* text, char* output, std::uint64_t capacity) {
    if (output == nullptr || capacity == 0) {
        return 0;
    }
    std::uint64_t written = 0;
    for (const char* c = text != nullptr ? text : ""; *c != 0 && written + 1 < capacity; ++c) {
        if (*c == '%') {
            const int high = utils::hexDigitValue(c[1]);
            const int low = high >= 0 ? utils::hexDigitValue(c[2]) : -1;
            if (low >= 0) {
                output[written++] = static_cast<char>(high << 4 | low);
                c += 2;
                continue;
            }
        }
        output[written++] = *c;
    }
    output[written] = 0;
    return written;
}

} // namespace net
