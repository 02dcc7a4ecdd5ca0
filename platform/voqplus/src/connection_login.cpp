// The connection thread's way from a TCP connection to a session: the certificate decision and the
// challenge-response log-in.
#include "connection.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <poll.h>

#include "derived_key_cache.h"
#include "library_log.h"
#include "settings.h"
#include "voqplus/codes.h"

namespace voqplus::detail {

using wire::FrameKind;

namespace {

constexpr uint32_t kConnMacAddressRead = 0x00BC0C30;

} // namespace

bool Connection::peerHasRequiredCertificate() {
    if (requiredCertificate_.empty()) {
        return true;
    }
    const bool textForm = Settings::instance().certificateChecking().mode == kCertCheckWithoutStore;
    certificate_ = link_.peerCertificate(false);
    const std::vector<uint8_t> shown = textForm ? link_.peerCertificate(true) : certificate_;
    uint8_t digest[SHA256_DIGEST_LENGTH];
    if (shown.empty() || SHA256(shown.data(), shown.size(), digest) == nullptr) {
        return false;
    }
    return CRYPTO_memcmp(digest, requiredCertificate_.data(), sizeof digest) == 0;
}

bool Connection::waitForCertificate() {
    const CertificateCheckingSetting setting = Settings::instance().certificateChecking();
    if (setting.mode == kCertCheckOff) {
        return true;
    }
    certificate_ = link_.peerCertificate(false);
    const Trust trust = Settings::instance().trustOf(endpoint_.key(), certificate_);
    // A certificate the system's authorities vouch for is taken without a question only where nobody is
    // there to decide: a registered callback may hold an accepted certificate for this camera, and an
    // authority's word must not replace it.
    const bool callbackDecides = Settings::instance().certificateCallback() != nullptr;
    if (trust == Trust::Trusted || (trust == Trust::Unknown && !callbackDecides && link_.peerVerified())) {
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        state_ = State::CertificatePending;
    }
    const bool textForm = setting.mode == kCertCheckWithoutStore;
    const bool changed = trust == Trust::Changed;
    const uint32_t code =
        textForm ? (changed ? kCertTextChanged : kCertText) : (changed ? kCertEncodedChanged : kCertEncoded);
    const std::vector<uint8_t> shown = textForm ? link_.peerCertificate(true) : certificate_;
    if (RegistrationPtr reg = Settings::instance().certificateCallback()) {
        Gate::instance().invoke(reg, [&] {
            VoqHeader header;
            header.code = code;
            header.url = endpoint_.url.c_str();
            VoqInputStream stream(shown.data(), shown.size());
            reg->callback(reg->user, header, stream);
        });
    }
    // Waits without a time limit for approved() or disconnect(); requests still time out meanwhile.
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (approved_) {
                Settings::instance().approve(endpoint_.key(), certificate_);
                state_ = State::LoggingIn;
                return true;
            }
            if (stopping_ || closeRequested_) {
                return false;
            }
            changed_.wait_until(lock, pending_.nextDeadline(Clock::now() + std::chrono::seconds(1)));
        }
        expireRequests();
    }
}

bool Connection::sendNow(const std::vector<uint8_t>& bytes, Clock::time_point deadline) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        size_t written = 0;
        const auto io = link_.write(bytes.data() + offset, bytes.size() - offset, written);
        if (io == TlsLink::Io::Ok) {
            offset += written;
            continue;
        }
        if (io != TlsLink::Io::WouldBlock) {
            return false;
        }
        pollfd fds[2] = {{link_.fd(), static_cast<short>(link_.wantsWrite() ? POLLOUT : POLLIN), 0},
                         {cancel_.fd(), POLLIN, 0}};
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (ms <= 0 || poll(fds, 2, static_cast<int>(ms)) < 0 || closeWanted()) {
            return false;
        }
    }
    return true;
}

bool Connection::receiveNow(wire::Frame& frame, Clock::time_point deadline) {
    std::vector<uint8_t> bytes;
    for (;;) {
        const auto status = decoder_.next(frame);
        if (status == wire::DecodeStatus::Ok) {
            return true;
        }
        if (status == wire::DecodeStatus::Invalid) {
            return false;
        }
        bytes.clear();
        const auto io = link_.read(bytes);
        // The last frame may come in the same read as the end of the connection (a refusal does).
        decoder_.feed(bytes.data(), bytes.size());
        if (io == TlsLink::Io::Closed || io == TlsLink::Io::Error) {
            return decoder_.next(frame) == wire::DecodeStatus::Ok;
        }
        if (!bytes.empty()) {
            continue;
        }
        pollfd fds[2] = {{link_.fd(), static_cast<short>(link_.wantsWrite() ? POLLOUT : POLLIN), 0},
                         {cancel_.fd(), POLLIN, 0}};
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (ms <= 0 || poll(fds, 2, static_cast<int>(ms)) < 0 || closeWanted()) {
            return false;
        }
    }
}

