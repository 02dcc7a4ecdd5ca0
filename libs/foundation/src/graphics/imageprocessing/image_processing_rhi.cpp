#include "gfx/image_processing.h"

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "utils/assert.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cstring>

namespace gfx {
namespace {

constexpr std::uint32_t kQuadVertexStride = 24;
constexpr std::uint32_t kQuadVertexCount = 6;
constexpr std::uint64_t kSubmitLayer = 0x100;

// Two triangles over clip space: x, y, z, w, u, v; v is 0 at the top edge.
constexpr float kQuadVertices[kQuadVertexCount * 6] = {
    -1, -1, 0, 1, 0, 1, //
    -1, 1,  0, 1, 0, 0, //
    1,  -1, 0, 1, 1, 1, //
    1,  -1, 0, 1, 1, 1, //
    -1, 1,  0, 1, 0, 0, //
    1,  1,  0, 1, 1, 0, //
};
static_assert(sizeof(kQuadVertices) == 144);

struct QueuedJob {
    std::uint16_t stageId = 0;
    std::uint16_t targetIndex = 0;
    ImageProcessingJobId job = kImageProcessingNoJob;
    ImageProcessingRect rect;
    std::uint32_t flags = 0;
};

class ImageProcessingRHI final : public ImageProcessing {
public:
    explicit ImageProcessingRHI(utils::IHeap* heap);
    ~ImageProcessingRHI() override;

    ImageProcessingTarget* createRenderTarget(const ResourceHandle& image, std::uint32_t mode) override;
    void destroyRenderTarget(ImageProcessingTarget* target) override;
    void queueJob(ImageProcessingJobId job, ImageProcessingTarget* target, const ImageProcessingRect& rect,
                  std::uint32_t flags) override;
    void cancelJob(ImageProcessingJobId job) override;
    void processJob(ImageProcessingJobId job, ImageProcessingTarget* target, const ImageProcessingRect& rect,
                    std::uint32_t flags) override;
    void processInputs() override;
    bool registerStage(ImageProcessingStage* stage, std::uint16_t& stageId) override;
    void unregisterStage(std::uint16_t stageId) override;
    const ResourceHandle& getQuadVertexBuffer() override { return quad_; }
    void restoreResources() override;
    bool hasTargetContent(const ImageProcessingTarget* target) const override {
        return target != nullptr && target->hasContent != 0;
    }
    utils::IHeap* heap() const override { return heap_; }

private:
    ImageProcessingStage* stageOf(ImageProcessingJobId job) const;
    std::uint16_t targetIndex(const ImageProcessingTarget* target) const;
    QueuedJob makeEntry(ImageProcessingJobId job, const ImageProcessingTarget* target,
                        const ImageProcessingRect& rect, std::uint32_t flags) const;
    void releaseDropped(ImageProcessingJobId job) const;
    void drawJob(ImageProcessingContext& context, const QueuedJob& entry);
    // Submits the batch and returns its submit key.
    static std::uint64_t submit(ImageProcessingContext& context);
    // The target of a drawn job holds the pixels of the batch submitted under `key`.
    void reportContent(const QueuedJob& entry, std::uint64_t key) const;

