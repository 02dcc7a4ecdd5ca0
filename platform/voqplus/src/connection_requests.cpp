// Answers, time-outs and messages of a connection: completing requests, handing messages to their
// subscribers and the live check.
#include "connection.h"

#include "settings.h"
#include "voqplus/codes.h"
#include "voqplus/system.h"

#include <algorithm>

namespace voqplus::detail {

using wire::FrameKind;

void Connection::deliverMessage(const wire::FrameHeader& h, const std::vector<uint8_t>& payload) {
    std::vector<RegistrationPtr> targets;
    {
        std::lock_guard lock(mutex_);
        targets = subscriptions_.subscribersOf(h.code);
    }
    for (const auto& reg : targets) {
        Gate::instance().invoke(reg, [&] {
            VoqHeader header;
            header.code = h.code;
            header.flags = h.flags;
            header.number = h.number;
            header.sessionId = h.session;
            header.result = h.result;
            VoqInputStream stream(payload.data(), payload.size());
            reg->callback(reg->user, header, stream);
        });
    }
}

bool Connection::checkLife(End& end) {
    const auto now = Clock::now();
    if (Settings::instance().suspendState.load() == kSuspended) {
        lastReceived_ = now; // a sleeping machine hears nothing; that is no sign of a dead device
    }
    const auto interval = std::chrono::seconds(liveCheckSeconds_.load());
    if (now - lastReceived_ >= 2 * interval) {
        end = End::Lost;
        return false;
    }
    if (now - lastReceived_ >= interval && now - lastPing_ >= interval) {
        lastPing_ = now;
        Outgoing ping;
        ping.kind = FrameKind::Ping;
        submit(std::move(ping));
    }
    const uint32_t videoTimeout = videoTimeoutMs_.load();
    const auto silentSince =
        std::max(lastMedia_, Clock::time_point(Clock::duration(videoTimeoutSet_.load())));
    if (mediaActive_ && videoTimeout > 0 && now - silentSince >= std::chrono::milliseconds(videoTimeout)) {
        disconnectMedia();
        streamLost();
    }
    return true;
}

void Connection::complete(const Pending& p, const wire::FrameHeader* h, uint32_t result, const uint8_t* data,
                          size_t size) {
    Gate::instance().invoke(p.reg, [&] {
        VoqHeader header;
        header.code = p.code;
        header.number = p.number;
        header.sessionId = h ? h->session : p.session;
        header.flags = h ? h->flags : 0;
        header.result = result;
        header.tag = p.tag;
        VoqInputStream stream(data, size);
        p.reg->callback(p.reg->user, header, stream);
    });
}

void Connection::expireRequests() {
    std::vector<Pending> expired;
    {
        std::lock_guard lock(mutex_);
        expired = pending_.takeExpired(Clock::now());
    }
    for (const auto& p : expired) {
        complete(p, nullptr, kResponseTimeout, nullptr, 0);
    }
}

void Connection::failAll(uint32_t result) {
    std::map<uint32_t, Pending> pending;
    {
        std::lock_guard lock(mutex_);
        pending = pending_.takeAll();
        outbox_.clear();
    }
    for (const auto& [id, p] : pending) {
        complete(p, nullptr, result, nullptr, 0);
    }
}

void Connection::notify(uint32_t code) {
    wire::FrameHeader h;
    h.code = code;
    h.session = session();
    deliverMessage(h, {});
}

} // namespace voqplus::detail
