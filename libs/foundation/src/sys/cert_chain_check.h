#pragma once

#include "sys/cert_store.h"

#include <memory>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

// The OpenSSL side of the certificate store: owning pointers, chain checks that sort OpenSSL's errors into
// the kinds the store decides on, and the checks a pinned certificate still gets.

namespace sys::detail {

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct X509StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreDeleter>;

// What went wrong while checking a chain, by kind.
struct ChainFindings {
    bool completed = false;    // the check ran to its end
    bool untrusted = false;    // no path to an anchor, bad signature, bad CA, unusable certificate
    bool timeInvalid = false;  // a certificate of the chain is expired or not yet valid
    bool hostMismatch = false; // the end certificate is not for the requested host
    bool wrongPurpose = false; // the chain is not meant for TLS servers

    bool anchored() const { return completed && !untrusted; }
};

// Checks the certificate against the anchors of `store` for TLS server use; the host is compared when the
// options ask for it. Every problem is collected instead of stopping at the first one.
// The OpenSSL objects behind a presented certificate.
inline X509* certificateOf(const CertContext& presented) {
    return static_cast<X509*>(presented.certificate);
}
inline STACK_OF(X509) * intermediatesOf(const CertContext& presented) {
    return static_cast<STACK_OF(X509)*>(presented.intermediates);
}

ChainFindings checkChain(X509_STORE* store, const CertContext& certificate, const CertVerifyOptions& options);

// The end certificate's own checks for a certificate trusted by itself.
bool isTimeValid(X509* certificate);
bool matchesHost(X509* certificate, const char* hostName);

// Decodes exactly one DER certificate; null when the bytes are not one.
X509Ptr decodeDer(const std::uint8_t* der, std::uint32_t length);

// Same issuer, serial number and public key: two issues of one certificate.
bool isSameCertificateLine(X509* a, X509* b);

} // namespace sys::detail
