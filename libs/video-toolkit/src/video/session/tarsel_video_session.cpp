#include "video/session/tarsel_video_session.h"

#include "utils/assert.h"
#include "utils/ip_address.h"
#include "video/device.h"
#include "video/device_info.h"
#include "video/session/jpeg_video_feed.h"
#include "video/session/recording_information.h"
#include "video/video_frame.h"

#include <voqplus/system.h>

#include <algorithm>
#include <cstring>

namespace video {

namespace {

constexpr uint32_t kMsgConnected = 0x00100020;
constexpr uint32_t kMsgDisconnected = 0x00110020;
constexpr uint32_t kMsgConnectionLost = 0x00140020;
constexpr uint32_t kMsgStreamInfo = 0xFF0D0C30;
constexpr uint32_t kPartitionFileInfo = 0x09010C30;

constexpr uint32_t kResultOutOfTranscoders = 112;
constexpr uint32_t kResultAuthorization = 160;

constexpr uint32_t kSessionCapabilityPtz = 1;
// Coding flag bits of route and transcoding connects.
constexpr uint32_t kCodingRoute = 0x02000000;
constexpr uint32_t kCodingRouteTranscode = 0x00200000;
constexpr uint32_t kCodingTranscode = kCodingRoute | kCodingRouteTranscode;
constexpr uint32_t kSessionCapabilityTranscoding = 4;
constexpr uint32_t kCapabilityTileLayout = 128;

const char* const kStatusTaskName = "video::TarselVideoSession::notifyStatus";
const char* const kReconnectTaskName = "video::TarselVideoSession::onVoqDelayedReconnect";

uint32_t featureOf(uint32_t mode) {
    return mode == kSessionModeLive ? 1u : mode == kSessionModeReplay ? 4u : 0u;
}

struct CameraResolution {
    uint32_t width = 0;
    uint32_t height = 0;
};

CameraResolution resolutionOf(Device* camera) {
    DeviceInfo info;
    if (camera == nullptr || !camera->copyDeviceInfo(info)) {
        return {};
    }
    return {info.capabilities.encoderWidth, info.capabilities.encoderHeight};
}

// What the RTP client is told about a bandwidth check before it connects (kind 0: none, 1: check for
// `duration` ms, 2: a known value).
struct BandwidthSetting {
    uint32_t kind = 0;
    uint32_t duration = 0;
    uint32_t value = 0;
};

constexpr uint32_t kSessionBandwidthCheckMs = 3000;

// A transcoded stream measures the link first, unless the device (the route device, else the camera) has a
// measured value that the selection does not tell to ignore.
BandwidthSetting transcodedBandwidth(Device* camera, Device* route, const StreamSelection& selection) {
    BandwidthSetting setting{1, kSessionBandwidthCheckMs, 0};
    if (selection.hasFlag(kSelectionIgnoreBandwidth)) {
        return setting;
    }
    DeviceInfo info;
    const Device* source = route != nullptr ? route : camera;
    if (source->copyDeviceInfo(info) && info.bandwidthCheckValue != 0) {
        setting = {2, kSessionBandwidthCheckMs, info.bandwidthCheckValue};
    }
    return setting;
}

bool fitsRoute(Device* camera, Device* route) {
    DeviceInfo info;
    if (!route->copyDeviceInfo(info)) {
        return false;
    }
    const CameraResolution r = resolutionOf(camera);
    return resolutionFits(r.width, r.height, info.capabilities.maxWidth, info.capabilities.maxHeight);
}

} // namespace

TarselVideoSession::TarselVideoSession(utils::IHeap* heap, const VideoSessionContext& context,
                                       const StreamDescriptor& descriptor, const StreamSelection& selection)
    : IVideoSession(heap), context_(context), descriptor_(descriptor), taskQueue_(sys::mainTaskQueue()),
      savedState_(heap) {
    routeRecord_.replay = 1;
    statusListeners_.reserve(kMaxStatusListeners);
    Device* camera = descriptor_.device;
    Device* route = routeDeviceOf(camera);
    connectionInfo_ = {route != nullptr ? route : camera, camera, kSessionModeNone};
    createControllers();
    updateFeed(selection);
    {
        sys::ScopedLock lock(selectionLock_);
        selection_ = selection;
    }
    mode_ = kSessionModeNone;
    // The camera's own web ports as the route device must reach it (connection type 0, the local network).
    net::IPAddress address;
    if (camera->getAddressForMode(address, 0)) {
        if (address.isHttps()) {
            routeRecord_.webPort = 0;
            routeRecord_.secureWebPort = address.port != 0 ? address.port : 443;
        } else {
            routeRecord_.webPort = address.port != 0 ? address.port : 80;
            routeRecord_.secureWebPort = 0;
        }
        std::snprintf(routeRecord_.host, sizeof routeRecord_.host, "%s", address.hostname);
    }
    const DeviceManagementInfo& management = camera->getManagementInfo();
    if (management.type == DeviceManagementInfo::MST_Qtn) {
        routeRecord_.input = uint8_t(management.cameraNumber & 0xFF);
        routeRecord_.stream = uint16_t((management.cameraNumber >> 8) & 0xFF);
        // A recording manager serves the camera itself: no ports of the camera's.
        routeRecord_.webPort = 0;
        routeRecord_.secureWebPort = 0;
    } else {
        routeRecord_.input = uint8_t(camera->getLine());
        routeRecord_.stream = uint16_t(descriptor_.streamNumber);
    }
    if (const char* user = camera->getUserName()) {
        std::snprintf(routeRecord_.user, sizeof routeRecord_.user, "%s", user);
    }
    createRtpClient(route != nullptr ? 2 : 1);
    sessionTag_ = 0;
}

TarselVideoSession::~TarselVideoSession() {
    protocol_.bindClient(nullptr);
    destroyControllers();
    statusListeners_.clear();
    cancelReconnect();
    voqplus::System::unregisterCallback(nullptr, this);
    if (mode_.load() != kSessionModeNone) {
        stopConnection(mode_.load(), false);
    }
    {
        sys::ScopedLock lock(listenersLock_);
        for (IVideoSessionListener* listener : listeners_) {
            listener->onSessionDetached();
        }
    }
    protocol_.setReceiver(nullptr, nullptr);
    taskQueue_->invalidateContext(this, nullptr);
    if (feed_ != nullptr) {
        removeListener(feed_);
        destroyVideoFeed(feed_);
        feed_ = nullptr;
    }
    if (rtpVideoClient_ != nullptr) {
        destroyRtpClient();
    }
    taskQueue_->invalidateContext(this, nullptr);
}

void TarselVideoSession::createControllers() {
    Device* camera = descriptor_.device;
    utils::IHeap* heap = this->heap();
    if (camera->hasCapabilities(kSessionCapabilityPtz)) {
        // A camera recorded by a recording manager and reached only through it is steered through it.
        voqplus::VoqClient* client = &camera->getClient();
        uint16_t line = uint16_t(camera->getLine());
        Device* route = nullptr;
        const DeviceManagementInfo& management = camera->getManagementInfo();
        if (reachabilityOf(camera, &route) == 2 && management.type == DeviceManagementInfo::MST_Qtn &&
            route != nullptr) {
            client = &route->getClient();
            line = uint16_t(management.cameraNumber);
        }
        ptzController_ = utils::createHeapObject<VoqPtzController>(heap, taskQueue_, client, line);
        if (ptzController_ != nullptr) {
            addListener(ptzController_);
        }
    }
    roiController_ = utils::createHeapObject<VoqRegionOfInterestController>(heap, &protocol_);
    if (roiController_ != nullptr) {
        addListener(roiController_);
    }
    playbackController_ = utils::createHeapObject<VoqPlaybackController>(heap, &protocol_);
    if (playbackController_ != nullptr) {
        playbackHandle_ = playbackController_->addListener(onPlaybackEvent, this);
        addListener(playbackController_);
    }
}

void TarselVideoSession::destroyControllers() {
    if (playbackController_ != nullptr) {
        playbackController_->removeListener(playbackHandle_);
        removeListener(playbackController_);
        utils::destroyHeapObject(playbackController_);
        playbackController_ = nullptr;
    }
    if (roiController_ != nullptr) {
        removeListener(roiController_);
        utils::destroyHeapObject(roiController_);
        roiController_ = nullptr;
    }
    if (ptzController_ != nullptr) {
        removeListener(ptzController_);
        utils::destroyHeapObject(ptzController_);
        ptzController_ = nullptr;
    }
}

bool TarselVideoSession::createRtpClient(uint32_t kind) {
    KV_CHECK_MSG(rtpVideoClient_ == nullptr, "rtpVideoClient_ == nullptr");
    if (pathKind_.load() == kind) {
        return true;
    }
    char address[512] = {};
    uint16_t line = 0;
    Device* camera = descriptor_.device;
    if (kind == 1) {
        if (!camera->buildUrl(address, sizeof address, true)) {
            return false;
        }
        line = uint16_t(camera->getLine());
    } else if (kind == 2) {
        Device* route = routeDeviceOf(camera);
        const bool isValid = route != nullptr && route->buildUrl(address, sizeof address, true);
        KV_CHECK_MSG(isValid, "isValid");
    } else {
        return false;
    }
    rtpVideoClient_ = new voqplus::RtpVideoClient(address, line);
    rtpVideoClient_->setKeepAliveInterval(context_.timings.keepAliveMs);
    rtpVideoClient_->setVideoTimeout(context_.timings.streamTimeoutMs);
    if ((descriptor_.options & kStreamOptionUdp) != 0) {
        rtpVideoClient_->setTransport(voqplus::kRtpUdp);
    }
    const uint32_t ids[] = {kMsgConnected, kMsgDisconnected, kMsgStreamInfo, kMsgConnectionLost};
    rtpVideoClient_->subscribeMessageCallback(onMessage, this, ids, 4);
    protocol_.bindClient(rtpVideoClient_);
    pathKind_ = kind;
    return true;
}

void TarselVideoSession::destroyRtpClient() {
    if (rtpVideoClient_ == nullptr) {
        return;
    }
    rtpVideoClient_->registerReceiverCallback(false, nullptr, nullptr);
    rtpVideoClient_->unsubscribeMessageCallback(this);
    rtpVideoClient_->unregisterCallback(nullptr, this);
    rtpVideoClient_->setClientStateCallback(nullptr, nullptr);
    protocol_.bindClient(nullptr);
    delete rtpVideoClient_;
    rtpVideoClient_ = nullptr;
    pathKind_ = 0;
}

bool TarselVideoSession::updateFeed(const StreamSelection& selection) {
    if (feed_ != nullptr && feed_->acceptsKind(selection.kind)) {
        return false;
    }
    if (feed_ != nullptr) {
        removeListener(feed_);
        destroyVideoFeed(feed_);
        feed_ = nullptr;
    }
    scheduler_.resetScheduler(true);
    // Snapshot selections are served by the JPEG feed; every other kind by the RTP feed.
    if ((selection.kind & kSelectionJpeg) != 0) {
        feed_ = createJpegVideoFeed(context_, &scheduler_, &protocol_);
    } else {
        feed_ = createRtpVideoFeed(context_, &scheduler_, &protocol_);
    }
    if (feed_ != nullptr) {
        feed_->setOption(feedOption_);
        addListener(feed_);
    }
    return true;
}

void TarselVideoSession::addListener(IVideoSessionListener* listener) {
    sys::ScopedLock lock(listenersLock_);
    listeners_.push_back(listener);
    if (attached_) {
        listener->onSessionAttached(descriptor_, this);
        listener->onConnectionStateChanged(connectionInfo_, connectionState_.load());
    }
}

void TarselVideoSession::removeListener(IVideoSessionListener* listener) {
    sys::ScopedLock lock(listenersLock_);
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end()) {
        return;
    }
    listeners_.erase(it);
    if (attached_) {
        listener->onSessionDetached();
    }
}

