#pragma once
// The protocol layer of a camera session: one stable IVoqClient for the session's companions over whichever
// RTP video client the session has bound. Requests with completions take one of 256 slots (so a completion
// can be told apart from the client it went out on and cleared when the client changes); subscriptions,
// the RTP receiver and the client-state callback are kept here and applied to every newly bound client.
//
// Threads: bindClient on the main thread; everything else from any thread. The lock
// "TARSELSessionVoqProtocol" guards the receiver, the client-state callback and the subscriptions; slots are
// taken and freed atomically.
#include "sys/mutex.h"
#include "video/session/rtp_video_client.h"
#include "video/session/voq_client.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace video {

class TARSELSessionVoqProtocol final : public IVoqClient {
public:
    static constexpr uint32_t kRequestSlots = 256;
    static constexpr uint32_t kSubscriptions = 16;

    TARSELSessionVoqProtocol();
    ~TARSELSessionVoqProtocol();
    TARSELSessionVoqProtocol(const TARSELSessionVoqProtocol&) = delete;
    TARSELSessionVoqProtocol& operator=(const TARSELSessionVoqProtocol&) = delete;

    // Moves the receiver, client-state callback and subscriptions from the bound client to `client`
    // (null unbinds); requests in flight on the old client are dropped.
    void bindClient(voqplus::RtpVideoClient* client);
    voqplus::RtpVideoClient* client() const { return client_.load(); }
    uint32_t busySlots() const;

    int sendRequest(uint32_t timeout, uint32_t code, uint32_t sessionId, uint16_t number,
                    const voqplus::VoqOutputStream& payload, voqplus::VoqCallback callback, void* user,
                    void* context) override;
    int sendSessionRequest(uint32_t timeout, uint32_t code, uint16_t number,
                           const voqplus::VoqOutputStream& payload, voqplus::VoqCallback callback, void* user,
                           void* context) override;
    int sendLineRequest(uint32_t timeout, uint32_t code, const voqplus::VoqOutputStream& payload,
                        voqplus::VoqCallback callback, void* user, void* context) override;
    void unregisterCallback(voqplus::VoqCallback callback, void* user) override;
    void setReceiver(voqplus::RtpReceiver receiver, void* user) override;
    void setClientStateCallback(ClientStateCallback callback, void* user) override;
    bool subscribe(voqplus::VoqCallback callback, void* user, const uint32_t* ids, uint32_t count) override;
    void unsubscribe(void* user) override;
    void seek(uint32_t seconds, uint16_t milliseconds, const float* region) override;
    void setSpeed(int32_t speed) override;
    uint64_t getReplayPosition() override;
    uint32_t getProtocolSessionId() override;

private:
    struct RequestSlot {
        voqplus::VoqCallback callback = nullptr;
        void* user = nullptr;
        void* context = nullptr;
        TARSELSessionVoqProtocol* owner = nullptr;
    };
    struct Subscription {
        voqplus::VoqCallback callback = nullptr;
        void* user = nullptr;
        std::vector<uint32_t> ids;
        bool used = false;
    };

    static void onRequestDone(void* slot, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void releaseSlot(RequestSlot* slot);
    void clearSlotLocked(RequestSlot* slot);
    void releaseSlotIfServes(uint32_t index, voqplus::VoqCallback callback, void* user);
    bool slotServes(uint32_t index, voqplus::VoqCallback callback, void* user) const;
    bool slotServesLocked(uint32_t index, voqplus::VoqCallback callback, void* user) const;
    void detachFrom(voqplus::RtpVideoClient* client);
    void attachTo(voqplus::RtpVideoClient* client);

    std::atomic<voqplus::RtpVideoClient*> client_{nullptr};
    sys::Mutex lock_{"TARSELSessionVoqProtocol"};
    // Guards the slots' fields: the connection's thread completes a request while another thread may
    // fill or unregister its slot. Never held while calling out.
    mutable sys::Mutex slotLock_{"TARSELSessionVoqProtocol.slots"};
    RequestSlot slots_[kRequestSlots];
    std::atomic<uint8_t> busy_[kRequestSlots];
    Subscription subscriptions_[kSubscriptions];
    voqplus::RtpReceiver receiver_ = nullptr;
    void* receiverUser_ = nullptr;
    ClientStateCallback stateCallback_ = nullptr;
    void* stateUser_ = nullptr;
};

} // namespace video
