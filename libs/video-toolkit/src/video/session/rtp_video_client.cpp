#include "video/session/rtp_video_client.h"

#include "sys/clock.h"
#include "utils/assert.h"

#include <voqplus/system.h>

#include <algorithm>
#include <cstring>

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
constexpr uint32_t kBandwidthCheck = 0x0B640831;
constexpr uint32_t kEncoderD = 0x06080831;
constexpr uint32_t kEncoderBandwidth = 0x06070831;
constexpr uint32_t kEncoderC = 0x06060831;
constexpr uint32_t kEncoderApply = 0x06000831;
constexpr uint32_t kSalvoSwitchDelayMs = 500;
constexpr uint32_t kBandwidthCheckMinimumMs = 3000;
constexpr uint32_t kBandwidthWaiterAnswer = 1;
constexpr uint32_t kBandwidthWaiterMessage = 2;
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
    KV_ASSERT_OWNER_THREAD(thread_);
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

void RtpVideoClient::beginSequence(uint32_t timeout, uint32_t codingFlags, VoqCallback callback,
                                   void* context) {
    System::setTimer(0, 0, onSalvoTimer, this, System::noPayload());
    System::setTimer(0, 0, onKeepAlive, this, System::noPayload());
    exclusiveStream_ = false;
    connectTimeout_ = timeout;
    switchForm_ = false;
    {
        sys::ScopedLock lock(completionLock_);
        KV_CHECK_MSG(connectedCallback_ == nullptr, "priv->m_connectedCallback == 0");
        KV_CHECK_MSG(connectedContext_ == nullptr, "priv->m_connectedCallbackPtr == 0");
        connectedCallback_ = callback;
        connectedContext_ = context;
    }
    connectVideo(timeout, codingFlags | kRouteConnect, 0x2C0, 0, 0, 0, 0, 0x1001, onPostConnect, this);
}

int RtpVideoClient::connectRecording(uint32_t timeout, uint32_t codingFlags, uint32_t first,
                                     VoqCallback callback, void* context) {
    KV_ASSERT_OWNER_THREAD(thread_);
    video::RouteConnectRecord record;
    record.input = uint8_t(getLine());
    record.stream = uint16_t(first);
    record.replay = 1;
    record_ = record;
    beginSequence(timeout, codingFlags, callback, context);
    return 1;
}

int RtpVideoClient::connectThroughRoute(uint32_t timeout, uint32_t codingFlags,
                                        const video::RouteConnectRecord& record, VoqCallback callback,
                                        void* context) {
    KV_ASSERT_OWNER_THREAD(thread_);
    record_ = record;
    beginSequence(timeout, codingFlags, callback, context);
    return 1;
}

void RtpVideoClient::switchStream(uint32_t timeout, bool replay, VoqCallback callback, void* context) {
    System::setTimer(0, 0, onSalvoTimer, this, System::noPayload());
    connectTimeout_ = timeout;
    wantedSpeed_ = kNoSpeed;
    sentSpeed_ = kNoSpeed;
    confirmedSpeed_ = kNoSpeed;
    stage_ = 0;
    notifyState(kClientStateReset, nullptr);
    {
        sys::ScopedLock lock(completionLock_);
        if (connectedCallback_ != nullptr && connectedCallback_ != callback) {
            unregisterCallback(connectedCallback_, connectedContext_);
        }
        connectedCallback_ = callback;
        connectedContext_ = context;
    }
    record_.replay = replay ? 1 : 0;
    switchForm_ = true;
    int32_t idle = 0;
    sequenceState_.compare_exchange_strong(idle, -1);
    runSequence();
}

void RtpVideoClient::setBandwidthCheck(uint32_t kind, uint32_t duration, uint32_t value) {
    if (kind == 1) {
        bandwidthCheckDuration_ = duration;
        knownBandwidth_ = 0;
    } else if (kind == 2) {
        bandwidthCheckDuration_ = 3000;
        knownBandwidth_ = value;
    } else {
        bandwidthCheckDuration_ = 0;
        return;
    }
    int32_t done = 1;
    if (bandwidthCheckDuration_.load() != 0) {
        sequenceState_.compare_exchange_strong(done, 0);
    }
}

