#include "video/deencap/rtp_deencapsulator.h"

#include "sys/clock.h"
#include "utils/assert.h"
#include "video/deencap/deencapsulator_h264.h"
#include "video/deencap/deencapsulator_h265.h"
#include "video/deencap/deencapsulator_jpeg.h"
#include "video/deencap/encoded_frame_pool.h"
#include "video/deencap/rtp_packet.h"

#include <optional>

namespace video {
namespace {

using deencap::DeencapsulatorBase;
using deencap::EncodedFrame;

uint32_t infoCodec(uint32_t codecKind) {
    switch (codecKind) {
    case CodecKind::H265:
        return EncodedFrameInfo::CodecH265;
    case CodecKind::Jpeg:
        return EncodedFrameInfo::CodecJpeg;
    default:
        return EncodedFrameInfo::CodecH264;
    }
}

uint32_t infoFlags(const EncodedFrame& frame) {
    uint32_t flags = 0;
    if (frame.pictureType & PictureType::Key) {
        flags = EncodedFrameInfo::FlagKey;
    } else if (frame.pictureType & PictureType::P) {
        flags = EncodedFrameInfo::FlagP;
    } else if (frame.pictureType & PictureType::B) {
        flags = EncodedFrameInfo::FlagB;
    }
    if (frame.interlaced) {
        flags |= EncodedFrameInfo::FlagInterlaced;
    }
    if (frame.discontinuity) {
        flags |= EncodedFrameInfo::FlagDiscontinuity;
    }
    if (frame.skippableLeading) {
        flags |= EncodedFrameInfo::FlagSkippableLeading;
    }
    if (frame.missingReference) {
        flags |= EncodedFrameInfo::FlagMissingReference;
    }
    return flags;
}

class RTPDeencapsultorImpl final : public RTPDeencapsultor {
public:
    RTPDeencapsultorImpl(utils::IHeap* heap, EncodedFramePool* sharedPool)
        : RTPDeencapsultor(heap), pool_(heap, sharedPool), factory_(pool_.use) {
        FrameMetadata::init(trackedMetaData_);
        for (DeencapsulatorBase* codec : codecs()) {
            codec->setFrameFilter(&RTPDeencapsultorImpl::filterRelay, this);
        }
    }

    ~RTPDeencapsultorImpl() override {
        KV_CHECK(externalRefFrameCount_ == 0);
        for (DeencapsulatorBase* codec : codecs()) {
            codec->releaseCurrentFrame();
            EncodedFrame* frame = nullptr;
            while (codec->PopCompletedFrame(frame)) {
                factory_.releaseFrame(frame);
            }
        }
        KV_CHECK(factory_.numActiveFrames() == 0);
    }

    bool processRTPPacket(const uint8_t* bytes, size_t size, bool& gapDetected) override {
        gapDetected = false;
        if (bytes == nullptr) {
            return false;
        }
        const uint64_t nowMs =
            waitClock_ != nullptr ? waitClock_(waitClockContext_) : sys::ticksToMilliseconds(sys::ticksNow());
        const deencap::PacketReorderBuffer::Verdict verdict = reorder_.push(bytes, size, nowMs);
        bool accepted = true;
        if (verdict == deencap::PacketReorderBuffer::Verdict::Pass) {
            accepted = route(bytes, size, gapDetected);
        }
        const uint8_t* ready = nullptr;
        size_t readySize = 0;
        while (reorder_.popReady(ready, readySize)) {
            bool gap = false;
            accepted = route(ready, readySize, gap) && accepted;
            gapDetected = gapDetected || gap;
        }
        return accepted;
    }

    RtpPacketStatistics getPacketStatistics() const override { return reorder_.statistics(); }

    void setWaitClock(MillisecondClock clock, void* context) override {
        waitClock_ = clock;
        waitClockContext_ = context;
    }

    // One packet in sequence order to its codec de-encapsulator.
    bool route(const uint8_t* bytes, size_t size, bool& gapDetected) {
        deencap::RtpPacket packet;
        packet.Parse(bytes, size);
        DeencapsulatorBase* selected = packet.header != nullptr ? codecFor(packet.PayloadType()) : nullptr;
        if (selected != current_) {
            if (current_ != nullptr) {
                current_->releaseCurrentFrame();
            }
            current_ = selected;
        }
        if (selected == nullptr) {
            return false;
        }
        return selected->ProcessPacket(packet, 0, gapDetected);
    }

    EncodedFrameDescriptor* getNextFrame(bool& corrupt, uint32_t typeMask) override {
        if (current_ == nullptr) {
            return nullptr;
        }
        corrupt = false;
        EncodedFrame* frame = nullptr;
        while (current_->PopCompletedFrame(frame)) {
            if (frame->pictureType & typeMask & PictureType::All) {
                break;
            }
            factory_.releaseFrame(frame);
            frame = nullptr;
        }
        if (frame == nullptr) {
            return nullptr;
        }
        auto* dynamic = static_cast<DynamicEncodedFrame*>(frame);
        prepareDescriptor(*dynamic);
        ++externalRefFrameCount_;
        return &dynamic->descriptor;
    }

    void peekCurrentFrame(EncodedFrameDescriptor& out) override {
        EncodedFrameDescriptor::makeBlank(out);
        if (current_ != nullptr && current_->currentFrame() != nullptr) {
            out.data = current_->currentFrame()->data();
            out.size = current_->currentFrame()->size;
        }
    }