    utils::IHeap* heap_;
    ImageProcessingTarget targets_[kImageProcessingMaxTargets] = {};
    utils::InlineArray<ImageProcessingTarget*, kImageProcessingMaxTargets * sizeof(void*)> targetsFreeList_;
    utils::InlineArray<QueuedJob, kImageProcessingQueueRoom * sizeof(QueuedJob)> queue_;
    ResourceHandle quad_;
    ImageProcessingStage* stages_[kImageProcessingMaxStages] = {};
    std::uint16_t freeSlots_[kImageProcessingMaxStages] = {}; // a stack: the top is reused first
    std::uint32_t freeSlotCount_ = 0;
    std::uint32_t usedSlots_ = 0;
    utils::InlineArray<ImageProcessingStage*, kImageProcessingMaxStages * sizeof(void*)> registered_;
    std::uint64_t batches_ = 0;
};

ImageProcessingRHI::ImageProcessingRHI(utils::IHeap* heap) : heap_(heap) {
    for (ImageProcessingTarget& target : targets_) {
        targetsFreeList_.pushBack(&target);
    }
    for (std::uint32_t i = 0; i < kImageProcessingMaxStages; ++i) {
        freeSlots_[i] = static_cast<std::uint16_t>(kImageProcessingMaxStages - 1 - i);
    }
    freeSlotCount_ = kImageProcessingMaxStages;

    ResourceContext* resources = rsAcquireResourceContext();
    BufferDescriptor desc;
    desc.type = 0;
    desc.stride = kQuadVertexStride;
    desc.sizeInBytes = sizeof(kQuadVertices);
    desc.initialData = kQuadVertices;
    desc.debugName = "image processing quad";
    quad_ = rsCreateBuffer(resources, desc);
    if (!rsCommitResourceContext(resources)) {
        rsDiscardResourceContext(resources);
        quad_ = RENDER_RESOURCE_INVALID;
    }
}

ImageProcessingRHI::~ImageProcessingRHI() {
    for (const QueuedJob& entry : queue_) {
        releaseDropped(entry.job);
    }
    KV_CHECK(targetsFreeList_.size() == kImageProcessingMaxTargets);
    (void)rsDestroyResources(1, &quad_);
}

ImageProcessingStage* ImageProcessingRHI::stageOf(ImageProcessingJobId job) const {
    const std::uint32_t slot = job & 0xFFFF;
    return job != kImageProcessingNoJob && slot < kImageProcessingMaxStages ? stages_[slot] : nullptr;
}

std::uint16_t ImageProcessingRHI::targetIndex(const ImageProcessingTarget* target) const {
    KV_CHECK(target >= targets_ && target < targets_ + kImageProcessingMaxTargets);
    return static_cast<std::uint16_t>(target - targets_);
}

QueuedJob ImageProcessingRHI::makeEntry(ImageProcessingJobId job, const ImageProcessingTarget* target,
                                        const ImageProcessingRect& rect, std::uint32_t flags) const {
    QueuedJob entry;
    entry.stageId = static_cast<std::uint16_t>(job & 0xFFFF);
    entry.targetIndex = targetIndex(target);
    entry.job = job;
    entry.rect = rect;
    entry.flags = flags;
    return entry;
}

void ImageProcessingRHI::releaseDropped(ImageProcessingJobId job) const {
    if (ImageProcessingStage* stage = stageOf(job)) {
        stage->releaseJob(job);
    }
}

ImageProcessingTarget* ImageProcessingRHI::createRenderTarget(const ResourceHandle& image,
                                                              std::uint32_t mode) {
    if (targetsFreeList_.empty()) {
        KV_FAIL("Out of render targets!");
        return nullptr;
    }
    ImageProcessingTarget* target = targetsFreeList_.back();
    targetsFreeList_.popBack();
    target->image = image;
    ImageDescriptor imageDesc;
    target->layerCount =
        rsGetImageDescriptor(image, &imageDesc) ? std::max(imageDesc.desc.layerCount, 1u) : 1u;

    FrameBufferDescription desc;
    desc.colorAttachmentCount = 1;
    FrameBufferAttachment& color = desc.colorAttachments[0];
    color.image = image;
    color.mipLevel = 0;
    color.firstArraySlice = 0;
    color.arraySliceCount = kRHIAllArraySlices;
    color.storeAction = kRHIStoreActionStore;
    if (mode == kImageProcessingTargetClear) {
        color.loadAction = kRHILoadActionClear;
        color.clear.color[0] = 1.0f;
        color.clear.color[1] = 0.0f;
        color.clear.color[2] = 0.0f;
        color.clear.color[3] = 1.0f;
    } else {
        color.loadAction = kRHILoadActionLoad;
    }
    desc.debugName = "image processing target";

    ResourceContext* resources = rsAcquireResourceContext();
    target->frameBuffer = rsCreateFrameBuffer(resources, desc);
    if (!rsCommitResourceContext(resources)) {
        rsDiscardResourceContext(resources);
        target->frameBuffer = RENDER_RESOURCE_INVALID;
    }
    target->loadMode = mode;
    return target;
}

void ImageProcessingRHI::destroyRenderTarget(ImageProcessingTarget* target) {
    if (target == nullptr) {
        return;
    }
    const std::uint16_t index = targetIndex(target);
    for (const QueuedJob& entry : queue_) {
        if (entry.targetIndex == index && entry.job != kImageProcessingNoJob) {
            cancelJob(entry.job);
        }
    }
    if (target->frameBuffer.valid()) {
        (void)rsDestroyResources(1, &target->frameBuffer);
    }
    *target = ImageProcessingTarget{};
    targetsFreeList_.pushBack(target);
}

void ImageProcessingRHI::queueJob(ImageProcessingJobId job, ImageProcessingTarget* target,
                                  const ImageProcessingRect& rect, std::uint32_t flags) {
    // A full queue drops the job; its record goes back to its pool, or the processor would run dry after
    // enough dropped frames.
    if (queue_.size() >= kImageProcessingQueueRoom) {
        releaseDropped(job);
        return;
    }
    queue_.pushBack(makeEntry(job, target, rect, flags));
}

void ImageProcessingRHI::cancelJob(ImageProcessingJobId job) {
    if (job == kImageProcessingNoJob) {
        return;
    }
    for (QueuedJob& entry : queue_) {
        if (entry.job == job) {
            releaseDropped(job);
            entry.job = kImageProcessingNoJob;
            return;
        }
    }
}

void ImageProcessingRHI::drawJob(ImageProcessingContext& context, const QueuedJob& entry) {
    ImageProcessingStage* stage = stageOf(entry.job);
    if (stage == nullptr) {
        return;
    }
    ImageProcessingTarget& target = targets_[entry.targetIndex];
    const ImageProcessingRect& r = entry.rect;
    const float viewport[6] = {float(r.x0), float(r.y0), float(r.x1 - r.x0), float(r.y1 - r.y0), 0.0f, 1.0f};
    context.render->addPassBegin(context.sortKey, target.frameBuffer, viewport);
    context.layerCount = target.layerCount;
    bool drawn = false;
    {
        KV_PROFILE_ZONE("process job");
        drawn = stage->process(entry.job, context);
    }
    if (drawn) {
        target.hasContent = 1;
    }
    context.render->addPassEnd(context.sortKey, target.frameBuffer);
    if ((entry.flags & kImageProcessingGenerateMips) != 0) {
        context.render->addGenerateMipmaps(context.sortKey, target.image);
    }
}

// Creations and uploads first, then the draws, then the per-job descriptors go: the commit queue keeps this
// order.
std::uint64_t ImageProcessingRHI::submit(ImageProcessingContext& context) {
    if (!rsCommitResourceContext(context.resources)) {
        rsDiscardResourceContext(context.resources);
    }
    // A full commit queue loses this pass's draws (the render system keeps the context until shutdown); the
    // jobs' records were given back while recording, so the next pass converts normally.
    const std::uint64_t key = rsNextSubmitKey(kSubmitLayer);
    (void)rsSubmitRenderContext(context.render, key);
    const std::uint32_t count = static_cast<std::uint32_t>(context.destroyList.size());
    (void)rsDestroyResources(count, count != 0 ? context.destroyList.data() : nullptr);
    return key;
}

void ImageProcessingRHI::reportContent(const QueuedJob& entry, std::uint64_t key) const {
    // A lost batch reported as drawn costs a reader one needless redraw; one not reported, a stale picture.
    if (entry.job != kImageProcessingNoJob && stageOf(entry.job) != nullptr) {
        rsSetImageContent(targets_[entry.targetIndex].image, key);
    }
}

void ImageProcessingRHI::processInputs() {
    KV_PROFILE_ZONE("gfx::ImageProcessingRHI::processInputs");
    if (queue_.empty()) {
        return;
    }
    ImageProcessingContext context;
    context.batch = ++batches_;
    context.render = rsAcquireRenderContext();
    context.resources = rsAcquireResourceContext();
    for (const QueuedJob& entry : queue_) {
        drawJob(context, entry);
    }
    const std::uint64_t key = submit(context);
    for (const QueuedJob& entry : queue_) {
        reportContent(entry, key);
    }
    queue_.clear();
}

void ImageProcessingRHI::processJob(ImageProcessingJobId job, ImageProcessingTarget* target,
                                    const ImageProcessingRect& rect, std::uint32_t flags) {
    KV_PROFILE_ZONE("gfx::ImageProcessingRHI::processJob");
    ImageProcessingContext context;
    context.batch = ++batches_;
    context.render = rsAcquireRenderContext();
    context.resources = rsAcquireResourceContext();
    const QueuedJob entry = makeEntry(job, target, rect, flags);
    drawJob(context, entry);
    reportContent(entry, submit(context));
}

bool ImageProcessingRHI::registerStage(ImageProcessingStage* stage, std::uint16_t& stageId) {
    if (freeSlotCount_ == 0) {
        stageId = kImageProcessingNoStage;
        return false;
    }
    const std::uint16_t slot = freeSlots_[--freeSlotCount_];
    stages_[slot] = stage;
    ++usedSlots_;
    registered_.pushBack(stage);
    stageId = slot;
    return true;
}

void ImageProcessingRHI::unregisterStage(std::uint16_t stageId) {
    if (stageId >= kImageProcessingMaxStages || stages_[stageId] == nullptr) {
        return;
    }
    ImageProcessingStage* stage = stages_[stageId];
    for (std::size_t i = 0; i < registered_.size(); ++i) {
        if (registered_[i] == stage) {
            registered_[i] = registered_.back();
            registered_.popBack();
            break;
        }
    }
    stages_[stageId] = nullptr;
    freeSlots_[freeSlotCount_++] = stageId;
    --usedSlots_;
}

void ImageProcessingRHI::restoreResources() {
    ResourceContext* resources = rsAcquireResourceContext();
    rsUpdateBufferData(resources, quad_, kQuadVertices, 0, sizeof(kQuadVertices));
    if (!rsCommitResourceContext(resources)) {
        rsDiscardResourceContext(resources);
    }
    for (ImageProcessingStage* stage : registered_) {
        stage->onRestore();
    }
}

} // namespace

ImageProcessing* createImageProcessingRHI(utils::IHeap* heap, const void* /*desc*/) {
    return utils::createHeapObject<ImageProcessingRHI>(heap);
}

void destroyImageProcessing(ImageProcessing* processing) {
    utils::destroyHeapObject(processing);
}

bool addImageProcessingDraw(ImageProcessingContext& context, const ImageProcessingDraw& draw) {
    DrawCallCommand command;
    DrawCall& call = command.draw;
    call.elementCount = kQuadVertexCount;
    call.firstElement = 0;
    call.stencilReference = 0;
    call.instanceCountAndVariant = std::max(context.layerCount, 1u) & 0xFFFFFF;
    call.shader = draw.shader;
    call.vertexBuffers[0] = draw.quad;
    call.vertexOffsets[0] = 0;
    call.vertexStrides[0] = kQuadVertexStride;
    call.constants[draw.constantSlot] = draw.constants;
    call.resourceDescriptors[draw.descriptorSlot] = draw.descriptor;
    context.render->addCommand(context.sortKey, &command.header);
    return draw.shader.valid();
}

} // namespace gfx