void TarselVideoSession::tellListeners(uint32_t connectionMode, uint32_t state) {
    sys::ScopedLock lock(listenersLock_);
    connectionInfo_.mode = connectionMode;
    connectionState_ = state;
    for (IVideoSessionListener* listener : listeners_) {
        listener->onConnectionStateChanged(connectionInfo_, state);
    }
}

void TarselVideoSession::attach(const StreamDescriptor* descriptor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(listenersLock_);
    if (descriptor == nullptr) {
        for (IVideoSessionListener* listener : listeners_) {
            listener->onSessionDetached();
        }
        attached_ = false;
        connectionInfo_.mode = kSessionModeNone;
        connectionState_ = CS_NotConnected;
        return;
    }
    descriptor_ = *descriptor;
    attached_ = true;
    Device* route = routeDeviceOf(descriptor_.device);
    connectionInfo_ = {route != nullptr ? route : descriptor_.device, descriptor_.device, kSessionModeNone};
    connectionState_ = CS_Connecting;
    for (IVideoSessionListener* listener : listeners_) {
        listener->onSessionAttached(descriptor_, this);
    }
}

void TarselVideoSession::stop() {
    cancelReconnect();
    stopConnection(mode_.load(), false);
    mode_ = kSessionModeNone;
    {
        sys::ScopedLock lock(listenersLock_);
        for (IVideoSessionListener* listener : listeners_) {
            listener->onSessionDetached();
        }
        connectionInfo_.mode = kSessionModeNone;
        connectionState_ = CS_NotConnected;
        attached_ = false;
    }
    protocol_.setReceiver(nullptr, nullptr);
    taskQueue_->invalidateContext(this, nullptr);
}

