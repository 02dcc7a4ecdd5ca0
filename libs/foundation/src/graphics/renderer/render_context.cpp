#include "render_system_impl.h"

#include "utils/assert.h"
#include "utils/profiler.h"

#include <bit>
#include <cstring>
#include <new>

namespace gfx {
namespace {

constexpr std::uint32_t kCommandAlignment = 16;
constexpr std::uint32_t kInitialCommandCapacity = 4096;
constexpr std::uint32_t kConstantFirstBuffer = 1048576;
constexpr std::uint32_t kConstantGrowth = 262144;
constexpr std::uint64_t kAppendToPreviousBlock = 0xFFFFFFFFFFFFFFFFull;

std::uint64_t alignUp64(std::uint64_t v, std::uint64_t a) {
    return (v + a - 1) / a * a;
}

} // namespace

// --- state blocks ---

RenderStateBlock::RenderStateBlock() {
    const RenderCommand header{RENDER_COMMAND_SET_STATE, 0};
    std::memcpy(buffer_, &header, sizeof(header));
    const std::uint32_t zero = 0;
    std::memcpy(buffer_ + sizeof(header), &zero, sizeof(zero));
    bytes_ = sizeof(header) + sizeof(zero);
}

std::uint8_t* RenderStateBlock::appendEntry(std::uint32_t kind) {
    if (count_ == kCapacity) {
        return nullptr;
    }
    std::uint8_t* entry = buffer_ + bytes_;
    std::memset(entry, 0, kStateEntryBytes);
    std::memcpy(entry, &kind, sizeof(kind));
    bytes_ += kStateEntryBytes;
    ++count_;
    std::memcpy(buffer_ + sizeof(RenderCommand), &count_, sizeof(count_));
    return entry;
}

bool RenderStateBlock::addScissor(bool enabled, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height) {
    std::uint8_t* entry = appendEntry(kStateEntryScissor);
    if (entry == nullptr) {
        return false;
    }
    const std::int32_t rect[4] = {x, y, width, height};
    std::memcpy(entry + 4, rect, sizeof(rect));
    entry[20] = enabled ? 1 : 0;
    return true;
}

bool RenderStateBlock::addViewport(const float viewport[6]) {
    std::uint8_t* entry = appendEntry(kStateEntryViewport);
    if (entry == nullptr) {
        return false;
    }
    std::memcpy(entry + 4, viewport, 6 * sizeof(float));
    return true;
}

const RenderCommand* RenderStateBlock::finish() {
    const std::uint32_t size = bytes_ - sizeof(RenderCommand);
    std::memcpy(buffer_ + 4, &size, sizeof(size));
    return reinterpret_cast<const RenderCommand*>(buffer_);
}

// --- constant stream ---

ConstantStream::ConstantStream(utils::IHeap* heap, std::uint32_t alignment)
    : heap_(heap), alignment_(alignment) {}

ConstantStream::~ConstantStream() {
    if (buffer_ != nullptr) {
        heap_->dealloc(buffer_);
    }
}

bool ConstantStream::ensure(std::uint64_t bytes) {
    if (bytes <= capacity_) {
        return true;
    }
    if (bytes > 0xFFFFFFFFull) {
        return false;
    }
    const std::uint64_t capacity = capacity_ == 0 && bytes <= kConstantFirstBuffer
                                       ? kConstantFirstBuffer
                                       : alignUp64(bytes, kConstantGrowth);
    if (capacity > 0xFFFFFFFFull) {
        return false;
    }
    auto* grown = static_cast<std::uint8_t*>(heap_->allocate(capacity, alignment_));
    if (grown == nullptr) {
        return false;
    }
    if (buffer_ != nullptr) {
        std::memcpy(grown, buffer_, position_);
        heap_->dealloc(buffer_);
    }
    buffer_ = grown;
    capacity_ = static_cast<std::uint32_t>(capacity);
    return true;
}

std::uint8_t* ConstantStream::reserve(std::uint32_t size, std::uint32_t* offset) {
    const std::uint64_t start = alignUp64(position_, alignment_);
    const std::uint64_t end = alignUp64(start + size, alignment_);
    if (!ensure(end)) {
        return nullptr;
    }
    // Padding is skipped, not written: only whole alignment units are ever bound.
    position_ = static_cast<std::uint32_t>(end);
    *offset = static_cast<std::uint32_t>(start);
    return buffer_ + start;
}

// --- sort keys ---

std::uint16_t depthSortKey(float depth) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(depth);
    bits = (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
    return static_cast<std::uint16_t>(bits >> 16);
}

std::uint64_t makeDrawSortKey(std::uint64_t view, std::uint32_t variantFlags, std::uint8_t ordering,
                              ResourceHandle shader, float depth) {
    const std::uint64_t order =
        ((variantFlags & 1u) << kSortKeyOrderFlagShift) | (ordering & kSortKeyOrderingMask);
    return kSortKeyView.place(view) | kSortKeyOrder.place(order) |
           kSortKeyShaderSlot.place(handleSlot(shader)) | kSortKeyDepth.place(depthSortKey(depth));
}

// --- render context ---

RenderContext::RenderContext(RenderSystem* system, std::uint32_t id, std::uint32_t bufferAlignment)
    : system_(system), commands_(system->heap), stream_(&system->renderAllocator, this),
      constants_(system->heap, bufferAlignment), id_(id) {
    (void)commands_.reserve(kInitialCommandCapacity);
}

RenderContext::~RenderContext() {
    commands_.freeStorage();
}

void RenderContext::reset() {
    stream_.clear();
    commands_.clear();
    submitKey_ = 0;
    constants_.rewind();
}

RenderCommand* RenderContext::addCommand(std::uint64_t key, const RenderCommand* payload) {
    const std::uint32_t bytes = sizeof(RenderCommand) + payload->size;
    RenderCommandHeader* header =
        stream_.appendCommand(static_cast<std::int32_t>(payload->kind), bytes, kCommandAlignment);
    if (header == nullptr) {
        return nullptr;
    }
    auto* copy = reinterpret_cast<RenderCommand*>(header + 1);
    std::memcpy(copy, payload, bytes);
    if (commands_.pushBack(RenderCommandEntry{key, copy}) == nullptr) {
        return nullptr;
    }
    return copy;
}

DrawCallCommand* RenderContext::addDrawCall(const DrawSortParams& sort, const DrawCall& draw, float depth) {
    std::uint32_t variant = 0;
    std::uint32_t flags = 0;
    std::uint8_t ordering = 0;
    if (draw.shader.id != 0) {
        sys::ScopedLock lock(system_->shaderMutex);
        const auto* object = static_cast<const ShaderObject*>(system_->shaders.lookup(draw.shader));
        if (object != nullptr) {
            // A variant the caller put into the draw's variant byte is kept; byte 0, or an index the shader
            // does not have, leaves the choice to the view's required features and flags.
            const std::uint32_t chosen = draw.variantIndex();
            variant = chosen != 0 && chosen < object->variants.size()
                          ? chosen
                          : object->selectVariant(sort.requiredFeatures, sort.requiredFlags);
            if (variant != kNoShaderVariant) {
                flags = object->variants[variant].flags;
                ordering = object->variants[variant].ordering;
            }
        }
    }
    DrawCallCommand command;
    command.draw = draw;
    command.draw.instanceCountAndVariant = (draw.instanceCountAndVariant & 0xFFFFFF) | (variant << 24);
    const std::uint64_t key = makeDrawSortKey(sort.view, flags, ordering, draw.shader, depth);
    return reinterpret_cast<DrawCallCommand*>(addCommand(key, &command.header));
}

PassBeginCommand* RenderContext::addPassBegin(std::uint64_t key, ResourceHandle frameBuffer,
                                              const float viewport[6]) {
    PassBeginCommand command;
    command.frameBuffer = frameBuffer;
    std::memcpy(command.viewport, viewport, sizeof(command.viewport));
    return reinterpret_cast<PassBeginCommand*>(addCommand(key, &command.header));
}

PassEndCommand* RenderContext::addPassEnd(std::uint64_t key, ResourceHandle frameBuffer) {
    PassEndCommand command;
    command.frameBuffer = frameBuffer;
    return reinterpret_cast<PassEndCommand*>(addCommand(key, &command.header));
}

PassClearCommand* RenderContext::addPassClear(std::uint64_t key, ResourceHandle frameBuffer,
                                              std::uint32_t flags, const float color[4], float depth,
                                              std::uint8_t stencil) {
    PassClearCommand command;
    command.frameBuffer = frameBuffer;
    if (color != nullptr) {
        std::memcpy(command.color, color, sizeof(command.color));
    }
    command.depth = depth;
    command.stencil = stencil;
    command.flags = flags;
    return reinterpret_cast<PassClearCommand*>(addCommand(key, &command.header));
}

GenerateMipmapsCommand* RenderContext::addGenerateMipmaps(std::uint64_t key, ResourceHandle image) {
    GenerateMipmapsCommand command;
    command.image = image;
    return reinterpret_cast<GenerateMipmapsCommand*>(addCommand(key, &command.header));
}

CopyResourceCommand* RenderContext::addCopyResource(std::uint64_t key, ResourceHandle source,
                                                    std::uint32_t sourceOffset, ResourceHandle destination,
                                                    std::uint32_t destinationOffset,
                                                    std::uint32_t byteCount) {
    CopyResourceCommand command;
    command.source = source;
    command.destination = destination;
    command.sourceOffset = sourceOffset;
    command.destinationOffset = destinationOffset;
    command.byteCount = byteCount;
    return reinterpret_cast<CopyResourceCommand*>(addCommand(key, &command.header));
}

RenderCommand* RenderContext::addStateBlock(std::uint64_t key, const RenderCommand* finishedBlock) {
    return addCommand(key, finishedBlock);
}

// --- acquisition and submission ---

RenderContext* rsAcquireRenderContext() {
    RenderSystem* rs = currentRenderSystem();
    sys::ScopedLock lock(rs->renderContextsMutex);
    if (!rs->freeRenderContexts.empty()) {
        RenderContext* context = rs->freeRenderContexts.back();
        rs->freeRenderContexts.popBack();
        context->reset();
        return context;
    }
    const std::uint32_t id = static_cast<std::uint32_t>(++rs->nextContextId);
    const std::uint32_t alignment = rhiGetCaps(rs->device).bufferAlignmentInBytes;
    KV_CHECK_MSG(alignment <= 4096, "Invalid alignment constraint. Is alignment really > 4k?");
    KV_CHECK(alignment != 0 && (alignment & (alignment - 1)) == 0);
    void* memory = rs->heap->allocate(sizeof(RenderContext), alignof(RenderContext));
    KV_CHECK_MSG(memory != nullptr, "out of memory");
    auto* context = new (memory) RenderContext(rs, id, alignment);
    KV_CHECK_MSG(rs->allRenderContexts.pushBack(context) != nullptr, "out of memory");
    return context;
}

void returnRenderContext(RenderSystem* rs, RenderContext* context) {
    sys::ScopedLock lock(rs->renderContextsMutex);
    context->reset();
    (void)rs->freeRenderContexts.pushBack(context);
}

std::uint64_t rsNextSubmitKey(std::uint32_t value) {
    const std::uint64_t sequence =
        currentRenderSystem()->submitSequence.fetch_add(1, std::memory_order_relaxed);
    return (sequence << 32) | value;
}

bool rsSubmitRenderContexts(std::uint32_t count, RenderContext* const* contexts, std::uint64_t key) {
    if (count == 0) {
        return true;
    }
    RenderSystem* rs = currentRenderSystem();
    if (count > kCommitBufferDataBytes / sizeof(void*)) {
        return false;
    }
    // Stamping before the push is harmless on failure: the contexts stay with the caller.
    for (std::uint32_t i = 0; i < count; ++i) {
        contexts[i]->setSubmitKey(key);
    }
    return rs->commitQueue.push(kCommitRenderContexts, contexts,
                                static_cast<std::uint32_t>(count * sizeof(void*)));
}

bool rsSubmitRenderContext(RenderContext* context, std::uint64_t key) {
    return rsSubmitRenderContexts(1, &context, key);
}

// --- constants ---

ConstantReference rsReserveConstantData(RenderContext* context, std::uint32_t size, void** out) {
    std::uint32_t offset = 0;
    std::uint8_t* room = context->constants().reserve(size, &offset);
    if (out != nullptr) {
        *out = room;
    }
    if (room == nullptr) {
        return {context->id(), 0, 0};
    }
    const std::uint32_t padded = context->constants().size() - offset;
    return {context->id(), offset, padded};
}

ConstantReference rsWriteConstantData(RenderContext* context, const void* data, std::uint32_t size) {
    void* room = nullptr;
    const ConstantReference ref = rsReserveConstantData(context, size, &room);
    if (room != nullptr && size > 0) {
        std::memcpy(room, data, size);
    }
    return ref;
}

// --- execution ---

namespace {

struct DrawBindings {
    RHIBuffer* buffers[MAX_NUM_BUFFERS] = {};
    RHIBufferRange ranges[MAX_NUM_BUFFERS] = {};
    std::uint32_t bufferCount = 0;
    RHITextureResourceDescriptor* textures[MAX_NUM_TEXTURE_DESCRS] = {};
    std::uint32_t textureCount = 0;
    RHITextureSampler* samplers[MAX_NUM_SAMPLERS] = {};
    std::uint32_t samplerCount = 0;
};

// The RHI takes at most 15 bindings of each kind; bindings beyond that are dropped rather than overrun.
constexpr std::uint32_t kMaxBindings = MAX_NUM_BUFFERS - 1;

void collectBindings(RenderSystem* rs, const DrawCall& draw, DrawBindings& b) {
    for (const ConstantReference& ref : draw.constants) {
        const ResolvedConstant c = rs->constants.resolve(ref);
        b.buffers[b.bufferCount] = c.buffer;
        b.ranges[b.bufferCount] = {c.offset, c.size};
        ++b.bufferCount;
    }
    for (ResourceHandle h : draw.resourceDescriptors) {
        const auto* record = static_cast<const BindingRecord*>(rs->descriptors.lookup(h));
        if (record == nullptr) {
            continue;
        }
        for (std::uint32_t i = 0; i < record->bufferCount && b.bufferCount < kMaxBindings; ++i) {
            b.buffers[b.bufferCount] = record->buffers[i];
            b.ranges[b.bufferCount] = record->bufferRanges[i];
            ++b.bufferCount;
        }
        for (std::uint32_t i = 0; i < record->textureCount && b.textureCount < kMaxBindings; ++i) {
            b.textures[b.textureCount++] = record->textures[i];
        }
        for (std::uint32_t i = 0; i < record->samplerCount && b.samplerCount < kMaxBindings; ++i) {
            b.samplers[b.samplerCount++] = record->samplers[i];
        }
    }
}

void executeDraw(RenderSystem* rs, const DrawCall& draw) {
    const auto* shader = static_cast<const ShaderObject*>(rs->shaders.lookup(draw.shader));
    const std::uint32_t variant = draw.variantIndex();
    // No matching variant, or an index past the shader's variants (the shader was replaced): nothing to draw.
    if (shader == nullptr || variant >= shader->variants.size() ||
        shader->variants[variant].pipeline == nullptr) {
        return;
    }
    RHICommandBuffer* cmd = rs->cmd;
    rhiSetRenderPipelineState(cmd, shader->variants[variant].pipeline);
    const bool indexed = draw.indexBuffer.id != 0;
    rhiSetIndexBuffer(cmd, static_cast<RHIBuffer*>(rs->buffers.lookup(draw.indexBuffer)));

    RHIBuffer* vertexBuffers[kMaxDrawVertexBuffers];
    std::uint64_t offsets[kMaxDrawVertexBuffers];
    std::uint64_t strides[kMaxDrawVertexBuffers];
    for (std::uint32_t i = 0; i < kMaxDrawVertexBuffers; ++i) {
        vertexBuffers[i] = static_cast<RHIBuffer*>(rs->buffers.lookup(draw.vertexBuffers[i]));
        offsets[i] = draw.vertexOffsets[i];
        strides[i] = draw.vertexStrides[i];
    }
    rhiSetVertexBuffers(cmd, vertexBuffers, offsets, strides, kMaxDrawVertexBuffers);

    DrawBindings b;
    collectBindings(rs, draw, b);
    for (std::uint32_t stage : {kRHIStageVertex, kRHIStagePixel}) {
        rhiShaderSetBufferResources(cmd, stage, 0, b.buffers, b.bufferCount, b.ranges);
        rhiShaderSetTextureSamplers(cmd, stage, b.samplers, b.samplerCount);
        rhiShaderSetTextureResources(cmd, stage, b.textures, b.textureCount);
    }
    rhiSetStencilReference(cmd, draw.stencilReference);
    const std::uint32_t instances = draw.instanceCount();
    if (indexed) {
        rhiDrawIndexed(cmd, draw.firstElement, draw.elementCount, 0, instances);
    } else {
        rhiDraw(cmd, draw.firstElement, draw.elementCount, instances);
    }
    ++rs->stats.drawCalls;
    rs->stats.triangles += draw.elementCount / 3 * instances;
}

void executeSetState(RenderSystem* rs, const RenderCommand* command) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(command + 1);
    if (command->size < sizeof(std::uint32_t)) {
        return;
    }
    std::uint32_t count = 0;
    std::memcpy(&count, data, sizeof(count));
    // Never read past the recorded command, whatever its count says.
    const std::uint32_t room = (command->size - sizeof(std::uint32_t)) / kStateEntryBytes;
    count = count < room ? count : room;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = data + sizeof(std::uint32_t) + i * kStateEntryBytes;
        std::uint32_t kind = 0;
        std::memcpy(&kind, entry, sizeof(kind));
        if (kind == kStateEntryScissor) {
            std::int32_t rect[4];
            std::memcpy(rect, entry + 4, sizeof(rect));
            if (entry[20] != 0) {
                rhiSetScissor(rs->cmd, rect[0], rect[1], static_cast<std::uint32_t>(rect[2]),
                              static_cast<std::uint32_t>(rect[3]));
            } else {
                rhiSetScissor(rs->cmd, 0, 0, 0, 0);
            }
            ++rs->stats.stateSettings;
        } else if (kind == kStateEntryViewport) {
            float viewport[6];
            std::memcpy(viewport, entry + 4, sizeof(viewport));
            rhiSetViewport(rs->cmd, viewport);
            ++rs->stats.stateSettings;
        }
    }
}

