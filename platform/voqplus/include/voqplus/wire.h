#pragma once
// Frame codec and log-in cryptography of the VOQ+ wire protocol (docs/voqplus-protocol.md).
// Shared by the client library and by device implementations (the simulated camera).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ssl_st;

namespace voqplus::wire {

constexpr uint16_t kMagic = 0x5651;
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 32;
constexpr uint32_t kMaxPayload = 16u * 1024u * 1024u;
constexpr uint16_t kDefaultPort = 1756;
constexpr const char* kDefaultDiscoveryGroup = "239.255.17.56";
constexpr uint16_t kDefaultDiscoveryPort = 1757;
// The interface the scans go out on unless configured otherwise.
constexpr const char* kDefaultDiscoveryInterface = "127.0.0.1";
constexpr size_t kMaxDatagram = 65000;

enum class FrameKind : uint8_t {
    Request = 0x01,
    Response = 0x02,
    Message = 0x03,
    Hello = 0x10,
    Challenge = 0x11,
    Proof = 0x12,
    Welcome = 0x13,
    Ping = 0x20,
    Pong = 0x21,
    Bye = 0x30,
    ScanProbe = 0x40,
    ScanReply = 0x41,
    MacRequest = 0x42,
    MacResponse = 0x43,
    MediaConnect = 0x50,
    MediaDisconnect = 0x51,
    MediaPacket = 0x52,
};

bool isKnownKind(uint8_t kind);

constexpr uint8_t kFlagAccepted = 0x01;
constexpr uint8_t kFlagNoResponse = 0x02;

struct FrameHeader {
    FrameKind kind = FrameKind::Request;
    uint32_t code = 0;
    uint8_t flags = 0;
    uint16_t number = 0;
    uint32_t session = 0;
    uint32_t result = 0;
    uint32_t transaction = 0;
    uint32_t length = 0;
};

struct Frame {
    FrameHeader header;
    std::vector<uint8_t> payload;
};

enum class DecodeStatus { Ok, NeedMore, Invalid };

void encodeHeader(const FrameHeader& header, uint8_t* out /* kHeaderSize bytes */);
// Checks magic, version, kind and the payload limit.
DecodeStatus decodeHeader(const uint8_t* data, size_t size, FrameHeader& out);
// Header (with length set from the payload) followed by the payload.
std::vector<uint8_t> encodeFrame(FrameHeader header, const void* payload, size_t size);
inline std::vector<uint8_t> encodeFrame(const FrameHeader& header, const std::vector<uint8_t>& payload) {
    return encodeFrame(header, payload.data(), payload.size());
}

// Incremental decoder for a byte stream. Once a malformed header is seen it stays failed.
class FrameDecoder {
public:
    void feed(const void* data, size_t size);
    // Ok: `out` holds the next complete frame. NeedMore: wait for bytes. Invalid: close the connection.
    DecodeStatus next(Frame& out);
    bool failed() const { return failed_; }
    size_t buffered() const { return buffer_.size() - consumed_; }

private:
    std::vector<uint8_t> buffer_;
    size_t consumed_ = 0;
    bool failed_ = false;
};

// Datagrams carry exactly one frame whose length matches the datagram.
DecodeStatus decodeDatagram(const uint8_t* data, size_t size, Frame& out);

// ---- big-endian helpers for payload builders ----
inline uint16_t load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

class Writer {
public:
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void raw(const void* data, size_t size);
    void text16(std::string_view text); // u16 length + bytes
    std::vector<uint8_t> bytes;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit Reader(const std::vector<uint8_t>& v) : Reader(v.data(), v.size()) {}
    bool u8(uint8_t& v);
    bool u16(uint16_t& v);
    bool u32(uint32_t& v);
    bool raw(void* out, size_t size);
    bool text16(std::string& out, size_t maxSize);
    size_t remaining() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// ---- log-in ----
constexpr size_t kNonceSize = 32;
constexpr size_t kKeySize = 32;
constexpr size_t kProofSize = 32;
constexpr size_t kBindingSize = 32;
constexpr uint8_t kKdfPbkdf2Sha256 = 1;
// The fewest PBKDF2 iterations a client accepts in a challenge (and a device in a password verifier): each
// guess at a password from a captured proof then costs about 30 ms of a desktop core, while a camera's
// processor still derives a key in well under a second when a password is set.
constexpr uint32_t kMinIterations = 100000;
// The iteration count of the verifiers the client library writes.
constexpr uint32_t kVerifierIterations = 200000;
constexpr uint32_t kMaxIterations = 1000000;
constexpr size_t kMinSalt = 8;
constexpr size_t kMaxSalt = 64;
constexpr size_t kMaxUser = 255;
constexpr uint8_t kChallengeNoPassword = 0x01;
constexpr uint8_t kWelcomeInitialPassword = 0x01;
constexpr const char* kBindingLabel = "EXPORTER-voqp-login";

using Nonce = std::array<uint8_t, kNonceSize>;
using Key = std::array<uint8_t, kKeySize>;
using Proof = std::array<uint8_t, kProofSize>;
using Binding = std::array<uint8_t, kBindingSize>;

struct Hello {
    uint16_t version = kVersion;
    uint16_t line = 0;
    Nonce clientNonce{};
    std::string user;
};

struct Challenge {
    Nonce deviceNonce{};
    uint8_t kdf = kKdfPbkdf2Sha256;
    uint8_t flags = 0;
    uint32_t iterations = kMinIterations;
    std::vector<uint8_t> salt;
};

struct Welcome {
    uint8_t level = 0;
    uint8_t flags = 0;
    Proof deviceProof{};
};

std::vector<uint8_t> encodeHello(const Hello& hello);
bool decodeHello(const std::vector<uint8_t>& payload, Hello& out);
std::vector<uint8_t> encodeChallenge(const Challenge& challenge);
// Also enforces the kdf, iteration and salt limits.
bool decodeChallenge(const std::vector<uint8_t>& payload, Challenge& out);
std::vector<uint8_t> encodeWelcome(const Welcome& welcome);
bool decodeWelcome(const std::vector<uint8_t>& payload, Welcome& out);

bool randomBytes(void* out, size_t size);
bool deriveKey(std::string_view password, const std::vector<uint8_t>& salt, uint32_t iterations, Key& out);
Proof clientProof(const Key& key, const Nonce& deviceNonce, const Nonce& clientNonce, std::string_view user,
                  const Binding& binding);
Proof deviceProof(const Key& key, const Nonce& clientNonce, const Nonce& deviceNonce, const Binding& binding);
bool proofsEqual(const Proof& a, const Proof& b);
// What a device keeps of an account's password, as a client writes it (CONF_PASSWORD_SETTINGS): the PBKDF2
// key with its salt and iteration count. `none` (the empty block) leaves the account without password.
struct PasswordVerifier {
    bool none = true;
    uint8_t kdf = kKdfPbkdf2Sha256;
    uint32_t iterations = 0;
    std::vector<uint8_t> salt;
    Key key{};
};
constexpr size_t kSaltSize = 16;
// A fresh salt and the key of `password`; the empty password gives `none`. False when the derivation failed.
bool makePasswordVerifier(std::string_view password, uint32_t iterations, PasswordVerifier& out);
std::vector<uint8_t> encodePasswordVerifier(const PasswordVerifier& verifier);
// False for a block of the wrong shape (its sizes do not add up).
bool decodePasswordVerifier(const std::vector<uint8_t>& payload, PasswordVerifier& out);
// The kdf, iteration and salt limits that a challenge must meet too.
bool verifierWithinLimits(const PasswordVerifier& verifier);

// Keying material of the TLS session that ties the log-in to it; false when the session has none.
bool tlsBinding(ssl_st* ssl, Binding& out);

// ---- media ----
constexpr uint8_t kTransportInterleaved = 0;
constexpr uint8_t kTransportUdp = 1;
constexpr uint32_t kCodingTalkback = 0x8000;

struct MediaConnect {
    uint32_t codingFlags = 0;
    std::array<uint32_t, 5> args{};
    uint32_t stream = 0;
    uint8_t transport = kTransportInterleaved;
    uint16_t udpPort = 0;
};
std::vector<uint8_t> encodeMediaConnect(const MediaConnect& m);
bool decodeMediaConnect(const std::vector<uint8_t>& payload, MediaConnect& out);

// ---- discovery ----
constexpr uint32_t kScanBinaryMagic = 0x9939A427;
constexpr int32_t kScanKindDescriptionOnly = 0x20;
constexpr size_t kMaxDescription = 4095;

struct ScanProbe {
    int32_t kind = 0;
    uint8_t filter = 255;
    uint8_t option = 0;
};
std::vector<uint8_t> encodeScanProbe(const ScanProbe& p);
bool decodeScanProbe(const std::vector<uint8_t>& payload, ScanProbe& out);
inline bool probeWantsBinary(int32_t kind) {
    return (kind & kScanKindDescriptionOnly) == 0;
}

struct BinaryScanReply {
    uint16_t voqPort = kDefaultPort;
    std::array<uint8_t, 6> mac{};
    uint16_t flags = 0; // bit 0: DHCP
    std::array<uint8_t, 4> ip{};
    std::array<uint8_t, 4> mask{};
    std::array<uint8_t, 4> gateway{};
};
constexpr size_t kBinaryScanReplySize = 32;
std::vector<uint8_t> encodeBinaryScanReply(const BinaryScanReply& r);
bool decodeBinaryScanReply(const std::vector<uint8_t>& payload, BinaryScanReply& out);

enum class MacOperation : uint16_t { Request = 0, SetCommand = 1, SetIpAddress = 2 };
struct MacRequestPrefix {
    std::array<uint8_t, 6> mac{};
    MacOperation operation = MacOperation::Request;
};
constexpr size_t kMacPrefixSize = 8;
// Prefix followed by the body.
std::vector<uint8_t> encodeMacRequest(const MacRequestPrefix& prefix, const void* body, size_t size);
// `bodyOffset` receives where the body starts in the payload.
bool decodeMacRequest(const std::vector<uint8_t>& payload, MacRequestPrefix& out, size_t& bodyOffset);

} // namespace voqplus::wire
