#include "video/decoder/decoder_session.h"

#include "sys/clock.h"
#include "utils/profiler.h"
#include "video/decoder/frame_transfer.h"

namespace video {
namespace {

uint32_t firstPictureType(uint32_t flags) {
    if ((flags & EncodedFrameInfo::FlagKey) != 0) {
        return PictureType::Key;
    }
    if ((flags & EncodedFrameInfo::FlagP) != 0) {
        return PictureType::P;
    }
    if ((flags & EncodedFrameInfo::FlagB) != 0) {
        return PictureType::B;
    }
    return PictureType::None;
}

uint32_t codecKindOf(uint32_t codec) {
    switch (codec) {
    case EncodedFrameInfo::CodecH264:
        return CodecKind::H264;
    case EncodedFrameInfo::CodecH265:
        return CodecKind::H265;
    case EncodedFrameInfo::CodecJpeg:
        return CodecKind::Jpeg;
    default:
        return 0;
    }
}

uint32_t frameFlagsOf(uint32_t pictureType) {
    uint32_t flags = 0;
    if ((pictureType & PictureType::Key) != 0) {
        flags |= VFF_IFrame;
    }
    if ((pictureType & PictureType::B) != 0) {
        flags |= VFF_BFrame;
    }
    if ((pictureType & PictureType::P) != 0) {
        flags |= VFF_PFrame;
    }
    return flags;
}

} // namespace

DecoderSessionDRELX::DecoderSessionDRELX(utils::IHeap* heap, IDecoderBackend* backend,
                                         DecoderEventCallback eventCallback, void* userData)
    : utils::HeapObject(heap), backend_(backend), eventCallback_(eventCallback), userData_(userData) {
    SourceCallbacks callbacks;
    callbacks.context = this;
    callbacks.needsKeyFrame = onNeedsKeyFrame;
    callbacks.picture = onPicture;
    source_ = new AvFrameSource(callbacks);
    if (!source_->started()) {
        delete source_;
        source_ = nullptr;
    }
}

DecoderSessionDRELX::~DecoderSessionDRELX() {
    delete source_; // no picture arrives after this
    source_ = nullptr;
    if (VideoFramePool* sink = frameSink_.load()) {
        sink->resetScheduler(false);
        sink->invalidateExternalFrames(nullptr, this);
    }
}

uint32_t DecoderSessionDRELX::decodeFrameAsync(const EncodedFrameDescriptor& descriptor,
                                               VideoFramePool* frameSink) {
    KV_PROFILE_ZONE("video::DecoderSessionDRELX::decodeFrameAsync");
    frameSink_.store(frameSink);
    if (source_ == nullptr) {
        return kDecodeError;
    }
    const EncodedFrameInfo& info = descriptor.info;
    bool resume = false;
    if ((info.flags & EncodedFrameInfo::FlagKey) != 0) {
        // Frames were left out before this key frame: what the decoder holds must not be referred to (the
        // leading pictures of an open GOP would be decoded against it).
        resume = needsKeyFrame_.exchange(0) != 0;
        resume = resumePending_.exchange(false) || resume;
    }
    if (needsKeyFrame_.load() != 0) {
        return kDecodeError;
    }
    submissions_.record(info);
    SourceFrame frame;
    frame.codecKind = codecKindOf(info.codec);
    frame.pictureType = firstPictureType(info.flags);
    frame.userValue = info.frameNumber;
    frame.rtpTimestamp = info.rtpTimestamp;
    frame.discontinuity = (info.flags & EncodedFrameInfo::FlagDiscontinuity) != 0 || resume;
    frame.leading = (info.flags & EncodedFrameInfo::FlagSkippableLeading) != 0;
    frame.pixels = uint64_t(info.codedWidth) * info.codedHeight;
    frame.data = descriptor.data;
    frame.size = descriptor.size;
    frame.parameterSets = descriptor.parameterSets;
    // A full decode queue holds this call back (back-pressure); only a fault or a stuck decoder refuses it.
    return source_->addFrame(frame) ? kDecodeAccepted : kDecodeError;
}

void DecoderSessionDRELX::onNeedsKeyFrame(void* self) {
    static_cast<DecoderSessionDRELX*>(self)->needsKeyFrame_.store(1);
}

void DecoderSessionDRELX::onPicture(void* self, const SourcePicture& picture) {
    static_cast<DecoderSessionDRELX*>(self)->transferVideoFrame(picture);
}

void DecoderSessionDRELX::transferVideoFrame(const SourcePicture& picture) {
    KV_PROFILE_ZONE("video::DecoderSessionDRELX::transferVideoFrame");
    VideoFramePool* sink = frameSink_.load();
    EncodedFrameInfo info;
    if (sink == nullptr || !submissions_.find(picture.userValue, info)) {
        return; // older than the last 256 submissions
    }
    if (picture.corrupt) {
        needsKeyFrame_.store(1);
    }
    FramePlanes planes;
    planes.luma = picture.planes[0];
    planes.chromaU = picture.planes[1];
    planes.chromaV = picture.planes[2];
    planes.lumaPitch = picture.pitches[0];
    planes.chromaUPitch = picture.pitches[1];
    planes.chromaVPitch = picture.pitches[2];
    planes.width = static_cast<uint16_t>(picture.width);
    planes.height = static_cast<uint16_t>(picture.height);
    planes.retainPlanes = retainSourcePicture;
    planes.releasePlanes = releaseSourcePicture;
    planes.planesOwner = picture.owner;
    VideoFrame* frame = decoderTransferFrameData(*sink, planes, picture.userValue);
    if (frame == nullptr) {
        if (!starved_ && eventCallback_ != nullptr) {
            eventCallback_(kDecoderEventNoFrame, userData_);
        }
        starved_ = true;
        return;
    }
    if (starved_ && eventCallback_ != nullptr) {
        eventCallback_(kDecoderEventFrameAgain, userData_);
    }
    starved_ = false;

    describeFrameFromInfo(*frame, info);
    const uint32_t w = picture.width;
    const uint32_t h = picture.height;
    frame->pixelAspectX = picture.sampleAspectX != 0 ? picture.sampleAspectX : 1;
    frame->pixelAspectY = picture.sampleAspectY != 0 ? picture.sampleAspectY : 1;
    frame->width = static_cast<uint16_t>(w);
    frame->height = static_cast<uint16_t>(h);
    // Kinds 1 to 4: BT.601 or BT.709 (+2), limited or full range (+1).
    frame->colourConversion = 1 + (picture.bt709 ? 2 : 0) + (picture.fullRange ? 1 : 0);
    frame->decodeTime = sys::ticksNow();
    frame->flags |= frameFlagsOf(picture.pictureType);
    // The texture rectangles stay as the transfer set them: both images hold exactly the picture, the chroma
    // image at half size.
    sink->scheduleFrame(frame, kScheduleTimed);
}

} // namespace video
