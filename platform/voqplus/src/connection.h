#pragma once
// One control connection to a device: its thread, log-in, requests in flight, subscriptions and stream.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "event_signal.h"
#include "gate.h"
#include "request_table.h"
#include "subscriptions.h"
#include "tls_link.h"
#include "url.h"
#include "voqplus/wire.h"

namespace voqplus::detail {

struct Outgoing {
    wire::FrameKind kind = wire::FrameKind::Request;
    uint32_t timeout = 0;
    uint32_t code = 0;
    std::optional<uint32_t> session; // none: the connection's session at sending time
    uint16_t number = 0;
    std::vector<uint8_t> payload;
    RegistrationPtr reg; // none: no answer wanted
    void* tag = nullptr;
    bool udpMedia = false;    // MEDIA_CONNECT asking for UDP: the port is filled in when it is sent
    uint32_t transaction = 0; // given by submit()
    uint64_t sequence = 0;    // given by submit(); 0 (a pong) belongs to the session at hand
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Clock = std::chrono::steady_clock;

    // `requiredCertificate`: empty, or the SHA-256 digest the peer's certificate must have; `requiredMac`:
    // empty, or the MAC the peer must show before the log-in (Credentials).
    Connection(Endpoint endpoint, std::string user, std::string password, bool own,
               std::string requiredCertificate = {}, std::string requiredMac = {});
    ~Connection();

    const Endpoint& endpoint() const { return endpoint_; }
    bool sameAccount(const std::string& user, const std::string& password,
                     const std::string& requiredCertificate, const std::string& requiredMac) const {
        return !own_ && user_ == user && password_ == password &&
               requiredCertificate_ == requiredCertificate && requiredMac_ == requiredMac;
    }

    // False when the connection is shutting down.
    bool attach();
    void detach();

    // *result -1 when logged in already (and not closing); else connecting starts (unless under way, or once
    // a closing session has ended) and 0 is stored.
    void connect(int* result);
    void disconnect();
    bool approve();

    int level() const;
    uint32_t session() const;
    bool ready() const;
    void setLiveCheck(uint32_t seconds);

    // Queues a frame; returns its transaction number. Starts connecting when idle.
    uint32_t submit(Outgoing out);

    // Returns the registration that a subscription of the same user replaced.
    RegistrationPtr subscribe(uint64_t scope, const RegistrationPtr& reg, std::vector<uint32_t> codes);
    std::vector<RegistrationPtr> unsubscribe(uint64_t scope, void* user);
    void unsubscribeScope(uint64_t scope);

    void setReceiver(const RegistrationPtr& reg);
    RegistrationPtr takeReceiver();
    void setVideoTimeout(uint32_t milliseconds);
    void setTransport(uint8_t transport) { transport_ = transport; }
    uint8_t transport() const { return transport_; }
    void disconnectMedia();
    int sendMedia(uint8_t payloadType, const void* data, uint32_t size);

    // What the device sends, as the connection thread hands it on: one decoded frame (false when the session
    // must end) and one UDP datagram with its sender's address. Also callable on a connection whose thread
    // never started (one detached before its first request), which feeds it without any socket.
    bool acceptFrame(wire::Frame& frame);
    void acceptDatagram(const uint8_t* data, size_t size, const std::string& from);

private:
    enum class State { Idle, Connecting, CertificatePending, LoggingIn, Ready };
    using Pending = RequestTable::Pending;
    enum class End { ConnectFailed, LoginRefused, DeviceRefused, Local, DeviceClosed, Lost };
    static const char* endName(End how);

    void startThread();
    void run();
    End runSession();
    bool waitForCertificate();
    // Whether the peer shows the required certificate (always true without a requirement).
    bool peerHasRequiredCertificate();
    // Whether the peer proves the required MAC (always true without a requirement). On success the link is a
    // new connection to a peer with the same certificate, ready for the log-in.
    bool peerProvesRequiredMac(const std::string& proxy);
    // HELLO, CHALLENGE, PROOF and WELCOME for `user` with `password`; the device's WELCOME in `welcome`.
    bool handshake(const std::string& user, const std::string& password, wire::Welcome& welcome,
                   uint32_t& session, End& failure);
    bool login(End& failure);
    End serve();
    void endSession(End how);

