#pragma once

#include <string>

// Text in the two forms the Dropbox API takes it. Stateless; any thread.
class DropboxApiText {
public:
    // The description of a job refused because its path is not UTF-8.
    static constexpr const char* kNotUtf8Description = "the name is not valid UTF-8: it cannot be sent";

    DropboxApiText() = delete;

    // For the "Dropbox-API-Arg" header, whose JSON must be plain ASCII: printable ASCII up to '}' stays, the
    // quote, the backslash, '~', control characters and everything beyond ASCII become \uXXXX of their
    // UTF-16 units (a surrogate pair for characters beyond the basic plane).
    static void escapeApiArg(const char* utf8Text, std::string& output);
    // A JSON string's content, for request bodies: the quote and the backslash are escaped and control
    // bytes become \uXXXX; the rest, UTF-8 included, stays as it is.
    static void escapeJson(const char* utf8Text, std::string& output);
    // Whether the text is well-formed UTF-8 (no stray or missing continuation bytes, no overlong forms,
    // no surrogates, nothing beyond U+10FFFF): the service reads a body or header that is not as no JSON at
    // all, and a name converted with replacement characters would name another file.
    static bool isValidUtf8(const char* text);
};
