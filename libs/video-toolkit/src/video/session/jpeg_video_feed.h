#pragma once
// The JPEG video feed: polls still pictures over HTTP(S) from the camera (live) or from the device that
// serves its recording (replay), one request at a time, decodes them and hands them to the session's frame
// scheduler. Three failed requests stop polling until the next selection or connection.
//
// Safety: credentials never travel as Basic over plain HTTP (Digest there), HTTPS reaches only a server that
// presents the camera's approved certificate (or one the user accepted for that host), and a picture larger
// than kMaxPictureWidth x kMaxPictureHeight is refused before it is decoded.
//
// Threads: responses arrive on the HTTP client's thread, which decodes and delivers; the polling state is
// guarded by "JpegVideoFeed"; the rest as the base says.
#include "net/http.h"
#include "net/net_fwd.h"
#include "sys/mutex.h"
#include "video/session/base_voq_video_feed_controller.h"

namespace net {
class HTTPRequest;
} // namespace net

namespace video {

class JpegVideoFeed final : public BaseVoqVideoFeedController {
public:
    static constexpr uint32_t kMaxPictureWidth = 7680;
    static constexpr uint32_t kMaxPictureHeight = 4320;
    static constexpr uint32_t kMaxFailures = 3;

    JpegVideoFeed(utils::IHeap* heap, VideoFrameScheduler* frameSink, TARSELSessionVoqProtocol* protocol);
    ~JpegVideoFeed() override;

    void onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) override;
    void onSessionDetached() override;
    void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) override;
    bool setStreamSelection(const StreamSelection& selection, SelectionCompletion completion,
                            void* user) override;
    StreamSelection getStreamSelection() override;
    bool acceptsKind(uint16_t kind) const override { return kind == kSelectionJpeg; }
    void onPosition(uint64_t time) override;
    void reset() override {}

    bool polling();
    uint64_t framesDelivered();
    // True when the data is a JPEG whose header gives a size within the cap.
    static bool pictureAcceptable(const uint8_t* data, uint64_t size);
    // The size parameter of a request for value v.
    static const char* sizeParameter(uint32_t sizeStyle, float value);

private:
    struct Endpoint {
        char base[256] = {};
        net::HTTPCredentials* credentials = nullptr;
        net::HTTPConnection* connection = nullptr;
    };

    void buildConnections(Device* camera);
    void destroyConnections();
    void startPolling();
    void stopPollingLocked();
    void request();
    void handleResponse(uint32_t result, const net::HTTPResponse& response);
    bool deliver(const uint8_t* data, uint64_t size);
    static void onResponse(net::HTTPRequest* request, uint32_t result, const net::HTTPResponse& response);

    sys::Mutex lock_{"JpegVideoFeed"};
    Endpoint live_;
    Endpoint replay_;
    // The camera of the attached session, asked for its approved certificate, which an HTTPS picture
    // request must meet (the store's accepted device certificates when none is approved).
    Device* camera_ = nullptr;
    bool polling_ = false;
    uint64_t replayPosition_ = 0;
    StreamSelection current_{0, 0, 0.0f, 0};
    bool perSecond_ = false;
    uint32_t failures_ = 0;
    uint32_t lastSecond_ = 0;
    uint32_t sizeStyle_ = 0;
    uint64_t frameCounter_ = 0;
};

ITARSELVideoFeed* createJpegVideoFeed(const VideoSessionContext& context, VideoFrameScheduler* frameSink,
                                      TARSELSessionVoqProtocol* protocol);

} // namespace video
