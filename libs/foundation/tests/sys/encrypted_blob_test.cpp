#include "sys/encrypted_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFixture(const char* name) {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/sys/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An independent reading of a blob with OpenSSL alone, so the format is checked, not just the round trip.
std::string openWithOpenSsl(const Bytes& blob, const std::string& password) {
    Bytes ivSource;
    for (int round = 0; round < 3; ++round) {
        ivSource.insert(ivSource.end(), password.begin(), password.end());
        ivSource.insert(ivSource.end(), blob.begin() + 4, blob.begin() + 20);
    }
    unsigned char iv[SHA_DIGEST_LENGTH];
    SHA1(ivSource.data(), ivSource.size(), iv);
    unsigned char key[16] = {};
    std::memcpy(key, password.data(), std::min<std::size_t>(16, password.size()));

    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    Bytes plain(blob.size());
    int first = 0;
    int last = 0;
    EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_DecryptUpdate(context, plain.data(), &first, blob.data() + 40, static_cast<int>(blob.size() - 40));
    const bool ok = EVP_DecryptFinal_ex(context, plain.data() + first, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) {
        return "<bad padding>";
    }
    plain.resize(static_cast<std::size_t>(first + last));

    unsigned char mac[SHA_DIGEST_LENGTH];
    HMAC(EVP_sha1(), password.data(), static_cast<int>(password.size()), plain.data(), plain.size(), mac,
         nullptr);
    if (std::memcmp(mac, blob.data() + 20, sizeof mac) != 0) {
        return "<bad mac>";
    }
    return std::string(plain.begin(), plain.end());
}

Bytes seal(const std::string& password, const std::string& plain) {
    Bytes blob(sys::encryptedBlobSize(sys::CA_AES128, plain.size()));
    const sys::CryptResult result = sys::encryptBlob(sys::CA_AES128, password.data(), password.size(),
                                                     plain.data(), plain.size(), blob.data(), blob.size());
    EXPECT_EQ(sys::kCryptSuccess, result.status);
    EXPECT_EQ(blob.size(), result.length);
    return blob;
}

sys::CryptResult open(const Bytes& blob, const std::string& password, std::string* plain = nullptr) {
    Bytes out(blob.size() > 40 ? blob.size() - 40 : 0);
    const sys::CryptResult result = sys::decryptBlob(sys::CA_AES128, password.data(), password.size(),
                                                     blob.data(), blob.size(), out.data(), out.size());
    if (plain != nullptr && result.status == sys::kCryptSuccess) {
        plain->assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(result.length));
    }
    return result;
}

TEST(EncryptedBlob, SizeFormula) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 56}, {15, 56}, {16, 72}, {17, 72}, {100, 152}};
    for (const auto& [plain, blob] : cases) {
        EXPECT_EQ(blob, sys::encryptedBlobSize(sys::CA_AES128, plain)) << plain;
    }
}

// The fixture was made with the openssl command-line tool from the layout alone (salt 00..0f).
TEST(EncryptedBlob, ReadsAFileMadeElsewhere) {
    const Bytes fixture = readFixture("fixture.hs16");
    ASSERT_EQ(72u, fixture.size());
    std::string plain;
    ASSERT_EQ(sys::kCryptSuccess, open(fixture, "correct horse", &plain).status);
    EXPECT_EQ("Kelvara blob fixture\n", plain);
}

TEST(EncryptedBlob, WritesWhatOthersCanRead) {
    for (const std::string& plain :
         {std::string(), std::string("x"), std::string(16, 'y'), std::string(1000, 'z')}) {
        const Bytes blob = seal("a password", plain);
        EXPECT_EQ(0, std::memcmp(blob.data(), "hs16", 4));
        EXPECT_EQ(plain, openWithOpenSsl(blob, "a password"));
        std::string back;
        ASSERT_EQ(sys::kCryptSuccess, open(blob, "a password", &back).status);
        EXPECT_EQ(plain, back);
    }
}

TEST(EncryptedBlob, FreshSaltPerBlobSameMac) {
    const Bytes a = seal("pw", "same text");
    const Bytes b = seal("pw", "same text");
    EXPECT_NE(0, std::memcmp(a.data() + 4, b.data() + 4, 16));   // salt
    EXPECT_EQ(0, std::memcmp(a.data() + 20, b.data() + 20, 20)); // HMAC
    EXPECT_NE(0, std::memcmp(a.data() + 40, b.data() + 40, a.size() - 40));
}

