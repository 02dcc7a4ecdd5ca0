#include "gfx/image_processing_convert.h"

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "graphics/imageprocessing/job_pool.h"
#include "graphics/imageprocessing/stage_support.h"
#include "utils/memory.h"

#include <algorithm>
#include <cstring>

namespace gfx {
namespace {

// Full-range rows are the standard coefficients times 255/256; limited-range rows scale Y by 255/219 and
// chroma by 255/224.
constexpr YuvMatrixRows kBt601Limited = {{{1.1643828f, 0.0f, 1.5960274f, -0.072753906f},
                                          {1.1643828f, -0.39176172f, -0.81296873f, -0.072753906f},
                                          {1.1643828f, 2.0172305f, 0.0f, -0.072753906f}}};
constexpr YuvMatrixRows kBt601Full = {{{1.0f, 0.0f, 1.3965235f, 0.0f},
                                       {1.0f, -0.34279296f, -0.71134764f, 0.0f},
                                       {1.0f, 1.7650781f, 0.0f, 0.0f}}};
constexpr YuvMatrixRows kBt709Full = {{{1.0f, 0.0f, 1.5686485f, 0.0f},
                                       {1.0f, -0.18659376f, -0.46629688f, 0.0f},
                                       {1.0f, 1.8483516f, 0.0f, 0.0f}}};
constexpr YuvMatrixRows kBt709Limited = {{{1.1643828f, 0.0f, 1.7927421f, -0.072773926f},
                                          {1.1643828f, -0.21325f, -0.53291017f, -0.072773926f},
                                          {1.1643828f, 2.1124024f, 0.0f, -0.072773926f}}};

enum class JobKind : std::uint32_t { Convert = 0, FocusPeaking = 1 };

struct ConvertRecord {
    JobKind kind = JobKind::Convert;
    ConvertInput input;
    FocusPeakingColor color;
};

// What the plane formats select: textures, the two candidate shaders and the chroma adjustment.
struct ConvertSetup {
    ImageBinding textures[3];
    std::uint8_t textureCount = 0;
    ResourceHandle convertShader;
    ResourceHandle focusShader;
    float chromaScale = 1.0f;
    float chromaOffset = -0.5f;
    bool pointOnly = false;
};

class ImageProcessingConvertStage final : public ImageProcessingStage {
public:
    explicit ImageProcessingConvertStage(const ResourceHandle& quad) : quad_(quad) {}

    bool process(ImageProcessingJobId job, ImageProcessingContext& context) override;
    void releaseJob(ImageProcessingJobId job) override { pool_.release(job); }

    ImageProcessingJobPool<ConvertRecord>& pool() { return pool_; }
    void findShaders();
    void setSamplers(ResourceHandle linear, ResourceHandle point) {
        linear_ = linear;
        point_ = point;
    }

private:
    ConvertSetup setupFor(const ConvertInput& input) const;

