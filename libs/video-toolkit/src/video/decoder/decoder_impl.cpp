#include "utils/assert.h"
#include "utils/profiler.h"
#include "video/decoder/decoder.h"
#include "video/deencap/deencapsulator_h264.h"
#include "video/deencap/deencapsulator_h265.h"
#include "video/deencap/deencapsulator_jpeg.h"
#include "video/deencap/rtp_deencapsulator.h"
#include "video/deencap/rtp_packet.h"

#include <atomic>
#include <mutex>

namespace video {
namespace {

std::atomic<uint32_t> nextDecoderIdentity{1};

class DecoderImpl final : public Decoder {
public:
    DecoderImpl(utils::IHeap* heap, DecoderManager* manager, VideoFramePool* frameSink,
                DecoderEventCallback eventCallback, void* userData, const TickSource& clock)
        : Decoder(heap), frameSink_(frameSink), manager_(manager), clock_(clock),
          eventCallback_(eventCallback), userData_(userData) {
        deencapsulator_ = createRTPDeencapsultor(heap, 1, manager->framePool());
        lastKeyFrameRequest_.store(now());
    }

    ~DecoderImpl() override {
        IDecoderSession* session = session_.load();
        if (session != nullptr) {
            session->flush();
        }
        utils::destroyHeapObject(deencapsulator_);
        if (session != nullptr) {
            IDecoderBackend* backend = session->getBackend();
            KV_CHECK_MSG(backend != nullptr, "backend");
            backend->destroySession(session);
        }
    }

    bool valid() const { return deencapsulator_ != nullptr; }

    void update() override {
        if (!synchronised_.load()) {
            requestIFrame(kKeyFrameRequestIntervalMs);
        }
    }

    void setSessionFlag(bool flag) override {
        sessionFlag_ = flag;
        if (IDecoderSession* session = session_.load()) {
            session->setFlag(flag);
        }
    }

    bool decodeFromRTP(const uint8_t* packet, size_t size, const void*) override {
        KV_PROFILE_ZONE("decodeFromRTP");
        if (size < deencap::RtpPacket::kFixedHeaderSize) {
            return false;
        }
        const uint8_t payloadType = packet[1] & deencap::RtpPacket::kPayloadTypeMask;
        if (payloadType != deencap::DeencapsulatorJpeg::kPayloadType &&
            payloadType != deencap::DeencapsulatorH264::kPayloadType &&
            payloadType != deencap::DeencapsulatorH265::kPayloadType) {
            return false;
        }
        uint32_t pending = 0;
        uint32_t pendingAfter = 0;
        bool accepted = false;
        {
            KV_PROFILE_ZONE("Process RTP");
            std::lock_guard lock(mutex_);
            pending = deencapsulator_->getPendingFrameCount();
            if (pending > kMaxPendingFrames) {
                KV_PROFILE_ZONE("Check for full buffers");
                deencapsulator_->discardPendingFrames(pending);
                deencapsulator_->waitForKeyFrame();
                requestIFrame(kKeyFrameRequestIntervalMs);
            }
            bool gap = false;
            accepted = deencapsulator_->processRTPPacket(packet, size, gap);
            pendingAfter = deencapsulator_->getPendingFrameCount();
        }
        // A frame can also be completed by packets that waited for this one in the reorder window, and the
        // packets let through together can complete several: every completed frame is decoded now, so that
        // none waits for packets that may never come (the end of a stream) and the pictures keep up.
        const bool marker = (packet[1] & 0x80) != 0;
        if (marker || pending != 0 || pendingAfter != 0) {
            while (decodeNextFrame()) {
            }
        }
        return accepted;
    }

    uint32_t decodeFrameAsync(const EncodedFrameDescriptor* descriptor) override {
        if (descriptor == nullptr) {
            synchronised_.store(false);
            return kDecodeError;
        }
        const EncodedFrameInfo& info = descriptor->info;
        const bool key = (info.flags & EncodedFrameInfo::FlagKey) != 0;
        IDecoderSession* session = session_.load();
        if (!synchronised_.load() && !key) {
            if (session != nullptr) {
                session->skipFrame(*descriptor);
            }
            return kDecodeNotDecoded;
        }
        // The leading pictures of the key frame decoding resumed at refer to pictures it never had.
        const bool skippableLeading = (info.flags & EncodedFrameInfo::FlagSkippableLeading) != 0;
        if (skippingLeading_ && skippableLeading && !key) {
            return kDecodeNotDecoded;
        }
        skippingLeading_ = false;
        if ((info.flags & EncodedFrameInfo::FlagMissingReference) != 0) {
            // It refers to a lost picture: it alone is left out, the pictures after it that do not refer to
            // it decode on. A key frame ends the run sooner; a leading picture of the key frame decoding
            // started at says nothing new.
            if (!skippableLeading) {
                requestIFrame(missingRun_ ? kKeyFrameRequestIntervalMs : kFirstLossRequestGapMs);
                missingRun_ = true;
            }
            return kDecodeNotDecoded;
        }
        if (session == nullptr) {
            session = manager_->findSession(*descriptor, eventCallback_, userData_);
            if (session == nullptr) {
                return kDecodeNotDecoded;
            }
            session->setFlag(sessionFlag_);
            session_.store(session);
        }
        ++submittedFrames_;
        KV_PROFILE_ZONE_FMT("decodeFrameAsync (flags: %04x sz: %d x %d)", info.flags, int(info.codedWidth),
                            int(info.codedHeight));
        const uint32_t result = session->decodeFrameAsync(*descriptor, frameSink_);
        if (result == kDecodeAccepted || result == kDecodeNotDecoded) {
            lastSubmittedFrame_ = static_cast<int64_t>(info.frameNumber);
        }
        if (key && result == kDecodeAccepted) {
            missingRun_ = false;
            skippingLeading_ = !synchronised_.load();
            synchronised_.store(true);
        } else if (result == kDecodeError) {
            synchronised_.store(false);
        }
        return result;
    }

