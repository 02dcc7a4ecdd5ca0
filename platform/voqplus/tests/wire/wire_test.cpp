#include <gtest/gtest.h>

#include <cstring>

#include "voqplus/wire.h"

namespace voqplus::wire {
namespace {

FrameHeader sampleHeader() {
    FrameHeader h;
    h.kind = FrameKind::Response;
    h.code = 0x09A50C31;
    h.flags = kFlagAccepted;
    h.number = 0xBEEF;
    h.session = 0x01020304;
    h.result = 0x107;
    h.transaction = 0xA0B0C0D0;
    return h;
}

TEST(WireFrame, HeaderIsBigEndianAndRoundTrips) {
    const uint8_t payload[] = {1, 2, 3};
    const auto bytes = encodeFrame(sampleHeader(), payload, sizeof payload);
    ASSERT_EQ(bytes.size(), kHeaderSize + 3);
    const uint8_t expectedStart[] = {0x56, 0x51, 0x01, 0x02, 0x09, 0xA5, 0x0C, 0x31, 0x01, 0x00, 0xBE, 0xEF};
    EXPECT_EQ(0, std::memcmp(bytes.data(), expectedStart, sizeof expectedStart));
    EXPECT_EQ(bytes[31], 3); // length
    FrameHeader back;
    ASSERT_EQ(decodeHeader(bytes.data(), bytes.size(), back), DecodeStatus::Ok);
    EXPECT_EQ(back.code, 0x09A50C31u);
    EXPECT_EQ(back.number, 0xBEEF);
    EXPECT_EQ(back.session, 0x01020304u);
    EXPECT_EQ(back.result, 0x107u);
    EXPECT_EQ(back.transaction, 0xA0B0C0D0u);
    EXPECT_EQ(back.length, 3u);
}

TEST(WireFrame, DecoderAssemblesFramesFedByteByByte) {
    std::vector<uint8_t> stream;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> payload(static_cast<size_t>(i * 7), static_cast<uint8_t>(i));
        const auto f = encodeFrame(sampleHeader(), payload);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    FrameDecoder decoder;
    std::vector<Frame> frames;
    for (uint8_t b : stream) {
        decoder.feed(&b, 1);
        Frame f;
        while (decoder.next(f) == DecodeStatus::Ok) {
            frames.push_back(f);
        }
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].payload, std::vector<uint8_t>(14, 2));
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(WireFrame, MalformedHeadersAreRejectedForGood) {
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"magic", 0, 0x00},
        {"version", 2, 0x02},
        {"unknown kind", 3, 0x7F},
        {"length over 16 MiB", 28, 0x02},
    };
    for (const Case& c : cases) {
        auto bytes = encodeFrame(sampleHeader(), nullptr, 0);
        bytes[c.offset] = c.value;
        FrameDecoder decoder;
        decoder.feed(bytes.data(), bytes.size());
        Frame f;
        EXPECT_EQ(decoder.next(f), DecodeStatus::Invalid) << c.what;
        // A good frame afterwards does not revive the stream: the connection must be closed.
        const auto good = encodeFrame(sampleHeader(), nullptr, 0);
        decoder.feed(good.data(), good.size());
        EXPECT_EQ(decoder.next(f), DecodeStatus::Invalid) << c.what;
    }
}

TEST(WireFrame, LargestPayloadIsAcceptedOneMoreIsNot) {
    uint8_t bytes[kHeaderSize];
    FrameHeader h = sampleHeader();
    h.length = kMaxPayload;
    encodeHeader(h, bytes);
    FrameHeader out;
    EXPECT_EQ(decodeHeader(bytes, sizeof bytes, out), DecodeStatus::Ok);
    h.length = kMaxPayload + 1;
    encodeHeader(h, bytes);
    EXPECT_EQ(decodeHeader(bytes, sizeof bytes, out), DecodeStatus::Invalid);
    EXPECT_EQ(decodeHeader(bytes, kHeaderSize - 1, out), DecodeStatus::NeedMore);
}

TEST(WireFrame, DatagramLengthMustMatch) {
    const uint8_t payload[] = {9, 9};
    auto bytes = encodeFrame(sampleHeader(), payload, 2);
    Frame f;
    EXPECT_EQ(decodeDatagram(bytes.data(), bytes.size(), f), DecodeStatus::Ok);
    EXPECT_EQ(decodeDatagram(bytes.data(), bytes.size() - 1, f), DecodeStatus::Invalid);
    bytes.push_back(0);
    EXPECT_EQ(decodeDatagram(bytes.data(), bytes.size(), f), DecodeStatus::Invalid);
}