TEST(EncryptedBlob, RejectsWrongPasswordsAndDamage) {
    const std::string password = "0123456789abcdef-first";
    const Bytes blob = seal(password, std::string(40, 'p'));

    Bytes badMagic = blob;
    badMagic[0] = 'H';
    Bytes flippedCipher = blob;
    flippedCipher[45] ^= 0x01; // garbles the first block only; the padding still checks out
    Bytes flippedMac = blob;
    flippedMac[25] ^= 0x80;
    const Bytes truncatedHeader(blob.begin(), blob.begin() + 39);
    const Bytes partialBlock(blob.begin(), blob.end() - 1);

    struct Case {
        const char* what;
        const Bytes& blob;
        std::string password;
        std::int32_t status;
    };
    const Case cases[] = {
        // Same first 16 bytes: same AES key, other IV and other HMAC key.
        {"password sharing the key bytes", blob, "0123456789abcdef-other", sys::kCryptFailure},
        {"unrelated password", blob, "nope", sys::kCryptFailure},
        {"empty password", blob, "", sys::kCryptFailure},
        {"foreign magic", badMagic, password, sys::kCryptFailure},
        {"damaged cipher text", flippedCipher, password, sys::kCryptFailure},
        {"damaged HMAC", flippedMac, password, sys::kCryptFailure},
        {"39 bytes", truncatedHeader, password, sys::kCryptTooSmall},
        {"cut inside a block", partialBlock, password, sys::kCryptFailure},
    };
    for (const Case& c : cases) {
        const sys::CryptResult result = open(c.blob, c.password);
        EXPECT_EQ(c.status, result.status) << c.what;
        EXPECT_EQ(0u, result.length) << c.what;
    }
}

// A refused blob opened without its checks, to tell damage from another password: its form is judged
// without the password, its cipher text reads under the right one but for the damaged blocks, and its MAC
// is checked against a plain text the caller mends.
TEST(EncryptedBlob, ARefusedBlobReadsUncheckedUnderItsPassword) {
    const std::string password = "0123456789abcdef-first";
    const std::string plain(40, 'p');
    const Bytes blob = seal(password, plain);
    Bytes flippedSalt = blob;
    flippedSalt[6] ^= 0x01;
    Bytes flippedLast = blob;
    flippedLast[blob.size() - 2] ^= 0x01;
    struct Case {
        const char* what;
        const Bytes& blob;
        std::string password;
        bool firstBlockReads;
        bool lastBlockReads;
    };
    const Case cases[] = {
        {"intact", blob, password, true, true},
        // The IV alone changes: the first block is lost, the rest reads.
        {"damaged salt", flippedSalt, password, false, true},
        {"password sharing the key bytes", blob, "0123456789abcdef-other", false, true},
        {"damaged last block", flippedLast, password, true, false},
        {"unrelated password", blob, "nope", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sys::hasEncryptedBlobForm(c.blob.data(), c.blob.size()));
        Bytes out(c.blob.size() - 40);
        const sys::CryptResult result = sys::decryptBlobUnchecked(
            c.password.data(), c.password.size(), c.blob.data(), c.blob.size(), out.data(), out.size());
        ASSERT_EQ(sys::kCryptSuccess, result.status);
        EXPECT_EQ(out.size(), result.length);
        EXPECT_EQ(c.firstBlockReads, std::memcmp(out.data(), plain.data(), 16) == 0);
        EXPECT_EQ(c.lastBlockReads, std::memcmp(out.data() + 32, plain.data() + 32, plain.size() - 32) == 0);
    }
    EXPECT_TRUE(sys::encryptedBlobMacMatches(password.data(), password.size(), flippedSalt.data(),
                                             flippedSalt.size(), plain.data(), plain.size()));
    EXPECT_FALSE(sys::encryptedBlobMacMatches("0123456789abcdef-other", 22, blob.data(), blob.size(),
                                              plain.data(), plain.size()));

    Bytes badMagic = blob;
    badMagic[1] ^= 0x01;
    const Bytes partialBlock(blob.begin(), blob.end() - 1);
    const Bytes headerOnly(blob.begin(), blob.begin() + 40);
    for (const Bytes* broken : {static_cast<const Bytes*>(&badMagic), &partialBlock, &headerOnly}) {
        EXPECT_FALSE(sys::hasEncryptedBlobForm(broken->data(), broken->size()));
        Bytes out(blob.size());
        EXPECT_EQ(sys::kCryptFailure,
                  sys::decryptBlobUnchecked(password.data(), password.size(), broken->data(), broken->size(),
                                            out.data(), out.size())
                      .status);
    }
}

TEST(EncryptedBlob, BufferLimits) {
    const std::string plain(20, 'q');
    Bytes out(100);
    EXPECT_EQ(sys::kCryptTooSmall,
              sys::encryptBlob(sys::CA_AES128, "pw", 2, plain.data(), plain.size(), out.data(), 71).status);
    EXPECT_EQ(sys::kCryptTooSmall,
              sys::encryptBlob(sys::CA_AES128, "pw", 2, plain.data(), plain.size(), out.data(), 10).status);
    const Bytes blob = seal("pw", plain);
    EXPECT_EQ(sys::kCryptTooSmall,
              sys::decryptBlob(sys::CA_AES128, "pw", 2, blob.data(), blob.size(), out.data(), 31).status);
    // An empty password is a password like any other.
    std::string back;
    ASSERT_EQ(sys::kCryptSuccess, open(seal("", "open to all"), "", &back).status);
    EXPECT_EQ("open to all", back);
}

TEST(EncryptedBlobDeathTest, OtherCiphersAreProgrammerErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Bytes out(64);
    EXPECT_DEATH((void)sys::encryptBlob(1, "pw", 2, "x", 1, out.data(), out.size()), "algo == CA_AES128");
    EXPECT_DEATH((void)sys::decryptBlob(7, "pw", 2, out.data(), out.size(), out.data(), out.size()),
                 "algo == CA_AES128");
}

} // namespace
