#pragma once

#include <cstdint>

// Splitting of redirect URLs (scheme://authority/segment/...?name=value&...#fragment) into fixed-size
// components. Values stay percent-encoded; decode them with percentDecode.

namespace net {

struct URLParts {
    static constexpr int kMaxSegments = 10;
    static constexpr int kMaxParameters = 10;

    struct Parameter {
        char name[64];
        char value[64];
    };

    char scheme[30];
    // Host, optionally with user, password and port.
    char authority[512];
    char segments[kMaxSegments][30];
    std::uint64_t segmentCount;
    Parameter parameters[kMaxParameters];
    std::uint64_t parameterCount;
    char fragment[256];
};

// The caller zeroes `components` first. False when the text does not have the form above or a component does
// not fit: scheme, segments, parameter names and values hold letters, digits and - . _ ~ % only (the
// authority also ':' and '@'); empty segments are skipped; at most 10 segments and 10 parameters.
bool splitURL(const char* url, URLParts* components);

// Turns each '%' with two hexadecimal digits into its byte; any other '%' stays. Writes at most
// capacity - 1 bytes and a terminator; returns the bytes written.
std::uint64_t percentDecode(const char* text, char* output, std::uint64_t capacity);

} // namespace net
