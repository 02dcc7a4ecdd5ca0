#include "voqplus/wire.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

namespace voqplus::wire {
namespace {

Proof hmac(const Key& key, const std::vector<uint8_t>& message) {
    Proof out{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(),
         &len);
    return out;
}

void append(std::vector<uint8_t>& v, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    v.insert(v.end(), p, p + size);
}

} // namespace

bool isKnownKind(uint8_t kind) {
    switch (static_cast<FrameKind>(kind)) {
    case FrameKind::Request:
    case FrameKind::Response:
    case FrameKind::Message:
    case FrameKind::Hello:
    case FrameKind::Challenge:
    case FrameKind::Proof:
    case FrameKind::Welcome:
    case FrameKind::Ping:
    case FrameKind::Pong:
    case FrameKind::Bye:
    case FrameKind::ScanProbe:
    case FrameKind::ScanReply:
    case FrameKind::MacRequest:
    case FrameKind::MacResponse:
    case FrameKind::MediaConnect:
    case FrameKind::MediaDisconnect:
    case FrameKind::MediaPacket:
        return true;
    }
    return false;
}

void encodeHeader(const FrameHeader& h, uint8_t* out) {
    std::memset(out, 0, kHeaderSize);
    store16(out, kMagic);
    out[2] = kVersion;
    out[3] = static_cast<uint8_t>(h.kind);
    store32(out + 4, h.code);
    out[8] = h.flags;
    store16(out + 10, h.number);
    store32(out + 12, h.session);
    store32(out + 16, h.result);
    store32(out + 20, h.transaction);
    store32(out + 28, h.length);
}

DecodeStatus decodeHeader(const uint8_t* data, size_t size, FrameHeader& out) {
    if (size < kHeaderSize) {
        return DecodeStatus::NeedMore;
    }
    if (load16(data) != kMagic || data[2] != kVersion || !isKnownKind(data[3])) {
        return DecodeStatus::Invalid;
    }
    const uint32_t length = load32(data + 28);
    if (length > kMaxPayload) {
        return DecodeStatus::Invalid;
    }
    out.kind = static_cast<FrameKind>(data[3]);
    out.code = load32(data + 4);
    out.flags = data[8];
    out.number = load16(data + 10);
    out.session = load32(data + 12);
    out.result = load32(data + 16);
    out.transaction = load32(data + 20);
    out.length = length;
    return DecodeStatus::Ok;
}

std::vector<uint8_t> encodeFrame(FrameHeader header, const void* payload, size_t size) {
    std::vector<uint8_t> out(kHeaderSize + size);
    header.length = static_cast<uint32_t>(size);
    encodeHeader(header, out.data());
    if (size) {
        std::memcpy(out.data() + kHeaderSize, payload, size);
    }
    return out;
}

void FrameDecoder::feed(const void* data, size_t size) {
    if (failed_ || size == 0) {
        return;
    }
    if (consumed_ > 0 && consumed_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }
    append(buffer_, data, size);
}

DecodeStatus FrameDecoder::next(Frame& out) {
    if (failed_) {
        return DecodeStatus::Invalid;
    }
    const uint8_t* p = buffer_.data() + consumed_;
    const size_t available = buffer_.size() - consumed_;
    FrameHeader header;
    const DecodeStatus status = decodeHeader(p, available, header);
    if (status == DecodeStatus::Invalid) {
        failed_ = true;
        buffer_.clear();
        consumed_ = 0;
        return status;
    }
    if (status == DecodeStatus::NeedMore || available - kHeaderSize < header.length) {
        return DecodeStatus::NeedMore;
    }
    out.header = header;
    out.payload.assign(p + kHeaderSize, p + kHeaderSize + header.length);
    consumed_ += kHeaderSize + header.length;
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    }
    return DecodeStatus::Ok;
}

DecodeStatus decodeDatagram(const uint8_t* data, size_t size, Frame& out) {
    FrameHeader header;
    if (decodeHeader(data, size, header) != DecodeStatus::Ok || size - kHeaderSize != header.length) {
        return DecodeStatus::Invalid;
    }
    out.header = header;
    out.payload.assign(data + kHeaderSize, data + size);
    return DecodeStatus::Ok;
}

void Writer::u16(uint16_t v) {
    uint8_t b[2];
    store16(b, v);
    raw(b, 2);
}
void Writer::u32(uint32_t v) {
    uint8_t b[4];
    store32(b, v);
    raw(b, 4);
}
void Writer::raw(const void* data, size_t size) {
    append(bytes, data, size);
}
void Writer::text16(std::string_view text) {
    const size_t n = std::min<size_t>(text.size(), 0xFFFF);
    u16(static_cast<uint16_t>(n));
    raw(text.data(), n);
}

