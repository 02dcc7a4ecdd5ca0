#pragma once
// The publisher's side of signed updates, for tests: a key pair made for the test, its public key as PEM,
// Base64 signatures over texts or packages, and the SHA-1 checksum text an update answer carries.

#include "support/test_certificates.h"
#include "sys/crypt.h"
#include "utils/base64.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct UpdateSigningKey {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key{EVP_EC_gen("P-256")};

    std::string publicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(length));
        BIO_free(bio);
        return pem;
    }

    std::string signBase64(const std::string& message) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        std::size_t length = 0;
        EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key.get());
        EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        std::vector<unsigned char> signature(length);
        EVP_DigestSign(context, signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(context);
        std::string text(4 * ((length + 2) / 3) + 1, '\0');
        text.resize(utils::base64Encode(signature.data(), length, text.data(), text.size()));
        return text;
    }
};

inline std::string updateSha1Hex(const std::string& bytes) {
    std::uint8_t digest[20];
    sys::sha1(bytes.data(), bytes.size(), digest);
    std::string hex;
    char pair[3];
    for (std::uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// The answer naming version 2.2.0.1 of `package`, its release notes at notes/2.2.json and the package at
// pkg/kelvara.deb (on another host, which the updater maps onto its own server), signed with `key`.
inline std::string makeSignedUpdateAnswer(const UpdateSigningKey& key, const std::string& package, bool jsonp,
                                          bool checksumObject, const std::string& version = "2.2.0.1") {
    const std::string notes = "https://downloads.other.example/notes/2.2.json";
    const std::string url = "https://downloads.other.example/pkg/kelvara.deb";
    const std::string checksum = updateSha1Hex(package);
    const std::string signature =
        key.signBase64(version + "\n" + notes + "\n" + url + "\n" + checksum + "\n");
    const std::string packageSignature = key.signBase64(package);
    const std::string checksumJson =
        checksumObject ? "{\"SHA1\":\"" + checksum + "\"}" : "\"" + checksum + "\"";
    const std::string body = "{\"versions\":[{\"version\":\"" + version + "\",\"releasenote\":\"" + notes +
                             "\",\"url\":\"" + url + "\",\"checksum\":" + checksumJson + ",\"signature\":\"" +
                             signature + "\",\"package_signature\":\"" + packageSignature + "\"}]}";
    return jsonp ? "update_cb(" + body + ");" : body;
}

} // namespace testing_support
