// The camera's current TLS certificate and key. Servers take them at every handshake, so a replaced
// certificate applies to the next connection.
#pragma once

#include "camsim/camera.h"

#include <cstdint>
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

    // Puts the current certificate and key on a connection; `generation` receives the number of the
    // certificate put on it, which changes with every replacement.
    bool applyTo(ssl_st* ssl, std::uint64_t* generation = nullptr) const;
    // Makes every connection of the context take the identity that is current at its handshake.
    void installOn(ssl_ctx_st* ctx) const;

    // Counts a log-in that named an account over a connection that took certificate `generation`; only
    // those over the certificate in force now are kept.
    void noteNamedLogin(std::uint64_t generation);
    int namedLoginsOverCurrent() const;

private:
    mutable std::mutex mutex_;
    CertificatePair pem_;
    x509_st* cert_ = nullptr;
    evp_pkey_st* key_ = nullptr;
    std::uint64_t generation_ = 0;
    int namedLoginsOverCurrent_ = 0;
};

} // namespace camsim