void TarselVideoSession::reconnect() {
    cancelReconnect();
    if (mode_.load() != kSessionModeNone) {
        savedState_.write(saveRecord());
    }
    armReconnect(context_.timings.quickReconnectDelayMs);
}

void TarselVideoSession::notifyStatus(const VideoStatusEvent& event) {
    taskQueue_->dispatch(statusTask, this, &event, sizeof event, kStatusTaskName);
}

void TarselVideoSession::statusTask(void* context, void* payload, uint64_t size) {
    KV_CHECK_MSG(size == sizeof(VideoStatusEvent), "dataSize == sizeof(VideoStatusEvent)");
    VideoStatusEvent event;
    std::memcpy(&event, payload, sizeof event);
    static_cast<TarselVideoSession*>(context)->dispatchStatus(event);
}

void TarselVideoSession::dispatchStatus(const VideoStatusEvent& event) {
    if (event.kind == VS_ConnectionLost || event.kind == VS_Timeout ||
        event.kind == VS_OutOfTranscoderSessions) {
        cancelReconnect();
        if (mode_.load() != kSessionModeNone) {
            savedState_.write(saveRecord());
        }
        armReconnect(context_.timings.reconnectDelayMs);
    }
    dispatching_ = true;
    for (size_t i = 0; i < statusListeners_.size(); ++i) {
        StatusEntry entry = statusListeners_[i];
        if (!entry.removed) {
            entry.callback(entry.user, this, event, &statusListeners_[i]);
        }
    }
    dispatching_ = false;
    if (removalDeferred_) {
        removalDeferred_ = false;
        std::erase_if(statusListeners_, [](const StatusEntry& e) { return e.removed; });
    }
}

