#pragma once

#include "utils/assert.h"
#include "utils/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// Growable arrays over an explicit heap. InlineArray keeps its first block inside the owning object so that
// the usual number of elements never touches the heap. Growth doubles the capacity (16 elements when it
// was 0). When the heap cannot provide a larger block the array stays unchanged and the growing call
// reports it (null or false). Not copyable; no locking.

namespace utils {

namespace detail {

template<class T, std::size_t InlineBytes>
struct ArrayInlineStorage {
    static constexpr std::size_t kCapacity = InlineBytes / sizeof(T);
    static_assert(kCapacity > 0, "inline storage must hold at least one element");
    alignas(T) std::byte bytes[InlineBytes];
    T* data() { return reinterpret_cast<T*>(bytes); }
};

template<class T>
struct ArrayInlineStorage<T, 0> {
    static constexpr std::size_t kCapacity = 0;
    T* data() { return nullptr; }
};

template<class T, std::size_t InlineBytes>
class BasicArray {
public:
    explicit BasicArray(IHeap* heap = nullptr, std::uint64_t alignment = alignof(T))
        : heap_(heap != nullptr ? heap : defaultHeap()),
          alignment_(alignment < alignof(T) ? alignof(T) : alignment) {
        begin_ = end_ = inlineData();
        capacityEnd_ = begin_ + Inline::kCapacity;
    }
    ~BasicArray() { freeStorage(); }

    BasicArray(const BasicArray&) = delete;
    BasicArray& operator=(const BasicArray&) = delete;

    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    std::size_t capacity() const { return static_cast<std::size_t>(capacityEnd_ - begin_); }
    bool empty() const { return begin_ == end_; }
    IHeap* heap() const { return heap_; }
    T* data() { return begin_; }
    const T* data() const { return begin_; }
    T* begin() { return begin_; }
    T* end() { return end_; }
    const T* begin() const { return begin_; }
    const T* end() const { return end_; }

    T& operator[](std::size_t index) {
        KV_CHECK(index < size());
        return begin_[index];
    }
    const T& operator[](std::size_t index) const {
        KV_CHECK(index < size());
        return begin_[index];
    }
    T& back() {
        KV_CHECK(!empty());
        return end_[-1];
    }

    // Appends one element and returns its address; null when the heap cannot provide a larger block. The
    // value may be an element of this array.
    template<class... Args>
    T* pushBack(Args&&... args) {
        if (end_ == capacityEnd_) {
            return growAndAppend(std::forward<Args>(args)...);
        }
        T* element = new (end_) T(std::forward<Args>(args)...);
        ++end_;
        return element;
    }

    void popBack() {
        KV_CHECK(!empty());
        --end_;
        std::destroy_at(end_);
    }

    // Removes the element at `index`; the others keep their order.
    void erase(std::size_t index) {
        KV_CHECK(index < size());
        std::move(begin_ + index + 1, end_, begin_ + index);
        popBack();
    }

    void clear() {
        std::destroy(begin_, end_);
        end_ = begin_;
    }

    [[nodiscard]] bool reserve(std::size_t count) { return count <= capacity() || relocate(count); }

    // Inserts `count` copies of *value before `position`; the value may lie inside the array itself.
    // False (and no change) when the heap cannot provide a larger block.
    [[nodiscard]] bool insertRepeated(std::size_t position, std::size_t count,
                                      const T* value) requires std::is_trivially_copyable_v<T> {
        KV_CHECK(position <= size());
        if (count == 0) {
            return true;
        }
        const T copy = *value;
        const std::size_t needed = size() + count;
        if (needed < count) {
            return false;
        }
        if (needed > capacity()) {
            const std::size_t doubled = capacity() * 2;
            if (!relocate(doubled > needed ? doubled : needed)) {
                return false;
            }
        }
        T* at = begin_ + position;
        std::memmove(static_cast<void*>(at + count), at, (size() - position) * sizeof(T));
        for (std::size_t i = 0; i < count; ++i) {
            at[i] = copy;
        }
        end_ += count;
        return true;
    }

