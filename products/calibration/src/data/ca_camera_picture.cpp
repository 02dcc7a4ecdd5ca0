#include "data/ca_camera_picture.h"

#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "utils/profiler.h"
#include "video/video_frame.h"

namespace {

constexpr gfx::ERHIFormat kCameraPictureFormat = gfx::ERHIFormat::RGBA8_UNORM;
// Sampled and a render target.
constexpr uint32_t kCameraPictureUsage = 3;

} // namespace

CaCameraPicture::~CaCameraPicture() {
    release();
}

void CaCameraPicture::setServices(gfx::ImageProcessing* processing, gfx::ImageProcessingConvert* convert) {
    if (processing != processing_ || convert != convert_) {
        release();
        processing_ = processing;
        convert_ = convert;
    }
}

void CaCameraPicture::release() {
    if (target_ != nullptr && processing_ != nullptr) {
        processing_->destroyRenderTarget(target_);
    }
    target_ = nullptr;
    if (image_ != 0) {
        const gfx::ResourceHandle handle{image_};
        (void)gfx::rsDestroyResources(1, &handle);
    }
    image_ = 0;
    width_ = 0;
    height_ = 0;
}

bool CaCameraPicture::ensureImage(uint32_t width, uint32_t height) {
    if (image_ != 0 && width == width_ && height == height_) {
        return true;
    }
    release();
    KV_PROFILE_ZONE("Create D2D Bitmap");
    gfx::ImageDescriptor descriptor{};
    descriptor.desc.type = gfx::ERHITextureType::Texture2D;
    descriptor.desc.format = kCameraPictureFormat;
    descriptor.desc.usage = kCameraPictureUsage;
    descriptor.desc.width = width;
    descriptor.desc.height = height;
    descriptor.desc.layerCount = 1;
    descriptor.desc.mipCount = 1;
    descriptor.desc.sampleCount = 1;
    gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
    if (resources == nullptr) {
        return false;
    }
    const gfx::ResourceHandle image = gfx::rsCreateImage(resources, descriptor, nullptr, 0);
    if (!gfx::rsCommitResourceContext(resources) || !image.valid()) {
        return false;
    }
    image_ = image.id;
    width_ = width;
    height_ = height;
    target_ = processing_->createRenderTarget(image, gfx::kImageProcessingTargetKeep);
    if (target_ == nullptr) {
        release();
        return false;
    }
    return true;
}

uint32_t CaCameraPicture::convert(const video::VideoFrame& picture) {
    if (processing_ == nullptr || convert_ == nullptr) {
        return picture.texturePlane;
    }
    gfx::ImageDescriptor plane{};
    if (!gfx::rsGetImageDescriptor(gfx::ResourceHandle{picture.texturePlane}, &plane)) {
        return 0;
    }
    // A picture that is RGBA already is shown as it is.
    if (plane.desc.format == kCameraPictureFormat) {
        return picture.texturePlane;
    }
    if (picture.width == 0 || picture.height == 0 || !ensureImage(picture.width, picture.height)) {
        return 0;
    }
    gfx::ConvertInput input;
    input.planes[0] = gfx::ResourceHandle{picture.texturePlane};
    input.planes[1] = gfx::ResourceHandle{picture.texturePlaneChroma};
    const auto w = static_cast<float>(plane.desc.width);
    const auto h = static_cast<float>(plane.desc.height);
    input.source = {
        static_cast<int32_t>(picture.lumaRect[0] * w), static_cast<int32_t>(picture.lumaRect[1] * h),
        static_cast<int32_t>(picture.lumaRect[2] * w), static_cast<int32_t>(picture.lumaRect[3] * h)};
    input.linearFilter = 1;
    input.colorMatrix = picture.colourConversion;
    gfx::ImageProcessingJobId job = gfx::kImageProcessingNoJob;
    convert_->createConvertJob(job, input);
    if (job == gfx::kImageProcessingNoJob) {
        return 0;
    }
    // Drawn at once, so that the image holds this picture when the frame hands it out.
    processing_->processJob(job, target_, {0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)},
                            0);
    return image_;
}