bool TarselVideoSession::addStatusListener(SessionStatusCallback callback, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (statusListeners_.size() >= kMaxStatusListeners) {
        return false;
    }
    statusListeners_.push_back({callback, user, false});
    return true;
}

void TarselVideoSession::removeStatusListener(SessionStatusCallback callback, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (StatusEntry& entry : statusListeners_) {
        if (entry.user == user && (callback == nullptr || entry.callback == callback)) {
            entry.removed = true;
        }
    }
    if (dispatching_) {
        removalDeferred_ = true;
        return;
    }
    std::erase_if(statusListeners_, [](const StatusEntry& e) { return e.removed; });
}

void TarselVideoSession::armReconnect(uint32_t delayMs) {
    voqplus::System::setTimer(delayMs, 0, onReconnectTimer, this, voqplus::System::noPayload());
}

void TarselVideoSession::cancelReconnect() {
    voqplus::System::setTimer(0, 0, onReconnectTimer, this, voqplus::System::noPayload());
}

void TarselVideoSession::onReconnectTimer(void* user, const voqplus::VoqHeader&, voqplus::VoqInputStream&) {
    auto* self = static_cast<TarselVideoSession*>(user);
    self->taskQueue_->dispatch(reconnectTask, self, nullptr, 0, kReconnectTaskName);
}

void TarselVideoSession::reconnectTask(void* context, void*, uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const TarselVideoSession*>(context)->thread_);
    static_cast<TarselVideoSession*>(context)->onDelayedReconnect();
}

void TarselVideoSession::onDelayedReconnect() {
    StreamSelection selection;
    {
        sys::ScopedLock lock(selectionLock_);
        selection = selection_;
    }
    setMode(kSessionModeNone, selection);
    restoreConnectionState(&savedState_, true);
}

uint32_t TarselVideoSession::connectTimeout() const {
    Device* route = routeDeviceOf(descriptor_.device);
    const uint32_t type = (route != nullptr ? route : descriptor_.device)->getAccessMode();
    return type == 0   ? context_.timings.directAnswerTimeoutMs
           : type == 1 ? context_.timings.remoteAnswerTimeoutMs
                       : 0u;
}

StreamCapabilities TarselVideoSession::capabilityWord(uint32_t mode) const {
    return computeStreamCapabilities(descriptor_, mode, 2);
}

void TarselVideoSession::setMode(uint32_t newMode, const StreamSelection& requested) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Device* camera = descriptor_.device;
    if (!camera->isFeatureEnabled(featureOf(newMode))) {
        if (mode_.load() != kSessionModeNone) {
            stopConnection(mode_.load(), false);
        }
        mode_ = kSessionModeNone;
        notifyStatus(makeStatus(VS_AccessDenied));
        return;
    }
    StreamSelection selection =
        requested.kind != 0 ? requested : defaultStreamSelection(requested, descriptor_, newMode);
    Device* route = routeDeviceOf(camera);
    const uint32_t connectionType = camera->getAccessMode();
    const int reachability = reachabilityOf(camera, nullptr);

    bool transcodable = false;
    if (selection.kind == kSelectionJpeg) {
        transcodable = newMode == kSessionModeReplay;
    } else if (selection.kind == kSelectionTranscoder || selection.kind == kSelectionTranscoded) {
        transcodable = route == nullptr || fitsRoute(camera, route);
    }
    uint32_t path = 1;
    if (route != nullptr && (connectionType == 1 || reachability == 2)) {
        path = 2;
    } else if (newMode == kSessionModeLive && route != nullptr && transcodable &&
               !camera->hasCapabilities(kSessionCapabilityTranscoding) &&
               route->hasCapabilities(kSessionCapabilityTranscoding)) {
        path = 2;
    } else if (newMode == kSessionModeReplay && route != nullptr) {
        path = 2;
    }
    const bool useRoute = camera->hasCapabilities(kSessionCapabilityTranscoding)
                              ? transcodable
                              : route != nullptr && (selection.kind & (kSelectionJpeg | kSelectionRtp)) == 0;
    const uint32_t oldMode = mode_.load();
    const bool switching = (newMode == kSessionModeLive && oldMode == kSessionModeReplay) ||
                           (newMode == kSessionModeReplay && oldMode == kSessionModeLive);
    const bool samePath = pathKind_.load() == path && rtpVideoClient_ != nullptr;
    bool keep = useRoute && switching && samePath;
    cancelReconnect();

    StreamSelection stored;
    {
        sys::ScopedLock lock(selectionLock_);
        stored = selection_;
    }
    bool forceReconnect = false;
    BandwidthSetting bandwidth;
    if (newMode != kSessionModeNone) {
        if (selection.kind == kSelectionTranscoded) {
            bandwidth = transcodedBandwidth(camera, route, selection);
            selection.flags &= ~kSelectionIgnoreBandwidth;
            forceReconnect = true;
            keep = useRoute && oldMode != kSessionModeNone && stored.kind == kSelectionTranscoded;
        } else {
            forceReconnect = stored.kind == kSelectionTranscoded;
        }
    }
    if (updateFeed(selection)) {
        forceReconnect = true;
    }
    if (feed_ != nullptr) {
        feed_->setTranscodable(transcodable ? 1u : 0u);
    }
    {
        sys::ScopedLock lock(selectionLock_);
        selection_ = selection;
    }
    if (newMode == oldMode && !forceReconnect && keep && samePath) {
        return;
    }
    stopConnection(oldMode, keep);
    if (!samePath) {
        destroyRtpClient();
        if (newMode != kSessionModeNone) {
            createRtpClient(path);
        }
    }
    if (rtpVideoClient_ != nullptr) {
        rtpVideoClient_->setBandwidthCheck(bandwidth.kind, bandwidth.duration, bandwidth.value);
        if (newMode != kSessionModeNone) {
            // A stop switched the stream time-out off; a kept client needs it again for the new stream.
            rtpVideoClient_->setVideoTimeout(context_.timings.streamTimeoutMs);
        }
    }
    if (!keep) {
        if (feed_ != nullptr) {
            feed_->reset();
        }
        scheduler_.resetScheduler(false);
    }
    const Path chosen{path, transcodable};
    if (newMode == kSessionModeLive) {
        connectLive(keep, chosen);
    } else if (newMode == kSessionModeReplay) {
        connectReplay(keep, chosen);
    }
    mode_ = newMode;
}

