#include "video/session/jpeg_video_feed.h"

#include "io/jpeg.h"
#include "net/http.h"
#include "sys/clock.h"
#include "utils/ip_address.h"
#include "video/decoder/frame_transfer.h"
#include "video/device.h"
#include "video/device_info.h"
#include "video/scheduler/video_frame_scheduler.h"
#include "video/session/session_voq_protocol.h"

#include <cstdio>
#include <cstring>

namespace video {

namespace {

// Fills an endpoint from a snapshot address record and its path.
void fillEndpoint(utils::IHeap* heap, const net::IPAddress& address, const char* path, char (&base)[256],
                  net::HTTPCredentials*& credentials) {
    char text[256] = {};
    if (!address.toString(text, sizeof text, false)) {
        return;
    }
    if (std::strlen(path) > 1) {
        std::snprintf(base, sizeof base, "%s%s", text, path);
    } else {
        std::snprintf(base, sizeof base, "%s", text);
    }
    if (address.user[0] != 0) {
        credentials = net::createHTTPCredentials(heap, address.user, address.password);
    }
}

uint32_t sizeStyleOf(Device* camera) {
    DeviceInfo info;
    Device* route = nullptr;
    if (reachabilityOf(camera, &route) == 2 && route != nullptr && route->copyDeviceInfo(info)) {
        return info.capabilities.kind == kDeviceKindRecorder && info.firmwareVersion >= 0x033C0000u ? 1u : 0u;
    }
    if (camera->copyDeviceInfo(info)) {
        return info.capabilities.kind == kDeviceKindCamera && info.firmwareVersion >= 0x060A0000u ? 1u : 0u;
    }
    return 0;
}

} // namespace

ITARSELVideoFeed* createJpegVideoFeed(const VideoSessionContext& context, VideoFrameScheduler* frameSink,
                                      TARSELSessionVoqProtocol* protocol) {
    return utils::createHeapObject<JpegVideoFeed>(context.heap, frameSink, protocol);
}

JpegVideoFeed::JpegVideoFeed(utils::IHeap* heap, VideoFrameScheduler* frameSink,
                             TARSELSessionVoqProtocol* protocol)
    : BaseVoqVideoFeedController(heap, frameSink, protocol) {}

JpegVideoFeed::~JpegVideoFeed() {
    destroyConnections();
}

const char* JpegVideoFeed::sizeParameter(uint32_t sizeStyle, float value) {
    if (sizeStyle == 1) {
        return value <= 0.25f   ? "&JpegSize=x270"
               : value <= 0.5f  ? "&JpegSize=x540"
               : value <= 0.75f ? "&JpegSize=x810"
                                : "&JpegSize=x1080";
    }
    return value < 0.33f ? "&JpegSize=S" : value < 0.66f ? "&JpegSize=M" : "&JpegSize=L";
}

void JpegVideoFeed::destroyConnections() {
    Endpoint endpoints[2];
    {
        sys::ScopedLock lock(lock_);
        polling_ = false;
        endpoints[0] = live_;
        endpoints[1] = replay_;
        live_ = Endpoint{};
        replay_ = Endpoint{};
        camera_ = nullptr;
    }
    // Destroying a connection waits for a running handler, which takes the lock: never hold it here.
    for (Endpoint& endpoint : endpoints) {
        if (endpoint.connection != nullptr) {
            net::destroyHTTPConnection(endpoint.connection);
        }
        if (endpoint.credentials != nullptr) {
            net::destroyHTTPCredentials(endpoint.credentials);
        }
    }
}

void JpegVideoFeed::buildConnections(Device* camera) {
    destroyConnections();
    Endpoint replay;
    Endpoint live;
    net::IPAddress address;
    char path[256] = {};
    if (camera->buildReplaySnapshotUrl(&address, path, sizeof path, false)) {
        fillEndpoint(heap(), address, path, replay.base, replay.credentials);
        replay.connection = net::createHTTPConnection(heap(), replay.base, replay.credentials, 0);
    }
    address = net::IPAddress{};
    path[0] = 0;
    if (camera->buildSnapshotUrl(&address, path, sizeof path, false)) {
        fillEndpoint(heap(), address, path, live.base, live.credentials);
        live.connection = net::createHTTPConnection(heap(), live.base, live.credentials, 0);
    }
    sys::ScopedLock lock(lock_);
    replay_ = replay;
    live_ = live;
    camera_ = camera;
    sizeStyle_ = sizeStyleOf(camera);
}

void JpegVideoFeed::onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) {
    BaseVoqVideoFeedController::onSessionAttached(descriptor, session);
    buildConnections(descriptor.device);
    sys::ScopedLock lock(lock_);
    current_ = StreamSelection{0, 0, 0.0f, 0};
    failures_ = 0;
}

void JpegVideoFeed::onSessionDetached() {
    BaseVoqVideoFeedController::onSessionDetached();
    {
        sys::ScopedLock lock(lock_);
        polling_ = false;
    }
    destroyConnections();
}

void JpegVideoFeed::onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) {
    BaseVoqVideoFeedController::onConnectionStateChanged(info, state);
    bool start = false;
    {
        sys::ScopedLock lock(lock_);
        failures_ = 0;
        if (state != CS_Connected) {
            polling_ = false;
        }
        start = mode_.load() != kSessionModeNone && state == CS_Connected &&
                (mode_.load() == kSessionModeLive || playbackId_.load() != 0);
    }
    if (start) {
        startPolling();
    }
}