RtpVideoClient::EncoderSettings RtpVideoClient::encoderSettingsFor(uint32_t bandwidth) {
    EncoderSettings s;
    s.c = bandwidth < 20 ? 4 : bandwidth < 50 ? 3 : bandwidth < 100 ? 2 : 1;
    s.d = bandwidth >= 200 ? 3 : 1;
    return s;
}

void RtpVideoClient::setUpEncoder(uint32_t bandwidth) {
    if (bandwidth == 0 || bandwidth == 0xFFFFFFFF) {
        return;
    }
    const EncoderSettings s = encoderSettingsFor(bandwidth);
    auto write = [this](uint32_t code, uint32_t value) {
        VoqOutputStream out;
        out.writeULong(value);
        sendRequest(0, code, out, noResponse());
    };
    write(kEncoderD, s.d);
    write(kEncoderBandwidth, bandwidth);
    if (s.c > 1) {
        write(kEncoderC, s.c);
    }
    write(kEncoderApply, 0);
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
    self->runSequence();
}

// Requests travel with the connection's session; the stream's own session id (the connect answer's) only
// names its media packets.
void RtpVideoClient::runSequence() {
    if (stage_.load() == 0 && sequenceState_.load() == -1) {
        bandwidthResult_ = -1;
        const uint32_t duration = bandwidthCheckDuration_.load();
        if (duration == 0) {
            sequenceState_ = 1;
        } else if (knownBandwidth_.load() != 0) {
            setUpEncoder(knownBandwidth_.load());
            sequenceState_ = 1;
        } else {
            sequenceState_ = -2;
            bandwidthWaiter_ = 0;
            const int32_t unknown = -1;
            notifyState(kClientStateBandwidthCheck, &unknown);
            VoqOutputStream check;
            check.writeULong(duration);
            const uint32_t timeout = std::max(connectTimeout_.load(), kBandwidthCheckMinimumMs) + duration;
            sendRequest(timeout, kBandwidthCheck, check, onBandwidthAnswer, this);
            return;
        }
    }
    int32_t state = sequenceState_.load();
    if (state != -5 && state != 1) {
        return;
    }
    if (!sequenceState_.compare_exchange_strong(state, -6)) {
        return;
    }
    if (switchForm_.exchange(false)) {
        sendSwitch();
    } else {
        sendSalvo();
    }
}

void RtpVideoClient::sendSwitch() {
    VoqOutputStream live;
    live.writeULong(record_.replay == 0 ? 1 : 0);
    sendRequest(connectTimeout_.load(), kReplayLive, getSessionId(), uint16_t(record_.number), live,
                onSwitchAnswer, this);
}

void RtpVideoClient::sendSalvo() {
    VoqOutputStream salvo;
    salvo.writeOctet(0);
    salvo.writeOctet(record_.input);
    salvo.writeOctet(0);
    salvo.writeOctet(uint8_t(record_.stream));
    const size_t hostLength = strnlen(record_.host, sizeof record_.host);
    if ((record_.webPort != 0 || record_.secureWebPort != 0) && hostLength != 0) {
        const size_t userLength = strnlen(record_.user, sizeof record_.user - 1);
        salvo.writeUShort(record_.webPort);
        salvo.writeUShort(record_.secureWebPort);
        salvo.writeULong(0);
        salvo.writeUShort(uint16_t(hostLength + 1));
        salvo.write(record_.host, hostLength);
        salvo.writeOctet(0);
        salvo.writeUShort(uint16_t(userLength + 1));
        salvo.write(record_.user, userLength);
        salvo.writeOctet(0);
    }
    sendRequest(connectTimeout_.load(), kConnectSalvo, getSessionId(), getLine(), salvo, onSalvoAnswer, this);
}

void RtpVideoClient::onBandwidthAnswer(void* user, const VoqHeader& header, VoqInputStream&) {
    auto* self = static_cast<RtpVideoClient*>(user);
    if (header.result != 0) {
        // The device cannot check: go on without.
        self->bandwidthCheckDuration_ = 0;
        self->bandwidthResult_ = 0;
        self->sequenceState_ = -5;
        self->runSequence();
        return;
    }
    if (self->bandwidthWaiter_.exchange(kBandwidthWaiterAnswer) == kBandwidthWaiterMessage) {
        self->continueAfterBandwidth();
    }
}

