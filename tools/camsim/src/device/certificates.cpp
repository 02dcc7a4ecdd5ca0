#include "camsim/camera.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <memory>
#include <stdexcept>

namespace camsim {

namespace {

template<typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("certificate: ") + what);
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        fail("key generation failed");
    }
    return key;
}

std::string pemOf(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string keyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        fail("cannot write the key");
    }
    return pemOf(bio.get());
}

std::string certPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) {
        fail("cannot write the certificate");
    }
    return pemOf(bio.get());
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) {
        fail("bad extension");
    }
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `commonName` with `subjectKey`, signed by `issuerKey` as `issuer` (null: self-signed).
CertPtr makeCertificate(const std::string& commonName, EVP_PKEY* subjectKey, X509* issuer,
                        EVP_PKEY* issuerKey, int validDays, bool authority) {
    CertPtr cert(X509_new());
    if (!cert) {
        fail("out of memory");
    }
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(validDays) * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("camsim"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* issuerCert = issuer != nullptr ? issuer : cert.get();
    addExtension(cert.get(), issuerCert, NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    if (!authority) {
        in_addr probe{};
        const bool isAddress = inet_pton(AF_INET, commonName.c_str(), &probe) == 1;
        addExtension(cert.get(), issuerCert, NID_subject_alt_name, (isAddress ? "IP:" : "DNS:") + commonName);
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) {
        fail("signing failed");
    }
    return cert;
}

} // namespace

CertificatePair makeSelfSignedCertificate(const std::string& commonName, int validDays) {
    KeyPtr key = makeKey();
    CertPtr cert = makeCertificate(commonName, key.get(), nullptr, key.get(), validDays, false);
    return {certPem(cert.get()), keyPem(key.get())};
}

CertificatePair makeCertificateAuthority(const std::string& commonName, int validDays) {
    KeyPtr key = makeKey();
    CertPtr cert = makeCertificate(commonName, key.get(), nullptr, key.get(), validDays, true);
    return {certPem(cert.get()), keyPem(key.get())};
}

CertificatePair makeSignedCertificate(const CertificatePair& authority, const std::string& commonName,
                                      int validDays) {
    BioPtr certBio(
        BIO_new_mem_buf(authority.certificatePem.data(), static_cast<int>(authority.certificatePem.size())));
    BioPtr keyBio(
        BIO_new_mem_buf(authority.privateKeyPem.data(), static_cast<int>(authority.privateKeyPem.size())));
    CertPtr issuer(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    KeyPtr issuerKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!issuer || !issuerKey) {
        fail("the authority's certificate or key cannot be read");
    }
    KeyPtr key = makeKey();
    CertPtr cert = makeCertificate(commonName, key.get(), issuer.get(), issuerKey.get(), validDays, false);
    return {certPem(cert.get()), keyPem(key.get())};
}

} // namespace camsim