TEST(WireLogin, KeyDerivationIsPbkdf2Sha256) {
    // Published test vector: P = "password", S = "salt", c = 1, dkLen = 32.
    Key key{};
    ASSERT_TRUE(deriveKey("password", {'s', 'a', 'l', 't'}, 1, key));
    const uint8_t expected[] = {0x12, 0x0f, 0xb6, 0xcf, 0xfc, 0xf8, 0xb3, 0x2c, 0x43, 0xe7, 0x22,
                                0x52, 0x56, 0xc4, 0xf8, 0x37, 0xa8, 0x65, 0x48, 0xc9, 0x2c, 0xcc,
                                0x35, 0x48, 0x08, 0x05, 0x98, 0x7c, 0xb7, 0x0b, 0xe1, 0x7b};
    EXPECT_EQ(0, std::memcmp(key.data(), expected, sizeof expected));
}

TEST(WireLogin, ProofsDependOnEveryInput) {
    const std::vector<uint8_t> salt(16, 7);
    Key right{}, wrong{};
    ASSERT_TRUE(deriveKey("secret", salt, 1000, right));
    ASSERT_TRUE(deriveKey("Secret", salt, 1000, wrong));
    Nonce device{}, client{};
    device[0] = 1;
    client[0] = 2;
    Binding binding{}, otherBinding{};
    otherBinding[31] = 1;
    const Proof proof = clientProof(right, device, client, "service", binding);
    EXPECT_TRUE(proofsEqual(proof, clientProof(right, device, client, "service", binding)));
    EXPECT_FALSE(proofsEqual(proof, clientProof(wrong, device, client, "service", binding)));
    EXPECT_FALSE(proofsEqual(proof, clientProof(right, device, client, "user", binding)));
    EXPECT_FALSE(proofsEqual(proof, clientProof(right, device, client, "service", otherBinding)));
    EXPECT_FALSE(proofsEqual(proof, clientProof(right, client, device, "service", binding)));
    // The device's answer cannot be replayed as a client proof.
    EXPECT_FALSE(proofsEqual(proof, deviceProof(right, client, device, binding)));
}

TEST(WireLogin, ChallengeLimitsProtectTheClient) {
    struct Case {
        const char* what;
        uint8_t kdf;
        uint32_t iterations;
        size_t salt;
        bool accepted;
    };
    const Case cases[] = {
        {"ordinary", 1, 200000, 16, true},
        {"lowest", 1, kMinIterations, 8, true},
        {"highest", 1, 1000000, 64, true},
        {"unknown kdf", 2, 200000, 16, false},
        {"too few rounds", 1, kMinIterations - 1, 16, false},
        {"cheap enough to guess offline", 1, 1000, 16, false},
        {"too many rounds", 1, 1000001, 16, false},
        {"short salt", 1, 200000, 7, false},
        {"long salt", 1, 200000, 65, false},
    };
    for (const Case& c : cases) {
        Challenge ch;
        ch.kdf = c.kdf;
        ch.iterations = c.iterations;
        ch.salt.assign(c.salt, 0x5A);
        Challenge back;
        EXPECT_EQ(decodeChallenge(encodeChallenge(ch), back), c.accepted) << c.what;
    }
    Challenge ch;
    ch.salt.assign(16, 1);
    auto bytes = encodeChallenge(ch);
    bytes.pop_back();
    Challenge back;
    EXPECT_FALSE(decodeChallenge(bytes, back)) << "truncated salt";
}

TEST(WireLogin, HelloAndWelcomeRoundTrip) {
    Hello hello;
    hello.line = 3;
    hello.user = "service";
    hello.clientNonce[5] = 0x55;
    Hello h2;
    ASSERT_TRUE(decodeHello(encodeHello(hello), h2));
    EXPECT_EQ(h2.user, "service");
    EXPECT_EQ(h2.line, 3);
    EXPECT_EQ(h2.clientNonce, hello.clientNonce);
    auto truncated = encodeHello(hello);
    truncated.pop_back();
    EXPECT_FALSE(decodeHello(truncated, h2));

    Welcome w;
    w.level = 255;
    w.flags = kWelcomeInitialPassword;
    w.deviceProof[0] = 9;
    Welcome w2;
    ASSERT_TRUE(decodeWelcome(encodeWelcome(w), w2));
    EXPECT_EQ(w2.level, 255);
    EXPECT_EQ(w2.deviceProof, w.deviceProof);
}

