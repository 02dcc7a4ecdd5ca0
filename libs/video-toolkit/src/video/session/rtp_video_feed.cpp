#include "video/session/rtp_video_feed.h"

#include "sys/clock.h"
#include "utils/byte_order.h"
#include "video/decoder/decoder.h"
#include "video/device.h"
#include "video/session/rtp_vca_frame_handler.h"
#include "video/session/session_voq_protocol.h"
#include "video/session/video_session.h"

namespace video {

namespace {

constexpr uint32_t kKeyFrameRequest = 0x06050831;
constexpr uint32_t kFeedCapabilityTranscoding = 4;

uint32_t rtpTimestampOf(const uint8_t* data) {
    return utils::loadBe32(data + 4);
}

} // namespace

uint32_t mediaClassOf(uint8_t payloadType) {
    switch (payloadType) {
    case 0:
    case 8:
    case 96:
    case 99:
        return 2;
    case 26:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 102:
    case 110:
        return 1;
    case 73:
    case 97:
    case 98:
        return 3;
    default:
        return 0;
    }
}

ITARSELVideoFeed* createRtpVideoFeed(const VideoSessionContext& context, VideoFrameScheduler* frameSink,
                                     TARSELSessionVoqProtocol* protocol) {
    auto* feed = utils::createHeapObject<RtpVideoFeed>(context.heap, context, frameSink, protocol);
    if (feed != nullptr && !feed->valid()) {
        utils::destroyHeapObject(feed);
        return nullptr;
    }
    return feed;
}

void destroyVideoFeed(ITARSELVideoFeed* feed) {
    if (feed != nullptr) {
        utils::destroyHeapObject(feed);
    }
}

RtpVideoFeed::RtpVideoFeed(utils::IHeap* heap, const VideoSessionContext& context,
                           VideoFrameScheduler* frameSink, TARSELSessionVoqProtocol* protocol)
    : BaseVoqVideoFeedController(heap, frameSink, protocol) {
    if (context.decoderManager != nullptr) {
        decoder_ = createDecoder(context.decoderManager, frameSink, onDecoderEvent, this);
    }
    analytics_ = createRtpVcaFrameHandler(heap, onAnalytics, this);
}

RtpVideoFeed::~RtpVideoFeed() {
    protocol_->setReceiver(nullptr, nullptr);
    protocol_->unregisterCallback(nullptr, this);
    if (decoder_ != nullptr) {
        destroyDecoder(decoder_);
    }
    if (analytics_ != nullptr) {
        destroyRtpVcaFrameHandler(analytics_);
    }
}

void RtpVideoFeed::onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) {
    BaseVoqVideoFeedController::onConnectionStateChanged(info, state);
    if (analytics_ != nullptr) {
        analytics_->onConnectionStateChanged(info, state);
    }
}

void RtpVideoFeed::onAnalytics(void* user, const VcaFrame& frame) {
    static_cast<RtpVideoFeed*>(user)->frameSink_->pushAnalytics(frame);
}

void RtpVideoFeed::onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) {
    BaseVoqVideoFeedController::onSessionAttached(descriptor, session);
    descriptor_ = descriptor;
    {
        sys::ScopedLock lock(infoLock_);
        info_ = FeedStreamInfo{};
    }
    videoSeen_ = true;
    protocol_->setReceiver(onPacket, this);
}

void RtpVideoFeed::onSessionDetached() {
    protocol_->setReceiver(nullptr, nullptr);
    descriptor_ = StreamDescriptor{};
    BaseVoqVideoFeedController::onSessionDetached();
}

void RtpVideoFeed::update(utils::IHeap*, uint64_t) {
    decoder_->update();
}

void RtpVideoFeed::onSpeed(int32_t speed) {
    if (speed_.load() == 0 && speed != 0) {
        decoder_->resetTimestamps();
    }
    BaseVoqVideoFeedController::onSpeed(speed);
}

void RtpVideoFeed::reset() {
    EncodedFrameDescriptor none;
    decoder_->skipFrame(none);
}

bool RtpVideoFeed::getStreamInfo(FeedStreamInfo& out) {
    sys::ScopedLock lock(infoLock_);
    out = info_;
    return true;
}

