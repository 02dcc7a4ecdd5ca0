#pragma once

#include "utils/memory.h"
#include "utils/unicode.h"
#include "utils/wformat.h"

#include <cstdint>

// Text strings. All text inside the program is UTF-8 in utils::String; text exchanged with the user
// interface and the string table is UTF-16 in utils::WString or in plain char16_t buffers.
//
// A string keeps its text in an inline buffer that its owner supplies (usually a member placed right after
// the string, see InlineString) and moves to a heap block only when the text outgrows it. Heap blocks hold a
// multiple of 32 characters. A string belongs to one thread at a time.

namespace utils {

template<typename Char>
class BasicString {
public:
    using CharType = Char;

    // `inlineBuffer` holds inlineCapacity + 1 characters and must outlive the string. `heap` gives the heap
    // blocks (defaultHeap() when null).
    BasicString(Char* inlineBuffer, int inlineCapacity, IHeap* heap = nullptr);
    BasicString(const Char* text, Char* inlineBuffer, int inlineCapacity, IHeap* heap = nullptr);
    BasicString(const BasicString& other, Char* inlineBuffer, int inlineCapacity, IHeap* heap = nullptr);
    ~BasicString();

    // The inline buffer belongs to the owner, so a string cannot be copy- or move-constructed on its own;
    // assignment copies the text.
    BasicString(const BasicString&) = delete;
    BasicString& operator=(const BasicString& other) {
        assign(other);
        return *this;
    }
    BasicString& operator=(const Char* text) {
        assign(text);
        return *this;
    }

    // A NUL character is ignored.
    void append(Char c);
    // Nothing happens for a null text, a count of 0 or less, or a text starting with NUL. The text may lie
    // inside this string.
    void append(const Char* text, int count);
    void append(const Char* text);
    void append(const BasicString& other);

    // A count above the capacity gives the heap block back and chooses a new buffer; otherwise the text goes
    // into the current buffer, so a string that once grew onto the heap stays there.
    void assign(const Char* text, int count);
    void assign(const Char* text);
    void assign(const BasicString& other);

    // Removes [first, last). A negative first means 0; a last of -1 or beyond the length means the end.
    void erase(int first, int last = -1);
    // Grows by the growth rule and keeps the text; characters past the old length are unspecified.
    void resize(int length);
    Char* clear();

    const Char* c_str() const { return data_; }
    Char* data() { return data_; }
    int length() const { return length_; }
    bool empty() const { return length_ == 0; }
    int capacity() const { return capacity_; }
    int inlineCapacity() const { return inlineCapacity_; }
    bool isInline() const { return data_ == inlineBuffer_; }
    IHeap* heap() const { return heap_; }
    // Characters that may be written in place (for example by a call that fills a buffer), after which the
    // owner calls resize with the length written.
    int bufferSize() const { return capacity_ + 1; }

    // The shorter string is smaller; equal lengths compare code units as unsigned values. -1, 0 or 1.
    int compare(const BasicString& other) const;

    // Gives a heap block back and leaves the string without a buffer: only destruction may follow.
    void releaseBuffer();

    // The buffer that holds `length` characters: the inline buffer when it is large enough, otherwise a new
    // heap block of a multiple of 32 characters. Its first character is a terminator.
    Char* allocateBuffer(int length, int* capacity);

private:
    void freeBuffer(Char* buffer);
    // Moves the text to a larger buffer when `length` does not fit. Returns the previous buffer, which the
    // caller frees once it has read from it (the text being appended may lie inside it), or null.
    Char* grow(int length);

    Char* data_;
    Char* inlineBuffer_;
    int capacity_;
    int inlineCapacity_;
    int length_ = 0;
    IHeap* heap_;
};

extern template class BasicString<char>;
extern template class BasicString<char16_t>;

using String = BasicString<char>;
using WString = BasicString<char16_t>;

namespace detail {
template<typename Char, int N>
struct InlineStorage {
    Char inlineStorage_[N + 1];
};
} // namespace detail

// A string together with its inline buffer of N characters (the storage is a base so that it exists before
// the string is constructed over it).
template<typename Char, int N>
class BasicInlineString : private detail::InlineStorage<Char, N>, public BasicString<Char> {
    using Storage = detail::InlineStorage<Char, N>;

public:
    explicit BasicInlineString(IHeap* heap = nullptr) : BasicString<Char>(Storage::inlineStorage_, N, heap) {}
    BasicInlineString(const Char* text, IHeap* heap = nullptr)
        : BasicString<Char>(text, Storage::inlineStorage_, N, heap) {}
    BasicInlineString(const BasicString<Char>& other, IHeap* heap = nullptr)
        : BasicString<Char>(other, Storage::inlineStorage_, N, heap) {}
    BasicInlineString(const BasicInlineString& other)
        : Storage(), BasicString<Char>(other, Storage::inlineStorage_, N, other.heap()) {}

