#pragma once

#include <cstdint>
#include <vector>

namespace scn {

// A component's per-instance arrays are reserved whole when the component is made, so their records never
// move, but only slot 0 (the sentinel every link and lookup may read) is set up then: the rest is filled on
// the first instance, so a scene that never holds one keeps none of it resident.
template<class T>
void reserveSlotArray(std::vector<T>& array, std::uint32_t capacity, const T& sentinel) {
    array.reserve(capacity);
    array.assign(1, sentinel);
}

// Fills the array to its full capacity; the records already there stay where they are.
template<class T>
void fillSlotArray(std::vector<T>& array, std::uint32_t capacity, const T& value) {
    array.resize(capacity, value);
}

} // namespace scn
