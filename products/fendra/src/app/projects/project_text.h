#pragma once

#include <cstddef>
#include <cstring>

// Fixed-size, NUL-terminated text fields of the saved records: copies cut at the field's capacity and
// always terminate.

namespace project {

template<std::size_t N>
void copyText(char (&field)[N], const char* text) {
    std::size_t length = 0;
    if (text != nullptr) {
        while (length + 1 < N && text[length] != 0) {
            ++length;
        }
        std::memcpy(field, text, length);
    }
    field[length] = 0;
}

template<std::size_t N>
void copyText(char16_t (&field)[N], const char16_t* text) {
    std::size_t length = 0;
    if (text != nullptr) {
        while (length + 1 < N && text[length] != 0) {
            ++length;
        }
        std::memcpy(field, text, length * sizeof(char16_t));
    }
    field[length] = 0;
}

inline std::size_t textLength(const char16_t* text) {
    std::size_t length = 0;
    while (text != nullptr && text[length] != 0) {
        ++length;
    }
    return length;
}

} // namespace project