bool Connection::peerProvesRequiredMac(const std::string& proxy) {
    if (requiredMac_.empty()) {
        return true;
    }
    const std::vector<uint8_t> probed = link_.peerCertificate(false);
    wire::Welcome welcome;
    uint32_t session = 0;
    End failure = End::ConnectFailed;
    if (probed.empty() || !handshake(std::string(), std::string(), welcome, session, failure)) {
        return false;
    }
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(Settings::instance().connectTimeout.load());
    wire::FrameHeader header;
    header.kind = FrameKind::Request;
    header.code = kConnMacAddressRead;
    header.session = session;
    header.transaction = 1;
    if (!sendNow(wire::encodeFrame(header, nullptr, 0), deadline)) {
        return false;
    }
    wire::Frame frame;
    bool proved = false;
    while (receiveNow(frame, deadline)) {
        if (frame.header.kind == FrameKind::Ping || frame.header.kind == FrameKind::Pong) {
            continue;
        }
        proved = frame.header.kind == FrameKind::Response && frame.header.transaction == 1 &&
                 frame.header.result == kSuccess && frame.payload.size() == requiredMac_.size() &&
                 CRYPTO_memcmp(frame.payload.data(), requiredMac_.data(), requiredMac_.size()) == 0;
        break;
    }
    // The anonymous session cannot become the account's: the log-in takes a connection of its own, to the
    // peer that has just shown the MAC, known by its certificate.
    link_.close();
    if (!proved || closeWanted()) {
        return false;
    }
    const auto reopenDeadline =
        Clock::now() + std::chrono::milliseconds(Settings::instance().connectTimeout.load());
    if (!link_.open(endpoint_, proxy, reopenDeadline, cancel_.fd())) {
        return false;
    }
    peerAddress_ = link_.peerAddress();
    decoder_ = wire::FrameDecoder();
    return link_.peerCertificate(false) == probed;
}

bool Connection::handshake(const std::string& user, const std::string& password, wire::Welcome& welcome,
                           uint32_t& session, End& failure) {
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(Settings::instance().connectTimeout.load());
    wire::Binding binding{};
    auto fail = [&](End how) {
        failure = how;
        return false;
    };
    auto ioFailure = [&] { return fail(closeWanted() ? End::Local : End::ConnectFailed); };
    if (!wire::tlsBinding(link_.ssl(), binding)) {
        return fail(End::ConnectFailed);
    }
    wire::Hello hello;
    hello.user = user.substr(0, wire::kMaxUser);
    wire::randomBytes(hello.clientNonce.data(), hello.clientNonce.size());
    wire::FrameHeader header;
    header.kind = FrameKind::Hello;
    if (!sendNow(wire::encodeFrame(header, wire::encodeHello(hello)), deadline)) {
        return ioFailure();
    }

    wire::Frame frame;
    if (!receiveNow(frame, deadline)) {
        return ioFailure();
    }
    if (frame.header.kind == FrameKind::Welcome) {
        return fail(frame.header.result == kInvalidAuthorizationLevel ? End::LoginRefused
                                                                      : End::DeviceRefused);
    }
    wire::Challenge challenge;
    if (frame.header.kind != FrameKind::Challenge || !wire::decodeChallenge(frame.payload, challenge)) {
        return fail(End::DeviceRefused);
    }

    // The "no password" flag of the challenge is the device's word only: a client that holds a password
    // proves it, so that a device cannot talk it into the empty one. The anonymous log-in has none.
    wire::Key key{};
    const std::string_view proven = hello.user.empty() ? std::string_view() : std::string_view(password);
    if (!DerivedKeyCache::instance().derive(proven, challenge.salt, challenge.iterations, key)) {
        return fail(End::ConnectFailed);
    }
    const wire::Proof proof =
        wire::clientProof(key, challenge.deviceNonce, hello.clientNonce, hello.user, binding);
    header.kind = FrameKind::Proof;
    if (!sendNow(wire::encodeFrame(header, proof.data(), proof.size()), deadline)) {
        OPENSSL_cleanse(key.data(), key.size());
        return ioFailure();
    }
    const bool received = receiveNow(frame, deadline);
    const wire::Proof expected = wire::deviceProof(key, hello.clientNonce, challenge.deviceNonce, binding);
    OPENSSL_cleanse(key.data(), key.size());
    if (!received) {
        return ioFailure();
    }
    if (frame.header.kind != FrameKind::Welcome) {
        return fail(End::DeviceRefused);
    }
    if (frame.header.result == kInvalidAuthorizationLevel) {
        return fail(End::LoginRefused);
    }
    if (frame.header.result != kSuccess || !wire::decodeWelcome(frame.payload, welcome) ||
        !wire::proofsEqual(welcome.deviceProof, expected)) {
        return fail(End::DeviceRefused);
    }
    session = frame.header.session;
    return true;
}

bool Connection::login(End& failure) {
    {
        std::lock_guard lock(mutex_);
        state_ = State::LoggingIn;
    }
    wire::Welcome welcome;
    uint32_t session = 0;
    if (!handshake(user_, password_, welcome, session, failure)) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        state_ = State::Ready;
        level_ = welcome.level;
        session_ = session;
        pending_.assignSession(session_);
    }
    lastReceived_ = lastPing_ = lastMedia_ = Clock::now();
    LibraryLog::instance().write(LogKind::Connection, "%s: logged in, level %d, session %u",
                                 endpoint_.host.c_str(), welcome.level, session);
    notify(kMsgConnected);
    return true;
}

} // namespace voqplus::detail
