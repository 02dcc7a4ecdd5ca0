#include "utils/string.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace utils {
namespace {

// Scratch memory for the UTF-8 copy of a UTF-16 text: short texts stay on the stack.
constexpr std::size_t kInlineScratchBytes = 256;
constexpr int kMaxUtf8BytesPerUnit = 4;

std::size_t limitedBytes(int size) {
    return size > 1 ? static_cast<std::size_t>(size - 1) : 0;
}

bool terminateEmpty(char16_t* destination, int size) {
    if (destination != nullptr && size > 0) {
        destination[0] = 0;
    }
    return false;
}

int terminateEmpty(char* destination, int size) {
    if (destination != nullptr && size > 0) {
        destination[0] = 0;
    }
    return 0;
}

// The UTF-8 form of a UTF-16 text, or nothing when the text has an unpaired surrogate.
class Utf8Copy {
public:
    explicit Utf8Copy(const char16_t* text) {
        const int units = strlenNullSafe(text);
        if (units == 0) {
            return;
        }
        const std::size_t capacity = static_cast<std::size_t>(units) * kMaxUtf8BytesPerUnit;
        text_ = static_cast<char*>(scratch_.allocate(capacity, 1));
        if (text_ == nullptr) {
            return;
        }
        int error = kUnicodeOk;
        length_ = convertUtf16ToUtf8(text, static_cast<std::size_t>(units) * 2, text_, capacity, &error);
        valid_ = error == kUnicodeOk;
    }
    ~Utf8Copy() {
        if (text_ != nullptr) {
            scratch_.dealloc(text_);
        }
    }
    Utf8Copy(const Utf8Copy&) = delete;
    Utf8Copy& operator=(const Utf8Copy&) = delete;

    bool valid() const { return valid_; }
    const char* text() const { return text_; }
    std::size_t length() const { return length_; }

private:
    ScopedTemporaryHeap<kInlineScratchBytes> scratch_;
    char* text_ = nullptr;
    std::size_t length_ = 0;
    bool valid_ = false;
};

using CaseMapping = std::size_t (*)(const char*, std::size_t, char*, std::size_t, int, int*);

int mapCase(CaseMapping mapping, const char* text, std::size_t length, char* destination, std::size_t limit) {
    const std::size_t written = mapping(text, length, destination, limit, caseMappingLocale(), nullptr);
    destination[written] = 0;
    return static_cast<int>(written);
}

bool isMaskedUnit(char16_t unit) {
    return (unit >= 0xFE00 && unit <= 0xFE0F) || unit == 0x200D;
}

} // namespace

bool utf8ToUtf16(const char* text, char16_t* destination, int size) {
    return utf8ToUtf16N(text, strlenNullSafe(text), destination, size) > 0;
}

int utf8ToUtf16N(const char* text, int byteCount, char16_t* destination, int size) {
    if (destination == nullptr || size <= 0) {
        return 0;
    }
    if (text == nullptr || byteCount <= 0) {
        return terminateEmpty(destination, size);
    }
    const std::size_t bytes =
        convertUtf8ToUtf16(text, static_cast<std::size_t>(byteCount), destination, limitedBytes(size) * 2);
    const int units = static_cast<int>(bytes / 2);
    destination[units] = 0;
    return units;
}

bool utf8ToWide(const char* text, char16_t* destination, int size) {
    return utf8ToUtf16(text, destination, size);
}

int utf16ToUtf8(const char16_t* text, char* destination, int size) {
    return utf16ToUtf8N(text, strlenNullSafe(text), destination, size);
}

int utf16ToUtf8N(const char16_t* units, int count, char* destination, int size) {
    if (destination == nullptr || size <= 0) {
        return 0;
    }
    if (units == nullptr || count <= 0) {
        return terminateEmpty(destination, size);
    }
    int error = kUnicodeOk;
    const std::size_t bytes = convertUtf16ToUtf8(units, static_cast<std::size_t>(count) * 2, destination,
                                                 limitedBytes(size), &error);
    if (error != kUnicodeOk) {
        return terminateEmpty(destination, size);
    }
    destination[bytes] = 0;
    return static_cast<int>(bytes);
}

bool asciiToWide(const char* bytes, char16_t* destination, int size) {
    if (destination == nullptr || size <= 0) {
        return false;
    }
    int copied = 0;
    if (bytes != nullptr) {
        for (; copied < size - 1 && bytes[copied] != '\0'; ++copied) {
            destination[copied] = static_cast<unsigned char>(bytes[copied]);
        }
    }
    destination[copied] = 0;
    return copied > 0;
}

bool wideToAscii(const char16_t* units, char* destination, int size) {
    if (destination == nullptr || size <= 0) {
        return false;
    }
    int copied = 0;
    if (units != nullptr) {
        for (; copied < size - 1 && units[copied] != 0; ++copied) {
            destination[copied] = units[copied] < 128 ? static_cast<char>(units[copied]) : '?';
        }
    }
    destination[copied] = 0;
    return copied > 0;
}

int utf8CaseFold(const char* text, char* destination, int size) {
    if (destination == nullptr || size <= 0) {
        return 0;
    }
    const int length = strlenNullSafe(text);
    if (length == 0) {
        return terminateEmpty(destination, size);
    }
    const std::size_t limit = std::min(static_cast<std::size_t>(length), limitedBytes(size));
    return mapCase(caseFoldUtf8, text, static_cast<std::size_t>(length), destination, limit);
}

int utf16CaseFoldToUtf8(const char16_t* text, char* destination, int size) {
    if (destination == nullptr || size <= 0) {
        return 0;
    }
    const Utf8Copy copy(text);
    if (!copy.valid()) {
        return terminateEmpty(destination, size);
    }
    const std::size_t limit = std::min(copy.length(), limitedBytes(size));
    return mapCase(caseFoldUtf8, copy.text(), copy.length(), destination, limit);
}

int utf16ToUpperUtf8(const char16_t* text, char* destination, int size) {
    if (destination == nullptr || size <= 0) {
        return 0;
    }
    const Utf8Copy copy(text);
    if (!copy.valid()) {
        return terminateEmpty(destination, size);
    }
    return mapCase(upperCaseUtf8, copy.text(), copy.length(), destination, limitedBytes(size));
}

int maskUnsupportedUtf16(const char16_t* text, char16_t* destination, int size, char16_t replacement) {
    if (destination != nullptr && size <= 0 && destination != text) {
        return 0;
    }
    if (text == nullptr) {
        terminateEmpty(destination, size);
        return 0;
    }
    // In place the output is exactly as long as the input, so it always fits.
    const int limit = destination == nullptr || destination == text ? INT_MAX : size - 1;
    int written = 0;
    for (int i = 0; text[i] != 0;) {
        const char16_t unit = text[i];
        const bool highSurrogate = unit >= 0xD800 && unit <= 0xDBFF;
        const bool pair = highSurrogate && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        const int count = pair ? 2 : 1;
        if (count > limit - written) {
            break;
        }
        const bool masked = pair || (unit >= 0xD800 && unit <= 0xDFFF) || isMaskedUnit(unit);
        if (destination != nullptr) {
            for (int k = 0; k < count; ++k) {
                destination[written + k] = masked ? replacement : text[i + k];
            }
        }
        written += count;
        i += count;
    }
    if (destination != nullptr) {
        destination[written] = 0;
    }
    return written;
}

} // namespace utils
