#pragma once

#include <cstddef>
#include <cstdint>

// Checks detached signatures (SHA-256 with an RSA, EC or other public key that OpenSSL reads from a PEM
// "PUBLIC KEY" block) over data that may arrive in chunks. The signature is the DER form OpenSSL's
// EVP_DigestSign produces (`openssl dgst -sha256 -sign key.pem`).
//
// Thread: one verifier belongs to one thread at a time; separate verifiers may run on any threads.

namespace sys {

class SignatureVerifier {
public:
    SignatureVerifier() = default;
    ~SignatureVerifier();
    SignatureVerifier(const SignatureVerifier&) = delete;
    SignatureVerifier& operator=(const SignatureVerifier&) = delete;

    // Starts a new check with the key; false (and every later verify fails) when the key cannot be read.
    [[nodiscard]] bool begin(const char* publicKeyPem);
    void update(const void* data, std::size_t length);
    // True only when begin succeeded and the signature matches everything given to update. Ends the check.
    [[nodiscard]] bool verify(const std::uint8_t* signature, std::size_t length);
    // Forgets a check in progress.
    void reset();

private:
    void* context_ = nullptr; // EVP_MD_CTX
    void* key_ = nullptr;     // EVP_PKEY
    bool failed_ = true;
};

// One-shot form of the verifier.
[[nodiscard]] bool verifySignature(const char* publicKeyPem, const void* data, std::size_t length,
                                   const std::uint8_t* signature, std::size_t signatureLength);

} // namespace sys
