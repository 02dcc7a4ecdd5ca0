#pragma once
// The RTP video feed: hands every RTP packet the session receives to its decoder, turns decoder events into
// statuses, keeps the stream's reception figures, and asks the camera for key frames.
//
// Threads: packets arrive on the protocol library's receive thread and touch only the decoder and the
// figures (guarded by their own lock); the rest as the base says.
#include "sys/mutex.h"
#include "video/session/base_voq_video_feed_controller.h"
#include "video/session/vca_search.h"
#include "video/video_fwd.h"

namespace video {

class RtpVideoFeed final : public BaseVoqVideoFeedController {
public:
    RtpVideoFeed(utils::IHeap* heap, const VideoSessionContext& context, VideoFrameScheduler* frameSink,
                 TARSELSessionVoqProtocol* protocol);
    ~RtpVideoFeed() override;

    bool valid() const { return decoder_ != nullptr; }

    void onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) override;
    void onSessionDetached() override;
    bool acceptsKind(uint16_t kind) const override { return kind != kSelectionJpeg; }
    void update(utils::IHeap* heap, uint64_t time) override;
    void onSpeed(int32_t speed) override;
    void reset() override;
    bool getStreamInfo(FeedStreamInfo& out) override;
    void setOption(uint32_t value) override;
    void sendRequest() override;
    void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) override;

private:
    static void onPacket(void* user, uint8_t payloadType, const uint8_t* data, uint32_t length);
    static void onDecoderEvent(uint32_t event, void* user);
    static void onAnalytics(void* user, const VcaFrame& frame);
    void handlePacket(uint8_t payloadType, const uint8_t* data, uint32_t length);
    void trackMarker(const uint8_t* data, uint32_t length);
    void countPacket(uint32_t length);

    Decoder* decoder_ = nullptr;
    IVcaFrameHandler* analytics_ = nullptr;
    StreamDescriptor descriptor_;
    std::atomic<bool> videoSeen_{true};
    uint32_t lastMarkerTimestamp_ = 0;
    bool markerValid_ = false;
    sys::Mutex infoLock_{"RtpVideoFeed: stream info"};
    FeedStreamInfo info_;
};

// Media class of an RTP payload type: 1 video, 2 audio, 3 metadata, 0 other.
uint32_t mediaClassOf(uint8_t payloadType);

} // namespace video