    const ResourceHandle& quad_;
    ResourceHandle nv12_;
    ResourceHandle planar_;
    ResourceHandle yuy2_;
    ResourceHandle focusNv12_;
    ResourceHandle focusPlanar_;
    ResourceHandle focusRgb_;
    ResourceHandle linear_;
    ResourceHandle point_;
    ImageProcessingJobPool<ConvertRecord> pool_;
};

void ImageProcessingConvertStage::findShaders() {
    nv12_ = findStageShader("nv12_to_rgb");
    planar_ = findStageShader("planar_to_rgb");
    yuy2_ = findStageShader("yuy2_to_rgb");
    focusNv12_ = findStageShader("focuspeeking_nv12");
    focusPlanar_ = findStageShader("focuspeeking_yuv");
    focusRgb_ = findStageShader("focuspeeking_rgb");
}

ConvertSetup ImageProcessingConvertStage::setupFor(const ConvertInput& input) const {
    const ERHIFormat f0 = stageImageSize(input.planes[0]).format;
    const ERHIFormat f1 = stageImageSize(input.planes[1]).format;
    const ERHIFormat f2 = stageImageSize(input.planes[2]).format;
    ConvertSetup s;
    switch (f0) {
    case ERHIFormat::NV12:
        s.textures[0] = {input.planes[0], ERHIFormat::R8_UNORM};
        s.textures[1] = {input.planes[0], ERHIFormat::RG8_UNORM};
        s.textureCount = 2;
        s.convertShader = nv12_;
        s.focusShader = focusNv12_;
        break;
    case ERHIFormat::YUY2:
        s.textures[0] = {input.planes[0], ERHIFormat::RGBA8_UNORM};
        s.textureCount = 1;
        s.convertShader = yuy2_;
        s.pointOnly = true;
        break;
    case ERHIFormat::R8_UNORM:
        if (f1 == ERHIFormat::RG8_SNORM || f1 == ERHIFormat::RG8_UNORM) {
            s.textures[0] = {input.planes[0], ERHIFormat::UNKNOWN};
            s.textures[1] = {input.planes[1], ERHIFormat::UNKNOWN};
            s.textureCount = 2;
            s.convertShader = nv12_;
            s.focusShader = focusNv12_;
            if (f1 == ERHIFormat::RG8_SNORM) {
                s.chromaScale = 0.5f;
                s.chromaOffset = 0.0f;
            }
        } else if (f1 == ERHIFormat::R8_UNORM && f2 == ERHIFormat::R8_UNORM) {
            // Y, Cb and Cr each in an image of its own, as a decoder gives them.
            for (std::uint8_t i = 0; i < 3; ++i) {
                s.textures[i] = {input.planes[i], ERHIFormat::UNKNOWN};
            }
            s.textureCount = 3;
            s.convertShader = planar_;
            s.focusShader = focusPlanar_;
            // Chroma centred on 128 as the signed images read it, (c - 128) / 254, so that a decoder's
            // planes give the same picture as when they were interleaved into a signed image.
            s.chromaScale = 255.0f / 254.0f;
            s.chromaOffset = -128.0f / 254.0f;
        }
        break;
    case ERHIFormat::RGBA8_UNORM:
        s.textures[0] = {input.planes[0], ERHIFormat::UNKNOWN};
        s.textureCount = 1;
        s.focusShader = focusRgb_;
        break;
    default:
        break;
    }
    return s;
}

bool ImageProcessingConvertStage::process(ImageProcessingJobId job, ImageProcessingContext& context) {
    const ConvertRecord* record = pool_.find(job);
    if (record == nullptr) {
        return false;
    }
    const ConvertInput& input = record->input;
    const ImageSize size = stageImageSize(input.planes[0]);
    const ConvertSetup setup = setupFor(input);

    StageBindings bindings;
    for (std::uint8_t i = 0; i < setup.textureCount; ++i) {
        bindings.images[i] = setup.textures[i];
    }
    bindings.imageCount = setup.textureCount;
    // One sampler filters every plane; OpenGL binds samplers per texture unit, so it is bound once per
    // texture.
    const ResourceHandle sampler = input.linearFilter != 0 && !setup.pointOnly ? linear_ : point_;
    for (std::uint8_t i = 0; i < std::max<std::uint8_t>(setup.textureCount, 1); ++i) {
        bindings.samplers[i] = sampler;
    }
    bindings.samplerCount = std::max<std::uint8_t>(setup.textureCount, 1);

    ImageProcessingDraw draw;
    draw.quad = quad_;
    draw.shader = record->kind == JobKind::Convert ? setup.convertShader : setup.focusShader;
    draw.descriptor = createJobDescriptor(context, bindings);

    FocusPeakingConstants block{};
    imageProcessingSourceRect(input.source, size.width, size.height, block.sourceRect);
    block.chroma[0] = block.chroma[1] = setup.chromaScale;
    block.chroma[2] = block.chroma[3] = setup.chromaOffset;
    std::memcpy(block.matrix, yuvMatrixRows(input.colorMatrix).rows, sizeof(block.matrix));
    const float w = size.width > 0 ? size.width : 1.0f;
    const float h = size.height > 0 ? size.height : 1.0f;
    if (record->kind == JobKind::Convert) {
        ConvertConstants convert{};
        std::memcpy(&convert, &block, offsetof(ConvertConstants, pixelWidth));
        convert.pixelWidth[0] = 2.0f / w;
        convert.pixelWidth[1] = 1.0f / w;
        draw.constants = rsWriteConstantData(context.render, &convert, sizeof(convert));
    } else if (record->kind == JobKind::FocusPeaking) {
        block.color[0] = record->color.r;
        block.color[1] = record->color.g;
        block.color[2] = record->color.b;
        block.color[3] = 1.0f;
        block.pixelSize[0] = 1.0f / w;
        block.pixelSize[1] = 1.0f / h;
        draw.constants = rsWriteConstantData(context.render, &block, sizeof(block));
    }
    const bool drawn = addImageProcessingDraw(context, draw);
    pool_.release(job);
    return drawn;
}

class ImageProcessingConvertRHI final : public ImageProcessingConvert {
public:
    ImageProcessingConvertRHI(utils::IHeap* heap, ImageProcessing* framework);
    ~ImageProcessingConvertRHI() override;