bool Reader::u8(uint8_t& v) {
    if (remaining() < 1) {
        return false;
    }
    v = data_[pos_++];
    return true;
}
bool Reader::u16(uint16_t& v) {
    if (remaining() < 2) {
        return false;
    }
    v = load16(data_ + pos_);
    pos_ += 2;
    return true;
}
bool Reader::u32(uint32_t& v) {
    if (remaining() < 4) {
        return false;
    }
    v = load32(data_ + pos_);
    pos_ += 4;
    return true;
}
bool Reader::raw(void* out, size_t size) {
    if (remaining() < size) {
        return false;
    }
    if (size) {
        std::memcpy(out, data_ + pos_, size);
    }
    pos_ += size;
    return true;
}
bool Reader::text16(std::string& out, size_t maxSize) {
    uint16_t n = 0;
    if (!u16(n) || n > maxSize || remaining() < n) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
}

std::vector<uint8_t> encodeHello(const Hello& hello) {
    Writer w;
    w.u16(hello.version);
    w.u16(hello.line);
    w.raw(hello.clientNonce.data(), kNonceSize);
    w.text16(hello.user.substr(0, kMaxUser));
    return w.bytes;
}

bool decodeHello(const std::vector<uint8_t>& payload, Hello& out) {
    Reader r(payload);
    return r.u16(out.version) && r.u16(out.line) && r.raw(out.clientNonce.data(), kNonceSize) &&
           r.text16(out.user, kMaxUser);
}

static bool wireKdfWithinLimits(uint8_t kdf, uint32_t iterations, size_t saltSize) {
    return kdf == kKdfPbkdf2Sha256 && iterations >= kMinIterations && iterations <= kMaxIterations &&
           saltSize >= kMinSalt && saltSize <= kMaxSalt;
}

std::vector<uint8_t> encodeChallenge(const Challenge& c) {
    Writer w;
    w.raw(c.deviceNonce.data(), kNonceSize);
    w.u8(c.kdf);
    w.u8(c.flags);
    w.u32(c.iterations);
    w.u16(static_cast<uint16_t>(c.salt.size()));
    w.raw(c.salt.data(), c.salt.size());
    return w.bytes;
}

bool decodeChallenge(const std::vector<uint8_t>& payload, Challenge& out) {
    Reader r(payload);
    uint16_t saltSize = 0;
    if (!r.raw(out.deviceNonce.data(), kNonceSize) || !r.u8(out.kdf) || !r.u8(out.flags) ||
        !r.u32(out.iterations) || !r.u16(saltSize)) {
        return false;
    }
    if (!wireKdfWithinLimits(out.kdf, out.iterations, saltSize)) {
        return false;
    }
    out.salt.resize(saltSize);
    return r.raw(out.salt.data(), saltSize);
}

bool makePasswordVerifier(std::string_view password, uint32_t iterations, PasswordVerifier& out) {
    out = PasswordVerifier{};
    if (password.empty()) {
        return true;
    }
    out.none = false;
    out.iterations = iterations;
    out.salt.resize(kSaltSize);
    return randomBytes(out.salt.data(), out.salt.size()) &&
           deriveKey(password, out.salt, iterations, out.key);
}

std::vector<uint8_t> encodePasswordVerifier(const PasswordVerifier& v) {
    Writer w;
    if (v.none) {
        return w.bytes;
    }
    w.u8(v.kdf);
    w.u32(v.iterations);
    w.u16(static_cast<uint16_t>(v.salt.size()));
    w.raw(v.salt.data(), v.salt.size());
    w.raw(v.key.data(), v.key.size());
    return w.bytes;
}

bool decodePasswordVerifier(const std::vector<uint8_t>& payload, PasswordVerifier& out) {
    out = PasswordVerifier{};
    if (payload.empty()) {
        return true;
    }
    Reader r(payload);
    uint16_t saltSize = 0;
    if (!r.u8(out.kdf) || !r.u32(out.iterations) || !r.u16(saltSize) ||
        r.remaining() != saltSize + kKeySize) {
        return false;
    }
    out.none = false;
    out.salt.resize(saltSize);
    return r.raw(out.salt.data(), saltSize) && r.raw(out.key.data(), kKeySize);
}

bool verifierWithinLimits(const PasswordVerifier& v) {
    return v.none || wireKdfWithinLimits(v.kdf, v.iterations, v.salt.size());
}

std::vector<uint8_t> encodeWelcome(const Welcome& welcome) {
    Writer w;
    w.u8(welcome.level);
    w.u8(welcome.flags);
    w.u16(0);
    w.raw(welcome.deviceProof.data(), kProofSize);
    return w.bytes;
}

bool decodeWelcome(const std::vector<uint8_t>& payload, Welcome& out) {
    Reader r(payload);
    uint16_t reserved = 0;
    return r.u8(out.level) && r.u8(out.flags) && r.u16(reserved) && r.raw(out.deviceProof.data(), kProofSize);
}

