#pragma once

#include "utils/assert.h"

#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Writes JSON text into a fixed buffer. Every write stops at the buffer's end and the text stays
// NUL-terminated, so an undersized buffer gives a cut-off text rather than an overrun. Member names and
// string values are escaped (quotes, backslashes and every control character), so whatever a caller puts
// in yields valid JSON.

namespace io {

class JsonWriter {
public:
    // `size` counts the terminator and must be at least 1.
    JsonWriter(char* buffer, std::size_t size) : start_(buffer), end_(buffer + size), ptr_(buffer) {
        KV_CHECK(buffer != nullptr && size > 0);
        *ptr_ = '\0';
    }

    // Writes ',' when a value came before, then "name": unless name is null (array elements).
    void key(const char* name) {
        if (commaPending_ != 0) {
            writeChar(',');
            commaPending_ = 0;
        }
        if (name != nullptr) {
            writeChar('"');
            writeEscaped(name, '\0');
            writeChar('"');
            writeChar(':');
        }
    }

    void beginObject(const char* name = nullptr) { open(name, '{'); }
    void endObject() { close('}'); }
    void beginArray(const char* name = nullptr) { open(name, '['); }
    void endArray() { close(']'); }

    void intMember(const char* name, int value) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        rawMember(name, text);
    }

    void int64Member(const char* name, std::int64_t value) {
        char text[24];
        std::snprintf(text, sizeof text, "%" PRId64, value);
        rawMember(name, text);
    }

    void boolMember(const char* name, bool value) { rawMember(name, value ? "true" : "false"); }
    void nullMember(const char* name) { rawMember(name, "null"); }

    // Not-finite values are written as null.
    void floatMember(const char* name, double value) {
        if (!std::isfinite(value)) {
            nullMember(name);
            return;
        }
        // "%f" of the largest double has 309 digits before the point.
        char text[400];
        std::snprintf(text, sizeof text, "%f", value);
        for (char* c = text; *c != '\0'; ++c) {
            if (*c == ',') {
                *c = '.';
            }
            KV_CHECK((*c >= '0' && *c <= '9') || *c == '.' || *c == '-');
        }
        rawMember(name, text);
    }

    void stringMember(const char* name, const char* value) {
        key(name);
        writeChar('"');
        writeEscaped(value != nullptr ? value : "", '\0');
        writeChar('"');
        commaPending_ = 1;
    }

    // Copies `text` up to its end or the stop character. Tab, line feed, carriage return, backspace and
    // form feed get their short escapes, other control characters \u00XX, and '"' and '\' a backslash.
    void writeEscaped(const char* text, char stop) {
        static const char kHex[] = "0123456789abcdef";
        for (const char* c = text; *c != '\0' && *c != stop; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            const char shortEscape = shortEscapeFor(byte);
            if (shortEscape != 0) {
                writeChar('\\');
                writeChar(shortEscape);
            } else if (byte < 0x20) {
                const char unicode[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15], '\0'};
                writeText(unicode);
            } else {
                writeChar(*c);
            }
        }
    }

    // Bytes as they are; the caller vouches that they are valid JSON at this place.
    void writeText(const char* text) {
        for (const char* c = text; *c != '\0'; ++c) {
            writeChar(*c);
        }
    }

    void writeChar(char c) {
        if (ptr_ + 1 >= end_) {
            truncated_ = 1;
            return;
        }
        *ptr_++ = c;
        *ptr_ = '\0';
    }

    const char* text() const { return start_; }
    std::size_t length() const { return static_cast<std::size_t>(ptr_ - start_); }
    // Something did not fit.
    bool truncated() const { return truncated_ != 0; }

    // Writes the text to a file opened in text mode; false when it does not open or the write fails.
    bool writeToFile(const char* utf8Path) const;

private:
    static char shortEscapeFor(unsigned char c) {
        switch (c) {
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        case '"':
            return '"';
        case '\\':
            return '\\';
        default:
            return 0;
        }
    }

    void open(const char* name, char bracket) {
        key(name);
        writeChar(bracket);
        commaPending_ = 0;
    }

    void close(char bracket) {
        writeChar(bracket);
        commaPending_ = 1;
    }

    void rawMember(const char* name, const char* text) {
        key(name);
        writeText(text);
        commaPending_ = 1;
    }

    char* start_;
    char* end_;
    char* ptr_;
    std::uint8_t commaPending_ = 0;
    std::uint8_t truncated_ = 0;
};

} // namespace io
