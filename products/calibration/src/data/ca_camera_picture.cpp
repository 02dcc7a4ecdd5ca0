#include "data/ca_camera_picture.h"

#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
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
    KV_ASSERT_OWNER_THREAD(thread_);
    if (processing != processing_ || convert != convert_) {
        release();
        processing_ = processing;
        convert_ = convert;
    }
}

void CaCameraPicture::release() {
    KV_ASSERT_OWNER_THREAD(thread_);
    picture_.release(processing_);
}

uint32_t CaCameraPicture::convert(const video::VideoFrame& picture) {
    KV_ASSERT_OWNER_THREAD(thread_);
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
    if (picture.width == 0 || picture.height == 0 ||
        !picture_.ensure(*processing_, picture.width, picture.height, kCameraPictureFormat,
                         kCameraPictureUsage)) {
        return 0;
    }
    gfx::ConvertInput input;
    input.planes[0] = gfx::ResourceHandle{picture.texturePlane};
    input.planes[1] = gfx::ResourceHandle{picture.texturePlaneChroma};
    input.planes[2] = gfx::ResourceHandle{picture.texturePlaneCr};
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
    processing_->processJob(
        job, picture_.target,
        {0, 0, static_cast<int32_t>(picture_.width), static_cast<int32_t>(picture_.height)}, 0);
    return picture_.image;
}