void executePassBegin(RenderSystem* rs, const PassBeginCommand& c) {
    ++rs->stats.passes;
    auto* frameBuffer = static_cast<RHIFrameBuffer*>(rs->frameBuffers.lookup(c.frameBuffer));
    KV_CHECK(frameBuffer != nullptr && "rhi_fb");
    rhiShaderSetTextureResources(rs->cmd, kRHIStageVertex, nullptr, 0);
    rhiShaderSetTextureResources(rs->cmd, kRHIStagePixel, nullptr, 0);
    rhiFrameBufferLoad(rs->cmd, frameBuffer);
    rhiSetViewport(rs->cmd, c.viewport);
    rhiSetScissor(rs->cmd, static_cast<std::int32_t>(c.viewport[0]), static_cast<std::int32_t>(c.viewport[1]),
                  static_cast<std::uint32_t>(c.viewport[2]), static_cast<std::uint32_t>(c.viewport[3]));
}

void executeCopy(RenderSystem* rs, const CopyResourceCommand& c) {
    if (handleKind(c.source) != ResourceKind::Buffer) {
        return;
    }
    auto resolve = [rs](ResourceHandle h) {
        return handleKind(h) == ResourceKind::Buffer ? static_cast<RHIBuffer*>(rs->buffers.lookup(h))
                                                     : nullptr;
    };
    RHIBuffer* source = resolve(c.source);
    RHIBuffer* destination = resolve(c.destination);
    // A range outside either buffer would be read or written past its end: refuse it.
    const std::uint64_t sourceSize =
        source != nullptr ? rs->buffers.desc(handleSlot(c.source)).sizeInBytes : 0;
    const std::uint64_t destSize =
        destination != nullptr ? rs->buffers.desc(handleSlot(c.destination)).sizeInBytes : 0;
    if (std::uint64_t(c.sourceOffset) + c.byteCount > sourceSize ||
        std::uint64_t(c.destinationOffset) + c.byteCount > destSize) {
        return;
    }
    rhiBufferCopy(rs->cmd, source, c.sourceOffset, destination, c.destinationOffset, c.byteCount);
}

