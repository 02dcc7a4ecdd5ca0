#pragma once

#include <cstdint>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

// Certificates made on the spot for tests: self-signed device certificates, authorities and the
// certificates they issue, with chosen names, addresses and validity periods.

namespace testing_support {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

enum class KeyKind { Rsa2048, EcP256 };

struct CertProfile {
    std::string commonName = "camera";
    std::string organization; // empty: no organisation attribute
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    // Validity relative to now, in seconds.
    long notBeforeOffset = -3600;
    long notAfterOffset = 30L * 24 * 3600;
    bool isAuthority = false;
    // A 20-byte serial number with its top bit clear; otherwise a small one.
    bool longSerial = false;
    long serial = 1;
    KeyKind key = KeyKind::EcP256;
    // Reuse this key instead of making one (a renewed certificate).
    EVP_PKEY* existingKey = nullptr;
};

struct TestCertificate {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key;
    std::unique_ptr<X509, X509Deleter> certificate;

    std::vector<std::uint8_t> der() const;
    std::string pem() const;
    X509* get() const { return certificate.get(); }
};

TestCertificate makeSelfSigned(const CertProfile& profile);
TestCertificate makeIssued(const CertProfile& profile, const TestCertificate& issuer);

// Writes the certificates as one PEM file.
void writePemFile(const std::string& path, const std::vector<const TestCertificate*>& certificates);

// What the openssl program prints for a PEM certificate with `x509 -noout <options>` (for example
// "-fingerprint -sha1 -subject"), its errors included; empty when it cannot be run.
std::string opensslX509Text(const std::string& pem, const std::string& options);

} // namespace testing_support
