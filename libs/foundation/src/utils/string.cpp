#include "utils/string.h"

#include "utils/assert.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace utils {
namespace {

constexpr std::int64_t kHeapStep = 32;
constexpr std::size_t kBlockAlignment = 8;

template<typename Char>
int textLength(const Char* text) {
    if (text == nullptr) {
        return 0;
    }
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    KV_CHECK_MSG(length <= INT_MAX, "Text of %zu characters is too long for a string", length);
    return static_cast<int>(length);
}

template<typename Char>
void moveChars(Char* destination, const Char* source, int count) {
    if (count > 0) {
        std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(Char));
    }
}

} // namespace

template<typename Char>
BasicString<Char>::BasicString(Char* inlineBuffer, int inlineCapacity, IHeap* heap)
    : data_(inlineBuffer), inlineBuffer_(inlineBuffer), capacity_(inlineCapacity),
      inlineCapacity_(inlineCapacity), heap_(heap != nullptr ? heap : defaultHeap()) {
    KV_CHECK(inlineBuffer != nullptr && inlineCapacity >= 0);
    inlineBuffer[0] = 0;
}

template<typename Char>
BasicString<Char>::BasicString(const Char* text, Char* inlineBuffer, int inlineCapacity, IHeap* heap)
    : BasicString(inlineBuffer, inlineCapacity, heap) {
    assign(text);
}

template<typename Char>
BasicString<Char>::BasicString(const BasicString& other, Char* inlineBuffer, int inlineCapacity, IHeap* heap)
    : BasicString(inlineBuffer, inlineCapacity, heap) {
    assign(other);
}

template<typename Char>
BasicString<Char>::~BasicString() {
    freeBuffer(data_);
}

template<typename Char>
void BasicString<Char>::freeBuffer(Char* buffer) {
    if (buffer != nullptr && buffer != inlineBuffer_) {
        heap_->dealloc(buffer);
    }
}

template<typename Char>
Char* BasicString<Char>::allocateBuffer(int length, int* capacity) {
    if (length <= inlineCapacity_) {
        *capacity = inlineCapacity_;
        inlineBuffer_[0] = 0;
        return inlineBuffer_;
    }
    std::int64_t rounded = (static_cast<std::int64_t>(length) + kHeapStep - 1) / kHeapStep * kHeapStep;
    if (length <= 0) {
        rounded = kHeapStep;
    }
    KV_CHECK_MSG(rounded <= INT_MAX, "String of %d characters is too long", length);
    const auto bytes = static_cast<std::uint64_t>(rounded + 1) * sizeof(Char);
    auto* buffer = static_cast<Char*>(heap_->allocate(bytes, kBlockAlignment));
    KV_CHECK_MSG(buffer != nullptr, "Out of memory for a string of %d characters", length);
    buffer[0] = 0;
    *capacity = static_cast<int>(rounded);
    return buffer;
}

template<typename Char>
Char* BasicString<Char>::grow(int length) {
    if (length <= capacity_) {
        return nullptr;
    }
    int capacity = 0;
    Char* buffer = allocateBuffer(length, &capacity);
    moveChars(buffer, data_, length_);
    buffer[length_] = 0;
    Char* old = data_;
    data_ = buffer;
    capacity_ = capacity;
    return old;
}

template<typename Char>
void BasicString<Char>::append(Char c) {
    if (c == 0) {
        return;
    }
    append(&c, 1);
}

template<typename Char>
void BasicString<Char>::append(const Char* text, int count) {
    if (text == nullptr || count <= 0 || text[0] == 0) {
        return;
    }
    KV_CHECK_MSG(count <= INT_MAX - length_, "String of %d + %d characters is too long", length_, count);
    const int length = length_ + count;
    Char* old = grow(length);
    moveChars(data_ + length_, text, count);
    freeBuffer(old);
    length_ = length;
    data_[length_] = 0;
}

template<typename Char>
void BasicString<Char>::append(const Char* text) {
    append(text, textLength(text));
}

template<typename Char>
void BasicString<Char>::append(const BasicString& other) {
    append(other.data_, other.length_);
}

template<typename Char>
void BasicString<Char>::assign(const Char* text, int count) {
    if (text == nullptr || count < 0) {
        count = 0;
    }
    if (count > capacity_) {
        // The text cannot lie inside this string: it is longer than anything the buffer holds.
        freeBuffer(data_);
        data_ = allocateBuffer(count, &capacity_);
    }
    moveChars(data_, text, count);
    length_ = count;
    data_[length_] = 0;
}

template<typename Char>
void BasicString<Char>::assign(const Char* text) {
    assign(text, textLength(text));
}

template<typename Char>
void BasicString<Char>::assign(const BasicString& other) {
    if (&other != this) {
        assign(other.data_, other.length_);
    }
}

template<typename Char>
void BasicString<Char>::erase(int first, int last) {
    if (first < 0) {
        first = 0;
    }
    if (last < 0 || last > length_) {
        last = length_;
    }
    if (first >= last) {
        return;
    }
    moveChars(data_ + first, data_ + last, length_ - last);
    length_ -= last - first;
    data_[length_] = 0;
}

template<typename Char>
void BasicString<Char>::resize(int length) {
    KV_CHECK(length >= 0);
    freeBuffer(grow(length));
    length_ = length;
    data_[length_] = 0;
}

template<typename Char>
Char* BasicString<Char>::clear() {
    length_ = 0;
    data_[0] = 0;
    return data_;
}

template<typename Char>
int BasicString<Char>::compare(const BasicString& other) const {
    if (length_ != other.length_) {
        return length_ < other.length_ ? -1 : 1;
    }
    using Unit = std::make_unsigned_t<Char>;
    for (int i = 0; i < length_; ++i) {
        const auto a = static_cast<Unit>(data_[i]);
        const auto b = static_cast<Unit>(other.data_[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
        if (a == 0) {
            break;
        }
    }
    return 0;
}

template<typename Char>
void BasicString<Char>::releaseBuffer() {
    freeBuffer(data_);
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
}

template class BasicString<char>;
template class BasicString<char16_t>;

} // namespace utils
