#pragma once

// Shader objects built from shader records, the id map from shader ids to handles and the feature bit
// table. All of it is guarded by the render system's mutex "shader_res".

#include "gfx/rhi/rhi_pipeline.h"
#include "gfx/shader_registry.h"
#include "utils/array.h"

#include <cstdint>

namespace gfx {

struct ShaderVariant {
    RHIRenderPipelineState* pipeline = nullptr;
    std::uint64_t features = 0;
    std::uint32_t flags = 0;
    std::uint8_t ordering = 0;
    std::uint8_t tag[16] = {};
};

struct ShaderObject {
    explicit ShaderObject(utils::IHeap* heap) : variants(heap) {}

    ShaderID id;
    utils::Array<ShaderVariant> variants;
    std::uint64_t featureUnion = 0;

    // The first variant whose features and flags contain all the required ones, or kNoShaderVariant.
    std::uint32_t selectVariant(std::uint64_t requiredFeatures, std::uint32_t requiredFlags) const;
};

// Up to 64 distinct 32-byte feature keys; a key's position is its bit in every feature set.
class ShaderFeatureTable {
public:
    static constexpr std::uint32_t kCapacity = 64;
    // The key's bit, appending it when new; -1 when the table is full.
    int findOrAdd(const std::uint8_t* key);
    std::uint32_t size() const { return count_; }

private:
    std::uint8_t keys_[kCapacity][kShaderFeatureEntrySize] = {};
    std::uint32_t count_ = 0;
};

// Open-addressing map from shader id to handle with triangular probing.
class ShaderIdMap {
public:
    explicit ShaderIdMap(utils::IHeap* heap) : heap_(heap) {}
    ~ShaderIdMap();
    ShaderIdMap(const ShaderIdMap&) = delete;
    ShaderIdMap& operator=(const ShaderIdMap&) = delete;

    ResourceHandle find(const ShaderID& id) const;
    // Keeps an existing entry for the id unchanged. False when the map could not grow.
    bool insert(const ShaderID& id, ResourceHandle handle);
    void remove(const ShaderID& id);
    std::uint32_t liveCount() const { return live_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    static constexpr std::uint32_t kDeleted = 0xFFFFFFFE;
    struct Entry {
        std::uint32_t hash;
        ShaderID id;
        ResourceHandle handle;
    };
    static std::uint32_t hashOf(const ShaderID& id);
    // The entry holding the id, or null.
    Entry* lookup(const ShaderID& id, std::uint32_t hash) const;
    bool grow();
    void place(const Entry& entry);

    utils::IHeap* heap_;
    Entry* entries_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t live_ = 0;
    std::uint32_t used_ = 0; // live plus deleted
};

} // namespace gfx
