#include "video/session/rtp_video_client.h"

#include "utils/assert.h"

#include <voqplus/system.h>

#include <algorithm>

namespace voqplus {

namespace {

constexpr uint32_t kStreamExclusiveCheck = 0x0BA00030;

// Serialises every client-state notification and the replay position of all clients.
sys::Mutex& stateLock() {
    static sys::Mutex lock{"RtpVideoClient: client state"};
    return lock;
}

} // namespace

RtpVideoClient::RtpVideoClient(const char* address, uint16_t line) : RtpStreamer(address, line) {}

RtpVideoClient::~RtpVideoClient() {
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

void RtpVideoClient::disconnect() {
    unregisterCallback(nullptr, this);
    disconnectVideo();
    {
        sys::ScopedLock lock(layoutLock_);
        layoutCount_ = 0;
    }
    notifyState(kClientStateReset, nullptr);
    exclusiveStream_ = false;
    void* context = nullptr;
    takeCompletion(context);
}

void RtpVideoClient::seek(uint32_t, uint16_t, const float*) {}

void RtpVideoClient::setSpeed(int32_t) {}

uint64_t RtpVideoClient::getReplayPosition() const {
    return uint64_t(replayPositionSeconds_.load()) * 90000u;
}

void RtpVideoClient::update(uint64_t) {}

void RtpVideoClient::setTileLayout(const LayoutTile* tiles, uint32_t count) {
    sys::ScopedLock lock(layoutLock_);
    layoutCount_ = std::min(count, kMaxLayoutTiles);
    std::copy(tiles, tiles + layoutCount_, layoutTiles_);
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
