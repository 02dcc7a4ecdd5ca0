#pragma once
// A list with inline storage for a fixed number of items: the capacity never grows, so filling it never
// allocates. Copies are deep (the storage travels with the list).

#include <cstddef>

namespace MOSLV {

template<typename T, int Capacity>
class CFixedList {
public:
    static constexpr int kCapacity = Capacity;

    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    static constexpr int capacity() { return Capacity; }
    void clear() { count_ = 0; }
    // False (and nothing stored) when the list is full.
    bool append(const T& item) {
        if (count_ >= Capacity) {
            return false;
        }
        items_[count_++] = item;
        return true;
    }
    // Grows to n items (new ones value-initialised) or shrinks; false when n is outside [0, capacity].
    bool resize(int n) {
        if (n < 0 || n > Capacity) {
            return false;
        }
        for (int i = count_; i < n; ++i) {
            items_[i] = T{};
        }
        count_ = n;
        return true;
    }
    T& operator[](int i) { return items_[i]; }
    const T& operator[](int i) const { return items_[i]; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

private:
    int count_ = 0;
    T items_[Capacity] = {};
};

} // namespace MOSLV