    void resetTimestamps() override {
        std::lock_guard lock(mutex_);
        deencapsulator_->resetTimestamps();
    }

    // Called on the main thread (a mode change) while packets are decoded on the packet thread; the
    // session's own skipFrame only raises a flag.
    void skipFrame(const EncodedFrameDescriptor& descriptor) override {
        if (IDecoderSession* session = session_.load()) {
            session->skipFrame(descriptor);
        }
    }

private:
    uint64_t now() const { return clock_.now(clock_.context); }

    // False when no completed frame was waiting; an empty one is taken and left out.
    bool decodeNextFrame() {
        KV_PROFILE_ZONE_FMT("[%u] decodeNextFrame", identity_);
        EncodedFrameDescriptor* descriptor = nullptr;
        {
            std::lock_guard lock(mutex_);
            bool corrupt = false;
            descriptor = deencapsulator_->getNextFrame(corrupt, PictureType::All);
            if (descriptor == nullptr) {
                return false;
            }
            if (descriptor->size == 0) {
                deencapsulator_->releaseFrame(descriptor);
                return true;
            }
        }
        // A key frame does not postpone the next request: the first loss after one asks for another at once,
        // only the requests that follow while decoding waits are spaced.
        const bool loss =
            (descriptor->info.flags & (EncodedFrameInfo::FlagKey | EncodedFrameInfo::FlagDiscontinuity)) ==
            EncodedFrameInfo::FlagDiscontinuity;
        const bool firstLoss = loss && synchronised_.exchange(false);
        {
            KV_PROFILE_ZONE("Decode Frame");
            decodeFrameAsync(descriptor);
        }
        if (!synchronised_.load()) {
            requestIFrame(firstLoss ? kFirstLossRequestGapMs : kKeyFrameRequestIntervalMs);
        }
        std::lock_guard lock(mutex_);
        deencapsulator_->releaseFrame(descriptor);
        return true;
    }

    // A request when none went out within `gapMs`, from the packet thread or the main thread.
    void requestIFrame(uint64_t gapMs) {
        KV_PROFILE_ZONE("video::DecoderImpl::requestIFrame");
        const uint64_t interval = clock_.ticksPerSecond * gapMs / 1000;
        const uint64_t current = now();
        uint64_t last = lastKeyFrameRequest_.load();
        while (current - last >= interval) {
            if (lastKeyFrameRequest_.compare_exchange_weak(last, current)) {
                if (eventCallback_ != nullptr) {
                    eventCallback_(kDecoderEventKeyFrameWanted, userData_);
                }
                return;
            }
        }
    }

    VideoFramePool* frameSink_;
    DecoderManager* manager_;
    TickSource clock_;
    int64_t lastSubmittedFrame_ = -1;
    RTPDeencapsultor* deencapsulator_ = nullptr;
    // Made on the packet thread at the first frame; the main thread reads it to skip a frame.
    std::atomic<IDecoderSession*> session_{nullptr};
    sys::Mutex mutex_{"h264DeencapMutex"};
    std::atomic<bool> synchronised_{false};
    bool skippingLeading_ = false; // packet thread only
    bool missingRun_ = false;      // pictures referring to a lost one were left out since the last key frame
    std::atomic<uint64_t> lastKeyFrameRequest_{0};
    bool sessionFlag_ = false;
    DecoderEventCallback eventCallback_;
    void* userData_;
    uint32_t submittedFrames_ = 0;
    uint32_t identity_ = nextDecoderIdentity.fetch_add(1);
};

} // namespace

Decoder* createDecoder(DecoderManager* manager, VideoFramePool* frameSink, DecoderEventCallback eventCallback,
                       void* userData, const TickSource& clock) {
    auto* decoder = utils::createHeapObject<DecoderImpl>(manager->heap(), manager, frameSink, eventCallback,
                                                         userData, clock);
    if (decoder != nullptr && !decoder->valid()) {
        utils::destroyHeapObject(decoder);
        return nullptr;
    }
    return decoder;
}

void destroyDecoder(Decoder* decoder) {
    utils::destroyHeapObject(decoder);
}

} // namespace video
