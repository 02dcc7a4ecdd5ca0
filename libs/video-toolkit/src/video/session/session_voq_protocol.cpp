#include "video/session/session_voq_protocol.h"

namespace video {

TARSELSessionVoqProtocol::TARSELSessionVoqProtocol() {
    for (uint32_t i = 0; i < kRequestSlots; ++i) {
        slots_[i].owner = this;
        busy_[i].store(0);
    }
}

TARSELSessionVoqProtocol::~TARSELSessionVoqProtocol() {
    bindClient(nullptr);
}

uint32_t TARSELSessionVoqProtocol::busySlots() const {
    uint32_t count = 0;
    for (const auto& busy : busy_) {
        count += busy.load() != 0 ? 1u : 0u;
    }
    return count;
}

int TARSELSessionVoqProtocol::sendRequest(uint32_t timeout, uint32_t code, uint32_t sessionId,
                                          uint16_t number, const voqplus::VoqOutputStream& payload,
                                          voqplus::VoqCallback callback, void* user, void* context) {
    voqplus::RtpVideoClient* client = client_.load();
    if (client == nullptr) {
        return 0;
    }
    if (callback == nullptr) {
        return client->sendRequest(timeout, code, sessionId, number, payload, voqplus::noResponse());
    }
    for (uint32_t i = 0; i < kRequestSlots; ++i) {
        uint8_t expected = 0;
        if (!busy_[i].compare_exchange_strong(expected, 1)) {
            continue;
        }
        RequestSlot& slot = slots_[i];
        {
            sys::ScopedLock lock(slotLock_);
            slot.callback = callback;
            slot.user = user;
            slot.context = context;
        }
        const int sent = client->sendRequest(timeout, code, sessionId, number, payload, onRequestDone, &slot);
        if (sent == 0) {
            // The library has already completed the request (it calls every completion once), which freed
            // the slot; nothing more to do here.
            return 0;
        }
        return sent;
    }
    // Every slot is busy: the caller learns it from the 0.
    return 0;
}

int TARSELSessionVoqProtocol::sendSessionRequest(uint32_t timeout, uint32_t code, uint16_t number,
                                                 const voqplus::VoqOutputStream& payload,
                                                 voqplus::VoqCallback callback, void* user, void* context) {
    voqplus::RtpVideoClient* client = client_.load();
    if (client == nullptr) {
        return 0;
    }
    return sendRequest(timeout, code, client->getSessionId(), number, payload, callback, user, context);
}

int TARSELSessionVoqProtocol::sendLineRequest(uint32_t timeout, uint32_t code,
                                              const voqplus::VoqOutputStream& payload,
                                              voqplus::VoqCallback callback, void* user, void* context) {
    voqplus::RtpVideoClient* client = client_.load();
    if (client == nullptr) {
        return 0;
    }
    return sendRequest(timeout, code, client->getSessionId(), client->getLine(), payload, callback, user,
                       context);
}

void TARSELSessionVoqProtocol::onRequestDone(void* user, const voqplus::VoqHeader& header,
                                             voqplus::VoqInputStream& payload) {
    auto* slot = static_cast<RequestSlot*>(user);
    voqplus::VoqHeader answer = header;
    voqplus::VoqCallback callback = nullptr;
    void* callbackUser = nullptr;
    {
        sys::ScopedLock lock(slot->owner->slotLock_);
        answer.tag = slot->context;
        callback = slot->callback;
        callbackUser = slot->user;
    }
    if (callback != nullptr) {
        callback(callbackUser, answer, payload);
    }
    slot->owner->releaseSlot(slot);
}

void TARSELSessionVoqProtocol::releaseSlot(RequestSlot* slot) {
    sys::ScopedLock lock(slotLock_);
    clearSlotLocked(slot);
}

void TARSELSessionVoqProtocol::clearSlotLocked(RequestSlot* slot) {
    slot->callback = nullptr;
    slot->user = nullptr;
    slot->context = nullptr;
    busy_[size_t(slot - slots_)].exchange(0);
}

// Checks and frees in one step under the slot lock, so a slot that a new request took in between is kept.
void TARSELSessionVoqProtocol::releaseSlotIfServes(uint32_t index, voqplus::VoqCallback callback,
                                                   void* user) {
    sys::ScopedLock lock(slotLock_);
    if (slotServesLocked(index, callback, user)) {
        clearSlotLocked(&slots_[index]);
    }
}

void TARSELSessionVoqProtocol::unregisterCallback(voqplus::VoqCallback callback, void* user) {
    voqplus::RtpVideoClient* client = client_.load();
    if (client != nullptr) {
        client->unregisterCallback(callback, user);
    }
    for (uint32_t i = 0; i < kRequestSlots; ++i) {
        RequestSlot& slot = slots_[i];
        if (!slotServes(i, callback, user)) {
            continue;
        }
        if (client != nullptr) {
            client->unregisterCallback(onRequestDone, &slot);
        }
        releaseSlotIfServes(i, callback, user);
    }
}

bool TARSELSessionVoqProtocol::slotServes(uint32_t index, voqplus::VoqCallback callback, void* user) const {
    sys::ScopedLock lock(slotLock_);
    return slotServesLocked(index, callback, user);
}

bool TARSELSessionVoqProtocol::slotServesLocked(uint32_t index, voqplus::VoqCallback callback,
                                                void* user) const {
    const RequestSlot& slot = slots_[index];
    return busy_[index].load() != 0 && slot.user == user &&
           (callback == nullptr || slot.callback == callback);
}

void TARSELSessionVoqProtocol::setReceiver(voqplus::RtpReceiver receiver, void* user) {
    sys::ScopedLock lock(lock_);
    receiver_ = receiver;
    receiverUser_ = user;
    if (voqplus::RtpVideoClient* client = client_.load()) {
        client->registerReceiverCallback(false, nullptr, nullptr);
        if (receiver != nullptr) {
            client->registerReceiverCallback(true, receiver, user);
        }
    }
}

void TARSELSessionVoqProtocol::setClientStateCallback(ClientStateCallback callback, void* user) {
    sys::ScopedLock lock(lock_);
    stateCallback_ = callback;
    stateUser_ = user;
    if (voqplus::RtpVideoClient* client = client_.load()) {
        client->setClientStateCallback(callback, user);
    }
}

bool TARSELSessionVoqProtocol::subscribe(voqplus::VoqCallback callback, void* user, const uint32_t* ids,
                                         uint32_t count) {
    sys::ScopedLock lock(lock_);
    Subscription* record = nullptr;
    for (Subscription& s : subscriptions_) {
        if (s.used && s.user == user) {
            record = &s;
            break;
        }
    }
    for (uint32_t i = 0; record == nullptr && i < kSubscriptions; ++i) {
        if (!subscriptions_[i].used) {
            record = &subscriptions_[i];
        }
    }
    if (record == nullptr) {
        return false;
    }
    record->used = true;
    record->callback = callback;
    record->user = user;
    record->ids.assign(ids, ids + count);
    if (voqplus::RtpVideoClient* client = client_.load()) {
        client->subscribeMessageCallback(callback, user, ids, count);
    }
    return true;
}

void TARSELSessionVoqProtocol::unsubscribe(void* user) {
    if (voqplus::RtpVideoClient* client = client_.load()) {
        client->unsubscribeMessageCallback(user);
    }
    sys::ScopedLock lock(lock_);
    for (Subscription& s : subscriptions_) {
        if (s.used && s.user == user) {
            s = Subscription{};
        }
    }
}

void TARSELSessionVoqProtocol::seek(uint32_t seconds, uint16_t milliseconds, const float* region) {
    if (voqplus::RtpVideoClient* client = client_.load()) {
        client->seek(seconds, milliseconds, region);
    }
}

void TARSELSessionVoqProtocol::setSpeed(int32_t speed) {
    if (voqplus::RtpVideoClient* client = client_.load()) {
        client->setSpeed(speed);
    }
}

uint64_t TARSELSessionVoqProtocol::getReplayPosition() {
    voqplus::RtpVideoClient* client = client_.load();
    return client != nullptr ? client->getReplayPosition() : 0;
}

uint32_t TARSELSessionVoqProtocol::getProtocolSessionId() {
    voqplus::RtpVideoClient* client = client_.load();
    return client != nullptr ? client->getSessionId() : 0;
}

void TARSELSessionVoqProtocol::detachFrom(voqplus::RtpVideoClient* client) {
    client->registerReceiverCallback(false, nullptr, nullptr);
    client->setClientStateCallback(nullptr, nullptr);
    for (uint32_t i = 0; i < kRequestSlots; ++i) {
        if (busy_[i].load() != 0) {
            client->unregisterCallback(onRequestDone, &slots_[i]);
            if (busy_[i].load() != 0) {
                releaseSlot(&slots_[i]);
            }
        }
    }
    for (Subscription& s : subscriptions_) {
        if (s.used) {
            client->unsubscribeMessageCallback(s.user);
        }
    }
}

void TARSELSessionVoqProtocol::attachTo(voqplus::RtpVideoClient* client) {
    for (Subscription& s : subscriptions_) {
        if (s.used && !s.ids.empty()) {
            client->subscribeMessageCallback(s.callback, s.user, s.ids.data(), uint32_t(s.ids.size()));
        }
    }
    if (receiver_ != nullptr) {
        client->registerReceiverCallback(true, receiver_, receiverUser_);
    }
    client->setClientStateCallback(stateCallback_, stateUser_);
}

void TARSELSessionVoqProtocol::bindClient(voqplus::RtpVideoClient* client) {
    sys::ScopedLock lock(lock_);
    if (voqplus::RtpVideoClient* old = client_.exchange(nullptr)) {
        detachFrom(old);
    }
    if (client != nullptr) {
        attachTo(client);
        client_.store(client);
    }
}

} // namespace video