void TarselVideoSession::stopConnection(uint32_t oldMode, bool keep) {
    if (oldMode == kSessionModeNone) {
        return;
    }
    tellListeners(oldMode, CS_NotConnected);
    if (rtpVideoClient_ != nullptr) {
        rtpVideoClient_->setVideoTimeout(0);
        if (!keep) {
            // An answer to the connect being abandoned must not be taken for the next one's.
            rtpVideoClient_->unregisterCallback(onLiveAnswer, this);
            rtpVideoClient_->unregisterCallback(onReplayAnswer, this);
            rtpVideoClient_->disconnect();
        }
    }
    connecting_ = false;
    notifyStatus(makeStatus(VS_Disconnected));
}

void TarselVideoSession::connectLive(bool keep, const Path& path) {
    if (rtpVideoClient_ == nullptr) {
        return;
    }
    StreamSelection selection;
    {
        sys::ScopedLock lock(selectionLock_);
        selection = selection_;
    }
    if ((selection.kind & kSelectionJpeg) != 0) {
        // Snapshots need no stream.
        connecting_ = false;
        tellListeners(kSessionModeLive, CS_Connecting);
        mode_ = kSessionModeLive;
        onConnected(kSessionModeLive);
        return;
    }
    if (connecting_.exchange(true)) {
        return;
    }
    notifyStatus(makeStatus(VS_Connecting));
    const uint32_t codingFlags = (descriptor_.flags & 1) != 0 ? 0x01000102u : 0x01000402u;
    const bool transcode = (descriptor_.flags & 1) == 0 && path.transcodable;
    tellListeners(kSessionModeLive, CS_Connecting);
    Device* camera = descriptor_.device;
    const uint32_t timeout = connectTimeout();
    if (camera->hasCapabilities(kSessionCapabilityTranscoding) && transcode && path.kind == 1) {
        // The camera transcodes for itself: a route connect to the camera naming its own input.
        RouteConnectRecord record;
        record.input = uint8_t(camera->getLine());
        record.stream = uint16_t(descriptor_.streamNumber != 0 ? descriptor_.streamNumber : 1);
        record.replay = 0;
        if (keep) {
            rtpVideoClient_->switchStream(timeout, false, onLiveAnswer, this);
        } else {
            rtpVideoClient_->connectThroughRoute(timeout, codingFlags | kCodingTranscode, record,
                                                 onLiveAnswer, this);
        }
        return;
    }
    if (pathKind_.load() == 2) {
        const uint32_t flags = codingFlags | kCodingRoute | (transcode ? kCodingRouteTranscode : 0u);
        routeRecord_.replay = 0;
        if (keep) {
            rtpVideoClient_->switchStream(timeout, false, onLiveAnswer, this);
            return;
        }
        if (transcode) {
            rtpVideoClient_->connectThroughRoute(timeout, flags, routeRecord_, onLiveAnswer, this);
            sendTileLayout();
            return;
        }
        // Through the route device: the camera's input on the route device as line, its stream as stream.
        const uint32_t word = camera->getManagementInfo().cameraNumber;
        rtpVideoClient_->setLine(uint16_t(word & 0xFF));
        rtpVideoClient_->connect(timeout, codingFlags, false, (word >> 8) & 0xFF, onLiveAnswer, this);
        return;
    }
    KV_CHECK_MSG(!keep, "Invalid connection path");
    rtpVideoClient_->setLine(uint16_t(camera->getLine()));
    uint32_t stream = descriptor_.streamNumber & 0xFFFF;
    if (stream == 0) {
        stream = camera->getAccessMode() != 0 ? 2u : 0u;
    }
    const uint32_t flags = stream == 2 ? codingFlags | 0x00800000u : codingFlags;
    rtpVideoClient_->connect(timeout, flags, stream == 2, stream, onLiveAnswer, this);
}