    bool sendNow(const std::vector<uint8_t>& bytes, Clock::time_point deadline);
    bool receiveNow(wire::Frame& frame, Clock::time_point deadline);
    bool flushOutbox();
    std::vector<uint8_t> serialize(Outgoing& out);
    bool handleFrame(wire::Frame& frame, End& end);
    void handleUdp();
    void complete(const Pending& pending, const wire::FrameHeader* header, uint32_t result,
                  const uint8_t* data, size_t size);
    void expireRequests();
    void failAll(uint32_t result);
    void notify(uint32_t code);
    void deliverMessage(const wire::FrameHeader& header, const std::vector<uint8_t>& payload);
    void deliverPacket(const uint8_t* data, size_t size);
    void streamLost();
    bool checkLife(End& end);
    int pollTimeoutMs() const;
    bool closeWanted() const;
    // Whether the outbox holds a frame to send now; those held for the next session wait. mutex_ held.
    bool outboxReady() const;
    bool openUdp();
    void closeUdp();

    const Endpoint endpoint_;
    const std::string user_;
    const std::string password_;
    const bool own_;
    const std::string requiredCertificate_;
    const std::string requiredMac_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int clients_ = 0;
    bool stopping_ = false;
    bool wantConnect_ = false;
    bool closeRequested_ = false;
    bool approved_ = false;
    State state_ = State::Idle;
    int level_ = -1;
    uint32_t session_ = 0;
    uint32_t nextTransaction_ = 1;
    // Counts what submit() queues. A disconnect() of an open session marks the count in nextSessionFrom_:
    // requests submitted from there on are held back and open the next session once this one has ended.
    static constexpr uint64_t kNoNextSession = ~uint64_t(0);
    uint64_t nextSequence_ = 1;
    uint64_t nextSessionFrom_ = kNoNextSession;
    std::deque<Outgoing> outbox_;
    RequestTable pending_;
    Subscriptions subscriptions_;
    RegistrationPtr receiver_;
    std::thread thread_;
    std::thread::id threadId_;

    std::atomic<uint32_t> liveCheckSeconds_{10};
    std::atomic<uint32_t> videoTimeoutMs_{10000};
    // When the time-out was last set (steady clock ticks): it counts from then at the earliest, so that a
    // stream allowed to rest is not taken for lost the moment the time-out holds again.
    std::atomic<Clock::rep> videoTimeoutSet_{0};
    std::atomic<uint8_t> transport_{0};
    std::atomic<bool> mediaActive_{false};
    uint32_t mediaSession_ = 0; // guarded by mutex_
    uint16_t mediaLine_ = 0;
    uint16_t rtpSequence_ = 0;
    uint32_t rtpTimestamp_ = 0;
    uint32_t rtpSsrc_ = 0;

    // Raised by submit() and by the connection thread itself: there is output to send. Only the serving loop
    // waits on it; connecting and logging in do not, so new work neither aborts nor busies them.
    EventSignal work_;
    // Raised by disconnect() and detach(): ends whatever the connection thread is waiting on.
    EventSignal cancel_;

    // Owned by the connection thread.
    TlsLink link_;
    wire::FrameDecoder decoder_;
    std::vector<uint8_t> writing_;
    size_t writeOffset_ = 0;
    bool writeBlocked_ = false; // TLS could not take more; wait for the socket
    std::vector<uint8_t> certificate_;
    Clock::time_point lastReceived_;
    Clock::time_point lastPing_;
    Clock::time_point lastMedia_;
    int udpFd_ = -1;
    std::string peerAddress_;
};

} // namespace voqplus::detail
