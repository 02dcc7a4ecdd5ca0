#include "connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "library_log.h"
#include "settings.h"
#include "voqplus/codes.h"
#include "voqplus/system.h"

namespace voqplus::detail {
namespace {

using wire::FrameKind;

constexpr uint32_t kByeClosing = 0;

// What a session that ends after a disconnect() hands on to the next one: the requests and stream
// connects submitted after the disconnect. Keep-alives and media of the old stream end with their session.
bool connectionOpensSession(FrameKind kind) {
    return kind == FrameKind::Request || kind == FrameKind::MediaConnect;
}

} // namespace

Connection::Connection(Endpoint endpoint, std::string user, std::string password, bool own,
                       std::string requiredCertificate, std::string requiredMac)
    : endpoint_(std::move(endpoint)), user_(std::move(user)), password_(std::move(password)), own_(own),
      requiredCertificate_(std::move(requiredCertificate)), requiredMac_(std::move(requiredMac)) {
    wire::randomBytes(&rtpSsrc_, sizeof rtpSsrc_);
}

Connection::~Connection() {
    if (thread_.joinable()) {
        thread_.detach(); // only when the last reference went with the connection thread itself
    }
    link_.close();
    closeUdp();
}

bool Connection::attach() {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    ++clients_;
    return true;
}

void Connection::detach() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (--clients_ > 0) {
            return;
        }
        stopping_ = true;
        thread = std::move(thread_);
        cancel_.raise(); // under the lock, so that it cannot land in a session started after this
    }
    changed_.notify_all();
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach(); // the last client went away inside one of our own callbacks
    } else {
        thread.join();
    }
}

void Connection::startThread() {
    // Called with mutex_ held.
    if (thread_.joinable() || stopping_) {
        return;
    }
    auto self = shared_from_this();
    thread_ = std::thread([self] { self->run(); });
    threadId_ = thread_.get_id();
    pthread_setname_np(thread_.native_handle(), "voqplus conn");
}

void Connection::connect(int* result) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Ready && !closeRequested_) {
        if (result) {
            *result = -1;
        }
        return;
    }
    if (result) {
        *result = 0;
    }
    if (state_ == State::Idle || closeRequested_) {
        wantConnect_ = true; // after a disconnect(): once the ending session is closed
    }
    startThread();
    changed_.notify_all();
}

void Connection::disconnect() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Idle) {
            // No session to end. Requests queued for the next one (the thread not yet awake to open it)
            // keep their connect: without it they would wait for a session that nothing opens.
            wantConnect_ = !outbox_.empty();
            return;
        }
        wantConnect_ = false;
        closeRequested_ = true;
        nextSessionFrom_ = nextSequence_;
        cancel_.raise(); // under the lock: run() clears it under the lock when a new session starts
    }
    changed_.notify_all();
}

bool Connection::approve() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::CertificatePending) {
            return false;
        }
        approved_ = true;
    }
    changed_.notify_all();
    return true;
}

int Connection::level() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Ready ? level_ : -1;
}

uint32_t Connection::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

bool Connection::ready() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Ready;
}

void Connection::setLiveCheck(uint32_t seconds) {
    liveCheckSeconds_ = std::max<uint32_t>(seconds, 1);
}

// A password write leaves the library as the verifier the device keeps (CONF_PASSWORD_SETTINGS in its
// octets form), never as the text the caller gave; the caller's answer still carries the text write's code.
static void connectionPasswordAsVerifier(Outgoing& out) {
    if (out.kind != FrameKind::Request || out.code != kPasswordTextWrite) {
        return;
    }
    const auto end = std::find(out.payload.begin(), out.payload.end(), uint8_t{0});
    const std::string password(out.payload.begin(), end);
    wire::PasswordVerifier verifier;
    const bool made = wire::makePasswordVerifier(password, wire::kVerifierIterations, verifier);
    OPENSSL_cleanse(out.payload.data(), out.payload.size());
    // Without a verifier the block is one octet, which a device refuses (0x80) and which removes nothing.
    out.payload = made ? wire::encodePasswordVerifier(verifier) : std::vector<uint8_t>{0};
    OPENSSL_cleanse(verifier.key.data(), verifier.key.size());
    out.code = kPasswordVerifierWrite;
}