void TarselVideoSession::connectReplay(bool keep, const Path& path) {
    if (rtpVideoClient_ == nullptr || connecting_.exchange(true)) {
        return;
    }
    // A new replay connection starts where the old one was: position, speed, timeline and accounts.
    IVideoConnectionState* temporary = nullptr;
    if (!keep && mode_.load() == kSessionModeReplay) {
        temporary = createVideoConnectionState(heap());
        if (temporary != nullptr && !saveConnectionState(temporary)) {
            destroyVideoConnectionState(temporary);
            temporary = nullptr;
        }
    }
    if (temporary != nullptr) {
        restorePlaybackPosition(*temporary);
    }
    sendReplayConnect(keep, path);
    if (temporary != nullptr) {
        restoreConnectionState(temporary, false);
        destroyVideoConnectionState(temporary);
    }
}

void TarselVideoSession::sendReplayConnect(bool keep, const Path& path) {
    notifyStatus(makeStatus(VS_Connecting));
    StreamSelection selection;
    {
        sys::ScopedLock lock(selectionLock_);
        selection = selection_;
    }
    const uint32_t codingFlags = (selection.kind & kSelectionJpeg) != 0 ? 0x03000002u : 0x03000402u;
    tellListeners(kSessionModeReplay, CS_Connecting);
    Device* camera = descriptor_.device;
    const uint32_t timeout = connectTimeout();
    if (camera->hasCapabilities(kSessionCapabilityTranscoding) && path.transcodable && path.kind == 1) {
        rtpVideoClient_->setLine(uint16_t(camera->getLine()));
        if (keep) {
            rtpVideoClient_->switchStream(timeout, true, onReplayAnswer, this);
        } else {
            rtpVideoClient_->connectRecording(timeout, codingFlags | kCodingRouteTranscode, 1, onReplayAnswer,
                                              this);
        }
        return;
    }
    if (pathKind_.load() == 2) {
        const bool transcode = !selection.hasFlag(kSelectionReplayFallback) && path.transcodable;
        routeRecord_.replay = 1;
        if (keep) {
            rtpVideoClient_->switchStream(timeout, true, onReplayAnswer, this);
        } else {
            rtpVideoClient_->connectThroughRoute(timeout,
                                                 codingFlags | (transcode ? kCodingRouteTranscode : 0u),
                                                 routeRecord_, onReplayAnswer, this);
            sendTileLayout();
        }
        return;
    }
    KV_CHECK_MSG(!keep, "Invalid connection path");
    rtpVideoClient_->setLine(uint16_t(camera->getLine()));
    rtpVideoClient_->connectRecording(timeout, codingFlags, 1, onReplayAnswer, this);
}

IPlaybackController* TarselVideoSession::getPlaybackController() {
    return playbackController_;
}

void TarselVideoSession::onPlaybackEvent(void* context, IPlaybackController*, const PlaybackEvent& event) {
    auto* self = static_cast<TarselVideoSession*>(context);
    ITARSELVideoFeed* feed = self->feed_;
    if (event.origin == 1) {
        if (event.kind == 2) {
            self->notifyStatus(makeStatus(VS_ReplaySpeed, uint32_t(event.value)));
        } else if (event.kind == 4 && feed != nullptr) {
            feed->onPlaybackEvent(uint32_t(event.value));
        } else if (event.kind == 5) {
            self->notifyStatus(makeStatus(VS_BandwidthCheck));
        } else if (event.kind == 6) {
            self->notifyStatus(
                makeStatus(VS_BandwidthCheck, event.value <= 10 ? 10u : 0u, uint32_t(event.value)));
        }
    }
    if (feed != nullptr && event.kind == 1) {
        feed->onPosition(uint64_t(event.value));
    } else if (feed != nullptr && event.kind == 2) {
        feed->onSpeed(int32_t(event.value));
    }
}

void TarselVideoSession::onRecordingInfo(void* user, const voqplus::VoqHeader& header,
                                         voqplus::VoqInputStream& payload) {
    const bool available = header.result == 0 && payload.size() > 15;
    static_cast<TarselVideoSession*>(user)->notifyStatus(
        makeStatus(VS_RecordingAvailability, available ? 1 : 0));
}

void TarselVideoSession::onLiveAnswer(void* user, const voqplus::VoqHeader& header,
                                      voqplus::VoqInputStream&) {
    static_cast<TarselVideoSession*>(user)->handleConnectAnswer(kSessionModeLive, header);
}

void TarselVideoSession::onReplayAnswer(void* user, const voqplus::VoqHeader& header,
                                        voqplus::VoqInputStream&) {
    static_cast<TarselVideoSession*>(user)->handleConnectAnswer(kSessionModeReplay, header);
}