const char* commandName(std::uint32_t kind) {
    switch (kind) {
    case RENDER_COMMAND_INVALID:
        return "RENDER_COMMAND_INVALID";
    case RENDER_COMMAND_DRAWCALL:
        return "RENDER_COMMAND_DRAWCALL";
    case RENDER_COMMAND_COMPUTE:
        return "RENDER_COMMAND_COMPUTE";
    case RENDER_COMMAND_SET_STATE:
        return "RENDER_COMMAND_SET_STATE";
    case RENDER_COMMAND_RENDER_PASS_BEGIN:
        return "RENDER_COMMAND_RENDER_PASS_BEGIN";
    case RENDER_COMMAND_RENDER_PASS_END:
        return "RENDER_COMMAND_RENDER_PASS_END";
    case RENDER_COMMAND_RENDER_PASS_CLEAR:
        return "RENDER_COMMAND_RENDER_PASS_CLEAR";
    case RENDER_COMMAND_COPY_RESOURCE:
        return "RENDER_COMMAND_COPY_RESOURCE";
    case RENDER_COMMAND_GENERATE_MIPMAPS:
        return "RENDER_COMMAND_GENERATE_MIPMAPS";
    case RENDER_COMMAND_BLOCK_TERMINATOR:
        return "RENDER_COMMAND_BLOCK_TERMINATOR";
    default:
        return "";
    }
}

