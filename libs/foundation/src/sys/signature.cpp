#include "sys/signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

namespace sys {

SignatureVerifier::~SignatureVerifier() {
    reset();
}

void SignatureVerifier::reset() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
    context_ = nullptr;
    key_ = nullptr;
    failed_ = true;
}

bool SignatureVerifier::begin(const char* publicKeyPem) {
    reset();
    if (publicKeyPem == nullptr || publicKeyPem[0] == 0) {
        return false;
    }
    BIO* bio = BIO_new_mem_buf(publicKeyPem, static_cast<int>(std::strlen(publicKeyPem)));
    if (bio == nullptr) {
        return false;
    }
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (key == nullptr) {
        return false;
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    key_ = key;
    context_ = context;
    if (context == nullptr || EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) != 1) {
        reset();
        return false;
    }
    failed_ = false;
    return true;
}

void SignatureVerifier::update(const void* data, std::size_t length) {
    if (failed_ || length == 0) {
        return;
    }
    if (EVP_DigestVerifyUpdate(static_cast<EVP_MD_CTX*>(context_), data, length) != 1) {
        failed_ = true;
    }
}

bool SignatureVerifier::verify(const std::uint8_t* signature, std::size_t length) {
    const bool ok = !failed_ && signature != nullptr && length > 0 &&
                    EVP_DigestVerifyFinal(static_cast<EVP_MD_CTX*>(context_), signature, length) == 1;
    reset();
    return ok;
}

bool verifySignature(const char* publicKeyPem, const void* data, std::size_t length,
                     const std::uint8_t* signature, std::size_t signatureLength) {
    SignatureVerifier verifier;
    if (!verifier.begin(publicKeyPem)) {
        return false;
    }
    verifier.update(data, length);
    return verifier.verify(signature, signatureLength);
}

} // namespace sys