void TarselVideoSession::handleConnectAnswer(uint32_t mode, const voqplus::VoqHeader& header) {
    connecting_ = false;
    switch (header.result) {
    case 0:
        onConnected(mode);
        break;
    case kResultOutOfTranscoders:
        notifyStatus(makeStatus(VS_OutOfTranscoderSessions, mode, capabilityWord(mode)));
        break;
    case kResultAuthorization:
        notifyStatus(makeStatus(VS_AuthenticationFailed));
        break;
    default:
        // The camera's (or the library's) result code goes along for diagnostics.
        notifyStatus(makeStatus(VS_Timeout, header.result));
        break;
    }
}

void TarselVideoSession::onConnected(uint32_t mode) {
    tellListeners(mode, CS_Connected);
    StreamSelection selection;
    {
        sys::ScopedLock lock(selectionLock_);
        selection = selection_;
    }
    StreamCapabilities capabilities = capabilityWord(mode);
    if (mode == 0 && selection.kind == kSelectionRtp && rtpVideoClient_ != nullptr &&
        rtpVideoClient_->exclusiveStream()) {
        capabilities |= uint32_t(kExtraAdjustable) << 16;
    }
    notifyStatus(makeStatus(VS_Connected, mode, capabilities));
    if (mode == 1) {
        voqplus::VoqOutputStream query;
        for (uint32_t word : {0xFFFFFFFFu, 0u, 1u, 0u}) {
            query.writeULong(word);
        }
        protocol_.sendSessionRequest(0, kPartitionFileInfo, 0, query, onRecordingInfo, this, nullptr);
    }
    if (mode_.load() != mode) {
        return;
    }
    Device* route = routeDeviceOf(descriptor_.device);
    const StreamSelection resolved = resolveStreamSelection(
        selection, capabilities, (route != nullptr ? route : descriptor_.device)->getAccessMode());
    {
        sys::ScopedLock lock(selectionLock_);
        selection_ = resolved;
    }
    if (feed_ != nullptr) {
        feed_->setStreamSelection(resolved, onSelectionApplied, this);
    }
}

void TarselVideoSession::onSelectionApplied(void* user, const StreamSelection& selection) {
    static_cast<TarselVideoSession*>(user)->notifyStatus(statusFromSelection(selection));
}

void TarselVideoSession::onMessage(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream&) {
    auto* self = static_cast<TarselVideoSession*>(user);
    if (header.code == kMsgConnected) {
        self->notifyStatus(makeStatus(VS_ClientConnected));
    } else if (header.code == kMsgDisconnected || header.code == kMsgConnectionLost) {
        // A connection that is lost (not closed) ends the stream as surely as one that is closed.
        if (self->mode_.load() != kSessionModeNone) {
            self->notifyStatus(makeStatus(VS_ConnectionLost));
        }
    }
}

bool TarselVideoSession::update(utils::IHeap* heap, uint64_t time) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (rtpVideoClient_ != nullptr) {
        rtpVideoClient_->update(time);
    }
    if (playbackController_ != nullptr) {
        playbackController_->update(time);
    }
    if (feed_ != nullptr) {
        feed_->update(heap, time);
    }
    if (ptzController_ != nullptr) {
        ptzController_->update(time);
    }
    return scheduler_.advanceScheduler(time);
}

uint32_t TarselVideoSession::getProtocolSessionId() {
    return protocol_.getProtocolSessionId();
}

uint32_t TarselVideoSession::getMode(StreamSelection* selection) const {
    if (selection != nullptr) {
        sys::ScopedLock lock(const_cast<sys::Mutex&>(selectionLock_));
        *selection = selection_;
    }
    return mode_.load();
}

SavedSessionRecord TarselVideoSession::saveRecord() {
    SavedSessionRecord record;
    sys::Time64 position = 0;
    scheduler_.getCurrentFrameTime(position);
    record.position = uint64_t(position);
    if (record.position == 0 && playbackController_ != nullptr) {
        record.position = playbackController_->getPosition();
    }
    record.mode = getMode(&record.selection);
    record.speed = playbackController_ != nullptr ? playbackController_->getSpeed() : 100;
    if (IExportAccounts* accounts = exportAccounts()) {
        record.exportAccountCount = accounts->getAccounts(record.accounts, MAX_NUM_DEVICE_ACCOUNTS);
    }
    record.valid = 1;
    record.sessionTag = uint8_t(sessionTag_);
    if (feed_ != nullptr) {
        StreamSelection current = feed_->getStreamSelection();
        if (current.isUsable()) {
            if (current.kind == kSelectionTranscoded) {
                current.flags &= ~kSelectionTakenOver;
            }
            record.selection = current;
        }
    }
    return record;
}

