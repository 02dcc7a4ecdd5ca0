#include "render_system_impl.h"

#include "utils/assert.h"

namespace gfx {
namespace {

void destroyBindingRecord(RenderSystem* rs, BindingRecord* record) {
    for (std::uint32_t i = 0; i < record->textureCount; ++i) {
        rhiDestroyTextureResourceDescriptor(record->textures[i]);
    }
    releaseBindingRecord(rs, record);
}

void destroyOne(RenderSystem* rs, ResourceHandle h) {
    const std::uint32_t slot = handleSlot(h);
    switch (handleKind(h)) {
    case ResourceKind::Shader:
        if (rs->shaders.isLive(h)) {
            // Recording threads read shader objects under "shader_res": detach it there before freeing it.
            sys::ScopedLock lock(rs->shaderMutex);
            if (auto* object = static_cast<ShaderObject*>(rs->shaders.object(slot))) {
                rs->shaders.setObject(slot, nullptr);
                rs->shaderIds.remove(object->id);
                destroyShaderObject(rs, object);
            }
            rs->shaders.releaseIfLive(h);
        }
        break;
    case ResourceKind::Image:
        if (rs->images.isLive(h)) {
            rhiDestroyTexture(static_cast<RHITexture*>(rs->images.object(slot)));
            rs->images.releaseIfLive(h);
        }
        break;
    case ResourceKind::Buffer:
        if (rs->buffers.isLive(h)) {
            rhiDestroyBuffer(static_cast<RHIBuffer*>(rs->buffers.object(slot)));
            rs->buffers.releaseIfLive(h);
        }
        break;
    case ResourceKind::ResourceDescriptor:
        if (rs->descriptors.isLive(h)) {
            if (auto* record = static_cast<BindingRecord*>(rs->descriptors.object(slot))) {
                destroyBindingRecord(rs, record);
            }
            rs->descriptors.releaseIfLive(h);
        }
        break;
    case ResourceKind::FrameBuffer:
        if (rs->frameBuffers.isLive(h)) {
            rhiDestroyFrameBuffer(static_cast<RHIFrameBuffer*>(rs->frameBuffers.object(slot)));
            rs->frameBuffers.releaseIfLive(h);
        }
        break;
    case ResourceKind::Sampler:
        if (rs->samplers.isLive(h)) {
            rhiDestroyTextureSampler(static_cast<RHITextureSampler*>(rs->samplers.object(slot)));
            rs->samplers.releaseIfLive(h);
        }
        break;
    case ResourceKind::SwapChain:
        if (rs->swapChains.isLive(h)) {
            // The framebuffer belongs to the swap chain: its slot goes, the RHI swap chain destroys the
            // object.
            rs->frameBuffers.releaseIfLive(rs->swapChains.desc(slot).frameBuffer);
            rhiDestroySwapChain(static_cast<RHISwapChain*>(rs->swapChains.object(slot)));
            rs->swapChains.releaseIfLive(h);
        }
        break;
    default:
        KV_FAIL("Resource not handled! Error");
    }
}

} // namespace

void destroyHandles(RenderSystem* rs, const ResourceHandle* handles, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (handles[i].id != 0) {
            destroyOne(rs, handles[i]);
        }
    }
}

BindingRecord* acquireBindingRecord(RenderSystem* rs) {
    BindingRecord* record = nullptr;
    {
        sys::ScopedLock lock(rs->resourceContextsMutex);
        if (!rs->freeBindingRecords.empty()) {
            record = rs->freeBindingRecords.back();
            rs->freeBindingRecords.popBack();
        }
    }
    if (record == nullptr) {
        void* memory = rs->heap->allocate(sizeof(BindingRecord), alignof(BindingRecord));
        if (memory == nullptr) {
            return nullptr;
        }
        record = new (memory) BindingRecord{};
        record->pooled = false;
        return record;
    }
    *record = BindingRecord{};
    record->pooled = true;
    return record;
}

void releaseBindingRecord(RenderSystem* rs, BindingRecord* record) {
    if (!record->pooled) {
        rs->heap->dealloc(record);
        return;
    }
    sys::ScopedLock lock(rs->resourceContextsMutex);
    (void)rs->freeBindingRecords.pushBack(record);
}

} // namespace gfx