void RtpVideoFeed::setOption(uint32_t value) {
    decoder_->setSessionFlag(value != 0);
}

void RtpVideoFeed::sendRequest() {
    protocol_->sendLineRequest(0, kKeyFrameRequest, voqplus::noPayload(), nullptr, nullptr, nullptr);
}

void RtpVideoFeed::onPacket(void* user, uint8_t payloadType, const uint8_t* data, uint32_t length) {
    static_cast<RtpVideoFeed*>(user)->handlePacket(payloadType, data, length);
}

void RtpVideoFeed::handlePacket(uint8_t payloadType, const uint8_t* data, uint32_t length) {
    if (data == nullptr || length == 0) {
        if (mode_.load() == kSessionModeLive) {
            notifyStatus(makeStatus(VS_Timeout));
        }
        return;
    }
    if (length < 12) {
        return; // no RTP header: nothing to hand on
    }
    if (descriptor_.rawPacket != nullptr) {
        descriptor_.rawPacket(descriptor_.rawPacketUser, data, length);
    }
    if (payloadType == 26 || payloadType == 35 || payloadType == 102) {
        videoSeen_ = true;
        const uint64_t position = mode_.load() == kSessionModeReplay ? protocol_->getReplayPosition() : 0;
        decoder_->decodeFromRTP(data, length, mode_.load() == kSessionModeReplay ? &position : nullptr);
        if ((transcodable_.load() & 1) != 0) {
            trackMarker(data, length);
        }
    } else if (payloadType == VcaTagStreamReader::kPayloadType) {
        if (analytics_ != nullptr) {
            analytics_->handlePacket(data, length);
        }
    } else if (mediaClassOf(payloadType) == 1) {
        if (videoSeen_.exchange(false)) {
            notifyStatus(makeStatus(VS_CodecNotSupported));
        }
    }
    countPacket(length);
}

void RtpVideoFeed::trackMarker(const uint8_t* data, uint32_t) {
    const uint32_t t = rtpTimestampOf(data);
    if (!markerValid_) {
        lastMarkerTimestamp_ = t;
        markerValid_ = true;
    }
    const uint32_t d = t - lastMarkerTimestamp_ - 1000u;
    if ((data[1] & 0x80) != 0) {
        lastMarkerTimestamp_ = t;
        if (speed_.load() == 0 || d > 89000u) {
            decoder_->resetTimestamps();
        }
    }
}

void RtpVideoFeed::countPacket(uint32_t length) {
    const uint64_t nowMs = sys::ticksNow() * 1000 / sys::ticksFrequency();
    sys::ScopedLock lock(infoLock_);
    info_.bytesReceived += length;
    info_.packetsReceived += 1;
    if (info_.lastArrivalMs != 0) {
        info_.intervalSumMs += nowMs - info_.lastArrivalMs;
    }
    info_.lastArrivalMs = nowMs;
}

void RtpVideoFeed::onDecoderEvent(uint32_t event, void* user) {
    auto* self = static_cast<RtpVideoFeed*>(user);
    switch (event) {
    case kDecoderEventNoBackendAccepted:
        self->notifyStatus(makeStatus(VS_ResolutionNotSupported));
        break;
    case kDecoderEventLargePicture: {
        Device* camera = self->descriptor_.device;
        Device* carrier = routeDeviceOf(camera) != nullptr ? routeDeviceOf(camera) : camera;
        if (carrier == nullptr || !carrier->hasCapabilities(kFeedCapabilityTranscoding)) {
            self->notifyStatus(makeStatus(VS_LargePictureUnsupported));
        }
        break;
    }
    case kDecoderEventKeyFrameWanted:
        self->sendRequest();
        break;
    case kDecoderEventNoFrame:
        self->notifyStatus(makeStatus(VS_OutOfVideoMemory));
        break;
    case kDecoderEventFrameAgain:
        self->notifyStatus(makeStatus(VS_DecoderReady));
        break;
    case kDecoderEventCodecUnsupported:
        self->notifyStatus(makeStatus(VS_CodecNotSupported));
        break;
    default:
        self->notifyStatus(makeStatus(VS_OutOfDecoderSessions));
        break;
    }
}

} // namespace video