void executeCommand(RenderSystem* rs, const RenderCommand* command) {
    KV_PROFILE_ZONE_FMT("%s: size=%d", commandName(command->kind), int(command->size));
    switch (command->kind) {
    case RENDER_COMMAND_DRAWCALL:
        executeDraw(rs, reinterpret_cast<const DrawCallCommand*>(command)->draw);
        break;
    case RENDER_COMMAND_SET_STATE:
        executeSetState(rs, command);
        break;
    case RENDER_COMMAND_RENDER_PASS_BEGIN:
        executePassBegin(rs, *reinterpret_cast<const PassBeginCommand*>(command));
        break;
    case RENDER_COMMAND_RENDER_PASS_END: {
        const auto& c = *reinterpret_cast<const PassEndCommand*>(command);
        if (auto* fb = static_cast<RHIFrameBuffer*>(rs->frameBuffers.lookup(c.frameBuffer))) {
            rhiFrameBufferStore(rs->cmd, fb);
        }
        break;
    }
    case RENDER_COMMAND_RENDER_PASS_CLEAR: {
        const auto& c = *reinterpret_cast<const PassClearCommand*>(command);
        if (auto* fb = static_cast<RHIFrameBuffer*>(rs->frameBuffers.lookup(c.frameBuffer))) {
            rhiFrameBufferClear(rs->cmd, fb, c.flags, c.color, c.depth, static_cast<std::uint8_t>(c.stencil));
        }
        ++rs->stats.clears;
        break;
    }
    case RENDER_COMMAND_COPY_RESOURCE:
        executeCopy(rs, *reinterpret_cast<const CopyResourceCommand*>(command));
        break;
    case RENDER_COMMAND_GENERATE_MIPMAPS: {
        const auto& c = *reinterpret_cast<const GenerateMipmapsCommand*>(command);
        if (auto* texture = static_cast<RHITexture*>(rs->images.lookup(c.image))) {
            rhiTextureGenerateMipMaps(rs->cmd, texture);
        }
        break;
    }
    default:
        break;
    }
}

