#include "gfx/image_processing_dewarp.h"

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "graphics/imageprocessing/job_pool.h"
#include "graphics/imageprocessing/stage_support.h"
#include "utils/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr std::uint32_t kLensTableBytes = kDewarpLensTableSize * sizeof(float);

ImageDescriptor lensTableDescriptor() {
    ImageDescriptor desc;
    desc.desc.type = ERHITextureType::Texture2D;
    desc.desc.format = ERHIFormat::R32_FLOAT;
    desc.desc.usage = kRHITextureUsageSampled;
    desc.desc.width = kDewarpLensTableSize;
    desc.desc.height = 1;
    return desc;
}

// The one lens table image that both stages share, and which table it holds.
class LensTables {
public:
    ResourceHandle image;
    ResourceHandle sampler;
    std::uint32_t currentHash = 0;

    // The image that holds the job's table for the draws of this batch. The shared image takes the first
    // table of a batch; a later job of the same batch with another table gets an image of its own, created
    // with its table and destroyed after the batch.
    ResourceHandle imageFor(ImageProcessingContext& context, const DewarpLensTable& table) {
        if (batch_ != context.batch) {
            batch_ = context.batch;
            usedInBatch_ = false;
        }
        const bool differs = table.hash != currentHash || table.hash == 0;
        if (!differs) {
            usedInBatch_ = true;
            return image;
        }
        if (!usedInBatch_) {
            currentHash = table.hash;
            usedInBatch_ = true;
            RHITextureRegion region;
            region.width = kDewarpLensTableSize;
            region.height = 1;
            region.depth = 1;
            rsUpdateImageData(context.resources, image, region, table.entries, kLensTableBytes,
                              kLensTableBytes, kLensTableBytes);
            return image;
        }
        RHISubresourceData data;
        data.data = table.entries;
        data.rowPitch = kLensTableBytes;
        data.slicePitch = kLensTableBytes;
        data.byteSize = kLensTableBytes;
        const ResourceHandle own = rsCreateImage(context.resources, lensTableDescriptor(), &data, 1);
        if (own.valid()) {
            context.destroyList.pushBack(own);
        }
        return own;
    }

private:
    std::uint64_t batch_ = ~std::uint64_t(0);
    bool usedInBatch_ = false;
};

void sourceOriginAndSize(ResourceHandle source, const ImageProcessingRect& r, float out[4]) {
    const ImageSize size = stageImageSize(source);
    if (r.y0 <= r.y1 && r.x0 <= r.x1 && size.width > 0 && size.height > 0) {
        out[0] = float(r.x0) / size.width;
        out[1] = float(r.y0) / size.height;
        out[2] = float(r.x1 - r.x0) / size.width;
        out[3] = float(r.y1 - r.y0) / size.height;
    } else {
        out[0] = out[1] = 0.0f;
        out[2] = out[3] = 1.0f;
    }
}

// Shared by both stages: the descriptor {source, lens table} with {stage sampler, lens sampler} and the draw.
bool drawDewarp(ImageProcessingContext& context, LensTables& tables, const ResourceHandle& quad,
                ResourceHandle shader, ResourceHandle sampler, ResourceHandle source,
                const DewarpLensTable& table, const void* constants, std::uint32_t size) {
    StageBindings bindings;
    bindings.images[0] = {source, ERHIFormat::UNKNOWN};
    bindings.images[1] = {tables.imageFor(context, table), ERHIFormat::UNKNOWN};
    bindings.imageCount = 2;
    bindings.samplers[0] = sampler;
    bindings.samplers[1] = tables.sampler;
    bindings.samplerCount = 2;
    ImageProcessingDraw draw;
    draw.shader = shader;
    draw.quad = quad;
    draw.descriptor = createJobDescriptor(context, bindings);
    draw.constants = rsWriteConstantData(context.render, constants, size);
    return addImageProcessingDraw(context, draw);
}

void copy3(float out[4], const DewarpVec3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 1.0f;
}

class DewarpVirtualPTZStage final : public ImageProcessingStage {
public:
    DewarpVirtualPTZStage(LensTables& tables, const ResourceHandle& quad) : tables_(tables), quad_(quad) {}

