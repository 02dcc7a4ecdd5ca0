#include "video/decoder/frame_transfer.h"

#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "sys/clock.h"
#include "utils/profiler.h"

#include <cstring>

namespace video {
namespace {

uint32_t pictureTypeFlag(uint32_t pictureType) {
    switch (pictureType) {
    case FramePlanes::PictureKey:
        return VFF_IFrame;
    case FramePlanes::PictureP:
        return VFF_PFrame;
    case FramePlanes::PictureB:
        return VFF_BFrame;
    default:
        return 0;
    }
}

// One plane of a picture and the image it goes into (the image's size: a chroma image of an odd-sized
// picture is a column or row smaller than its plane).
struct TransferPlane {
    const uint8_t* data = nullptr;
    uint32_t pitch = 0;
    uint32_t image = 0;
    gfx::ImageDescriptor descriptor;
};

// Records the upload of a plane straight from the decoded picture; false when it is to be copied.
bool uploadPlaneInPlace(gfx::ResourceContext* context, const TransferPlane& plane,
                        const FramePlanes& planes) {
    const uint32_t width = plane.descriptor.desc.width;
    const uint32_t height = plane.descriptor.desc.height;
    if (planes.retainPlanes == nullptr || planes.releasePlanes == nullptr || width == 0 || height == 0 ||
        plane.pitch < width) {
        return false;
    }
    void* holder = planes.retainPlanes(planes.planesOwner);
    if (holder == nullptr) {
        return false;
    }
    gfx::RHITextureRegion region;
    region.width = width;
    region.height = height;
    region.depth = 1;
    const uint64_t bytes = uint64_t(plane.pitch) * (height - 1u) + width;
    return gfx::rsUpdateImageExternal(context, gfx::ResourceHandle{plane.image}, region, plane.data, bytes,
                                      plane.pitch, plane.pitch * height, planes.releasePlanes, holder);
}

// Copies a plane's rows into the staging memory of its image; false when the image cannot be written.
bool copyPlane(gfx::ResourceContext* context, const TransferPlane& plane) {
    gfx::RHITextureRegion region;
    region.width = plane.descriptor.desc.width;
    region.height = plane.descriptor.desc.height;
    region.depth = 1;
    const gfx::ImageUpdateTarget target =
        gfx::rsMapImageUpdate(context, gfx::ResourceHandle{plane.image}, region);
    if (target.data == nullptr) {
        return false;
    }
    for (uint32_t y = 0; y < region.height; ++y) {
        std::memcpy(static_cast<uint8_t*>(target.data) + y * target.rowPitch,
                    plane.data + size_t(y) * plane.pitch, region.width);
    }
    return true;
}

// Records the upload of every plane that the picture has: in place where its owner allows it, else copied.
bool uploadPlanes(gfx::ResourceContext* context, const TransferPlane* transfer, uint32_t count,
                  const FramePlanes& planes) {
    for (uint32_t i = 0; i < count; ++i) {
        const TransferPlane& plane = transfer[i];
        if (plane.data == nullptr) {
            continue;
        }
        if (!uploadPlaneInPlace(context, plane, planes) && !copyPlane(context, plane)) {
            return false;
        }
    }
    return true;
}

} // namespace

VideoFrame* decoderTransferFrameData(VideoFramePool& frameSink, const FramePlanes& planes,
                                     uint64_t frameNumber) {
    KV_PROFILE_ZONE("video::decoderTransferFrameData");
    VideoFrame* frame = frameSink.requestFrame(planes.width, planes.height);
    if (frame == nullptr) {
        return nullptr;
    }
    TransferPlane transfer[3];
    transfer[0] = {planes.luma, planes.lumaPitch, frame->texturePlane, {}};
    transfer[1] = {planes.chromaU, planes.chromaUPitch, frame->texturePlaneChroma, {}};
    transfer[2] = {planes.chromaV, planes.chromaVPitch, frame->texturePlaneCr, {}};
    for (TransferPlane& plane : transfer) {
        if (plane.image == 0 ||
            !gfx::rsGetImageDescriptor(gfx::ResourceHandle{plane.image}, &plane.descriptor)) {
            frameSink.returnFrame(frame);
            return nullptr;
        }
    }
    // Only when both chroma planes are given is the chroma written.
    if (planes.chromaU == nullptr || planes.chromaV == nullptr) {
        transfer[1].data = nullptr;
        transfer[2].data = nullptr;
    }
    gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
    if (context == nullptr) {
        frameSink.returnFrame(frame);
        return nullptr;
    }
    if (!uploadPlanes(context, transfer, 3, planes) || !gfx::rsCommitResourceContext(context)) {
        // Not queued: the context goes back (and the planes read in place to their owner) rather than being
        // lost.
        gfx::rsDiscardResourceContext(context);
        frameSink.returnFrame(frame);
        return nullptr;
    }
    frame->frameNumber = frameNumber;
    frame->flags = pictureTypeFlag(planes.pictureType);
    frame->width = planes.width;
    frame->height = planes.height;
    const gfx::ImageDescriptor& lumaDescriptor = transfer[0].descriptor;
    const float right = static_cast<float>(planes.width) / static_cast<float>(lumaDescriptor.desc.width);
    const float bottom = static_cast<float>(planes.height) / static_cast<float>(lumaDescriptor.desc.height);
    frame->lumaRect[2] = frame->chromaRect[2] = right;
    frame->lumaRect[3] = frame->chromaRect[3] = bottom;
    return frame;
}

void decoderTransferFrameData(VideoFramePool& frameSink, const FramePlanes& planes,
                              const ExternalPictureInfo& info, uint32_t mode, uint64_t frameNumber) {
    VideoFrame* frame = decoderTransferFrameData(frameSink, planes, frameNumber);
    if (frame == nullptr) {
        return;
    }
    frame->flags =
        (info.flags & ExternalPictureInfo::FlagDiscontinuity) != 0 ? uint32_t(VFF_Discontinuity) : 0u;
    const bool aspectGiven = info.pixelAspectX != 0 && info.pixelAspectY != 0;
    frame->pixelAspectX = aspectGiven ? info.pixelAspectX : 1;
    frame->pixelAspectY = aspectGiven ? info.pixelAspectY : 1;
    frame->width = static_cast<uint16_t>(info.width);
    frame->height = static_cast<uint16_t>(info.height);
    frame->localTime = info.localTime;
    frame->rtpTimestamp = info.timestamp;
    frame->metadata = info.metadata;
    frameSink.scheduleFrame(frame, mode);
}

void describeFrameFromInfo(VideoFrame& frame, const EncodedFrameInfo& info) {
    // The first picture type present; the de-encapsulators set exactly one.
    if ((info.flags & EncodedFrameInfo::FlagKey) != 0) {
        frame.flags = VFF_IFrame;
    } else if ((info.flags & EncodedFrameInfo::FlagP) != 0) {
        frame.flags = VFF_PFrame;
    } else if ((info.flags & EncodedFrameInfo::FlagB) != 0) {
        frame.flags = VFF_BFrame;
    } else {
        frame.flags = 0;
    }
    if ((info.flags & EncodedFrameInfo::FlagDiscontinuity) != 0) {
        frame.flags |= VFF_Discontinuity;
    }
    frame.width = static_cast<uint16_t>(info.displayWidth);
    frame.height = static_cast<uint16_t>(info.displayHeight);
    frame.rtpTimestamp = static_cast<uint32_t>(info.rtpTimestamp);
    frame.frameNumber = info.frameNumber;
    frame.presentationTime = static_cast<uint64_t>(info.presentationTime);
    frame.completionTime = static_cast<uint64_t>(info.completionTime);
    frame.utcTime = 0;
    frame.metadata = info.metadata;
    const FrameMetadataHeader& header = info.metadata.header;
    if ((header.flags & FrameMetadataHeader::FlagTime) != 0) {
        frame.utcTime = sys::ntpToTime64((uint64_t(header.ntpSeconds) << 32) | header.ntpFraction);
        frame.localTime = static_cast<sys::Time64>(
            int64_t(header.timeZoneOffset) * static_cast<int64_t>(sys::kTime64Rate) + int64_t(frame.utcTime));
    }
}

void describeJpegPicture(const io::YUVImage& picture, FramePlanes& planes, ExternalPictureInfo& info) {
    if (picture.kind != 1) {
        planes.luma = nullptr;
        return;
    }
    planes.luma = picture.y;
    planes.chromaU = picture.u;
    planes.chromaV = picture.v;
    planes.lumaPitch = picture.yStride;
    planes.chromaUPitch = picture.uStride;
    planes.chromaVPitch = picture.vStride;
    planes.width = static_cast<uint16_t>(picture.width);
    planes.height = static_cast<uint16_t>(picture.height);
    planes.pictureType = FramePlanes::PictureKey;

    const io::JPEGMetadata& jpeg = picture.metadata;
    info.width = picture.width;
    info.height = picture.height;
    const bool densities = jpeg.horizontalDensity != 0 && jpeg.verticalDensity != 0;
    info.pixelAspectX = densities ? jpeg.verticalDensity : 1;
    info.pixelAspectY = densities ? jpeg.horizontalDensity : 1;
    if (jpeg.jfif != 0 && jpeg.horizontalDensity == 1) {
        if (picture.width == 704 && picture.height == 288) {
            info.pixelAspectX = 12;
            info.pixelAspectY = 22;
        } else if ((picture.width == 352 && picture.height == 288) ||
                   (picture.width == 176 && picture.height == 144)) {
            info.pixelAspectX = 108;
            info.pixelAspectY = 99;
        }
    }
    if (jpeg.payloadLength == 0) {
        return;
    }
    FrameMetadata parsed;
    FrameMetadata::init(parsed);
    if (!FrameMetadata::parse(parsed, jpeg.payload, jpeg.payloadLength)) {
        return;
    }
    const FrameMetadataHeader& header = parsed.header;
    if ((header.flags & FrameMetadataHeader::FlagTime) != 0) {
        const sys::Time64 utc = sys::ntpToTime64((uint64_t(header.ntpSeconds) << 32) | header.ntpFraction);
        info.localTime = static_cast<sys::Time64>(
            int64_t(header.timeZoneOffset) * static_cast<int64_t>(sys::kTime64Rate) + int64_t(utc));
    }
    info.metadata = parsed;
}

} // namespace video
