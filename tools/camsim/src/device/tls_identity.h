// The camera's current TLS certificate and key. Servers take them at every handshake, so a replaced
// certificate applies to the next connection.
#pragma once

#include "camsim/camera.h"

#include <mutex>

struct ssl_st;
struct ssl_ctx_st;
struct x509_st;
struct evp_pkey_st;

namespace camsim {

class TlsIdentity {
public:
    TlsIdentity() = default;
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // False (keeping the old identity) when the PEM texts cannot be read or do not belong together.
    [[nodiscard]] bool set(const CertificatePair& pair);
    std::string certificatePem() const;

    // Puts the current certificate and key on a connection.
    bool applyTo(ssl_st* ssl) const;
    // Makes every connection of the context take the identity that is current at its handshake.
    void installOn(ssl_ctx_st* ctx) const;

private:
    mutable std::mutex mutex_;
    CertificatePair pem_;
    x509_st* cert_ = nullptr;
    evp_pkey_st* key_ = nullptr;
};

} // namespace camsim