void RtpVideoClient::continueAfterBandwidth() {
    bandwidthWaiter_ = 0;
    sequenceState_ = stage_.load() != 0 ? -4 : -5;
    runSequence();
}

void RtpVideoClient::onSalvoAnswer(void* user, const VoqHeader& header, VoqInputStream& payload) {
    auto* self = static_cast<RtpVideoClient*>(user);
    if (self->record_.replay == 1) {
        self->finish(1, header, payload);
        return;
    }
    if (header.result != 0) {
        void* context = nullptr;
        if (VoqCallback callback = self->takeCompletion(context)) {
            callback(context, header, payload);
        }
        return;
    }
    // A live record: the device switches to live once it has taken the salvo.
    System::setTimer(kSalvoSwitchDelayMs, 0, onSalvoTimer, self, System::noPayload());
}

void RtpVideoClient::onSalvoTimer(void* user, const VoqHeader&, VoqInputStream&) {
    static_cast<RtpVideoClient*>(user)->sendSwitch();
}

void RtpVideoClient::onSwitchAnswer(void* user, const VoqHeader& header, VoqInputStream& payload) {
    auto* self = static_cast<RtpVideoClient*>(user);
    const uint32_t replay = self->record_.replay == 0 ? 0 : 1;
    if (header.result != 0) {
        self->sequenceState_ = 0;
        self->notifyState(kClientStateSwitchRefused, reinterpret_cast<const void*>(uintptr_t(replay)));
        void* context = nullptr;
        if (VoqCallback callback = self->takeCompletion(context)) {
            callback(context, header, payload);
        }
        return;
    }
    self->notifyState(kClientStateSwitched, reinterpret_cast<const void*>(uintptr_t(replay)));
    self->finish(replay, header, payload);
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
    // Ready for the next switch before the caller hears of this one: a switch asked for from the completion,
    // or from another thread as soon as it has run, must find the sequence ready rather than still sending.
    System::setTimer(keepAliveMs_.load(), keepAliveMs_.load(), onKeepAlive, this, System::noPayload());
    sequenceState_ = 1;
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
    } else if (header.code == kBandwidthResult) {
        uint32_t status = 1;
        uint32_t value = 0;
        const bool read = payload.remaining() >= 4 && payload.readULong(status) && payload.readULong(value);
        self->bandwidthResult_ = read && status == 0 ? int32_t(value) : 0;
        if (self->bandwidthWaiter_.exchange(kBandwidthWaiterMessage) == kBandwidthWaiterAnswer) {
            self->continueAfterBandwidth();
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
        seekInFlightSeconds_ = pendingSeekSeconds_;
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
    } else {
        const uint32_t seconds = self->seekInFlightSeconds_.load();
        self->notifyState(kClientStateSeekAnswered, &seconds);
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
    KV_ASSERT_OWNER_THREAD(thread_);
    System::setTimer(0, 0, onSalvoTimer, this, System::noPayload());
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
    applyVideoTimeout();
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

void RtpVideoClient::setVideoTimeout(uint32_t milliseconds) {
    {
        sys::ScopedLock lock(videoTimeoutLock_);
        videoTimeoutMs_ = milliseconds;
        // Set anew even when it is the same: it counts from now.
        appliedVideoTimeoutMs_ = ~milliseconds;
    }
    applyVideoTimeout();
}

void RtpVideoClient::applyVideoTimeout() {
    sys::ScopedLock lock(videoTimeoutLock_);
    const uint32_t wanted = wantedSpeed_.load() == 0 ? 0 : videoTimeoutMs_;
    if (wanted != appliedVideoTimeoutMs_) {
        appliedVideoTimeoutMs_ = wanted;
        RtpStreamer::setVideoTimeout(wanted);
    }
}

void RtpVideoClient::setSpeed(int32_t speed) {
    if (stage_.load() == 0 || speed == wantedSpeed_.load()) {
        return;
    }
    wantedSpeed_ = speed;
    applyVideoTimeout();
    if (!speedInFlight_.load()) {
        sendSpeed(speed);
    }
}

uint64_t RtpVideoClient::getReplayPosition() const {
    return uint64_t(replayPositionSeconds_.load()) * sys::kTime64Rate;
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
