#pragma once

#include "utils/memory.h"

#include <cstdint>

// The program's own trust decisions for TLS servers and cameras.
//
// Two kinds of trust are kept apart:
//   - authorities (built-in certificates, add kind kCertAddBuiltIn): anchors of ordinary chain checks;
//   - device certificates the user accepted (kinds kCertAddTrusted and kCertAddSession): each vouches
//     only for itself, compared byte for byte, and when the host name is checked only for the hosts it
//     names, as a certificate accepted for good and one accepted for this run alike. They never issue: a
//     certificate signed by an accepted device certificate is not trusted through it, so an accepted camera
//     can never vouch for a web server.
// Authorities and permanently accepted device certificates persist in the user's configuration folder;
// session certificates and the built-in list last for the process.
//
// Verification may run on any thread at the same time (HTTP workers, the certificate-check thread, the
// main thread); adding and resetting may run concurrently with it.

namespace sys {

// What verifyCertificate checks besides the chain.
struct CertVerifyOptions {
    bool checkHostName = false;
    bool checkValidityPeriod = false;
    // When the program's own trust rejects, check the chain again against the system's trusted roots.
    bool useSystemRootsFallback = false;
    // Only the device certificates the user accepted count (for good or for this run); the authorities and
    // the system fallback are not consulted.
    bool acceptedDevicesOnly = false;
    // Host name or IP address literal, compared when checkHostName is set.
    const char* hostName = nullptr;
};

// Reason bits of a verification result.
inline constexpr std::uint32_t kCertReasonValidityPeriod = 1u << 0;
inline constexpr std::uint32_t kCertReasonHostName = 1u << 1;

inline constexpr std::uint32_t kCertAccepted = 0;
inline constexpr std::uint32_t kCertRejected = 1;

struct CertVerifyResult {
    std::uint32_t status = kCertRejected;
    std::uint32_t reasons = 0;
};

// A certificate as a TLS peer presented it: the end certificate (an OpenSSL X509*) and the further
// certificates it sent (an OpenSSL STACK_OF(X509)*, untrusted intermediates; may be null). Neither is owned.
// In an OpenSSL verify callback these are X509_STORE_CTX_get0_cert and X509_STORE_CTX_get0_untrusted. The
// types stay opaque here so that users of the store need no OpenSSL headers.
struct CertContext {
    void* certificate = nullptr;
    void* intermediates = nullptr;
};

// Kinds of addCertificate.
enum CertAddKind : std::int32_t {
    kCertAddTrusted = 0, // a device certificate trusted permanently
    kCertAddBuiltIn = 1, // an authority of the program, restored by resetStore
    kCertAddSession = 2, // a device certificate trusted until the program ends
};

// Results of addCertificate.
inline constexpr std::uint32_t kCertAdded = 0;
inline constexpr std::uint32_t kCertAddFailed = 1;
inline constexpr std::uint32_t kCertAlreadyPresent = 2;

// The DER encoding flag of addCertificate (the only encoding accepted).
inline constexpr std::int32_t kCertEncodingDer = 0;

// The trust revision of a store that keeps none.
inline constexpr std::uint64_t kCertNoRevision = 0;

class CertStore {
public:
    virtual ~CertStore() = default;

    virtual CertVerifyResult verifyCertificate(const CertContext& certificate,
                                               const CertVerifyOptions& options) = 0;
    // A certificate that cannot be decoded is rejected.
    virtual CertVerifyResult verifyEncodedCertificate(const std::uint8_t* der, std::uint32_t length,
                                                      const CertVerifyOptions& options) = 0;
    // kCertAdded, kCertAddFailed (no store, not a DER certificate, file not written) or kCertAlreadyPresent
    // (an equal or newer copy with the same issuer and serial number is there). `value` is kept with
    // built-in certificates and not used.
    virtual std::uint32_t addCertificate(const std::uint8_t* der, std::uint32_t length, std::int32_t encoding,
                                         std::int32_t value, std::int32_t kind) = 0;
    // Forgets every accepted certificate and authority, then restores the built-in ones. Returns 0.
    virtual std::uint32_t resetStore() = 0;
    // Changes once a change of trust (an added certificate, a reset) is in force, so that a caller may keep
    // an acceptance for as long as it stays the same: read it before verifying. A store that keeps no such
    // count answers kCertNoRevision, and nothing it accepted is kept.
    virtual std::uint64_t trustRevision() { return kCertNoRevision; }
};

// Where a store keeps its files and which roots the system fallback uses. Null members take the defaults.
struct CertStoreSettings {
    // Default: "certificates" in the application-data folder (sys::applicationDataFolder(), the IO
    // manager's location: ~/.config/kelvara/certificates).
    const char* folder = nullptr;
    // A PEM file with the roots of the system fallback. Default: OpenSSL's default locations (the
    // ca-certificates bundle).
    const char* systemRootsFile = nullptr;
};

// `storeName` (UTF-16) names the persistent store; null means "Vistrel". The files are
// "<name>.authorities.pem" and "<name>.devices.pem" (mode 0600) in the settings' folder. A folder that
// cannot be used leaves the store without its persistent half: permanent and built-in additions fail,
// session certificates and the system fallback still work. Null only when the heap has no memory.
CertStore* createCertStore(utils::IHeap* heap, const char16_t* storeName,
                           const CertStoreSettings* settings = nullptr);
// Null does nothing.
void destroyCertStore(CertStore* store);

} // namespace sys
