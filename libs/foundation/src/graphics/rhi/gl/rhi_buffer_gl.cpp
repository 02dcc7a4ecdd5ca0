#include "graphics/rhi/gl/rhi_gl_objects.h"

#include "utils/assert.h"
#include "utils/profiler.h"

#include <cstring>

namespace gfx::gl {
namespace {

// A deleted name must not be bound again when the next draw hands the buffer bindings over.
void forgetBindings(GLCommandBuffer* cmd, GLuint name) {
    for (GLuint& bound : cmd->vertexBuffers) {
        if (bound == name) {
            bound = 0;
        }
    }
    if (cmd->indexBuffer == name) {
        cmd->indexBuffer = 0;
    }
    cmd->vertexBindingsPending = true;
}

} // namespace

GLBuffer* rhiCreateBuffer(GLDevice* device, const RHIBufferDesc& desc) {
    sys::ScopedLock lock(device->mutex);
    KV_CHECK_MSG(gl::onOwnerThread(device), "RHI objects are created on the device's thread");
    GLBuffer* buffer = device->buffers.take();
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->device = device;
    KV_CHECK(desc.sizeInBytes > 0);
    const gl::Api& api = device->gl;
    api.CreateBuffers(1, &buffer->name);
    // Every kind may be updated: constant and dynamic buffers are rewritten each frame.
    api.NamedBufferStorage(buffer->name, GLsizeiptr(desc.sizeInBytes), desc.initialData,
                           GL_DYNAMIC_STORAGE_BIT);
    if (desc.debugName != nullptr) {
        api.ObjectLabel(GL_BUFFER, buffer->name, -1, desc.debugName);
    }
    buffer->desc = desc;
    return buffer;
}

void rhiDestroyBuffer(GLBuffer* buffer) {
    if (buffer == nullptr) {
        return;
    }
    GLDevice* device = buffer->device;
    sys::ScopedLock lock(device->mutex);
    if (gl::onOwnerThread(device)) {
        forgetBindings(&device->cmdBuffer, buffer->name);
    }
    gl::releaseNative(device, RHIPendingRelease::Kind::Buffer, buffer->name);
    device->buffers.give(buffer);
}

const RHIBufferDesc& rhiBufferGetDesc(const GLBuffer* buffer) {
    return buffer->desc;
}

void rhiBufferUpdateData(GLCommandBuffer* cmd, GLBuffer* buffer, const void* data, std::uint64_t byteCount,
                         std::uint64_t byteOffset) {
    KV_PROFILE_ZONE_FMT("rhiBufferUpdateData: %s ofs: %llu sz: %llu",
                        buffer->desc.debugName != nullptr ? buffer->desc.debugName : "??",
                        static_cast<unsigned long long>(byteOffset),
                        static_cast<unsigned long long>(byteCount));
    gl::enterCommandBuffer(cmd);
    const gl::Api& api = cmd->device->gl;
    // A constant buffer is filled like a ring: a write at offset 0 starts a new round and the old contents
    // may go, so the driver need not wait for draws that still read them.
    if (buffer->desc.kind == ERHIBufferKind::Constant && byteOffset == 0) {
        api.InvalidateBufferData(buffer->name);
    }
    api.NamedBufferSubData(buffer->name, GLintptr(byteOffset), GLsizeiptr(byteCount), data);
}

void rhiBufferCopy(GLCommandBuffer* cmd, GLBuffer* source, std::uint32_t sourceOffset, GLBuffer* destination,
                   std::uint32_t destinationOffset, std::uint32_t byteCount) {
    KV_PROFILE_ZONE("gfx::rhiBufferCopy");
    gl::enterCommandBuffer(cmd);
    if (byteCount == 0 || source == nullptr || destination == nullptr) {
        return;
    }
    cmd->device->gl.CopyNamedBufferSubData(source->name, destination->name, sourceOffset, destinationOffset,
                                           byteCount);
}

void addBufferEntries(RHIBackend& table) {
    table.createBuffer = rhiBackendEntry<&rhiCreateBuffer>;
    table.destroyBuffer = rhiBackendEntry<&rhiDestroyBuffer>;
    table.bufferGetDesc = rhiBackendEntry<&rhiBufferGetDesc>;
    table.bufferUpdateData = rhiBackendEntry<&rhiBufferUpdateData>;
    table.bufferCopy = rhiBackendEntry<&rhiBufferCopy>;
}

} // namespace gfx::gl
