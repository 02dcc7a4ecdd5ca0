#pragma once
// The texts the certificate view shows for the TLS certificate a camera presented: the camera's address,
// the subject's common name, the issuer's organisation, the validity period and the SHA-1 fingerprint.
// Main thread (dates are formatted with the current date-format locale).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The certificate a camera presented, as the device layer hands it over.
struct DeviceCertificateRecord {
    // 1: no certificate received yet.
    std::int32_t state = 0;
    // A URL or a host with an optional port.
    std::string address;
    std::vector<std::uint8_t> der;
};

inline constexpr std::int32_t kDeviceCertificateNotReceived = 1;
// The forms in which the control library hands a presented certificate over.
inline constexpr std::uint32_t kDeviceCertificateEncoded = 0;
inline constexpr std::uint32_t kDeviceCertificateText = 1;

// The DER bytes of a certificate in either form: encoded bytes as they are, the text form (PEM, the first
// "CERTIFICATE" block) decoded. Text without a whole certificate block gives nothing.
std::vector<std::uint8_t> deviceCertificateDer(const std::uint8_t* bytes, std::size_t length,
                                               std::uint32_t form);

struct CertificateFields {
    std::u16string address;
    std::u16string subject;
    std::u16string issuer;
    std::u16string validity;
    std::u16string fingerprint;
};

// Fills the fields from the record; a record in state 1 changes nothing. Bytes that are not a certificate
// still give the address and the fingerprint, and clear subject, issuer and validity, so that nothing of an
// earlier certificate stays on screen. Returns whether the bytes parsed. `datePattern` is a pattern of the
// date formatter (the view uses the skeleton "dd.MM.yyyy").
bool fillCertificateFields(CertificateFields& fields, const DeviceCertificateRecord& record,
                           std::u16string_view datePattern);

// "host" or "host:port" of an address; the port is left out when it is 0 or 443.
std::u16string formatCertificateAddress(const char* address);
// Twenty upper-case byte pairs of the SHA-1 digest separated by ':'.
std::u16string formatCertificateFingerprint(const std::uint8_t* der, std::size_t length);
