#pragma once

// GPU image processing: every operation is one full-screen quad drawn into a render target that the caller
// owns. Processors (conversion, blit, dewarp) create jobs; the framework queues them per target and draws
// them all with one render context in processInputs, once per pass of the main loop, or draws one job at
// once with processJob.
//
// Call flow per pass: create a job at a processor → queueJob (or processJob) → processInputs draws it and the
// stage gives the job's parameter record back. A job id is good for exactly one execution. Every way in
// which a job can end without being drawn (cancelled, its target destroyed, the queue full, the framework
// destroyed) also gives its record back, so a processor's pool never runs dry.
//
// Each batch reports the images it drew into as holding its pixels (rsSetImageContent with its submit key),
// so that a window drawing only what changed draws a target's image again only after a job changed it: an
// image that anything else draws into as well needs that writer's reports too.
//
// Threads: main thread only; no locks of its own (the render system's contexts lock themselves).

#include "gfx/gfx_fwd.h"
#include "gfx/render_types.h"
#include "utils/array.h"
#include "utils/utils_fwd.h"

#include <cstdint>

namespace gfx {

// Bits 0-15: stage id; bits 16-31: the parameter record's index in its processor's pool.
using ImageProcessingJobId = std::uint32_t;
inline constexpr ImageProcessingJobId kImageProcessingNoJob = 0xFFFFFFFF;
inline constexpr std::uint16_t kImageProcessingNoStage = 0xFFFF;

inline constexpr std::uint32_t kImageProcessingMaxTargets = 64;
inline constexpr std::uint32_t kImageProcessingMaxStages = 16;
inline constexpr std::uint32_t kImageProcessingQueueRoom = 256;

// Flag bit of queueJob and processJob: generate the target image's mipmaps after the draw.
inline constexpr std::uint32_t kImageProcessingGenerateMips = 1;

// Load modes of createRenderTarget.
inline constexpr std::uint32_t kImageProcessingTargetClear = 0; // cleared to (1, 0, 0, 1) before each draw
inline constexpr std::uint32_t kImageProcessingTargetKeep = 1;

// Pixels; x1 and y1 are exclusive.
struct ImageProcessingRect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
};

struct ImageProcessingTarget {
    ResourceHandle image;       // the caller's; never created or destroyed here
    ResourceHandle frameBuffer; // created for the image
    std::uint32_t loadMode = 0;
    // Layers of the image: a job drawn into the target fills every one of them.
    std::uint32_t layerCount = 1;
    // Set by every job drawn into the target with a program; a job whose program is missing leaves it as it
    // was, so a missing shader shows instead of passing for a picture.
    std::uint8_t hasContent = 0;
};

// What a stage receives besides the job id.
struct ImageProcessingContext {
    std::uint64_t sortKey = 0;
    // Serial number of the batch (one per processInputs or processJob): stages that share one resource
    // between jobs tell batches apart with it.
    std::uint64_t batch = 0;
    RenderContext* render = nullptr;
    ResourceContext* resources = nullptr;
    // Layers of the target that the current job draws into: its draw is repeated once per layer (instance
    // n goes to layer n).
    std::uint32_t layerCount = 1;
    // Handles destroyed after the batch was submitted (the per-job resource descriptors).
    utils::InlineArray<ResourceHandle, 128 * sizeof(ResourceHandle)> destroyList;
};

class ImageProcessingStage {
public:
    virtual ~ImageProcessingStage() = default;
    // Records the job's draw and gives its parameter record back. False when nothing could be drawn (no
    // program for the input, or the job holds no record): the target is then not flagged as holding content.
    virtual bool process(ImageProcessingJobId job, ImageProcessingContext& context) = 0;
    // Gives the job's parameter record back without drawing.
    virtual void releaseJob(ImageProcessingJobId job) = 0;
    virtual void onRestore() {}
};

class ImageProcessing {
public:
    virtual ~ImageProcessing() = default;
    // Null when all 64 targets are taken (also reported as an internal error).
    virtual ImageProcessingTarget* createRenderTarget(const ResourceHandle& image, std::uint32_t mode) = 0;
    // Cancels the target's queued jobs; null does nothing.
    virtual void destroyRenderTarget(ImageProcessingTarget* target) = 0;
    virtual void queueJob(ImageProcessingJobId job, ImageProcessingTarget* target,
                          const ImageProcessingRect& rect, std::uint32_t flags) = 0;
    virtual void cancelJob(ImageProcessingJobId job) = 0;
    virtual void processJob(ImageProcessingJobId job, ImageProcessingTarget* target,
                            const ImageProcessingRect& rect, std::uint32_t flags) = 0;
    virtual void processInputs() = 0;
    // False (and kImageProcessingNoStage) when all 16 slots are taken.
    virtual bool registerStage(ImageProcessingStage* stage, std::uint16_t& stageId) = 0;
    virtual void unregisterStage(std::uint16_t stageId) = 0;
    virtual const ResourceHandle& getQuadVertexBuffer() = 0;
    virtual void restoreResources() = 0;
    virtual bool hasTargetContent(const ImageProcessingTarget* target) const = 0;
    virtual utils::IHeap* heap() const = 0;
};

// `desc` is not read. Destroy processors before the framework.
ImageProcessing* createImageProcessingRHI(utils::IHeap* heap, const void* desc);
void destroyImageProcessing(ImageProcessing* processing);

// The one draw every stage records: the shared quad, the stage's shader, one constant block in constant slot
// `constantSlot` and one resource descriptor in descriptor slot `descriptorSlot`.
struct ImageProcessingDraw {
    ResourceHandle shader;
    ResourceHandle quad;
    std::uint32_t constantSlot = 0;
    ConstantReference constants;
    std::uint32_t descriptorSlot = 0;
    ResourceHandle descriptor;
};
// False when the draw has no shader (it is recorded anyway and skipped at execution).
bool addImageProcessingDraw(ImageProcessingContext& context, const ImageProcessingDraw& draw);

} // namespace gfx