template<class T, class Less>
void stableSort(T* items, std::uint32_t count, utils::IHeap& scratch, Less less) {
    if (count < 2) {
        return;
    }
    if (count <= 16) {
        for (std::uint32_t i = 1; i < count; ++i) {
            T item = items[i];
            std::uint32_t j = i;
            for (; j > 0 && less(item, items[j - 1]); --j) {
                items[j] = items[j - 1];
            }
            items[j] = item;
        }
        return;
    }
    auto* tmp = static_cast<T*>(scratch.allocate(sizeof(T) * count, alignof(T)));
    KV_CHECK_MSG(tmp != nullptr, "out of memory");
    // Bottom-up merge sort: stable and without recursion.
    T* src = items;
    T* dst = tmp;
    for (std::uint32_t width = 1; width < count; width *= 2) {
        for (std::uint32_t lo = 0; lo < count; lo += 2 * width) {
            const std::uint32_t mid = lo + width < count ? lo + width : count;
            const std::uint32_t hi = lo + 2 * width < count ? lo + 2 * width : count;
            std::uint32_t a = lo;
            std::uint32_t b = mid;
            std::uint32_t o = lo;
            while (a < mid && b < hi) {
                dst[o++] = less(src[b], src[a]) ? src[b++] : src[a++];
            }
            while (a < mid) {
                dst[o++] = src[a++];
            }
            while (b < hi) {
                dst[o++] = src[b++];
            }
        }
        T* t = src;
        src = dst;
        dst = t;
    }
    if (src != items) {
        std::memcpy(static_cast<void*>(items), src, sizeof(T) * count);
    }
    scratch.dealloc(tmp);
}

