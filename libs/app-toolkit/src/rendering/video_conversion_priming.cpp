#include "rendering/video_conversion_priming.h"

#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/rhi/rhi_format.h"
#include "gfx/rhi/rhi_resources.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// The luma plane's sides: even (the chroma plane is half of it) and, like both chroma sides, no power of
// two, as the pictures of cameras are.
constexpr std::uint32_t kConversionPrimingLumaWidth = 24;
constexpr std::uint32_t kConversionPrimingLumaHeight = 18;

gfx::ResourceHandle conversionPrimingImage(gfx::ResourceContext* resources, gfx::ERHIFormat format,
                                           std::uint32_t usage, std::uint32_t width, std::uint32_t height) {
    gfx::ImageDescriptor descriptor{};
    descriptor.desc.type = gfx::ERHITextureType::Texture2D;
    descriptor.desc.format = format;
    descriptor.desc.usage = usage;
    descriptor.desc.width = width;
    descriptor.desc.height = height;
    return gfx::rsCreateImage(resources, descriptor, nullptr, 0);
}

} // namespace

VideoConversionPriming::~VideoConversionPriming() {
    release();
}

bool VideoConversionPriming::draw(gfx::ImageProcessing& processing, gfx::ImageProcessingConvert& convert) {
    KV_ASSERT_OWNER_THREAD(thread_);
    release();
    gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
    if (resources == nullptr) {
        return false;
    }
    // The planes as the decoder's frames hold them (luma, Cb and Cr, each in an R8 image); the picture as a
    // video view converts into it.
    images_[0] = conversionPrimingImage(resources, gfx::ERHIFormat::R8_UNORM, gfx::kRHITextureUsageSampled,
                                        kConversionPrimingLumaWidth, kConversionPrimingLumaHeight);
    for (int chroma = 1; chroma <= 2; ++chroma) {
        images_[chroma] =
            conversionPrimingImage(resources, gfx::ERHIFormat::R8_UNORM, gfx::kRHITextureUsageSampled,
                                   kConversionPrimingLumaWidth / 2, kConversionPrimingLumaHeight / 2);
    }
    images_[3] = conversionPrimingImage(resources, gfx::ERHIFormat::RGBA8_UNORM,
                                        gfx::kRHITextureUsageSampled | gfx::kRHITextureUsageRenderTarget,
                                        kConversionPrimingLumaWidth, kConversionPrimingLumaHeight);
    const bool committed = gfx::rsCommitResourceContext(resources);
    processing_ = &processing;
    if (!committed || !std::all_of(std::begin(images_), std::end(images_),
                                   [](const gfx::ResourceHandle& image) { return image.valid(); })) {
        release();
        return false;
    }
    target_ = processing.createRenderTarget(images_[3], gfx::kImageProcessingTargetKeep);
    gfx::ConvertInput input;
    for (int plane = 0; plane < 3; ++plane) {
        input.planes[plane] = images_[plane];
    }
    input.source = {0, 0, std::int32_t(kConversionPrimingLumaWidth),
                    std::int32_t(kConversionPrimingLumaHeight)};
    input.linearFilter = 1;
    gfx::ImageProcessingJobId job = gfx::kImageProcessingNoJob;
    if (target_ != nullptr) {
        convert.createConvertJob(job, input);
    }
    if (job == gfx::kImageProcessingNoJob) {
        release();
        return false;
    }
    processing.processJob(
        job, target_,
        {0, 0, std::int32_t(kConversionPrimingLumaWidth), std::int32_t(kConversionPrimingLumaHeight)}, 0);
    return true;
}

void VideoConversionPriming::release() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (processing_ != nullptr && target_ != nullptr) {
        processing_->destroyRenderTarget(target_);
    }
    target_ = nullptr;
    processing_ = nullptr;
    for (gfx::ResourceHandle& image : images_) {
        if (image.valid()) {
            (void)gfx::rsDestroyResources(1, &image);
        }
        image = gfx::ResourceHandle{};
    }
}