bool TarselVideoSession::restoreRecord(const SavedSessionRecord& record,
                                       const TarselVideoConnectionState& state, bool reconnect) {
    if (record.valid == 0) {
        return false;
    }
    if (record.mode == 1 && playbackController_ != nullptr) {
        playbackController_->restore(record.position, record.speed);
    }
    if (feed_ != nullptr) {
        if (IVideoEventInfoProvider* info = recordingInformation()) {
            state.readCompanion(*info);
        }
        if (IExportAccounts* accounts = exportAccounts()) {
            accounts->setAccounts(record.accounts,
                                  std::min(record.exportAccountCount, MAX_NUM_DEVICE_ACCOUNTS));
        }
    }
    if (reconnect) {
        setMode(record.mode, record.selection);
    }
    setSessionTag(record.sessionTag);
    return true;
}

IExportAccounts* TarselVideoSession::exportAccounts() {
    return playbackController_ != nullptr ? playbackController_->getExportAccounts() : nullptr;
}

IVideoEventInfoProvider* TarselVideoSession::recordingInformation() {
    return playbackController_ != nullptr ? playbackController_->getRecordingInformationProvider() : nullptr;
}

// The controller learns the saved position before a new replay connection is asked for: a connection that
// completes on the client's thread before the rest of the restore then starts there, not at the old start.
void TarselVideoSession::restorePlaybackPosition(const IVideoConnectionState& state) {
    SavedSessionRecord record;
    const auto& saved = static_cast<const TarselVideoConnectionState&>(state);
    if (saved.read(record) == SessionRecordRead::Ok && record.valid != 0 && record.mode == 1 &&
        playbackController_ != nullptr) {
        playbackController_->restore(record.position, record.speed);
    }
}

bool TarselVideoSession::restoreConnectionState(const IVideoConnectionState* state, bool reconnect) {
    if (state == nullptr) {
        return false;
    }
    SavedSessionRecord record;
    const auto& saved = *static_cast<const TarselVideoConnectionState*>(state);
    // A state without a whole record (empty, or damaged) restores nothing.
    if (saved.read(record) != SessionRecordRead::Ok) {
        return false;
    }
    return restoreRecord(record, saved, reconnect);
}

bool TarselVideoSession::saveConnectionState(IVideoConnectionState* state) {
    return state != nullptr &&
           static_cast<TarselVideoConnectionState*>(state)->write(saveRecord(), recordingInformation());
}

bool TarselVideoSession::setStreamSelection(const StreamSelection& selection) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return feed_ != nullptr && feed_->setStreamSelection(selection, onSelectionApplied, this);
}

StreamSelection TarselVideoSession::getStreamSelection() {
    return feed_ != nullptr ? feed_->getStreamSelection() : StreamSelection{0, 0, 0.0f, 0};
}

bool TarselVideoSession::getFeedStreamInfo(FeedStreamInfo& out) {
    return feed_ != nullptr && feed_->getStreamInfo(out);
}

void TarselVideoSession::setFeedOption(uint32_t value) {
    feedOption_ = value;
    if (feed_ != nullptr) {
        feed_->setOption(value);
    }
}

void TarselVideoSession::sendFeedRequest() {
    if (feed_ != nullptr) {
        feed_->sendRequest();
    }
}

bool TarselVideoSession::copyCurrentFrame(VideoFrame& out) {
    return isConnected() && scheduler_.copyCurrentFrame(out);
}

bool TarselVideoSession::copyCurrentAnalytics(VcaFrame& out) {
    return isConnected() && scheduler_.copyCurrentAnalytics(out);
}

bool TarselVideoSession::supportsTileLayout(uint32_t) {
    Device* route = routeDeviceOf(descriptor_.device);
    DeviceInfo info;
    if (route == nullptr || !route->hasCapabilities(kCapabilityTileLayout) || !route->copyDeviceInfo(info)) {
        return false;
    }
    const bool managed = descriptor_.device->getManagementInfo().type == DeviceManagementInfo::MST_Qtn;
    return info.firmwareVersion >= (managed ? 0x033C0000u : 0x061E0000u);
}

void TarselVideoSession::setTileLayout(const uint8_t (*tiles)[4], uint32_t count) {
    tileCount_ = std::min(count, kMaxTiles);
    for (uint32_t i = 0; i < tileCount_; ++i) {
        tileLayout_[i][0] = 1;
        std::memcpy(&tileLayout_[i][1], tiles[i], 4);
    }
    sendTileLayout();
}

void TarselVideoSession::sendTileLayout() {
    if (rtpVideoClient_ == nullptr || !supportsTileLayout(tileCount_)) {
        return;
    }
    voqplus::LayoutTile layout[voqplus::RtpVideoClient::kMaxLayoutTiles];
    uint32_t used = std::min(tileCount_, voqplus::RtpVideoClient::kMaxLayoutTiles);
    for (uint32_t i = 0; i < used; ++i) {
        layout[i] = {tileLayout_[i][0], tileLayout_[i][1], tileLayout_[i][2], tileLayout_[i][3],
                     tileLayout_[i][4]};
    }
    if (used == 0) {
        layout[0] = voqplus::LayoutTile{};
        used = 1;
    }
    rtpVideoClient_->setTileLayout(layout, used);
}

} // namespace video
