#include "support/fake_voq_client.h"

#include <algorithm>

namespace testing_support {

std::vector<uint8_t> bigEndianWords(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(uint8_t(w >> shift));
        }
    }
    return out;
}

std::vector<uint32_t> FakeVoqClient::Request::words() const {
    std::vector<uint32_t> out;
    for (size_t at = 0; at + 4 <= payload.size(); at += 4) {
        out.push_back(uint32_t(payload[at]) << 24 | uint32_t(payload[at + 1]) << 16 |
                      uint32_t(payload[at + 2]) << 8 | payload[at + 3]);
    }
    return out;
}

int FakeVoqClient::sendRequest(uint32_t timeout, uint32_t code, uint32_t, uint16_t number,
                               const voqplus::VoqOutputStream& payload, voqplus::VoqCallback callback,
                               void* user, void* context) {
    if (refuseSends) {
        return 0;
    }
    Request r{timeout,  code, number, std::vector<uint8_t>(payload.data(), payload.data() + payload.size()),
              callback, user, context};
    sent_.push_back(r);
    if (callback != nullptr) {
        open_.push_back(r);
    }
    return int(sent_.size());
}

int FakeVoqClient::sendSessionRequest(uint32_t timeout, uint32_t code, uint16_t number,
                                      const voqplus::VoqOutputStream& payload, voqplus::VoqCallback callback,
                                      void* user, void* context) {
    return sendRequest(timeout, code, sessionId, number, payload, callback, user, context);
}

int FakeVoqClient::sendLineRequest(uint32_t timeout, uint32_t code, const voqplus::VoqOutputStream& payload,
                                   voqplus::VoqCallback callback, void* user, void* context) {
    return sendRequest(timeout, code, sessionId, 1, payload, callback, user, context);
}

void FakeVoqClient::unregisterCallback(voqplus::VoqCallback callback, void* user) {
    std::erase_if(open_, [&](const Request& r) {
        return r.user == user && (callback == nullptr || r.callback == callback);
    });
}

bool FakeVoqClient::subscribe(voqplus::VoqCallback callback, void* user, const uint32_t* ids,
                              uint32_t count) {
    subscriber_ = callback;
    subscriberUser_ = user;
    ids_.assign(ids, ids + count);
    return true;
}

void FakeVoqClient::unsubscribe(void* user) {
    if (user == subscriberUser_) {
        subscriber_ = nullptr;
        subscriberUser_ = nullptr;
    }
}

bool FakeVoqClient::answer(const std::vector<uint32_t>& words, uint32_t result) {
    return answerBytes(bigEndianWords(words), result);
}

bool FakeVoqClient::answerBytes(const std::vector<uint8_t>& bytes, uint32_t result) {
    if (open_.empty()) {
        return false;
    }
    const Request r = open_.front();
    open_.erase(open_.begin());
    voqplus::VoqHeader header;
    header.code = r.code;
    header.number = r.number;
    header.sessionId = sessionId;
    header.result = result;
    header.tag = r.context;
    voqplus::VoqInputStream in(bytes.data(), bytes.size());
    r.callback(r.user, header, in);
    return true;
}

void FakeVoqClient::message(uint32_t code, const std::vector<uint32_t>& words, uint32_t session) {
    if (subscriber_ == nullptr || std::find(ids_.begin(), ids_.end(), code) == ids_.end()) {
        return;
    }
    const std::vector<uint8_t> bytes = bigEndianWords(words);
    voqplus::VoqHeader header;
    header.code = code;
    header.sessionId = session == 0 ? sessionId : session;
    voqplus::VoqInputStream in(bytes.data(), bytes.size());
    subscriber_(subscriberUser_, header, in);
}

} // namespace testing_support
