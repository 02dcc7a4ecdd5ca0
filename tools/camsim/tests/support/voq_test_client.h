// A bare control-protocol client for testing the camera's side of the wire: one TLS connection, frames in
// and out, and the challenge-response log-in, with nothing hidden behind threads or retries.
#pragma once

#include "camsim/camera.h"

#include <voqplus/wire.h>

#include <chrono>
#include <optional>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace camsim::test {

class VoqTestClient {
public:
    VoqTestClient();
    ~VoqTestClient();
    VoqTestClient(const VoqTestClient&) = delete;
    VoqTestClient& operator=(const VoqTestClient&) = delete;

    bool connect(const std::string& address, uint16_t port);
    std::string peerCertificatePem() const;

    struct Login {
        uint32_t result = 0xFFFFFFFF;
        uint8_t level = 0;
        uint8_t welcomeFlags = 0;
        uint8_t challengeFlags = 0;
        uint32_t session = 0;
        bool deviceProofOk = false;
    };
    // Runs HELLO, CHALLENGE, PROOF, WELCOME; nullopt when the connection ended or timed out first.
    std::optional<Login> login(const std::string& user, const std::string& password);

    bool send(voqplus::wire::FrameHeader header, const Bytes& payload);
    enum class State { Open, Closed, Invalid };
    // The next frame within the time-out; nullopt on time-out or when the connection ended (see state()).
    std::optional<voqplus::wire::Frame> receive(std::chrono::milliseconds timeout);
    // Sends a request (in the log-in's session unless one is given) and waits for its response, keeping
    // other frames in `others`.
    std::optional<voqplus::wire::Frame> request(uint32_t code, uint16_t number, const Bytes& payload,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                                uint32_t session = 0);
    State state() const { return state_; }
    uint32_t session() const { return session_; }
    std::vector<voqplus::wire::Frame> others;

private:
    int fd_ = -1;
    ssl_ctx_st* ctx_ = nullptr;
    ssl_st* ssl_ = nullptr;
    voqplus::wire::FrameDecoder decoder_;
    State state_ = State::Closed;
    uint32_t session_ = 0;
    uint32_t nextTransaction_ = 1;
};

} // namespace camsim::test