uint32_t Connection::submit(Outgoing out) {
    const uint32_t callerCode = out.code;
    connectionPasswordAsVerifier(out);
    uint32_t transaction = 0;
    {
        std::lock_guard lock(mutex_);
        transaction = nextTransaction_++;
        if (nextTransaction_ == 0) {
            nextTransaction_ = 1;
        }
        out.transaction = transaction;
        out.sequence = nextSequence_++;
        // After a disconnect() the request waits for the next session, whose number the log-in fills in.
        const uint32_t session = out.sequence >= nextSessionFrom_ ? 0 : session_;
        if (out.reg) {
            const uint32_t timeout = out.timeout ? out.timeout : Settings::instance().defaultTimeout.load();
            pending_.add(transaction, Pending{Clock::now() + std::chrono::milliseconds(timeout), out.reg,
                                              out.tag, callerCode, out.number, out.session.value_or(session),
                                              out.kind == FrameKind::MediaConnect, out.sequence});
        }
        LibraryLog::instance().write(LogKind::Request, "%s: request %u %s (%u)", endpoint_.host.c_str(),
                                     transaction, commandName(callerCode), static_cast<unsigned>(out.number));
        outbox_.push_back(std::move(out));
        if (state_ == State::Idle) {
            wantConnect_ = true;
        }
        startThread();
    }
    changed_.notify_all();
    work_.raise();
    return transaction;
}

RegistrationPtr Connection::subscribe(uint64_t scope, const RegistrationPtr& reg,
                                      std::vector<uint32_t> codes) {
    std::lock_guard lock(mutex_);
    return subscriptions_.add(scope, reg, std::move(codes));
}

void Connection::unsubscribeScope(uint64_t scope) {
    std::lock_guard lock(mutex_);
    subscriptions_.removeScope(scope);
}

std::vector<RegistrationPtr> Connection::unsubscribe(uint64_t scope, void* user) {
    std::lock_guard lock(mutex_);
    return subscriptions_.remove(scope, user);
}

bool Connection::closeWanted() const {
    std::lock_guard lock(mutex_);
    return stopping_ || closeRequested_;
}

bool Connection::outboxReady() const {
    return !outbox_.empty() && outbox_.front().sequence < nextSessionFrom_;
}

// ---- connection thread ----

void Connection::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || wantConnect_; });
            if (stopping_) {
                break;
            }
            wantConnect_ = false;
            closeRequested_ = false;
            nextSessionFrom_ = kNoNextSession;
            cancel_.clear(); // under the lock: a disconnect() from here on raises it again
            approved_ = false;
            state_ = State::Connecting;
        }
        endSession(runSession());
    }
    failAll(kConnectionError);
}

Connection::End Connection::runSession() {
    LibraryLog::instance().write(LogKind::Connection, "connecting to %s port %u", endpoint_.host.c_str(),
                                 static_cast<unsigned>(endpoint_.port));
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(Settings::instance().connectTimeout.load());
    const std::string proxy = proxyFor(endpoint_.host, Settings::instance().option(kOptionProxy),
                                       Settings::instance().option(kOptionProxyBypass));
    if (!link_.open(endpoint_, proxy, deadline, cancel_.fd())) {
        return closeWanted() ? End::Local : End::ConnectFailed;
    }
    peerAddress_ = link_.peerAddress();
    decoder_ = wire::FrameDecoder();
    writing_.clear();
    writeOffset_ = 0;
    writeBlocked_ = false;
    // A required certificate is checked before anything else: an approval given to this address for
    // another device must not carry this one's credentials there.
    if (!peerHasRequiredCertificate()) {
        return closeWanted() ? End::Local : End::DeviceRefused;
    }
    if (requiredCertificate_.empty() && !waitForCertificate()) {
        return End::Local;
    }
    if (!peerProvesRequiredMac(proxy)) {
        return closeWanted() ? End::Local : End::DeviceRefused;
    }
    End failure = End::ConnectFailed;
    return login(failure) ? serve() : failure;
}

