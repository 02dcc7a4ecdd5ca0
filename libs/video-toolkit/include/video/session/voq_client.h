#pragma once
// The protocol client that a camera session's companions (feeds, controllers) talk through. It stays the
// same object while the session replaces its RTP video client, and keeps their subscriptions, RTP receiver
// and client-state callback across the replacement.
//
// Threads: any. Completions, messages and RTP packets arrive on protocol library threads.
#include <voqplus/types.h>

#include <cstdint>

namespace video {

// The client-state notifications of the RTP video client (code, data).
using ClientStateCallback = void (*)(void* user, uint32_t code, const void* data);

class IVoqClient {
public:
    // Without a callback the request is sent as the library sends it; with one it takes one of 256 request
    // slots and the callback gets (user, header with its tag replaced by `context`, payload). Returns the
    // library's transaction number; 0 when nothing was sent (no client bound, or every slot busy).
    virtual int sendRequest(uint32_t timeout, uint32_t code, uint32_t sessionId, uint16_t number,
                            const voqplus::VoqOutputStream& payload, voqplus::VoqCallback callback,
                            void* user, void* context) = 0;
    // The same with the RTP client's protocol session id (and its line).
    virtual int sendSessionRequest(uint32_t timeout, uint32_t code, uint16_t number,
                                   const voqplus::VoqOutputStream& payload, voqplus::VoqCallback callback,
                                   void* user, void* context) = 0;
    virtual int sendLineRequest(uint32_t timeout, uint32_t code, const voqplus::VoqOutputStream& payload,
                                voqplus::VoqCallback callback, void* user, void* context) = 0;
    // After it returns no completion of `user` (with `callback`, or any when null) runs.
    virtual void unregisterCallback(voqplus::VoqCallback callback, void* user) = 0;
    virtual void setReceiver(voqplus::RtpReceiver receiver, void* user) = 0;
    virtual void setClientStateCallback(ClientStateCallback callback, void* user) = 0;
    // One subscription per user: a second call replaces its message ids. False when all 16 are taken.
    virtual bool subscribe(voqplus::VoqCallback callback, void* user, const uint32_t* ids,
                           uint32_t count) = 0;
    virtual void unsubscribe(void* user) = 0;
    virtual void seek(uint32_t seconds, uint16_t milliseconds, const float* region) = 0;
    virtual void setSpeed(int32_t speed) = 0;
    // The camera's last reported replay position as a 90 kHz time stamp, 0 when none.
    virtual uint64_t getReplayPosition() = 0;
    virtual uint32_t getProtocolSessionId() = 0;

protected:
    ~IVoqClient() = default;
};

} // namespace video
