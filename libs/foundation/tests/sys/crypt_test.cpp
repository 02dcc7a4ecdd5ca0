#include "sys/crypt.h"
#include "sys/sha256_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string toHex(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// FIPS 180 / RFC 3174 and FIPS 180-4 vectors.
struct HashCase {
    std::string message;
    std::size_t repeat;
    const char* sha1;
    const char* sha256;
};

const HashCase kHashCases[] = {
    {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    // 56 bytes: the length no longer fits the first block's padding.
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha, OneShotDigestsMatchTheStandardsVectors) {
    for (const HashCase& c : kHashCases) {
        std::string message;
        for (std::size_t i = 0; i < c.repeat; ++i) {
            message += c.message;
        }
        std::uint8_t digest1[sys::kSha1DigestSize];
        std::uint8_t digest256[sys::kSha256DigestSize];
        ASSERT_TRUE(sys::sha1(message.data(), message.size(), digest1));
        ASSERT_TRUE(sys::sha256(message.data(), message.size(), digest256));
        EXPECT_EQ(toHex(digest1, sizeof digest1), c.sha1) << c.message;
        EXPECT_EQ(toHex(digest256, sizeof digest256), c.sha256) << c.message;
    }
}

// Chunks of every size exercise the block buffer's fill and carry-over.
TEST(Sha, IncrementalSha1GivesTheSameDigestForAnySplit) {
    const std::string message(1000, 'x');
    std::uint8_t expected[sys::kSha1DigestSize];
    ASSERT_TRUE(sys::sha1(message.data(), message.size(), expected));
    for (std::size_t chunk : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 999u}) {
        sys::Sha1Context context;
        sys::sha1Init(&context);
        for (std::size_t at = 0; at < message.size(); at += chunk) {
            ASSERT_TRUE(sys::sha1Update(&context, message.data() + at, std::min(chunk, message.size() - at)));
        }
        std::uint8_t digest[sys::kSha1DigestSize];
        ASSERT_TRUE(sys::sha1Final(&context, digest));
        EXPECT_EQ(0, std::memcmp(digest, expected, sizeof digest)) << "chunk " << chunk;
    }
}

// The vectors fed in uneven chunks; a finished stream starts over, and a null chunk spoils the digest.
TEST(Sha, Sha256StreamMatchesTheVectorsForAnySplitAndStartsOver) {
    sys::Sha256Stream stream;
    for (const HashCase& c : kHashCases) {
        std::string message;
        for (std::size_t i = 0; i < c.repeat; ++i) {
            message += c.message;
        }
        for (std::size_t chunk : {1u, 63u, 64u, 4097u}) {
            for (std::size_t at = 0; at < message.size(); at += chunk) {
                ASSERT_TRUE(stream.update(message.data() + at, std::min(chunk, message.size() - at)));
            }
            std::uint8_t digest[sys::kSha256DigestSize];
            ASSERT_TRUE(stream.finish(digest));
            EXPECT_EQ(toHex(digest, sizeof digest), c.sha256) << c.message << " chunk " << chunk;
        }
    }
    std::uint8_t digest[sys::kSha256DigestSize];
    EXPECT_FALSE(stream.update(nullptr, 1));
    EXPECT_FALSE(stream.finish(digest));
    ASSERT_TRUE(stream.update("abc", 3));
    ASSERT_TRUE(stream.finish(digest));
    EXPECT_EQ(toHex(digest, sizeof digest), kHashCases[1].sha256);
}

TEST(Sha, Sha1ContextRules) {
    sys::Sha1Context context;
    sys::sha1Init(&context);
    std::uint8_t first[sys::kSha1DigestSize];
    std::uint8_t again[sys::kSha1DigestSize];
    EXPECT_TRUE(sys::sha1Update(&context, nullptr, 0)); // nothing to add
    EXPECT_FALSE(sys::sha1Update(&context, nullptr, 1));
    EXPECT_FALSE(sys::sha1Update(nullptr, "a", 1));
    ASSERT_TRUE(sys::sha1Update(&context, "abc", 3));
    ASSERT_EQ(sys::shaSuccess, sys::sha1Result(&context, first));
    ASSERT_EQ(sys::shaSuccess, sys::sha1Result(&context, again));
    EXPECT_EQ(0, std::memcmp(first, again, sizeof first));
    EXPECT_EQ(sys::shaNull, sys::sha1Result(nullptr, first));
    // Adding to a finished digest breaks the context for good.
    EXPECT_FALSE(sys::sha1Update(&context, "d", 1));
    EXPECT_EQ(sys::shaStateError, sys::sha1Result(&context, again));

    std::uint8_t digest[sys::kSha256DigestSize];
    EXPECT_FALSE(sys::sha256(nullptr, 1, digest));
    EXPECT_FALSE(sys::sha256("a", 1, nullptr));
    EXPECT_TRUE(sys::sha256(nullptr, 0, digest));
}