std::vector<uint8_t> Connection::serialize(Outgoing& out) {
    wire::FrameHeader header;
    header.kind = out.kind;
    header.code = out.code;
    header.number = out.number;
    header.session = out.session.value_or(session());
    header.transaction = out.transaction;
    if (!out.reg && out.kind == FrameKind::Request) {
        header.flags = wire::kFlagNoResponse;
    }
    if (out.udpMedia) {
        wire::MediaConnect media;
        if (wire::decodeMediaConnect(out.payload, media) && openUdp()) {
            sockaddr_storage ss{};
            socklen_t len = sizeof ss;
            getsockname(udpFd_, reinterpret_cast<sockaddr*>(&ss), &len);
            media.udpPort = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(ss).sin6_port
                                                           : reinterpret_cast<sockaddr_in&>(ss).sin_port);
            out.payload = wire::encodeMediaConnect(media);
        }
    }
    return wire::encodeFrame(header, out.payload);
}

bool Connection::flushOutbox() {
    for (;;) {
        if (writeOffset_ >= writing_.size()) {
            Outgoing next;
            {
                std::lock_guard lock(mutex_);
                if (!outboxReady()) {
                    return true;
                }
                next = std::move(outbox_.front());
                outbox_.pop_front();
            }
            writing_ = serialize(next);
            writeOffset_ = 0;
        }
        size_t written = 0;
        const auto io = link_.write(writing_.data() + writeOffset_, writing_.size() - writeOffset_, written);
        writeBlocked_ = io == TlsLink::Io::WouldBlock;
        if (writeBlocked_) {
            return true;
        }
        if (io != TlsLink::Io::Ok) {
            return false;
        }
        writeOffset_ += written;
    }
}

int Connection::pollTimeoutMs() const {
    Clock::time_point until;
    {
        std::lock_guard lock(mutex_);
        until = pending_.nextDeadline(Clock::now() + std::chrono::seconds(1));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 0, 200));
}

Connection::End Connection::serve() {
    std::vector<uint8_t> bytes;
    for (;;) {
        bool haveOutput = writeOffset_ < writing_.size();
        {
            std::lock_guard lock(mutex_);
            haveOutput = haveOutput || outboxReady();
        }
        short linkEvents = POLLIN;
        if (writeBlocked_ && link_.wantsWrite()) {
            linkEvents |= POLLOUT;
        }
        pollfd fds[4] = {{link_.fd(), linkEvents, 0},
                         {work_.fd(), POLLIN, 0},
                         {cancel_.fd(), POLLIN, 0},
                         {udpFd_, POLLIN, 0}};
        const int n = poll(fds, udpFd_ >= 0 ? 4 : 3, haveOutput && !writeBlocked_ ? 0 : pollTimeoutMs());
        if (n < 0 && errno != EINTR) {
            return End::Lost;
        }
        if (fds[1].revents & POLLIN) {
            work_.clear();
        }
        if (closeWanted()) {
            return End::Local;
        }

        bytes.clear();
        const auto io = link_.read(bytes);
        if (!bytes.empty()) {
            lastReceived_ = Clock::now();
            decoder_.feed(bytes.data(), bytes.size());
            wire::Frame frame;
            for (;;) {
                const auto status = decoder_.next(frame);
                if (status == wire::DecodeStatus::Invalid) {
                    return End::Lost;
                }
                if (status == wire::DecodeStatus::NeedMore) {
                    break;
                }
                End end;
                if (!handleFrame(frame, end)) {
                    return end;
                }
            }
        }
        if (io == TlsLink::Io::Closed || io == TlsLink::Io::Error) {
            return End::Lost;
        }
        if (udpFd_ >= 0 && (fds[3].revents & POLLIN)) {
            handleUdp();
        }
        if (!flushOutbox()) {
            return End::Lost;
        }
        expireRequests();
        End end;
        if (!checkLife(end)) {
            return end;
        }
    }
}

bool Connection::acceptFrame(wire::Frame& frame) {
    End end;
    return handleFrame(frame, end);
}

