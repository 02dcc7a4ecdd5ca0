#include "shader_object.h"

#include "gfx/render_context.h"
#include "utils/spooky_hash.h"

#include <cstring>

namespace gfx {

bool operator==(const ShaderID& a, const ShaderID& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}

ShaderID& makeShaderID(ShaderID& out, const char* name) {
    std::memset(out.bytes, 0, sizeof(out.bytes));
    if (name != nullptr) {
        for (std::size_t i = 0; i < sizeof(out.bytes) && name[i] != '\0'; ++i) {
            out.bytes[i] = static_cast<std::uint8_t>(name[i]);
        }
    }
    return out;
}

std::uint32_t ShaderObject::selectVariant(std::uint64_t requiredFeatures, std::uint32_t requiredFlags) const {
    for (std::uint32_t i = 0; i < variants.size(); ++i) {
        const ShaderVariant& v = variants[i];
        if ((v.features & requiredFeatures) == requiredFeatures &&
            (v.flags & requiredFlags) == requiredFlags) {
            return i;
        }
    }
    return kNoShaderVariant;
}

int ShaderFeatureTable::findOrAdd(const std::uint8_t* key) {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (std::memcmp(keys_[i], key, kShaderFeatureEntrySize) == 0) {
            return static_cast<int>(i);
        }
    }
    if (count_ == kCapacity) {
        return -1;
    }
    std::memcpy(keys_[count_], key, kShaderFeatureEntrySize);
    return static_cast<int>(count_++);
}

ShaderIdMap::~ShaderIdMap() {
    if (entries_ != nullptr) {
        heap_->dealloc(entries_);
    }
}

std::uint32_t ShaderIdMap::hashOf(const ShaderID& id) {
    // Bit 1 cleared so that no hash equals either marker.
    return utils::spookyHash32(id.bytes, sizeof(id.bytes), 0) & ~2u;
}

ShaderIdMap::Entry* ShaderIdMap::lookup(const ShaderID& id, std::uint32_t hash) const {
    if (capacity_ == 0) {
        return nullptr;
    }
    const std::uint32_t mask = capacity_ - 1;
    std::uint32_t index = hash & mask;
    for (std::uint32_t step = 1; step <= capacity_; ++step) {
        Entry& e = entries_[index];
        if (e.hash == kEmpty) {
            return nullptr;
        }
        if (e.hash == hash && e.id == id) {
            return &e;
        }
        index = (index + step) & mask;
    }
    return nullptr;
}

ResourceHandle ShaderIdMap::find(const ShaderID& id) const {
    const Entry* e = lookup(id, hashOf(id));
    return e != nullptr ? e->handle : RENDER_RESOURCE_INVALID;
}

void ShaderIdMap::place(const Entry& entry) {
    const std::uint32_t mask = capacity_ - 1;
    std::uint32_t index = entry.hash & mask;
    Entry* firstDeleted = nullptr;
    for (std::uint32_t step = 1;; ++step) {
        Entry& e = entries_[index];
        if (e.hash == kEmpty) {
            Entry* target = firstDeleted != nullptr ? firstDeleted : &e;
            if (target == &e) {
                ++used_;
            }
            *target = entry;
            ++live_;
            return;
        }
        if (e.hash == kDeleted && firstDeleted == nullptr) {
            firstDeleted = &e;
        }
        index = (index + step) & mask;
    }
}

bool ShaderIdMap::grow() {
    const std::uint32_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    auto* fresh = static_cast<Entry*>(heap_->allocate(sizeof(Entry) * capacity, alignof(Entry)));
    if (fresh == nullptr) {
        return false;
    }
    for (std::uint32_t i = 0; i < capacity; ++i) {
        fresh[i].hash = kEmpty;
    }
    Entry* old = entries_;
    const std::uint32_t oldCapacity = capacity_;
    entries_ = fresh;
    capacity_ = capacity;
    live_ = 0;
    used_ = 0;
    for (std::uint32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].hash != kEmpty && old[i].hash != kDeleted) {
            place(old[i]);
        }
    }
    if (old != nullptr) {
        heap_->dealloc(old);
    }
    return true;
}

bool ShaderIdMap::insert(const ShaderID& id, ResourceHandle handle) {
    if (std::uint64_t(used_) * 6 >= std::uint64_t(capacity_) * 4 && !grow()) {
        return false;
    }
    const std::uint32_t hash = hashOf(id);
    if (lookup(id, hash) != nullptr) {
        return true;
    }
    place({hash, id, handle});
    return true;
}

void ShaderIdMap::remove(const ShaderID& id) {
    Entry* e = lookup(id, hashOf(id));
    if (e != nullptr) {
        e->hash = kDeleted;
        --live_;
    }
}

} // namespace gfx
