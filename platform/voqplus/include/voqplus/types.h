#pragma once
// Headers, callbacks and credentials shared by every component of the library.

#include <cstddef>
#include <cstdint>
#include <string>

#include "voqplus/stream.h"

namespace voqplus {

// What a completion, message, timer, scan or certificate callback gets with its payload.
struct VoqHeader {
    uint32_t code = 0;
    uint8_t flags = 0; // 1: the device accepted the request
    uint8_t reserved = 0;
    uint16_t number = 0;
    uint32_t sessionId = 0;
    uint32_t result = 0;
    void* tag = nullptr;       // the caller's word given with the request
    const char* url = nullptr; // certificate checks: the URL of the waiting connection
};

// Callers read the accepted flag as the header's byte at offset 4.
static_assert(offsetof(VoqHeader, flags) == 4);

constexpr uint8_t kHeaderAccepted = 1;

// Callbacks run on library threads only. The payload stream is valid during the call.
using VoqCallback = void (*)(void* user, const VoqHeader& header, VoqInputStream& payload);
// One RTP packet of a stream; length 0 means that the stream is lost.
using RtpReceiver = void (*)(void* context, uint8_t payloadType, const uint8_t* data, uint32_t length);

// Tag that asks `sendRequest` for no answer.
struct NoResponse {};
inline NoResponse noResponse() {
    return {};
}

class Credentials {
public:
    Credentials(const char* user, const char* password);
    Credentials(const Credentials& other) = default;
    Credentials& operator=(const Credentials& other) = default;
    ~Credentials();

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

    // Connections with these credentials log in only at a peer whose certificate has this SHA-256 digest
    // (of the certificate as the certificate callback is shown it): another peer's certificate ends the
    // attempt before anything is sent (message 0x00150020), whatever the certificate-checking setting
    // and whatever was approved for that address before.
    void requireCertificate(const uint8_t sha256[32]);
    // The required digest (32 bytes), or empty.
    const std::string& requiredCertificate() const { return certificateDigest_; }
    // Connections with these credentials first make sure that the peer is the device with this MAC: after the
    // TLS handshake and the certificate decision they log in anonymously and read the device's MAC; another
    // MAC ends the attempt (message 0x00150020) before any of these credentials is sent. On the expected MAC
    // the log-in follows on a second connection that must show the same certificate.
    void requireDeviceMac(const uint8_t mac[6]);
    // The required MAC (6 bytes), or empty.
    const std::string& requiredMac() const { return mac_; }

private:
    std::string user_;
    std::string password_;
    std::string certificateDigest_;
    std::string mac_;
};

} // namespace voqplus
