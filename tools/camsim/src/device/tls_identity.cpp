#include "device/tls_identity.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace camsim {

TlsIdentity::~TlsIdentity() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

bool TlsIdentity::set(const CertificatePair& pair) {
    BIO* certBio = BIO_new_mem_buf(pair.certificatePem.data(), static_cast<int>(pair.certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(pair.privateKeyPem.data(), static_cast<int>(pair.privateKeyPem.size()));
    X509* cert = certBio != nullptr ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyBio != nullptr ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(certBio);
    BIO_free(keyBio);
    if (cert == nullptr || key == nullptr || X509_check_private_key(cert, key) != 1) {
        X509_free(cert);
        EVP_PKEY_free(key);
        return false;
    }
    std::lock_guard lock(mutex_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
    cert_ = cert;
    key_ = key;
    pem_ = pair;
    ++generation_;
    namedLoginsOverCurrent_ = 0;
    return true;
}

std::string TlsIdentity::certificatePem() const {
    std::lock_guard lock(mutex_);
    return pem_.certificatePem;
}

bool TlsIdentity::applyTo(SSL* ssl, std::uint64_t* generation) const {
    std::lock_guard lock(mutex_);
    if (generation != nullptr) {
        *generation = generation_;
    }
    return cert_ != nullptr && SSL_use_certificate(ssl, cert_) == 1 && SSL_use_PrivateKey(ssl, key_) == 1;
}

void TlsIdentity::noteNamedLogin(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation == generation_) {
        ++namedLoginsOverCurrent_;
    }
}

int TlsIdentity::namedLoginsOverCurrent() const {
    std::lock_guard lock(mutex_);
    return namedLoginsOverCurrent_;
}

void TlsIdentity::installOn(SSL_CTX* ctx) const {
    SSL_CTX_set_cert_cb(
        ctx,
        [](SSL* ssl, void* self) -> int {
            return static_cast<const TlsIdentity*>(self)->applyTo(ssl) ? 1 : 0;
        },
        const_cast<TlsIdentity*>(this));
}

} // namespace camsim
