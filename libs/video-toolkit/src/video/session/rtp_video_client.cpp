#include "video/session/rtp_video_client.h"

#include "sys/clock.h"
#include "utils/assert.h"

#include <voqplus/system.h>

#include <algorithm>

namespace voqplus {

namespace {

constexpr uint32_t kStreamExclusiveCheck = 0x0BA00030;
constexpr uint32_t kRouteConnect = 0x00100000;
constexpr uint32_t kReplayStop = 0x09030030;
constexpr uint32_t kReplayStart = 0x09020430;
constexpr uint32_t kReplaySeekTime = 0x09050C30;
constexpr uint32_t kBandwidthResult = 0x0B660C30;
constexpr uint32_t kConnectSalvo = 0xFF130C31;
constexpr uint32_t kSeiEnable = 0x0B6D0131;
constexpr uint32_t kMuteMediaChannel = 0xFF140831;
constexpr uint32_t kReplayCustomSettings = 0x0B560C31;
constexpr uint32_t kReplaySeek = 0x09050C31;
constexpr uint32_t kReplaySpeed = 0x09020431;
constexpr uint32_t kReplayLive = 0x09630831;
constexpr uint32_t kClientRegistration = 0xFF000C30;
constexpr uint32_t kConnectionsAlive = 0xFFC20830;
constexpr uint32_t kDecoderLayout = 0x09A20C31;
constexpr uint32_t kKeepAliveMs = 5000;
constexpr uint64_t kSpeedResendMs = 500;

// Serialises every client-state notification and the replay position of all clients.
sys::Mutex& stateLock() {
    static sys::Mutex lock{"RtpVideoClient: client state"};
    return lock;
}

} // namespace

RtpVideoClient::RtpVideoClient(const char* address, uint16_t line) : RtpStreamer(address, line) {}

RtpVideoClient::~RtpVideoClient() {
    unsubscribeMessageCallback(this);
    unregisterCallback(nullptr, this);
    System::unregisterCallback(nullptr, this);
    disconnectVideo();
}

int RtpVideoClient::connect(uint32_t timeout, uint32_t codingFlags, bool exclusive, uint32_t stream,
                            VoqCallback callback, void* context) {
    exclusiveStream_ = false;
    if (!exclusive) {
        return connectVideo(timeout, codingFlags, 0x2C0, 0, 0, stream, 0, 0x1001, callback, context);
    }
    {
        sys::ScopedLock lock(completionLock_);
        KV_CHECK_MSG(connectedContext_ == nullptr, "a second exclusive connect while one is outstanding");
        connectedCallback_ = callback;
        connectedContext_ = context;
    }
    return connectVideo(timeout, codingFlags, 0x2C0, 0, 0, stream, 0, 0x1001, onExclusiveConnect, this);
}

VoqCallback RtpVideoClient::takeCompletion(void*& context) {
    sys::ScopedLock lock(completionLock_);
    VoqCallback callback = connectedCallback_;
    context = connectedContext_;
    connectedCallback_ = nullptr;
    connectedContext_ = nullptr;
    return callback;
}

void RtpVideoClient::onExclusiveConnect(void* user, const VoqHeader& header, VoqInputStream& payload) {
    auto* self = static_cast<RtpVideoClient*>(user);
    if (header.result != 0) {
        void* context = nullptr;
        if (VoqCallback callback = self->takeCompletion(context)) {
            callback(context, header, payload);
        }
        return;
    }
    if (self->sendRequest(0, kStreamExclusiveCheck, noPayload(), onExclusiveCheck, self) == 0) {
        void* context = nullptr;
        if (VoqCallback callback = self->takeCompletion(context)) {
            callback(context, header, payload);
        }
    }
}

void RtpVideoClient::onExclusiveCheck(void* user, const VoqHeader& header, VoqInputStream& payload) {
    auto* self = static_cast<RtpVideoClient*>(user);
    uint8_t exclusive = 0;
    if (header.result == 0 && !payload.readOctet(exclusive)) {
        exclusive = 0;
    }
    self->exclusiveStream_ = exclusive != 0;
    VoqHeader answer = header;
    if (answer.result == 64 || answer.result == 144) {
        answer.result = 0;
        answer.flags |= kHeaderAccepted;
    }
    void* context = nullptr;
    if (VoqCallback callback = self->takeCompletion(context)) {
        callback(context, answer, payload);
    }
}

int RtpVideoClient::connectRecording(uint32_t timeout, uint32_t codingFlags, uint32_t first,
                                     VoqCallback callback, void* context) {
    System::setTimer(0, 0, onKeepAlive, this, System::noPayload());
    exclusiveStream_ = false;
    connectTimeout_ = timeout;
    {
        sys::ScopedLock lock(completionLock_);
        KV_CHECK_MSG(connectedCallback_ == nullptr, "priv->m_connectedCallback == 0");
        KV_CHECK_MSG(connectedContext_ == nullptr, "priv->m_connectedCallbackPtr == 0");
        connectedCallback_ = callback;
        connectedContext_ = context;
    }
    recordInput_ = uint8_t(getLine());
    recordStream_ = uint16_t(first);
    recordReplay_ = 1;
    return connectVideo(timeout, codingFlags | kRouteConnect, 0x2C0, 0, 0, 0, 0, 0x1001, onPostConnect, this);
}

void RtpVideoClient::onPostConnect(void* user, const VoqHeader& header, VoqInputStream& payload) {
    auto* self = static_cast<RtpVideoClient*>(user);
    if ((header.flags & kHeaderAccepted) == 0) {
        void* context = nullptr;
        if (VoqCallback callback = self->takeCompletion(context)) {
            callback(context, header, payload);
        }
        return;
    }
    const uint32_t ids[] = {kReplayStop, kReplayStart, kReplaySeekTime, kBandwidthResult};
    self->subscribeMessageCallback(onReplayMessage, self, ids, 4);
    int32_t idle = 0;
    if (!self->sequenceState_.compare_exchange_strong(idle, -1) && self->sequenceState_.load() < 0) {
        return;
    }
    self->runSequence(header.sessionId);
}

void RtpVideoClient::runSequence(uint32_t sessionId) {
    if (stage_.load() == 0 && sequenceState_.load() == -1) {
        bandwidthResult_ = -1;
        sequenceState_ = 1;
    }
    const int32_t state = sequenceState_.load();
    if (state != -5 && state != 1) {
        return;
    }
    sequenceState_ = -6;
    VoqOutputStream salvo;
    salvo.writeOctet(0);
    salvo.writeOctet(recordInput_);
    salvo.writeOctet(0);
    salvo.writeOctet(uint8_t(recordStream_));
    // Requests travel with the connection's session; the stream's own session id (the connect answer's)
    // only names its media packets.
    (void)sessionId;
    sendRequest(connectTimeout_.load(), kConnectSalvo, getSessionId(), getLine(), salvo, onSalvoAnswer, this);
}

void RtpVideoClient::onSalvoAnswer(void* user, const VoqHeader& header, VoqInputStream& payload) {
    auto* self = static_cast<RtpVideoClient*>(user);
    if (self->recordReplay_ == 1) {
        self->finish(1, header, payload);
        return;
    }
    void* context = nullptr;
    if (header.result != 0) {
        if (VoqCallback callback = self->takeCompletion(context)) {
            callback(context, header, payload);
        }
    }
}

void RtpVideoClient::finish(uint32_t mode, const VoqHeader& header, VoqInputStream& payload) {
    if (header.result != 0) {
        void* context = nullptr;
        if (VoqCallback callback = takeCompletion(context)) {
            callback(context, header, payload);
        }
        return;
    }
    if (stage_.load() != 0) {
        return;
    }
    VoqOutputStream sei;
    sei.writeOctet(1);
    sendRequest(0, kSeiEnable, sei, noResponse());
    VoqOutputStream mute;
    mute.writeULong(0);
    sendRequest(0, kMuteMediaChannel, mute, noResponse());
    if (mode == 1) {
        const int32_t wanted = wantedSpeed_.load();
        if (wanted != confirmedSpeed_.load()) {
            confirmedSpeed_ = wanted;
            const int32_t confirmed = wanted;
            notifyState(kClientStateSpeedConfirmed, &confirmed);
        }
        VoqOutputStream settings;
        for (uint32_t value : {4096u, 4096u, 0u, 0u}) {
            settings.writeULong(value);
        }
        sendRequest(0, kReplayCustomSettings, settings, noResponse());
    }
    stage_ = 2;
    const uint32_t connected[3] = {mode, uint32_t(bandwidthResult_.load()), getSessionId()};
    notifyState(kClientStateConnected, connected);
    sendLayout();
    if (mode == 1 && !seekInFlight_.load()) {
        sendPendingSeek();
    }
    VoqCallback completion = nullptr;
    void* context = nullptr;
    {
        sys::ScopedLock lock(completionLock_);
        completion = connectedCallback_;
        context = connectedContext_;
    }
    if (completion != nullptr) {
        completion(context, header, payload);
    }
    System::setTimer(kKeepAliveMs, kKeepAliveMs, onKeepAlive, this, System::noPayload());
    sequenceState_ = 1;
}

void RtpVideoClient::onKeepAlive(void* user, const VoqHeader&, VoqInputStream&) {
    auto* self = static_cast<RtpVideoClient*>(user);
    if (self->stage_.load() == 0) {
        return;
    }
    self->sendRequest(0, kClientRegistration, noPayload(), noResponse());
    self->sendRequest(0, kConnectionsAlive, noPayload(), noResponse());
}

void RtpVideoClient::onReplayMessage(void* user, const VoqHeader& header, VoqInputStream& payload) {
    auto* self = static_cast<RtpVideoClient*>(user);
    if (header.sessionId != self->getSessionId()) {
        return;
    }
    sys::ScopedLock lock(stateLock());
    if (header.code == kReplayStop) {
        if (self->stateCallback_ != nullptr) {
            self->stateCallback_(self->stateUser_, kClientStateReplayStopped, nullptr);
        }
    } else if (header.code == kReplaySeekTime && payload.remaining() >= 8) {
        uint32_t seconds = 0;
        uint32_t extra = 0;
        if (payload.readULong(seconds) && payload.readULong(extra)) {
            self->replayPositionSeconds_ = seconds;
            self->replayPositionExtra_ = extra;
        }
    }
}

void RtpVideoClient::sendPendingSeek() {
    VoqOutputStream request;
    {
        sys::ScopedLock lock(seekLock_);
        if (pendingSeekSeconds_ == 0 && pendingSeekMilliseconds_ == 0) {
            return;
        }
        request.writeULong(pendingSeekSeconds_);
        const bool exact = pendingSeekMilliseconds_ != 0xFFFF;
        if (exact || (pendingSeekHasRegion_ && pendingSeekRegion_[2] > 0.0f)) {
            request.writeUShort(exact ? pendingSeekMilliseconds_ : 0);
            request.writeUShort(0);
            if (pendingSeekHasRegion_ && pendingSeekRegion_[2] > 0.0f) {
                for (float f : pendingSeekRegion_) {
                    request.writeUShort(uint16_t(f * 32768.0f));
                }
            } else {
                request.writeULong(0);
                request.writeULong(0);
            }
            for (int i = 0; i < 3; ++i) {
                request.writeULong(0);
            }
        }
        request.writeULong(0);
        pendingSeekSeconds_ = 0;
        pendingSeekMilliseconds_ = 0;
    }
    seekInFlight_ = true;
    sendRequest(connectTimeout_.load(), kReplaySeek, request, onSeekAnswer, this);
}

void RtpVideoClient::onSeekAnswer(void* user, const VoqHeader& header, VoqInputStream&) {
    auto* self = static_cast<RtpVideoClient*>(user);
    if (header.result != 0) {
        self->stage_ = 3;
        const uint32_t result = header.result;
        self->notifyState(kClientStateSeekRefused, &result);
    }
    self->seekInFlight_ = false;
    self->sendPendingSeek();
}

void RtpVideoClient::sendSpeed(int32_t speed) {
    speedInFlight_ = true;
    sentSpeed_ = speed;
    VoqOutputStream request;
    request.writeInt(speed);
    sendRequest(connectTimeout_.load(), kReplaySpeed, request, onSpeedAnswer, this);
}

void RtpVideoClient::onSpeedAnswer(void* user, const VoqHeader& header, VoqInputStream& payload) {
    auto* self = static_cast<RtpVideoClient*>(user);
    int32_t speed = 0;
    if (header.result == 0 && payload.remaining() == 4 && payload.readInt(speed) &&
        speed != self->confirmedSpeed_.load()) {
        self->confirmedSpeed_ = speed;
        self->notifyState(kClientStateSpeedConfirmed, &speed);
    }
}

void RtpVideoClient::sendLayout() {
    VoqOutputStream request;
    {
        sys::ScopedLock lock(layoutLock_);
        if (layoutCount_ == 0) {
            return;
        }
        request.writeUShort(77);
        request.writeUShort(0);
        for (uint8_t b : {1, 0, 0, 0}) {
            request.writeOctet(b);
        }
        for (uint32_t i = 0; i < layoutCount_; ++i) {
            const LayoutTile& t = layoutTiles_[i];
            for (uint8_t b : {uint8_t(0x07), uint8_t(0), t.x, t.y, t.width, t.height, t.source}) {
                request.writeOctet(b);
            }
        }
    }
    sendRequest(0, kDecoderLayout, request, noResponse());
}

void RtpVideoClient::disconnect() {
    System::setTimer(0, 0, onKeepAlive, this, System::noPayload());
    unregisterCallback(nullptr, this);
    unsubscribeMessageCallback(this);
    disconnectVideo();
    stage_ = 0;
    sequenceState_ = 0;
    wantedSpeed_ = kNoSpeed;
    sentSpeed_ = kNoSpeed;
    confirmedSpeed_ = kNoSpeed;
    speedInFlight_ = false;
    seekInFlight_ = false;
    {
        sys::ScopedLock lock(layoutLock_);
        layoutCount_ = 0;
    }
    notifyState(kClientStateReset, nullptr);
    exclusiveStream_ = false;
    void* context = nullptr;
    takeCompletion(context);
}

void RtpVideoClient::seek(uint32_t seconds, uint16_t milliseconds, const float* region) {
    if (seconds == 0 && milliseconds == 0) {
        VoqOutputStream live;
        live.writeULong(1);
        sendRequest(0, kReplayLive, live, noResponse());
        return;
    }
    {
        sys::ScopedLock lock(seekLock_);
        pendingSeekSeconds_ = seconds;
        pendingSeekMilliseconds_ = milliseconds;
        pendingSeekHasRegion_ = region != nullptr;
        if (region != nullptr) {
            std::copy(region, region + 4, pendingSeekRegion_);
        }
    }
    if (stage_.load() != 0 && !seekInFlight_.load()) {
        sendPendingSeek();
    }
}

void RtpVideoClient::setSpeed(int32_t speed) {
    if (stage_.load() == 0 || speed == wantedSpeed_.load()) {
        return;
    }
    wantedSpeed_ = speed;
    if (!speedInFlight_.load()) {
        sendSpeed(speed);
    }
}

uint64_t RtpVideoClient::getReplayPosition() const {
    return uint64_t(replayPositionSeconds_.load()) * 90000u;
}

void RtpVideoClient::update(uint64_t time) {
    const uint64_t interval = sys::ticksFrequency() * kSpeedResendMs / 1000;
    if (time - lastSpeedTime_.load() < interval) {
        return;
    }
    speedInFlight_ = false;
    const int32_t wanted = wantedSpeed_.load();
    if (stage_.load() != 0 && wanted != kNoSpeed && wanted != sentSpeed_.load()) {
        sendSpeed(wanted);
    }
    lastSpeedTime_ = time;
}

void RtpVideoClient::setTileLayout(const LayoutTile* tiles, uint32_t count) {
    sys::ScopedLock lock(layoutLock_);
    layoutCount_ = std::min(count, kMaxLayoutTiles);
    std::copy(tiles, tiles + layoutCount_, layoutTiles_);
    if (stage_.load() != 0) {
        sendLayout();
    }
}

uint32_t RtpVideoClient::layoutTileCount() {
    sys::ScopedLock lock(layoutLock_);
    return layoutCount_;
}

void RtpVideoClient::setClientStateCallback(void (*callback)(void*, uint32_t, const void*), void* user) {
    sys::ScopedLock lock(stateLock());
    stateCallback_ = callback;
    stateUser_ = user;
}

void RtpVideoClient::notifyState(uint32_t code, const void* data) {
    sys::ScopedLock lock(stateLock());
    if (stateCallback_ != nullptr) {
        stateCallback_(stateUser_, code, data);
    }
}

} // namespace voqplus