bool randomBytes(void* out, size_t size) {
    return RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) == 1;
}

bool deriveKey(std::string_view password, const std::vector<uint8_t>& salt, uint32_t iterations, Key& out) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                             static_cast<int>(out.size()), out.data()) == 1;
}

Proof clientProof(const Key& key, const Nonce& deviceNonce, const Nonce& clientNonce, std::string_view user,
                  const Binding& binding) {
    Writer w;
    w.raw("voqp-client", 11);
    w.raw(deviceNonce.data(), deviceNonce.size());
    w.raw(clientNonce.data(), clientNonce.size());
    w.text16(user);
    w.raw(binding.data(), binding.size());
    return hmac(key, w.bytes);
}

Proof deviceProof(const Key& key, const Nonce& clientNonce, const Nonce& deviceNonce,
                  const Binding& binding) {
    Writer w;
    w.raw("voqp-device", 11);
    w.raw(clientNonce.data(), clientNonce.size());
    w.raw(deviceNonce.data(), deviceNonce.size());
    w.raw(binding.data(), binding.size());
    return hmac(key, w.bytes);
}

bool proofsEqual(const Proof& a, const Proof& b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool tlsBinding(ssl_st* ssl, Binding& out) {
    const std::string_view label(kBindingLabel);
    return SSL_export_keying_material(ssl, out.data(), out.size(), label.data(), label.size(), nullptr, 0,
                                      0) == 1;
}

std::vector<uint8_t> encodeMediaConnect(const MediaConnect& m) {
    Writer w;
    w.u32(m.codingFlags);
    for (uint32_t a : m.args) {
        w.u32(a);
    }
    w.u32(m.stream);
    w.u8(m.transport);
    w.u8(0);
    w.u16(m.udpPort);
    return w.bytes;
}

bool decodeMediaConnect(const std::vector<uint8_t>& payload, MediaConnect& out) {
    Reader r(payload);
    uint8_t reserved = 0;
    if (!r.u32(out.codingFlags)) {
        return false;
    }
    for (uint32_t& a : out.args) {
        if (!r.u32(a)) {
            return false;
        }
    }
    return r.u32(out.stream) && r.u8(out.transport) && r.u8(reserved) && r.u16(out.udpPort) &&
           r.remaining() == 0 && (out.transport == kTransportInterleaved || out.transport == kTransportUdp);
}

std::vector<uint8_t> encodeScanProbe(const ScanProbe& p) {
    Writer w;
    w.u32(static_cast<uint32_t>(p.kind));
    w.u8(p.filter);
    w.u8(p.option);
    w.u16(0);
    return w.bytes;
}

bool decodeScanProbe(const std::vector<uint8_t>& payload, ScanProbe& out) {
    Reader r(payload);
    uint32_t kind = 0;
    uint16_t reserved = 0;
    if (!r.u32(kind) || !r.u8(out.filter) || !r.u8(out.option) || !r.u16(reserved)) {
        return false;
    }
    out.kind = static_cast<int32_t>(kind);
    return true;
}

std::vector<uint8_t> encodeBinaryScanReply(const BinaryScanReply& r) {
    Writer w;
    w.u32(kScanBinaryMagic);
    w.u8(1);
    w.u8(0);
    w.u16(r.voqPort);
    w.raw(r.mac.data(), 6);
    w.u16(r.flags);
    w.raw(r.ip.data(), 4);
    w.raw(r.mask.data(), 4);
    w.raw(r.gateway.data(), 4);
    w.u32(0);
    return w.bytes;
}

bool decodeBinaryScanReply(const std::vector<uint8_t>& payload, BinaryScanReply& out) {
    Reader r(payload);
    uint32_t magic = 0;
    uint8_t version = 0, reserved = 0;
    return r.u32(magic) && magic == kScanBinaryMagic && r.u8(version) && r.u8(reserved) &&
           r.u16(out.voqPort) && r.raw(out.mac.data(), 6) && r.u16(out.flags) && r.raw(out.ip.data(), 4) &&
           r.raw(out.mask.data(), 4) && r.raw(out.gateway.data(), 4);
}

std::vector<uint8_t> encodeMacRequest(const MacRequestPrefix& prefix, const void* body, size_t size) {
    Writer w;
    w.raw(prefix.mac.data(), 6);
    w.u16(static_cast<uint16_t>(prefix.operation));
    w.raw(body, size);
    return w.bytes;
}

bool decodeMacRequest(const std::vector<uint8_t>& payload, MacRequestPrefix& out, size_t& bodyOffset) {
    Reader r(payload);
    uint16_t op = 0;
    if (!r.raw(out.mac.data(), 6) || !r.u16(op) || op > 2) {
        return false;
    }
    out.operation = static_cast<MacOperation>(op);
    bodyOffset = kMacPrefixSize;
    return true;
}

} // namespace voqplus::wire