    bool process(ImageProcessingJobId job, ImageProcessingContext& context) override {
        const DewarpVirtualPTZParams* p = pool_.find(job);
        if (p == nullptr) {
            return false;
        }
        DewarpVirtualPTZConstants c{};
        c.lens[0] = p->lens[1];
        c.lens[1] = p->lens[0];
        c.lens[2] = p->lens[2];
        c.lens[3] = p->lens[3];
        for (int row = 0; row < 3; ++row) {
            std::memcpy(c.rows[row], &p->lens[4 + 3 * row], 3 * sizeof(float));
        }
        c.unit[3] = 1.0f;
        copy3(c.right, p->right);
        copy3(c.up, p->up);
        copy3(c.centre, p->centre);
        sourceOriginAndSize(p->source, p->sourceRect, c.sourceRect);
        std::memcpy(c.viewWindow, p->viewWindow, sizeof(c.viewWindow));
        const bool drawn =
            drawDewarp(context, tables_, quad_, shader, sampler, p->source, p->table, &c, sizeof(c));
        pool_.release(job);
        return drawn;
    }
    void releaseJob(ImageProcessingJobId job) override { pool_.release(job); }

    ImageProcessingJobPool<DewarpVirtualPTZParams>& pool() { return pool_; }
    ResourceHandle shader;
    ResourceHandle sampler;

private:
    LensTables& tables_;
    const ResourceHandle& quad_;
    ImageProcessingJobPool<DewarpVirtualPTZParams> pool_;
};

class DewarpPanoramaStage final : public ImageProcessingStage {
public:
    DewarpPanoramaStage(LensTables& tables, const ResourceHandle& quad) : tables_(tables), quad_(quad) {}

    bool process(ImageProcessingJobId job, ImageProcessingContext& context) override {
        const DewarpPanoramaParams* p = pool_.find(job);
        if (p == nullptr) {
            return false;
        }
        DewarpPanoramaConstants c{};
        std::memcpy(c.lens, p->lens, sizeof(c.lens));
        std::memcpy(c.view, p->view, sizeof(c.view));
        c.span[0] = p->view[4];
        sourceOriginAndSize(p->source, p->sourceRect, c.sourceRect);
        std::memcpy(c.viewWindow, p->viewWindow, sizeof(c.viewWindow));
        const ResourceHandle program = p->mountMode != 0 ? rpsPano360_ : rpsPano180_;
        const bool drawn =
            drawDewarp(context, tables_, quad_, program, sampler, p->source, p->table, &c, sizeof(c));
        pool_.release(job);
        return drawn;
    }
    void releaseJob(ImageProcessingJobId job) override { pool_.release(job); }

    ImageProcessingJobPool<DewarpPanoramaParams>& pool() { return pool_; }
    ResourceHandle rpsPano180_;
    ResourceHandle rpsPano360_;
    ResourceHandle sampler;

private:
    LensTables& tables_;
    const ResourceHandle& quad_;
    ImageProcessingJobPool<DewarpPanoramaParams> pool_;
};

class ImageProcessingDewarpRHI final : public ImageProcessingDewarp {
public:
    ImageProcessingDewarpRHI(utils::IHeap* heap, ImageProcessing* framework);
    ~ImageProcessingDewarpRHI() override;

    ImageProcessingJobId createVirtualPTZJob(ImageProcessingJobId& job,
                                             const DewarpVirtualPTZParams& params) override {
        return job = vptz_.pool().create(params);
    }
    ImageProcessingJobId createPanoramaJob(ImageProcessingJobId& job,
                                           const DewarpPanoramaParams& params) override {
        return job = panorama_.pool().create(params);
    }
    void invalidateLensTable() override { tables_.currentHash = 0; }
    utils::IHeap* heap() const override { return heap_; }

private:
    utils::IHeap* heap_;
    ImageProcessing* framework_;
    LensTables tables_;
    DewarpVirtualPTZStage vptz_;
    DewarpPanoramaStage panorama_;
    std::uint16_t vptzId_ = kImageProcessingNoStage;
    std::uint16_t panoramaId_ = kImageProcessingNoStage;
};

ImageProcessingDewarpRHI::ImageProcessingDewarpRHI(utils::IHeap* heap, ImageProcessing* framework)
    : heap_(heap), framework_(framework), vptz_(tables_, framework->getQuadVertexBuffer()),
      panorama_(tables_, framework->getQuadVertexBuffer()) {
    ResourceContext* resources = rsAcquireResourceContext();
    tables_.sampler = rsCreateSampler(resources, stageSamplerDesc(ERHIAddressMode::Clamp, ERHIFilter::Linear,
                                                                  2, 1, ERHIBorderColor::OpaqueBlack));
    tables_.image = rsCreateImage(resources, lensTableDescriptor(), nullptr, 0);

    framework_->registerStage(&vptz_, vptzId_);
    vptz_.pool().setStageId(vptzId_);
    vptz_.shader = findStageShader("dewarp_vptz");
    vptz_.sampler = rsCreateSampler(resources, stageSamplerDesc(ERHIAddressMode::Border, ERHIFilter::Linear,
                                                                0, 8, ERHIBorderColor::OpaqueWhite));

    // A missing panorama program is not fatal: its jobs draw nothing and leave their targets without content.
    framework_->registerStage(&panorama_, panoramaId_);
    panorama_.pool().setStageId(panoramaId_);
    panorama_.rpsPano180_ = findStageShader("dewarp_pano180");
    panorama_.rpsPano360_ = findStageShader("dewarp_pano360");
    panorama_.sampler =
        rsCreateSampler(resources, stageSamplerDesc(ERHIAddressMode::Clamp, ERHIFilter::Linear, 0, 8,
                                                    ERHIBorderColor::OpaqueBlack));

    if (!rsCommitResourceContext(resources)) {
        rsDiscardResourceContext(resources);
        tables_.sampler = tables_.image = vptz_.sampler = panorama_.sampler = RENDER_RESOURCE_INVALID;
    }
}

