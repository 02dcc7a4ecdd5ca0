#include "certificates/certificate_fields.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct CertificateFixtureProfile {
    const char* commonName;
    const char* organization;
    // "YYMMDDhhmmssZ" is written as UTCTime, "YYYYMMDDhhmmssZ" as GeneralizedTime.
    const char* notBefore;
    const char* notAfter;
    bool unusualExtensions;
};

void certificateFixtureTime(X509* certificate, const char* text, bool start) {
    ASN1_TIME* time = ASN1_TIME_new();
    if (std::string(text).size() == 13) {
        ASN1_UTCTIME_set_string(time, text);
    } else {
        ASN1_GENERALIZEDTIME_set_string(time, text);
    }
    if (start) {
        X509_set1_notBefore(certificate, time);
    } else {
        X509_set1_notAfter(certificate, time);
    }
    ASN1_TIME_free(time);
}

void certificateFixtureExtension(X509* certificate, const char* oid, bool critical,
                                 const std::string& value) {
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>(value.data()),
                          static_cast<int>(value.size()));
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, object, critical ? 1 : 0, data);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(object);
}

// A certificate made with OpenSSL, as a camera would present it, in DER.
std::vector<std::uint8_t> makeCertificateFixture(const CertificateFixtureProfile& profile,
                                                 std::string* sha1Text) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 4711);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(profile.commonName), -1, -1, 0);
    X509_NAME* issuer = X509_NAME_new();
    X509_NAME_add_entry_by_txt(issuer, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("DE"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(issuer, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(profile.organization), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer);
    X509_NAME_free(issuer);
    certificateFixtureTime(certificate, profile.notBefore, true);
    certificateFixtureTime(certificate, profile.notAfter, false);
    X509_set_pubkey(certificate, key);
    if (profile.unusualExtensions) {
        certificateFixtureExtension(certificate, "1.3.6.1.4.1.55555.7.1", true, std::string(300, '\x01'));
        certificateFixtureExtension(certificate, "1.3.6.1.4.1.55555.7.2", false, std::string("\x05\x00", 2));
        X509V3_CTX context;
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* names =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:cam.example, IP:192.168.1.5");
        X509_add_ext(certificate, names, -1);
        X509_EXTENSION_free(names);
    }
    X509_sign(certificate, key, EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    std::vector<std::uint8_t> bytes(der, der + length);
    OPENSSL_free(der);
    // The fingerprint as OpenSSL computes it.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    X509_digest(certificate, EVP_sha1(), digest, &digestLength);
    sha1Text->clear();
    char pair[4];
    for (unsigned int i = 0; i < digestLength; ++i) {
        std::snprintf(pair, sizeof pair, i + 1 < digestLength ? "%02X:" : "%02X", digest[i]);
        *sha1Text += pair;
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return bytes;
}

std::u16string certificateFixtureWide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

constexpr std::u16string_view kCertificateTestPattern = u"dd.MM.yyyy";

TEST(CertificateFields, FieldsOfCertificatesMadeWithOpenSSL) {
    struct Case {
        const char* name;
        CertificateFixtureProfile profile;
        const char16_t* subject;
        const char16_t* issuer;
        const char16_t* validity;
    };
    const Case cases[] = {
        {"UTCTime 50 and 49",
         {"camera-1", "Varneth", "500101000000Z", "491231235959Z", false},
         u"camera-1",
         u"Varneth",
         u"01.01.1950 - 31.12.2049"},
        {"GeneralizedTime from 2050",
         {"camera-2", "Varneth", "20491231000000Z", "20500102030405Z", false},
         u"camera-2",
         u"Varneth",
         u"31.12.2049 - 02.01.2050"},
        {"unusual extensions, UTF-8 names",
         {"Kamera S\xC3\xBC"
          "d",
          "Stra\xC3\x9F"
          "e AG",
          "250101000000Z", "21000101000000Z", true},
         u"Kamera S\u00fcd",
         u"Stra\u00dfe AG",
         u"01.01.2025 - 01.01.2100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceCertificateRecord record;
        record.address = "https://192.168.1.5:8443/";
        std::string sha1;
        record.der = makeCertificateFixture(c.profile, &sha1);
        CertificateFields fields;
        ASSERT_TRUE(fillCertificateFields(fields, record, kCertificateTestPattern));
        EXPECT_EQ(fields.address, u"192.168.1.5:8443");
        EXPECT_EQ(fields.subject, c.subject);
        EXPECT_EQ(fields.issuer, c.issuer);
        EXPECT_EQ(fields.validity, c.validity);
        EXPECT_EQ(fields.fingerprint, certificateFixtureWide(sha1));
        EXPECT_EQ(fields.fingerprint.size(), 59u);
    }
}

TEST(CertificateFields, ParseFailureLeavesNothingOfTheEarlierCertificate) {
    DeviceCertificateRecord record;
    record.address = "camera.example";
    std::string sha1;
    record.der = makeCertificateFixture({"first", "Varneth", "250101000000Z", "350101000000Z", false}, &sha1);
    CertificateFields fields;
    ASSERT_TRUE(fillCertificateFields(fields, record, kCertificateTestPattern));
    ASSERT_FALSE(fields.subject.empty());

    record.address = "https://10.0.0.9";
    record.der = {0x30, 0x03, 0x02, 0x01, 0x05};
    EXPECT_FALSE(fillCertificateFields(fields, record, kCertificateTestPattern));
    EXPECT_EQ(fields.address, u"10.0.0.9");
    EXPECT_EQ(fields.subject, u"");
    EXPECT_EQ(fields.issuer, u"");
    EXPECT_EQ(fields.validity, u"");
    EXPECT_EQ(fields.fingerprint, formatCertificateFingerprint(record.der.data(), record.der.size()));

    // No certificate received yet: nothing changes.
    record.state = kDeviceCertificateNotReceived;
    record.address = "other";
    EXPECT_FALSE(fillCertificateFields(fields, record, kCertificateTestPattern));
    EXPECT_EQ(fields.address, u"10.0.0.9");
}

std::string certificateFixturePem(const std::vector<std::uint8_t>& der) {
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, certificate);
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(memory);
    X509_free(certificate);
    return text;
}

// The control library hands the certificate over in its text form when it checks without a store: the
// fields and the fingerprint are those of the certificate itself, not of its text.
TEST(CertificateFields, TheTextFormShowsTheCertificateItHolds) {
    std::string sha1;
    const std::vector<std::uint8_t> der =
        makeCertificateFixture({"camera-3", "Varneth", "250101000000Z", "350101000000Z", false}, &sha1);
    const std::string pem = certificateFixturePem(der);
    const auto* text = reinterpret_cast<const std::uint8_t*>(pem.c_str());
    // As sent, with its terminator, and with Windows line ends.
    std::string crlf;
    for (const char c : pem) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(deviceCertificateDer(text, pem.size() + 1, kDeviceCertificateText), der);
    EXPECT_EQ(deviceCertificateDer(reinterpret_cast<const std::uint8_t*>(crlf.data()), crlf.size(),
                                   kDeviceCertificateText),
              der);
    EXPECT_EQ(deviceCertificateDer(der.data(), der.size(), kDeviceCertificateEncoded), der);

    DeviceCertificateRecord record;
    record.address = "https://10.0.0.9";
    record.der = deviceCertificateDer(text, pem.size(), kDeviceCertificateText);
    CertificateFields fields;
    ASSERT_TRUE(fillCertificateFields(fields, record, kCertificateTestPattern));
    EXPECT_EQ(fields.subject, u"camera-3");
    EXPECT_EQ(fields.issuer, u"Varneth");
    EXPECT_EQ(fields.validity, u"01.01.2025 - 01.01.2035");
    EXPECT_EQ(fields.fingerprint, certificateFixtureWide(sha1));

    // Text without a whole certificate block gives no bytes.
    const std::string cut = pem.substr(0, pem.size() / 2);
    EXPECT_TRUE(deviceCertificateDer(reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size(),
                                     kDeviceCertificateText)
                    .empty());
    const std::string key = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    EXPECT_TRUE(deviceCertificateDer(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
                                     kDeviceCertificateText)
                    .empty());
}

TEST(CertificateFields, AddressHeader) {
    struct Case {
        const char* address;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"https://192.168.1.5", u"192.168.1.5"},
        {"https://192.168.1.5:443/", u"192.168.1.5"},
        {"https://cam.example:8443/path", u"cam.example:8443"},
        {"192.168.1.5", u"192.168.1.5"},
        {"192.168.1.5:8443", u"192.168.1.5:8443"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(formatCertificateAddress(c.address), c.shown);
    }
}

} // namespace
