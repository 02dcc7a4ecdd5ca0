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

} // namespace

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