TEST(WireDiscovery, BinaryReplyLayout) {
    BinaryScanReply r;
    r.mac = {0x00, 0x07, 0x5F, 0x01, 0x02, 0x03};
    r.ip = {127, 0, 0, 9};
    r.flags = 1;
    const auto bytes = encodeBinaryScanReply(r);
    ASSERT_EQ(bytes.size(), kBinaryScanReplySize);
    // What a reader that skips 4 bytes after the magic and 2 after the MAC finds.
    EXPECT_EQ(bytes[0], 0x99);
    EXPECT_EQ(bytes[3], 0x27);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 8, r.mac.data(), 6));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 16, r.ip.data(), 4));
    BinaryScanReply back;
    ASSERT_TRUE(decodeBinaryScanReply(bytes, back));
    EXPECT_EQ(back.mac, r.mac);
    EXPECT_EQ(back.flags, 1);
}

TEST(WireDiscovery, MacRequestOperationsAreChecked) {
    MacRequestPrefix p;
    p.mac = {1, 2, 3, 4, 5, 6};
    p.operation = MacOperation::SetIpAddress;
    const uint8_t body[] = {127, 0, 0, 7};
    auto bytes = encodeMacRequest(p, body, sizeof body);
    MacRequestPrefix back;
    size_t offset = 0;
    ASSERT_TRUE(decodeMacRequest(bytes, back, offset));
    EXPECT_EQ(back.mac, p.mac);
    EXPECT_EQ(back.operation, MacOperation::SetIpAddress);
    EXPECT_EQ(offset, kMacPrefixSize);
    bytes[7] = 3; // no such operation
    EXPECT_FALSE(decodeMacRequest(bytes, back, offset));
    EXPECT_FALSE(decodeMacRequest({1, 2, 3}, back, offset));
}

TEST(WireMedia, ConnectRequestRoundTripsAndRejectsUnknownTransport) {
    MediaConnect m;
    m.codingFlags = 0x8008;
    m.args = {0x2C0, 0, 0, 0, 0x1001};
    m.stream = 2;
    m.transport = kTransportUdp;
    m.udpPort = 40000;
    MediaConnect back;
    auto bytes = encodeMediaConnect(m);
    ASSERT_TRUE(decodeMediaConnect(bytes, back));
    EXPECT_EQ(back.args[4], 0x1001u);
    EXPECT_EQ(back.udpPort, 40000);
    EXPECT_EQ(bytes.size(), 32u) << "the request's fields add up to 32 bytes";
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(decodeMediaConnect(longer, back)) << "33 bytes";
    bytes.pop_back();
    EXPECT_FALSE(decodeMediaConnect(bytes, back)) << "31 bytes";
    bytes.push_back(0);
    bytes[28] = 7;
    EXPECT_FALSE(decodeMediaConnect(bytes, back));
}

TEST(WireLogin, PasswordVerifiersCarryTheKeyNotThePassword) {
    PasswordVerifier made;
    ASSERT_TRUE(makePasswordVerifier("pässword", kMinIterations, made));
    const auto bytes = encodePasswordVerifier(made);
    EXPECT_EQ(bytes.size(), 1 + 4 + 2 + kSaltSize + kKeySize);
    PasswordVerifier back;
    ASSERT_TRUE(decodePasswordVerifier(bytes, back));
    EXPECT_FALSE(back.none);
    EXPECT_EQ(back.salt, made.salt);
    EXPECT_EQ(back.iterations, kMinIterations);
    Key expected{};
    ASSERT_TRUE(deriveKey("pässword", made.salt, kMinIterations, expected));
    EXPECT_EQ(back.key, expected);
    EXPECT_TRUE(verifierWithinLimits(back));

    PasswordVerifier other;
    ASSERT_TRUE(makePasswordVerifier("pässword", kMinIterations, other));
    EXPECT_NE(other.salt, made.salt) << "every verifier has its own salt";

    PasswordVerifier none;
    ASSERT_TRUE(makePasswordVerifier("", kMinIterations, none));
    EXPECT_TRUE(none.none);
    EXPECT_TRUE(encodePasswordVerifier(none).empty()) << "the empty block removes a password";
    ASSERT_TRUE(decodePasswordVerifier({}, back));
    EXPECT_TRUE(back.none);

    auto truncated = bytes;
    truncated.pop_back();
    EXPECT_FALSE(decodePasswordVerifier(truncated, back));
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(decodePasswordVerifier(longer, back));
    made.iterations = 1000;
    ASSERT_TRUE(decodePasswordVerifier(encodePasswordVerifier(made), back));
    EXPECT_FALSE(verifierWithinLimits(back)) << "a verifier cheap to guess from";
}

} // namespace
} // namespace voqplus::wire
