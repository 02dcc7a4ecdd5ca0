#pragma once

// Loads and stores of fixed-size integers in a stated byte order, at any alignment. Wire formats and file
// formats go through these instead of shifting bytes by hand; each compiles to one move (and a byte swap
// where the order differs from the machine's).

#include <bit>
#include <cstdint>
#include <cstring>

namespace utils {

namespace detail {

template<class T>
constexpr T byteSwap(T value) {
    if constexpr (sizeof(T) == 2) {
        return static_cast<T>(__builtin_bswap16(value));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(__builtin_bswap32(value));
    } else {
        static_assert(sizeof(T) == 8, "16, 32 or 64 bits");
        return static_cast<T>(__builtin_bswap64(value));
    }
}

template<class T, std::endian Order>
T load(const void* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return Order == std::endian::native ? value : byteSwap(value);
}

template<class T, std::endian Order>
void store(void* bytes, T value) {
    const T ordered = Order == std::endian::native ? value : byteSwap(value);
    std::memcpy(bytes, &ordered, sizeof(T));
}

} // namespace detail

inline std::uint16_t loadBe16(const void* bytes) {
    return detail::load<std::uint16_t, std::endian::big>(bytes);
}
inline std::uint32_t loadBe32(const void* bytes) {
    return detail::load<std::uint32_t, std::endian::big>(bytes);
}
inline std::uint64_t loadBe64(const void* bytes) {
    return detail::load<std::uint64_t, std::endian::big>(bytes);
}
inline std::uint16_t loadLe16(const void* bytes) {
    return detail::load<std::uint16_t, std::endian::little>(bytes);
}
inline std::uint32_t loadLe32(const void* bytes) {
    return detail::load<std::uint32_t, std::endian::little>(bytes);
}
inline std::uint64_t loadLe64(const void* bytes) {
    return detail::load<std::uint64_t, std::endian::little>(bytes);
}

inline void storeBe16(void* bytes, std::uint16_t value) {
    detail::store<std::uint16_t, std::endian::big>(bytes, value);
}
inline void storeBe32(void* bytes, std::uint32_t value) {
    detail::store<std::uint32_t, std::endian::big>(bytes, value);
}
inline void storeBe64(void* bytes, std::uint64_t value) {
    detail::store<std::uint64_t, std::endian::big>(bytes, value);
}
inline void storeLe16(void* bytes, std::uint16_t value) {
    detail::store<std::uint16_t, std::endian::little>(bytes, value);
}
inline void storeLe32(void* bytes, std::uint32_t value) {
    detail::store<std::uint32_t, std::endian::little>(bytes, value);
}
inline void storeLe64(void* bytes, std::uint64_t value) {
    detail::store<std::uint64_t, std::endian::little>(bytes, value);
}

} // namespace utils