bool Connection::handleFrame(wire::Frame& frame, End& end) {
    const wire::FrameHeader& h = frame.header;
    switch (h.kind) {
    case FrameKind::Response:
    case FrameKind::MediaConnect: {
        std::optional<Pending> p;
        {
            std::lock_guard lock(mutex_);
            p = pending_.take(h.transaction);
        }
        if (!p) {
            return true; // late or unknown answer
        }
        LibraryLog::instance().write(LogKind::Request, "%s: answer %u %s: %s", endpoint_.host.c_str(),
                                     h.transaction, commandName(p->code), resultName(h.result));
        if (p->media && h.result == kSuccess && (h.flags & wire::kFlagAccepted)) {
            {
                std::lock_guard lock(mutex_);
                mediaSession_ = h.session;
                mediaLine_ = h.number;
            }
            mediaActive_ = true;
            lastMedia_ = Clock::now();
        }
        complete(*p, &h, h.result, frame.payload.data(), frame.payload.size());
        return true;
    }
    case FrameKind::Message:
        deliverMessage(h, frame.payload);
        return true;
    case FrameKind::MediaPacket:
        deliverPacket(frame.payload.data(), frame.payload.size());
        return true;
    case FrameKind::MediaDisconnect:
        if (mediaActive_.exchange(false)) {
            streamLost();
        }
        return true;
    case FrameKind::Ping: {
        Outgoing pong;
        pong.kind = FrameKind::Pong;
        pong.transaction = h.transaction; // echoes the peer's
        std::lock_guard lock(mutex_);
        outbox_.push_front(std::move(pong));
        return true;
    }
    case FrameKind::Pong:
        return true;
    case FrameKind::Bye:
        end = End::DeviceClosed;
        return false;
    default:
        end = End::Lost; // a frame that has no place after the log-in
        return false;
    }
}

const char* Connection::endName(End how) {
    switch (how) {
    case End::ConnectFailed:
        return "connect failed";
    case End::LoginRefused:
        return "log-in refused";
    case End::DeviceRefused:
        return "device refused";
    case End::Local:
        return "closed here";
    case End::DeviceClosed:
        return "closed by the device";
    case End::Lost:
        return "lost";
    }
    return "?";
}

void Connection::endSession(End how) {
    if (how == End::Local && ready()) {
        wire::FrameHeader bye;
        bye.kind = FrameKind::Bye;
        bye.result = kByeClosing;
        size_t written = 0;
        const auto bytes = wire::encodeFrame(bye, nullptr, 0);
        link_.write(bytes.data(), bytes.size(), written); // best effort
    }
    link_.close();
    closeUdp();
    writing_.clear();
    writeOffset_ = 0;
    // The requests of this session end with it; those submitted after a disconnect() (and any queued from
    // here on) start a new one.
    std::map<uint32_t, Pending> pending;
    size_t held = 0;
    {
        std::lock_guard lock(mutex_);
        state_ = State::Idle;
        level_ = -1;
        session_ = 0;
        closeRequested_ = false;
        pending = pending_.takeSubmittedBefore(nextSessionFrom_);
        std::erase_if(outbox_, [&](const Outgoing& out) {
            return out.sequence < nextSessionFrom_ || !connectionOpensSession(out.kind);
        });
        nextSessionFrom_ = kNoNextSession;
        held = outbox_.size();
        wantConnect_ = wantConnect_ || held > 0;
    }
    if (mediaActive_.exchange(false)) {
        streamLost();
    }
    uint32_t code = kMsgConnectionLost;
    uint32_t result = kConnectionReset;
    switch (how) {
    case End::ConnectFailed:
        code = kMsgConnectFailed;
        result = kConnectionError;
        break;
    case End::LoginRefused:
        code = kMsgLoginRefused;
        result = kInvalidAuthorizationLevel;
        break;
    case End::DeviceRefused:
        code = kMsgDeviceRefused;
        result = kConnectionError;
        break;
    case End::Local:
        code = kMsgDisconnected;
        result = kConnectionError;
        break;
    case End::DeviceClosed:
        code = kMsgDisconnected;
        break;
    case End::Lost:
        break;
    }
    LibraryLog::instance().write(
        LogKind::Connection, "%s: session ended (%s), %zu requests failed with %s, %zu held for the next",
        endpoint_.host.c_str(), endName(how), pending.size(), resultName(result), held);
    notify(code);
    for (const auto& [id, p] : pending) {
        complete(p, nullptr, result, nullptr, 0);
    }
}

} // namespace voqplus::detail