// RFC 2202 test cases 1, 2 and 6 (a key longer than the block).
TEST(HmacSha1, MatchesRfc2202AndHashesLongKeys) {
    struct Case {
        std::vector<std::uint8_t> key;
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {std::vector<std::uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<std::uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const Case& c : cases) {
        std::uint8_t digest[sys::kSha1DigestSize];
        sys::hmacSha1(c.key.data(), c.key.size(), c.message.data(), c.message.size(), digest);
        EXPECT_EQ(toHex(digest, sizeof digest), c.digest) << c.message;
    }

    const std::vector<std::uint8_t> longKey(100, 0x5a);
    std::uint8_t keyDigest[sys::kSha1DigestSize];
    ASSERT_TRUE(sys::sha1(longKey.data(), longKey.size(), keyDigest));
    sys::Sha1Digest withLongKey;
    sys::Sha1Digest withDigestKey;
    sys::hmacSha1Digest(longKey.data(), longKey.size(), "m", 1, &withLongKey);
    sys::hmacSha1Digest(keyDigest, sizeof keyDigest, "m", 1, &withDigestKey);
    EXPECT_TRUE(sys::sha1DigestEquals(withLongKey, withDigestKey));
    withDigestKey.bytes[19] ^= 1;
    EXPECT_FALSE(sys::sha1DigestEquals(withLongKey, withDigestKey));
}

// SP 800-38A F.2.1 (first block), then the padding block that PKCS#7 adds to a whole block.
TEST(Aes, EncryptsTheStandardVectorAndPadsAWholeBlock) {
    const auto key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const auto plain = fromHex("6bc1bee22e409f96e93d7e117393172a");
    std::uint8_t cipher[32];
    const sys::CryptResult encrypted = sys::aesEncrypt(sys::CA_AES128, key.data(), key.size(), iv.data(),
                                                       plain.data(), plain.size(), cipher, 32);
    ASSERT_EQ(sys::kCryptSuccess, encrypted.status);
    ASSERT_EQ(32u, encrypted.length);
    EXPECT_EQ(toHex(cipher, 16), "7649abac8119b246cee98e9b12e9197d");

    std::uint8_t back[32];
    const sys::CryptResult decrypted =
        sys::aesDecrypt(sys::CA_AES128, key.data(), key.size(), iv.data(), cipher, 32, back);
    ASSERT_EQ(sys::kCryptSuccess, decrypted.status);
    ASSERT_EQ(16u, decrypted.length);
    EXPECT_EQ(0, std::memcmp(back, plain.data(), 16));
}

TEST(Aes, KeyIsTheFirstSixteenBytesZeroPadded) {
    const char plain[] = "some plain text of 33 bytes......";
    const std::uint8_t shortKey[5] = {1, 2, 3, 4, 5};
    const std::uint8_t paddedKey[16] = {1, 2, 3, 4, 5};
    std::uint8_t longKey[40];
    std::memcpy(longKey, paddedKey, 16);
    std::memset(longKey + 16, 0x77, sizeof longKey - 16);

    std::uint8_t a[48];
    std::uint8_t b[48];
    std::uint8_t c[48];
    ASSERT_EQ(sys::kCryptSuccess,
              sys::aesEncrypt(sys::CA_AES128, shortKey, 5, nullptr, plain, 33, a, 48).status);
    ASSERT_EQ(sys::kCryptSuccess,
              sys::aesEncrypt(sys::CA_AES128, paddedKey, 16, nullptr, plain, 33, b, 48).status);
    ASSERT_EQ(sys::kCryptSuccess,
              sys::aesEncrypt(sys::CA_AES128, longKey, 40, nullptr, plain, 33, c, 48).status);
    EXPECT_EQ(0, std::memcmp(a, b, 48));
    EXPECT_EQ(0, std::memcmp(a, c, 48));
}

TEST(Aes, FailureStatuses) {
    const std::uint8_t key[16] = {};
    std::uint8_t plain[32] = {};
    std::uint8_t out[64];
    struct Case {
        const char* what;
        sys::CryptResult result;
        std::int32_t status;
    };
    const Case cases[] = {
        {"capacity below the padded size", sys::aesEncrypt(0, key, 16, nullptr, plain, 32, out, 32), 2},
        {"capacity of exactly the padded size", sys::aesEncrypt(0, key, 16, nullptr, plain, 32, out, 48), 0},
        {"unknown algorithm (encrypt)", sys::aesEncrypt(1, key, 16, nullptr, plain, 32, out, 64), 1},
        {"unknown algorithm (decrypt)", sys::aesDecrypt(1, key, 16, nullptr, out, 48, plain), 1},
        {"cipher text not a whole block", sys::aesDecrypt(0, key, 16, nullptr, out, 47, out), 1},
        {"empty cipher text", sys::aesDecrypt(0, key, 16, nullptr, out, 0, out), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, c.result.status) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(0u, c.result.length) << c.what;
        }
    }

    // A wrong key almost always leaves invalid padding behind.
    std::uint8_t cipher[48];
    ASSERT_EQ(0, sys::aesEncrypt(0, "right key", 9, nullptr, plain, 32, cipher, 48).status);
    std::uint8_t back[48];
    EXPECT_EQ(sys::kCryptFailure, sys::aesDecrypt(0, "wrong key", 9, nullptr, cipher, 48, back).status);
}

TEST(RandomBytes, FillsTheBuffer) {
    std::uint8_t a[32] = {};
    std::uint8_t b[32] = {};
    ASSERT_TRUE(sys::randomBytes(a, sizeof a));
    ASSERT_TRUE(sys::randomBytes(b, sizeof b));
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
    EXPECT_FALSE(sys::randomBytes(nullptr, 4));
}

} // namespace