    // Appends `count` elements copied from `values`, each written once; the values may lie inside the array
    // itself. Growth doubles the capacity (16 elements when it was 0), or takes what is needed when that is
    // more. False (and no change)
    // when the heap cannot provide a larger block.
    [[nodiscard]] bool append(const T* values, std::size_t count) requires std::is_trivially_copyable_v<T> {
        if (count == 0) {
            return true;
        }
        const std::size_t needed = size() + count;
        if (needed < count) {
            return false;
        }
        if (needed > capacity()) {
            const std::size_t grown = grownCapacity();
            const std::size_t newCapacity = grown > needed ? grown : needed;
            if (newCapacity > SIZE_MAX / sizeof(T)) {
                return false;
            }
            T* block = static_cast<T*>(heap_->allocate(newCapacity * sizeof(T), alignment_));
            if (block == nullptr) {
                return false;
            }
            // Copied before the old block goes away: the values may be some of its elements.
            std::memcpy(static_cast<void*>(block + size()), values, count * sizeof(T));
            adopt(block, newCapacity);
        } else {
            std::memmove(static_cast<void*>(end_), values, count * sizeof(T));
        }
        end_ += count;
        return true;
    }

    // Destroys the elements and gives the buffer back to the heap unless it is the inline storage.
    void freeStorage() {
        clear();
        if (begin_ != inlineData() && begin_ != nullptr) {
            heap_->dealloc(begin_);
        }
        begin_ = end_ = inlineData();
        capacityEnd_ = begin_ + Inline::kCapacity;
    }

private:
    using Inline = ArrayInlineStorage<T, InlineBytes>;

    T* inlineData() { return inline_.data(); }

    std::size_t grownCapacity() const { return capacity() == 0 ? 16 : capacity() * 2; }

    template<class... Args>
    T* growAndAppend(Args&&... args) {
        const std::size_t newCapacity = grownCapacity();
        if (newCapacity > SIZE_MAX / sizeof(T)) {
            return nullptr;
        }
        T* block = static_cast<T*>(heap_->allocate(newCapacity * sizeof(T), alignment_));
        if (block == nullptr) {
            return nullptr;
        }
        // Built before the old block goes away: the value may be one of its elements.
        T* element = new (block + size()) T(std::forward<Args>(args)...);
        adopt(block, newCapacity);
        ++end_;
        return element;
    }

    bool relocate(std::size_t newCapacity) {
        if (newCapacity > SIZE_MAX / sizeof(T)) {
            return false;
        }
        T* block = static_cast<T*>(heap_->allocate(newCapacity * sizeof(T), alignment_));
        if (block == nullptr) {
            return false;
        }
        adopt(block, newCapacity);
        return true;
    }

    // Moves the elements into `block` and releases the old buffer.
    void adopt(T* block, std::size_t newCapacity) {
        const std::size_t count = size();
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (count != 0) {
                std::memcpy(static_cast<void*>(block), begin_, count * sizeof(T));
            }
        } else {
            std::uninitialized_move(begin_, end_, block);
            std::destroy(begin_, end_);
        }
        if (begin_ != inlineData() && begin_ != nullptr) {
            heap_->dealloc(begin_);
        }
        begin_ = block;
        end_ = block + count;
        capacityEnd_ = block + newCapacity;
    }

    T* begin_ = nullptr;
    T* end_ = nullptr;
    [[no_unique_address]] Inline inline_;
    T* capacityEnd_ = nullptr;
    IHeap* heap_;
    std::uint64_t alignment_;
};

} // namespace detail

// A growable array; an empty array owns no block.
template<class T>
class Array : public detail::BasicArray<T, 0> {
public:
    using detail::BasicArray<T, 0>::BasicArray;
};

// A growable array whose first InlineBytes bytes of elements live inside the object.
template<class T, std::size_t InlineBytes>
class InlineArray : public detail::BasicArray<T, InlineBytes> {
public:
    using detail::BasicArray<T, InlineBytes>::BasicArray;
};

// Releases every shared pointer of the array, then gives its buffer back.
template<class T>
void destroySharedPtrArray(Array<std::shared_ptr<T>>& array) {
    array.freeStorage();
}

} // namespace utils
