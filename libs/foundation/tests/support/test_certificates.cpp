#include "support/test_certificates.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace testing_support {

namespace {

std::unique_ptr<EVP_PKEY, PkeyDeleter> makeKey(KeyKind kind) {
    EVP_PKEY* key = kind == KeyKind::Rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    if (key == nullptr) {
        throw std::runtime_error("key generation failed");
    }
    return std::unique_ptr<EVP_PKEY, PkeyDeleter>(key);
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        throw std::runtime_error("bad extension " + value);
    }
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

TestCertificate build(const CertProfile& profile, const TestCertificate* issuer) {
    TestCertificate result;
    if (profile.existingKey != nullptr) {
        EVP_PKEY_up_ref(profile.existingKey);
        result.key.reset(profile.existingKey);
    } else {
        result.key = makeKey(profile.key);
    }
    result.certificate.reset(X509_new());
    X509* certificate = result.get();
    X509_set_version(certificate, 2);
    if (profile.longSerial) {
        BIGNUM* number = BN_new();
        BN_rand(number, 159, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
        BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
        BN_free(number);
    } else {
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), profile.serial);
    }
    X509_gmtime_adj(X509_getm_notBefore(certificate), profile.notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(certificate), profile.notAfterOffset);
    X509_set_pubkey(certificate, result.key.get());

    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(profile.commonName.c_str()), -1, -1, 0);
    if (!profile.organization.empty()) {
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(profile.organization.c_str()), -1,
                                   -1, 0);
    }
    X509* issuerCertificate = issuer != nullptr ? issuer->get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));

    addExtension(certificate, issuerCertificate, NID_basic_constraints,
                 profile.isAuthority ? "critical,CA:TRUE" : "CA:FALSE");
    if (profile.isAuthority) {
        addExtension(certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    addExtension(certificate, issuerCertificate, NID_subject_key_identifier, "hash");
    std::string alternatives;
    for (const std::string& dns : profile.dnsNames) {
        alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + dns;
    }
    for (const std::string& ip : profile.ipAddresses) {
        alternatives += (alternatives.empty() ? "IP:" : ",IP:") + ip;
    }
    if (!alternatives.empty()) {
        addExtension(certificate, issuerCertificate, NID_subject_alt_name, alternatives);
    }

    EVP_PKEY* signingKey = issuer != nullptr ? issuer->key.get() : result.key.get();
    if (X509_sign(certificate, signingKey, EVP_sha256()) == 0) {
        throw std::runtime_error("signing failed");
    }
    return result;
}

} // namespace

std::vector<std::uint8_t> TestCertificate::der() const {
    const int size = i2d_X509(certificate.get(), nullptr);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size > 0 ? size : 0));
    unsigned char* cursor = bytes.data();
    i2d_X509(certificate.get(), &cursor);
    return bytes;
}

std::string TestCertificate::pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

TestCertificate makeSelfSigned(const CertProfile& profile) {
    return build(profile, nullptr);
}

TestCertificate makeIssued(const CertProfile& profile, const TestCertificate& issuer) {
    return build(profile, &issuer);
}

void writePemFile(const std::string& path, const std::vector<const TestCertificate*>& certificates) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const TestCertificate* certificate : certificates) {
        out << certificate->pem();
    }
}

std::string opensslX509Text(const std::string& pem, const std::string& options) {
    char path[] = "/tmp/kv-test-cert-XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0) {
        return {};
    }
    const bool written = write(descriptor, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
    close(descriptor);
    std::string out;
    if (written) {
        const std::string command = "openssl x509 -noout " + options + " -in " + path + " 2>&1";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
                out += buffer;
            }
            pclose(pipe);
        }
    }
    unlink(path);
    return out;
}

} // namespace testing_support