ImageProcessingDewarpRHI::~ImageProcessingDewarpRHI() {
    framework_->unregisterStage(vptzId_);
    framework_->unregisterStage(panoramaId_);
    const ResourceHandle handles[] = {panorama_.sampler, vptz_.sampler, tables_.image, tables_.sampler};
    (void)rsDestroyResources(4, handles);
}

float dot3(const DewarpVec3& a, const float* b) {
    return a.x * b[0] + a.y * b[1] + a.z * b[2];
}

} // namespace

bool dewarpVirtualPTZMap(const DewarpVirtualPTZParams& p, float s, float t, float& u, float& v) {
    DewarpVec3 d;
    d.x = p.centre.x + (s - 0.5f) * p.right.x + (t - 0.5f) * p.up.x;
    d.y = p.centre.y + (s - 0.5f) * p.right.y + (t - 0.5f) * p.up.y;
    d.z = p.centre.z + (s - 0.5f) * p.right.z + (t - 0.5f) * p.up.z;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length == 0.0f) {
        return false;
    }
    d.x /= length;
    d.y /= length;
    d.z /= length;
    const float x = dot3(d, &p.lens[4]);
    const float y = dot3(d, &p.lens[7]);
    const float theta = std::acos(std::clamp(dot3(d, &p.lens[10]), -1.0f, 1.0f));
    const float rho = math::dewarpLookupTable(p.table, theta / (p.lens[0] * kPi));
    const float radial = std::sqrt(x * x + y * y);
    if (radial == 0.0f) {
        return false;
    }
    const float k = rho * p.lens[0] / radial;
    u = (k * x + p.lens[2]) / p.lens[1] + 0.5f;
    v = k * y + p.lens[3] + 0.5f;
    return true;
}

void dewarpPanorama180Map(const DewarpPanoramaParams& p, float s, float t, float& u, float& v) {
    const float z = p.view[0] * p.view[3];
    const float e = z < 1.0f ? p.view[1] : 0.5f;
    const float a = (1.0f - p.view[0]) * p.view[2] + p.view[0] * t - p.lens[3] - 0.5f;
    const float span = p.lens[0] * p.lens[0] - a * a;
    const float g = span > 0.0f ? std::sqrt(span) * 2.0f * ((1.0f - z) * e + z * s - 0.5f) : 0.0f;
    u = g / p.lens[1] + p.lens[2] + 0.5f;
    v = a + p.lens[3] + 0.5f;
}

void dewarpPanorama360Map(const DewarpPanoramaParams& p, float s, float t, float& u, float& v) {
    if (p.view[3] < 0.0f) {
        s = 1.0f - s;
        t = 1.0f - t;
    }
    const float z = std::fabs(p.view[3]) * p.view[0] * p.view[4];
    const float f = z <= 1.0f ? p.view[2] : 0.5f;
    const float sum = t * z + (1.0f - z) * f;
    const float r = sum > 0.0f ? std::min(std::sqrt(sum), 1.0f) : 0.0f;
    const float phi =
        2.0f * kPi * (p.view[0] * s * p.view[4] + p.view[1] + p.lens[1] * p.view[4] * 0.5f - 0.5f);
    u = (std::sin(phi) * r * p.lens[0] + p.lens[2]) / p.lens[1] + 0.5f;
    v = std::cos(phi) * r * p.lens[0] + p.lens[3] + 0.5f;
}

ImageProcessingDewarp* createImageProcessingDewarpRHI(utils::IHeap* heap, ImageProcessing* framework) {
    return utils::createHeapObject<ImageProcessingDewarpRHI>(heap, framework);
}

void destroyImageProcessingDewarp(ImageProcessingDewarp* processor) {
    utils::destroyHeapObject(processor);
}

} // namespace gfx
