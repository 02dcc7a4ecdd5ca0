#pragma once
// A protocol client that keeps every request for the test to answer: the test reads what was sent and
// hands answers and messages to the completions on its own thread.
#include "video/session/voq_client.h"

#include <voqplus/stream.h>

#include <cstdint>
#include <vector>

namespace testing_support {

class FakeVoqClient final : public video::IVoqClient {
public:
    struct Request {
        uint32_t timeout = 0;
        uint32_t code = 0;
        uint16_t number = 0;
        std::vector<uint8_t> payload;
        voqplus::VoqCallback callback = nullptr;
        void* user = nullptr;
        void* context = nullptr;
        // The payload as big-endian words.
        std::vector<uint32_t> words() const;
    };

    int sendRequest(uint32_t timeout, uint32_t code, uint32_t sessionId, uint16_t number,
                    const voqplus::VoqOutputStream& payload, voqplus::VoqCallback callback, void* user,
                    void* context) override;
    int sendSessionRequest(uint32_t timeout, uint32_t code, uint16_t number,
                           const voqplus::VoqOutputStream& payload, voqplus::VoqCallback callback, void* user,
                           void* context) override;
    int sendLineRequest(uint32_t timeout, uint32_t code, const voqplus::VoqOutputStream& payload,
                        voqplus::VoqCallback callback, void* user, void* context) override;
    void unregisterCallback(voqplus::VoqCallback callback, void* user) override;
    void setReceiver(voqplus::RtpReceiver, void*) override {}
    void setClientStateCallback(video::ClientStateCallback, void*) override {}
    bool subscribe(voqplus::VoqCallback callback, void* user, const uint32_t* ids, uint32_t count) override;
    void unsubscribe(void* user) override;
    void seek(uint32_t, uint16_t, const float*) override {}
    void setSpeed(int32_t) override {}
    uint64_t getReplayPosition() override { return 0; }
    uint32_t getProtocolSessionId() override { return sessionId; }

    // Answers the oldest request still open with `payload` (words big-endian) and result code `result`.
    // False when no request waits for an answer.
    bool answer(const std::vector<uint32_t>& words, uint32_t result = 0);
    bool answerBytes(const std::vector<uint8_t>& bytes, uint32_t result = 0);
    // Sends a message to the subscriber.
    void message(uint32_t code, const std::vector<uint32_t>& words, uint32_t session = 0);
    // The requests still waiting for an answer (those sent without completion are not kept).
    const std::vector<Request>& open() const { return open_; }
    // Every request sent, in order.
    const std::vector<Request>& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }

    uint32_t sessionId = 7;
    bool refuseSends = false;

private:
    std::vector<Request> open_;
    std::vector<Request> sent_;
    voqplus::VoqCallback subscriber_ = nullptr;
    void* subscriberUser_ = nullptr;
    std::vector<uint32_t> ids_;
};

std::vector<uint8_t> bigEndianWords(const std::vector<uint32_t>& words);

} // namespace testing_support