    void releaseFrame(EncodedFrameDescriptor* descriptor) override {
        if (descriptor == nullptr || descriptor->owner == nullptr) {
            return;
        }
        KV_CHECK(externalRefFrameCount_ > 0);
        --externalRefFrameCount_;
        factory_.releaseFrame(descriptor->owner);
    }

    uint32_t getPendingFrameCount() override {
        return current_ != nullptr ? current_->pendingFrameCount() : 0;
    }

    uint32_t discardPendingFrames(uint32_t count) override {
        if (count == 0 || current_ == nullptr) {
            return 0;
        }
        EncodedFrame* frame = nullptr;
        while (current_->PopCompletedFrame(frame)) {
            factory_.releaseFrame(frame);
        }
        return 0;
    }

    void setFrameFilter(FrameFilterCallback callback, void* userData) override {
        filter_ = callback;
        filterUserData_ = userData;
    }

    void waitForKeyFrame() override {
        if (current_ != nullptr) {
            current_->setWaitForKeyFrame();
        }
    }

    void resetTimestamps() override {
        if (current_ != nullptr) {
            current_->resetTimestamps();
        }
    }

private:
    static bool filterRelay(void* context, EncodedFrame* frame) {
        auto* self = static_cast<RTPDeencapsultorImpl*>(context);
        if (self->filter_ == nullptr) {
            return true;
        }
        auto* dynamic = static_cast<DynamicEncodedFrame*>(frame);
        return self->filter_(self->filterUserData_, &dynamic->descriptor);
    }

    DeencapsulatorBase* codecFor(uint8_t payloadType) {
        switch (payloadType) {
        case deencap::DeencapsulatorH264::kPayloadType:
            return &h264_;
        case deencap::DeencapsulatorH265::kPayloadType:
            return &h265_;
        case deencap::DeencapsulatorJpeg::kPayloadType:
            return &jpeg_;
        default:
            return nullptr;
        }
    }

    struct CodecList {
        DeencapsulatorBase* items[3];
        DeencapsulatorBase** begin() { return items; }
        DeencapsulatorBase** end() { return items + 3; }
    };
    CodecList codecs() { return CodecList{{&h264_, &h265_, &jpeg_}}; }

    void prepareDescriptor(DynamicEncodedFrame& frame) {
        EncodedFrameDescriptor& d = frame.descriptor;
        d.format = EncodedFrameDescriptor::kFormatLengthPrefixed;
        d.owner = &frame;
        d.codecConfig = EncodedFrameDescriptor::kNoBytes;
        d.codecConfigSize = 0;
        for (EncodedFrameDescriptor::ParameterSet& set : d.parameterSets) {
            set = EncodedFrameDescriptor::ParameterSet{};
        }
        current_->describeCodec(d);
        EncodedFrameInfo& info = d.info;
        info.codec = infoCodec(frame.codecKind);
        d.data = frame.data();
        d.size = frame.size;
        d.owner = &frame;
        info.rtpTimestamp = frame.rtpTimestamp;
        info.displayWidth = frame.displayWidth;
        info.displayHeight = frame.displayHeight;
        info.codedWidth = frame.codedWidth;
        info.codedHeight = frame.codedHeight;
        info.cropLeft = frame.cropLeft;
        info.cropTop = frame.cropTop;
        info.frameNumber = frame.frameNumber;
        info.completionTime = frame.completionTime;
        info.presentationTime = frame.presentationTime;
        info.flags = infoFlags(frame);
        bool parsed = false;
        if (frame.metadataSize != 0) {
            FrameMetadata::init(frame.parsedMetadata);
            parsed = FrameMetadata::parse(frame.parsedMetadata, frame.metadata, frame.metadataSize);
        }
        if (frame.discontinuity) {
            FrameMetadata::clear(trackedMetaData_);
        }
        if (parsed) {
            FrameMetadata::track(trackedMetaData_, frame.parsedMetadata);
        }
        info.metadata = trackedMetaData_;
        info.metadata.resetMarker = 0;
    }

    // The private pool, when the front was given none, is declared first so that it outlives every frame.
    struct PoolHolder {
        PoolHolder(utils::IHeap* heap, EncodedFramePool* shared) : use(shared) {
            if (use == nullptr) {
                use = &owned.emplace(heap);
            }
        }
        std::optional<EncodedFramePool> owned;
        EncodedFramePool* use;
    };
    PoolHolder pool_;
    EncodedFrameFactory factory_;
    deencap::DeencapsulatorH264 h264_{&factory_};
    deencap::DeencapsulatorH265 h265_{&factory_};
    deencap::DeencapsulatorJpeg jpeg_{&factory_};
    DeencapsulatorBase* current_ = nullptr;
    deencap::PacketReorderBuffer reorder_;
    MillisecondClock waitClock_ = nullptr;
    void* waitClockContext_ = nullptr;
    uint32_t externalRefFrameCount_ = 0;
    FrameFilterCallback filter_ = nullptr;
    void* filterUserData_ = nullptr;
    FrameMetadata trackedMetaData_;
};

} // namespace

RTPDeencapsultor* createRTPDeencapsultor(utils::IHeap* heap, uint32_t format, EncodedFramePool* pool) {
    KV_CHECK(format == EncodedFrameDescriptor::kFormatLengthPrefixed);
    return utils::createHeapObject<RTPDeencapsultorImpl>(heap, pool);
}

} // namespace video