void uploadConstants(RenderSystem* rs, RenderContext* const* contexts, std::uint32_t count,
                     utils::IHeap& scratch) {
    KV_PROFILE_ZONE("update constant buffers");
    auto* segments = static_cast<ConstantSegment*>(scratch.allocate(sizeof(ConstantSegment) * count, 8));
    KV_CHECK_MSG(segments != nullptr, "out of memory");
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        ConstantStream& stream = contexts[i]->constants();
        if (stream.size() > 0) {
            segments[n++] = {contexts[i]->id(), stream.data(), stream.size()};
        }
    }
    sys::ScopedLock lock(rs->resourceContextsMutex);
    rs->stats.constantDataBytes += rs->constants.upload(rs->cmd, segments, n);
    scratch.dealloc(segments);
}

struct CommandBlock {
    std::uint32_t first;
    std::uint32_t count;
};

} // namespace

void executeRenderContexts(RenderSystem* rs, RenderContext* const* submitted, std::uint32_t count) {
    KV_PROFILE_ZONE_FMT("render commands [# %d]", int(count));
    if (count == 0) {
        return;
    }
    utils::ScopedTemporaryHeap<4096> scratch;
    uploadConstants(rs, submitted, count, scratch);

    auto* contexts = static_cast<RenderContext**>(scratch.allocate(sizeof(void*) * count, alignof(void*)));
    auto* blocks = static_cast<CommandBlock*>(scratch.allocate(sizeof(CommandBlock) * count, 8));
    KV_CHECK_MSG(contexts != nullptr && blocks != nullptr, "out of memory");
    std::memcpy(static_cast<void*>(contexts), submitted, sizeof(void*) * count);
    stableSort(contexts, count, scratch, [](const RenderContext* a, const RenderContext* b) {
        return a->submitKey() < b->submitKey();
    });

    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        total += contexts[i]->commandCount();
    }
    utils::Array<RenderCommandEntry>& merged = rs->mergedCommands;
    merged.clear();
    KV_CHECK_MSG(merged.reserve(total), "out of memory");
    std::uint32_t blockCount = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const RenderContext* c = contexts[i];
        // A context with the all-ones key continues the block before it; a batch cannot start with one.
        if (c->submitKey() != kAppendToPreviousBlock || blockCount == 0) {
            blocks[blockCount++] = {static_cast<std::uint32_t>(merged.size()), 0};
        }
        for (std::uint32_t k = 0; k < c->commandCount(); ++k) {
            (void)merged.pushBack(c->commands()[k]);
        }
        blocks[blockCount - 1].count += c->commandCount();
    }
    for (std::uint32_t i = 0; i < blockCount; ++i) {
        stableSort(merged.data() + blocks[i].first, blocks[i].count, scratch,
                   [](const RenderCommandEntry& a, const RenderCommandEntry& b) { return a.key < b.key; });
    }
    {
        KV_PROFILE_ZONE("execute commands");
        for (const RenderCommandEntry& e : merged) {
            executeCommand(rs, e.payload);
        }
    }
    merged.clear();
    {
        KV_PROFILE_ZONE("free/return contexts");
        for (std::uint32_t i = 0; i < count; ++i) {
            returnRenderContext(rs, contexts[i]);
        }
    }
    rs->constants.executeFinished();
    scratch.dealloc(blocks);
    scratch.dealloc(contexts);
}

} // namespace gfx