    using BasicString<Char>::operator=;
    BasicInlineString& operator=(const BasicInlineString& other) {
        this->assign(other);
        return *this;
    }
};

template<int N>
using InlineString = BasicInlineString<char, N>;
template<int N>
using InlineWString = BasicInlineString<char16_t, N>;

// For strings constructed in place in raw storage (record members, error paths): gives the buffer back and
// runs the destructor.
template<typename Char>
void destroyInlineBufferString(BasicString<Char>* string) {
    string->releaseBuffer();
    string->~BasicString<Char>();
}

// Destroys `count` strings constructed in place in `strings` and gives the array's storage back to `heap`
// (defaultHeap() when null).
template<typename Char>
void destroyStringArray(BasicString<Char>* strings, int count, IHeap* heap) {
    if (strings == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        strings[i].~BasicString<Char>();
    }
    (heap != nullptr ? heap : defaultHeap())->dealloc(strings);
}

// ---- Conversion front-ends. Sizes are in characters of the destination; each writes a terminator when the
// destination has room for one (size 1 or more).

// Invalid sequences become U+FFFD; text that does not fit is cut at a character boundary. True when the
// result is not empty.
bool utf8ToUtf16(const char* text, char16_t* destination, int size);
// The same for a counted text; returns the units written.
int utf8ToUtf16N(const char* text, int byteCount, char16_t* destination, int size);
// UTF-16 is this program's wide text: the same as utf8ToUtf16.
bool utf8ToWide(const char* text, char16_t* destination, int size);

// All or nothing: an unpaired surrogate or a destination that is too small gives the empty text and 0.
// Otherwise returns the bytes written.
int utf16ToUtf8(const char16_t* text, char* destination, int size);
int utf16ToUtf8N(const char16_t* units, int count, char* destination, int size);

// Copies up to the first NUL or size - 1 characters; true when something was copied. Bytes from 0x80 up are
// taken as Latin-1.
bool asciiToWide(const char* bytes, char16_t* destination, int size);
// Units from 128 up become "?".
bool wideToAscii(const char16_t* units, char* destination, int size);

// Case folding with the process case-mapping locale. The output is limited to the input's own byte length
// and to size - 1 bytes, so a folding that would lengthen the text is cut. Returns the bytes written.
int utf8CaseFold(const char* text, char* destination, int size);
// Converts to UTF-8 first; an unconvertible input gives the empty text.
int utf16CaseFoldToUtf8(const char16_t* text, char* destination, int size);
// Converts to UTF-8 (an unconvertible input gives the empty text), then upper-cases with the process
// case-mapping locale into at most size - 1 bytes.
int utf16ToUpperUtf8(const char16_t* text, char* destination, int size);

// Copies the text with `replacement` in place of each lone surrogate, each variation selector U+FE00 to
// U+FE0F and U+200D, and two replacements for each surrogate pair, so that unit offsets stay unchanged.
// Writes at most size - 1 units (no limit when destination is text); returns the units written, or the
// units needed when destination is null.
int maskUnsupportedUtf16(const char16_t* text, char16_t* destination, int size, char16_t replacement);

// ---- Text helpers.

// Copies at most size - 1 bytes and always terminates; returns the bytes copied. A size of 0 or less is a
// programmer error.
int copyString(char* destination, int size, const char* source);
int strlenNullSafe(const char* text);
int strlenNullSafe(const char16_t* text);
// Byte position of the first occurrence; -1 when there is none or the pattern is empty.
int findSubstring(const char* text, const char* pattern);

// Byte-wise comparison as unsigned values: -1, 0 or 1.
int strcmp(const char* a, const char* b);
// The difference of the first differing bytes, taken as unsigned or as signed characters.
int compareStrings(const char* a, const char* b);
int compareStringsSigned(const char* a, const char* b);
// UTF-16 units: -1, 0 or 1, and the difference of the first differing units.
int compareWideStrings(const char16_t* a, const char16_t* b);
int compareStrings(const char16_t* a, const char16_t* b);

// Bytes in [begin, end) that are not continuation bytes, stopping at a terminator; a null end means up to
// the terminator.
int utf8CodePointCount(const char* begin, const char* end);
// The start of the code point with index n, or the terminator when the text is shorter.
const char* utf8Advance(const char* text, int n);

// The value of one hexadecimal digit in either case, or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A MAC address is six bytes; formatMacAddress writes them as "00-1A-2B-3C-4D-5E" (17 units and a
// terminator) into a destination of kMacAddressTextSize units.
inline constexpr std::size_t kMacAddressSize = 6;
inline constexpr int kMacAddressTextSize = 18;
void formatMacAddress(const std::uint8_t* bytes, char16_t* destination);

// Parses a decimal number: optional sign, digits, one "." or "," separator, an optional lower-case "e"
// exponent with an optional sign (at most 19), at most 19 fraction digits. `last` null means up to the
// terminator. The result is 0 on failure; the empty text gives true and 0.
[[nodiscard]] bool parseDecimalNumber(const char16_t* first, const char16_t* last, double* result);

} // namespace utils
