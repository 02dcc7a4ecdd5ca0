#include "http_internal.h"

#include "utils/assert.h"

#include <cstring>
#include <strings.h>

namespace net {

int parseHTTPHeaders(char* text, std::uint64_t length, HTTPHeader* headers, int maximum) {
    if (text == nullptr) {
        KV_CHECK_MSG(length == 0, "data");
        return 0;
    }
    int count = 0;
    std::uint64_t position = 0;
    while (position < length && text[position] != 0) {
        char* line = text + position;
        std::uint64_t end = position;
        while (end < length && text[end] != 0 &&
               !(text[end] == '\r' && end + 1 < length && text[end + 1] == '\n')) {
            ++end;
        }
        // A line that runs into the end of the data has no terminator to become a C string: it is dropped.
        if (end == length) {
            break;
        }
        const bool atLineBreak = text[end] == '\r';
        if (atLineBreak) {
            text[end] = 0;
            text[end + 1] = 0;
        }
        if (line[0] == 0) {
            break; // the empty line that ends the block
        }

        char* colon = static_cast<char*>(std::memchr(line, ':', end - position));
        if (colon != nullptr && count < maximum) {
            *colon = 0;
            char* value = colon + 1;
            while (*value == ' ' || *value == '\t') {
                ++value;
            }
            headers[count].name = line;
            headers[count].value = value;
            ++count;
        }
        if (!atLineBreak) {
            break;
        }
        position = end + 2;
    }
    return count;
}

const char* findHTTPHeader(const HTTPHeader* headers, int count, const char* name) {
    for (int i = 0; i < count; ++i) {
        if (headers[i].name != nullptr && ::strcasecmp(headers[i].name, name) == 0) {
            return headers[i].value;
        }
    }
    return nullptr;
}

namespace {

// Scheme tokens of one WWW-Authenticate value: the first word of each comma-separated item that is not a
// parameter (parameters carry '=' in their first word).
std::uint32_t schemesInValue(const char* value, const char* end) {
    static constexpr struct {
        const char* name;
        std::uint32_t scheme;
    } kSchemes[] = {{"Negotiate", kHTTPAuthNegotiate},
                    {"NTLM", kHTTPAuthNTLM},
                    {"Digest", kHTTPAuthDigest},
                    {"Basic", kHTTPAuthBasic}};
    std::uint32_t offered = 0;
    const char* cursor = value;
    while (cursor < end) {
        while (cursor < end && (*cursor == ' ' || *cursor == '\t' || *cursor == ',')) {
            ++cursor;
        }
        const char* word = cursor;
        while (cursor < end && *cursor != ' ' && *cursor != '\t' && *cursor != ',' && *cursor != '=') {
            ++cursor;
        }
        const bool isParameter = cursor < end && *cursor == '=';
        if (!isParameter) {
            const std::size_t wordLength = static_cast<std::size_t>(cursor - word);
            for (const auto& candidate : kSchemes) {
                if (std::char_traits<char>::length(candidate.name) == wordLength &&
                    ::strncasecmp(word, candidate.name, wordLength) == 0) {
                    offered |= candidate.scheme;
                }
            }
        }
        // Skip the rest of the item, honouring quoted strings that may contain commas.
        bool quoted = false;
        while (cursor < end && (quoted || *cursor != ',')) {
            if (*cursor == '"') {
                quoted = !quoted;
            } else if (*cursor == '\\' && quoted && cursor + 1 < end) {
                ++cursor;
            }
            ++cursor;
        }
    }
    return offered;
}

} // namespace

std::uint32_t chooseAuthScheme(const char* rawHeaders, std::uint64_t length) {
    static constexpr char kName[] = "www-authenticate:";
    constexpr std::size_t kNameLength = sizeof(kName) - 1;
    std::uint32_t offered = 0;
    const char* end = rawHeaders + length;
    for (const char* line = rawHeaders; line < end;) {
        const char* lineEnd = line;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') {
            ++lineEnd;
        }
        if (static_cast<std::size_t>(lineEnd - line) > kNameLength &&
            ::strncasecmp(line, kName, kNameLength) == 0) {
            offered |= schemesInValue(line + kNameLength, lineEnd);
        }
        line = lineEnd;
        while (line < end && (*line == '\r' || *line == '\n')) {
            ++line;
        }
    }
    for (std::uint32_t scheme : {kHTTPAuthNegotiate, kHTTPAuthNTLM, kHTTPAuthDigest}) {
        if ((offered & scheme) != 0) {
            return scheme;
        }
    }
    return kHTTPAuthBasic;
}

} // namespace net
