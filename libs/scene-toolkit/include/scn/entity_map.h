#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Open-addressing hash maps from 64-bit entity ids (or 16-byte uuids) to values, as every component keeps
// them: power-of-two capacity, a 32-bit hash word per slot whose two marker values flag empty and deleted
// slots, and triangular probing.

namespace scn {

inline constexpr std::uint32_t kEntityMapEmpty = 0xFFFFFFFFu;
inline constexpr std::uint32_t kEntityMapDeleted = 0xFFFFFFFEu;

// Robert Jenkins' 32-bit integer mix of the key's low word, with bit 1 cleared so that a hash is never a
// marker.
inline std::uint32_t entityMapHash(std::uint64_t key) {
    std::uint32_t a = static_cast<std::uint32_t>(key);
    a = (a + 0x7ED55D16u) + (a << 12);
    a = (a ^ 0xC761C23Cu) ^ (a >> 19);
    a = (a + 0x165667B1u) + (a << 5);
    a = (a + 0xD3A2646Cu) ^ (a << 9);
    a = (a + 0xFD7046C5u) + (a << 3);
    a = (a ^ 0xB55A4F09u) ^ (a >> 16);
    return a & ~2u;
}

struct Uuid16 {
    std::uint32_t word[4];
    bool operator==(const Uuid16& other) const { return std::memcmp(word, other.word, sizeof word) == 0; }
};

// XOR of the four words, bit 1 cleared.
inline std::uint32_t uuidMapHash(const Uuid16& key) {
    return (key.word[0] ^ key.word[1] ^ key.word[2] ^ key.word[3]) & ~2u;
}

struct EntityKeyHash {
    std::uint32_t operator()(std::uint64_t key) const { return entityMapHash(key); }
};

struct UuidKeyHash {
    std::uint32_t operator()(const Uuid16& key) const { return uuidMapHash(key); }
};

template<class Key, class Value, class Hash>
class OpenHashMap {
public:
    explicit OpenHashMap(std::uint32_t initialCapacity = 0) { reserveFirst(initialCapacity); }

    // The smallest power of two >= n, at least 64 (the components' first capacity for `n` entries).
    static std::uint32_t capacityFor(std::uint32_t n) {
        std::uint32_t capacity = 64;
        while (capacity < n) {
            capacity <<= 1;
        }
        return capacity;
    }

    // Leaves an existing key's value as it is; false only when the key was present.
    bool insert(const Key& key, const Value& value) {
        const std::uint32_t hash = Hash()(key);
        if (find(key, hash) != nullptr) {
            return false;
        }
        if ((used_ + deleted_) * 6 >= capacity() * 4) {
            rebuild(capacity() == 0 ? 64 : capacity() * 2);
        }
        placeNew(key, hash, value);
        return true;
    }

    // Inserts or overwrites.
    void set(const Key& key, const Value& value) {
        Value* existing = find(key);
        if (existing != nullptr) {
            *existing = value;
            return;
        }
        insert(key, value);
    }

    Value* find(const Key& key) { return find(key, Hash()(key)); }
    const Value* find(const Key& key) const { return const_cast<OpenHashMap*>(this)->find(key, Hash()(key)); }

    bool remove(const Key& key) {
        const std::uint32_t index = locate(key, Hash()(key));
        if (index == kNotFound) {
            return false;
        }
        slots_[index].hash = kEntityMapDeleted;
        --used_;
        ++deleted_;
        return true;
    }

    void clear() {
        for (Slot& slot : slots_) {
            slot.hash = kEntityMapEmpty;
        }
        used_ = 0;
        deleted_ = 0;
    }

    std::uint32_t size() const { return used_; }
    std::uint32_t capacity() const { return static_cast<std::uint32_t>(slots_.size()); }

private:
    static constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

    struct Slot {
        std::uint32_t hash = kEntityMapEmpty;
        Key key{};
        Value value{};
    };

    void reserveFirst(std::uint32_t capacity) {
        if (capacity != 0) {
            slots_.assign(capacity, Slot{});
        }
    }

    std::uint32_t locate(const Key& key, std::uint32_t hash) const {
        if (slots_.empty()) {
            return kNotFound;
        }
        const std::uint32_t mask = capacity() - 1;
        std::uint32_t index = hash & mask;
        for (std::uint32_t step = 1; step <= capacity(); ++step) {
            const Slot& slot = slots_[index];
            if (slot.hash == kEntityMapEmpty) {
                return kNotFound;
            }
            if (slot.hash == hash && slot.key == key) {
                return index;
            }
            index = (index + step) & mask;
        }
        return kNotFound;
    }

    Value* find(const Key& key, std::uint32_t hash) {
        const std::uint32_t index = locate(key, hash);
        return index == kNotFound ? nullptr : &slots_[index].value;
    }

    void placeNew(const Key& key, std::uint32_t hash, const Value& value) {
        const std::uint32_t mask = capacity() - 1;
        std::uint32_t index = hash & mask;
        std::uint32_t firstDeleted = kNotFound;
        for (std::uint32_t step = 1;; ++step) {
            const std::uint32_t marker = slots_[index].hash;
            if (marker == kEntityMapEmpty) {
                break;
            }
            if (marker == kEntityMapDeleted && firstDeleted == kNotFound) {
                firstDeleted = index;
            }
            index = (index + step) & mask;
        }
        if (firstDeleted != kNotFound) {
            index = firstDeleted;
            --deleted_;
        }
        slots_[index] = Slot{hash, key, value};
        ++used_;
    }

    void rebuild(std::uint32_t capacity) {
        std::vector<Slot> old(capacity, Slot{});
        old.swap(slots_);
        used_ = 0;
        deleted_ = 0;
        for (const Slot& slot : old) {
            if (slot.hash != kEntityMapEmpty && slot.hash != kEntityMapDeleted) {
                placeNew(slot.key, slot.hash, slot.value);
            }
        }
    }

    std::vector<Slot> slots_;
    std::uint32_t used_ = 0;
    std::uint32_t deleted_ = 0;
};

template<class Value>
using EntityHashMap = OpenHashMap<std::uint64_t, Value, EntityKeyHash>;

template<class Value>
using UuidHashMap = OpenHashMap<Uuid16, Value, UuidKeyHash>;

} // namespace scn
