#pragma once

#include <string>

// Text in the two forms the Dropbox API takes it. Stateless; any thread.
class DropboxApiText {
public:
    DropboxApiText() = delete;

    // For the "Dropbox-API-Arg" header, whose JSON must be plain ASCII: printable ASCII up to '}' stays, the
    // quote, the backslash, '~', control characters and everything beyond ASCII become \uXXXX of their
    // UTF-16 units (a surrogate pair for characters beyond the basic plane).
    static void escapeApiArg(const char* utf8Text, std::string& output);
    // A JSON string's content, for request bodies: the quote and the backslash are escaped and control
    // bytes become \uXXXX; the rest, UTF-8 included, stays as it is.
    static void escapeJson(const char* utf8Text, std::string& output);
};