    ImageProcessingJobId createConvertJob(ImageProcessingJobId& job, const ConvertInput& input) override {
        ConvertRecord record;
        record.kind = JobKind::Convert;
        record.input = input;
        return job = stage_.pool().create(record);
    }
    ImageProcessingJobId createFocusPeakingJob(ImageProcessingJobId& job, const ConvertInput& input,
                                               const FocusPeakingColor& color) override {
        ConvertRecord record;
        record.kind = JobKind::FocusPeaking;
        record.input = input;
        record.color = color;
        return job = stage_.pool().create(record);
    }
    utils::IHeap* heap() const override { return heap_; }

private:
    utils::IHeap* heap_;
    ImageProcessing* framework_;
    std::uint16_t stageId_ = kImageProcessingNoStage;
    ImageProcessingConvertStage stage_;
    ResourceHandle samplers_[2]; // linear, point
};

ImageProcessingConvertRHI::ImageProcessingConvertRHI(utils::IHeap* heap, ImageProcessing* framework)
    : heap_(heap), framework_(framework), stage_(framework->getQuadVertexBuffer()) {
    framework_->registerStage(&stage_, stageId_);
    stage_.pool().setStageId(stageId_);
    stage_.findShaders();
    createLinearAndPointSamplers(samplers_);
    stage_.setSamplers(samplers_[0], samplers_[1]);
}

ImageProcessingConvertRHI::~ImageProcessingConvertRHI() {
    framework_->unregisterStage(stageId_);
    (void)rsDestroyResources(2, samplers_);
}

} // namespace

const YuvMatrixRows& yuvMatrixRows(std::uint32_t selector) {
    switch (selector) {
    case 1:
        return kBt601Limited;
    case 2:
        return kBt601Full;
    case 4:
        return kBt709Full;
    default:
        return kBt709Limited;
    }
}

void imageProcessingSourceRect(const ImageProcessingRect& rect, float w, float h, float out[4]) {
    if (rect.y0 <= rect.y1 && rect.x0 <= rect.x1 && w > 0 && h > 0) {
        out[0] = float(rect.x0) / w;
        out[1] = float(rect.y0) / h;
        out[2] = float(rect.x1) / w;
        out[3] = float(rect.y1) / h;
    } else {
        out[0] = out[1] = 0.0f;
        out[2] = out[3] = 1.0f;
    }
}

ImageProcessingConvert* createImageProcessingConvertRHI(utils::IHeap* heap, ImageProcessing* framework) {
    return utils::createHeapObject<ImageProcessingConvertRHI>(heap, framework);
}

void destroyImageProcessingConvert(ImageProcessingConvert* processor) {
    utils::destroyHeapObject(processor);
}

} // namespace gfx
