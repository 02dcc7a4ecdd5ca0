#include "cloud/dropbox_api_text.h"

#include "utils/string.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The last character the header keeps as it is: '~' and DEL are escaped with the rest.
constexpr char16_t kDropboxApiTextLastPlain = '}';

void dropboxApiTextAppendEscaped(unsigned unit, std::string& output) {
    char escaped[8];
    std::snprintf(escaped, sizeof(escaped), "\\u%04X", unit);
    output += escaped;
}

// The length of the UTF-8 sequence at `p` (1 to 4), or 0 when it is not well-formed. The first
// continuation byte's range depends on the lead byte: it rules out overlong forms, surrogates and code
// points beyond U+10FFFF.
std::size_t dropboxApiTextSequenceLength(const unsigned char* p) {
    const unsigned lead = p[0];
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (p[1] < low || p[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

bool DropboxApiText::isValidUtf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        // A terminator inside a sequence is out of every continuation range, so nothing reads past it.
        const std::size_t length = dropboxApiTextSequenceLength(p);
        if (length == 0) {
            return false;
        }
        p += length;
    }
    return true;
}

void DropboxApiText::escapeApiArg(const char* utf8Text, std::string& output) {
    output.clear();
    const std::size_t length = std::strlen(utf8Text);
    std::vector<char16_t> units(length + 1);
    const int count =
        utils::utf8ToUtf16N(utf8Text, static_cast<int>(length), units.data(), static_cast<int>(units.size()));
    for (int i = 0; i < count; ++i) {
        const char16_t unit = units[static_cast<std::size_t>(i)];
        if (unit >= ' ' && unit <= kDropboxApiTextLastPlain && unit != '"' && unit != '\\') {
            output += static_cast<char>(unit);
        } else {
            dropboxApiTextAppendEscaped(static_cast<unsigned>(unit), output);
        }
    }
}

void DropboxApiText::escapeJson(const char* utf8Text, std::string& output) {
    output.clear();
    for (const char* p = utf8Text; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            output += '\\';
            output += static_cast<char>(c);
        } else if (c < 0x20) {
            dropboxApiTextAppendEscaped(c, output);
        } else {
            output += static_cast<char>(c);
        }
    }
}
