#include "support/voq_test_client.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace camsim::test {

namespace wire = voqplus::wire;
using Clock = std::chrono::steady_clock;

VoqTestClient::VoqTestClient() {
    ctx_ = SSL_CTX_new(TLS_client_method());
}

VoqTestClient::~VoqTestClient() {
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    SSL_CTX_free(ctx_);
}

bool VoqTestClient::connect(const std::string& address, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        return false;
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        return false;
    }
    // The camera's certificate is self-signed; these tests look at it through peerCertificatePem().
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) {
        return false;
    }
    state_ = State::Open;
    return true;
}

std::string VoqTestClient::peerCertificatePem() const {
    X509* cert = SSL_get1_peer_certificate(ssl_);
    if (cert == nullptr) {
        return {};
    }
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    X509_free(cert);
    return pem;
}

bool VoqTestClient::send(wire::FrameHeader header, const Bytes& payload) {
    if (state_ != State::Open) {
        return false;
    }
    const Bytes bytes = wire::encodeFrame(header, payload);
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

std::optional<wire::Frame> VoqTestClient::receive(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        wire::Frame frame;
        switch (decoder_.next(frame)) {
        case wire::DecodeStatus::Ok:
            return frame;
        case wire::DecodeStatus::Invalid:
            state_ = State::Invalid;
            return std::nullopt;
        case wire::DecodeStatus::NeedMore:
            break;
        }
        if (state_ != State::Open) {
            return std::nullopt;
        }
        if (SSL_pending(ssl_) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
        }
        uint8_t buffer[16384];
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        if (n <= 0) {
            state_ = State::Closed;
            continue; // frames already decoded are still handed out
        }
        decoder_.feed(buffer, static_cast<size_t>(n));
    }
}

std::optional<VoqTestClient::Login> VoqTestClient::login(const std::string& user,
                                                         const std::string& password) {
    wire::Hello hello;
    hello.user = user;
    wire::randomBytes(hello.clientNonce.data(), hello.clientNonce.size());
    wire::FrameHeader h;
    h.kind = wire::FrameKind::Hello;
    if (!send(h, wire::encodeHello(hello))) {
        return std::nullopt;
    }
    Login out;
    auto next = receive(std::chrono::seconds(5));
    if (!next) {
        return std::nullopt;
    }
    if (next->header.kind == wire::FrameKind::Welcome) {
        out.result = next->header.result;
        return out;
    }
    wire::Challenge challenge;
    if (next->header.kind != wire::FrameKind::Challenge || !wire::decodeChallenge(next->payload, challenge)) {
        return std::nullopt;
    }
    out.challengeFlags = challenge.flags;
    wire::Key key;
    wire::Binding binding;
    if (!wire::deriveKey(password, challenge.salt, challenge.iterations, key) ||
        !wire::tlsBinding(ssl_, binding)) {
        return std::nullopt;
    }
    const wire::Proof proof = wire::clientProof(key, challenge.deviceNonce, hello.clientNonce, user, binding);
    h.kind = wire::FrameKind::Proof;
    if (!send(h, Bytes(proof.begin(), proof.end()))) {
        return std::nullopt;
    }
    next = receive(std::chrono::seconds(5));
    wire::Welcome welcome;
    if (!next || next->header.kind != wire::FrameKind::Welcome ||
        !wire::decodeWelcome(next->payload, welcome)) {
        return std::nullopt;
    }
    out.result = next->header.result;
    out.level = welcome.level;
    out.welcomeFlags = welcome.flags;
    out.session = next->header.session;
    out.deviceProofOk = wire::proofsEqual(
        welcome.deviceProof, wire::deviceProof(key, hello.clientNonce, challenge.deviceNonce, binding));
    if (out.result == 0) {
        session_ = out.session;
    }
    return out;
}

std::optional<wire::Frame> VoqTestClient::request(uint32_t code, uint16_t number, const Bytes& payload,
                                                  std::chrono::milliseconds timeout, uint32_t session) {
    wire::FrameHeader h;
    h.kind = wire::FrameKind::Request;
    h.code = code;
    h.number = number;
    h.session = session != 0 ? session : session_;
    h.transaction = nextTransaction_++;
    if (!send(h, payload)) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto frame = receive(std::max(left, std::chrono::milliseconds(0)));
        if (!frame) {
            return std::nullopt;
        }
        if (frame->header.kind == wire::FrameKind::Response && frame->header.transaction == h.transaction) {
            return frame;
        }
        others.push_back(std::move(*frame));
    }
}

} // namespace camsim::test