bool JpegVideoFeed::setStreamSelection(const StreamSelection& selection, SelectionCompletion completion,
                                       void* user) {
    if ((selection.kind & kSelectionJpeg) == 0) {
        return false;
    }
    {
        sys::ScopedLock lock(lock_);
        current_ = selection;
        perSecond_ = selection.hasFlag(kSelectionReplayFallback);
        lastSecond_ = 0;
        failures_ = 0;
    }
    if (completion != nullptr) {
        completion(user, selection);
    }
    startPolling();
    return true;
}

StreamSelection JpegVideoFeed::getStreamSelection() {
    sys::ScopedLock lock(lock_);
    return current_;
}

void JpegVideoFeed::onPosition(uint64_t time) {
    bool start = false;
    {
        sys::ScopedLock lock(lock_);
        replayPosition_ = time;
        start = !polling_ && failures_ < kMaxFailures && uint32_t(time / sys::kTime64Rate) != lastSecond_;
    }
    if (start) {
        startPolling();
    }
}

bool JpegVideoFeed::polling() {
    sys::ScopedLock lock(lock_);
    return polling_;
}

uint64_t JpegVideoFeed::framesDelivered() {
    sys::ScopedLock lock(lock_);
    return frameCounter_;
}

void JpegVideoFeed::startPolling() {
    {
        sys::ScopedLock lock(lock_);
        if (polling_ || current_.kind != kSelectionJpeg || mode_.load() == kSessionModeNone) {
            return;
        }
        failures_ = 0;
        polling_ = true;
    }
    request();
}

void JpegVideoFeed::stopPollingLocked() {
    polling_ = false;
}

void JpegVideoFeed::request() {
    net::HTTPConnection* connection = nullptr;
    bool pinned = false;
    uint8_t pin[net::kHTTPPinnedDigestSize] = {};
    char query[256] = {};
    // The lock stays held while the request is made, so that the connection cannot be destroyed under it
    // (the lock is recursive: a request that fails at once may answer on this thread).
    sys::ScopedLock lock(lock_);
    {
        const bool live = mode_.load() == kSessionModeLive;
        const Endpoint& endpoint = live ? live_ : replay_;
        connection = endpoint.connection;
        if (!polling_ || connection == nullptr) {
            return;
        }
        // Asked for each request: a certificate the user accepts while the feed runs counts from then on,
        // and one that was pinned when the feed was built is never forgotten for the store's weaker trust.
        pinned = camera_ != nullptr && camera_->getPinnedCertificate(endpoint.base, pin);
        const char* size = sizeParameter(sizeStyle_, current_.value);
        if (live) {
            std::snprintf(query, sizeof query, "%s", size);
        } else {
            if (speed_.load() == 0) {
                size = "&JpegSize=L";
            }
            if (perSecond_) {
                const auto second = uint32_t(replayPosition_ / sys::kTime64Rate);
                if (second == lastSecond_ && failures_ == 0) {
                    stopPollingLocked();
                    return;
                }
                lastSecond_ = second;
                std::snprintf(query, sizeof query, "?sessionid=%u&sec=%u%s", playbackId_.load(), second,
                              size);
            } else {
                std::snprintf(query, sizeof query, "?sessionid=%u%s", playbackId_.load(), size);
            }
        }
    }
    net::HTTPRequestDesc desc;
    desc.method = net::kHTTPGet;
    desc.responseHandler = onResponse;
    desc.context = this;
    desc.flags = net::kHTTPFlagNoPlainBasic;
    desc.certificateCheck = kDeviceHTTPCertificateChecks;
    desc.pinnedCertificate = pinned ? pin : nullptr;
    net::createHTTPRequest(connection, query, &desc);
}

void JpegVideoFeed::onResponse(net::HTTPRequest*, uint32_t result, const net::HTTPResponse& response) {
    static_cast<JpegVideoFeed*>(response.context)->handleResponse(result, response);
}

void JpegVideoFeed::handleResponse(uint32_t result, const net::HTTPResponse& response) {
    const bool delivered = result == net::kHTTPResultOk && response.bodyData != nullptr &&
                           response.bodySize > 0 && deliver(response.bodyData, uint64_t(response.bodySize));
    if (!delivered) {
        sys::ScopedLock lock(lock_);
        if (++failures_ >= kMaxFailures) {
            stopPollingLocked();
        }
    }
    request();
}

bool JpegVideoFeed::pictureAcceptable(const uint8_t* data, uint64_t size) {
    const io::JPEGImage header = io::readJPEGInfo(data, size);
    return header.width != 0 && header.height != 0 && header.width <= kMaxPictureWidth &&
           header.height <= kMaxPictureHeight;
}

bool JpegVideoFeed::deliver(const uint8_t* data, uint64_t size) {
    // Read the size first: a picture beyond the cap is never decoded.
    if (!pictureAcceptable(data, size)) {
        return false;
    }
    io::YUVImage picture = io::decodeJPEGToYUV420(heap(), data, size);
    if (picture.kind == 0) {
        return false;
    }
    FramePlanes planes;
    ExternalPictureInfo info;
    describeJpegPicture(picture, planes, info);
    info.localTime = sys::Time64(sys::ticksNow() * sys::kTime64Rate / sys::ticksFrequency());
    info.timestamp = uint32_t(protocol_->getReplayPosition());
    uint64_t number = 0;
    {
        sys::ScopedLock lock(lock_);
        number = frameCounter_++;
    }
    decoderTransferFrameData(*frameSink_, planes, info, kScheduleImmediate, number);
    io::freeDecodedYUV(&picture);
    return true;
}

} // namespace video
