#include "sys/certificate_reader.h"

#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string text(const sys::DerElement& element, std::size_t capacity = 128, bool raw = false) {
    std::vector<char> buffer(capacity + 1, '#');
    return element.toText(buffer.data(), capacity, raw);
}

std::string attribute(const sys::DerElement& name, const std::uint8_t* oid, std::uint32_t length) {
    sys::DerElement value;
    name.findAttribute(&value, oid, length);
    return text(value);
}

TEST(CertificateReader, SplitsAnRsaCertificate) {
    testing_support::CertProfile profile;
    profile.commonName = "cam-01.site";
    profile.organization = "Varneth";
    profile.longSerial = true;
    profile.key = testing_support::KeyKind::Rsa2048;
    const testing_support::TestCertificate certificate = testing_support::makeSelfSigned(profile);
    const Bytes der = certificate.der();

    sys::CertificateInfo info;
    ASSERT_TRUE(sys::parseCertificate(&info, der.data(), der.size()));
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(sys::kDerTagInteger, info.serialNumber.tag);
    EXPECT_EQ(20u, info.serialNumber.length);
    EXPECT_EQ(sys::kDerTagOid, info.signatureAlgorithm.tag);
    EXPECT_EQ(sys::kDerTagOid, info.outerSignatureAlgorithm.tag);
    EXPECT_EQ(sys::kDerTagBitString, info.publicKey.tag);
    // A 2048-bit modulus with its top bit set takes a leading zero byte.
    EXPECT_EQ(257u, info.rsaModulus.length);
    EXPECT_EQ(0u, info.rsaModulus.content[0]);
    ASSERT_EQ(3u, info.rsaExponent.length);
    EXPECT_EQ(0, std::memcmp(info.rsaExponent.content, "\x01\x00\x01", 3));

    EXPECT_EQ("cam-01.site", attribute(info.subject, sys::kOidCommonName, 3));
    EXPECT_EQ("Varneth", attribute(info.issuer, sys::kOidOrganization, 3));

    sys::DerDateTime start;
    ASSERT_TRUE(info.validityStart.toDateTime(&start));
    std::tm expected{};
    ASSERT_EQ(1, ASN1_TIME_to_tm(X509_get0_notBefore(certificate.get()), &expected));
    EXPECT_EQ(static_cast<std::uint32_t>(expected.tm_year + 1900), start.year);
    EXPECT_EQ(expected.tm_mon + 1, start.month);
    EXPECT_EQ(expected.tm_mday, start.day);
    EXPECT_EQ(expected.tm_hour, start.hour);
    EXPECT_EQ(expected.tm_min, start.minute);
    EXPECT_EQ(expected.tm_sec, start.second);
}

TEST(CertificateReader, NonRsaKeysAndMissingAttributes) {
    testing_support::CertProfile profile; // EC key, no organisation
    const Bytes der = testing_support::makeSelfSigned(profile).der();
    sys::CertificateInfo info;
    ASSERT_TRUE(sys::parseCertificate(&info, der.data(), der.size()));
    EXPECT_TRUE(info.rsaModulus.empty());
    EXPECT_TRUE(info.rsaExponent.empty());
    sys::DerElement organisation;
    info.issuer.findAttribute(&organisation, sys::kOidOrganization, 3);
    EXPECT_TRUE(organisation.empty());
    EXPECT_EQ("", text(organisation));
    // The OID must match in full, not as a prefix.
    EXPECT_EQ("", attribute(info.subject, sys::kOidCommonName, 2));
}

TEST(CertificateReader, DamagedCertificates) {
    const Bytes der = testing_support::makeSelfSigned(testing_support::CertProfile{}).der();
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes primitiveOuter = der;
    primitiveOuter[0] = 0x10;
    const Case cases[] = {
        {"cut by one byte", Bytes(der.begin(), der.end() - 1)},
        {"only the header", Bytes(der.begin(), der.begin() + 4)},
        {"one byte", Bytes(1, 0x30)},
        {"outer element not constructed", primitiveOuter},
    };
    for (const Case& c : cases) {
        sys::CertificateInfo info;
        EXPECT_FALSE(sys::parseCertificate(&info, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_FALSE(info.valid) << c.what;
        EXPECT_TRUE(info.serialNumber.empty()) << c.what;
        EXPECT_TRUE(info.subject.empty()) << c.what;
    }
}

TEST(DerElement, HeaderForms) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t tag;
        std::uint32_t length;
        std::uint64_t headerLength;
        bool fits;
    };
    const Case cases[] = {
        {"short form", {0x04, 0x02, 'h', 'i'}, 0x04, 2, 2, true},
        {"long form", {0x04, 0x81, 0x01, 'x'}, 0x04, 1, 3, true},
        {"content beyond the end", {0x04, 0x05, 'h', 'i'}, 0x04, 5, 2, false},
        {"length bytes reach the end", {0x30, 0x82, 0x01, 0x00}, 0x30, 0, 0, false},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, 0x30, 0, 0, false},
        {"five length bytes", {0x04, 0x85, 0, 0, 0, 0, 1, 'x'}, 0x04, 0, 0, false},
        {"high tag number", {0x1F, 0x81, 0x01, 0x01, 'z'}, 129, 1, 4, true},
        {"high tag without end", {0x1F, 0x81, 0x81}, 0, 0, 0, false},
        {"single byte", {0x04}, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        sys::DerElement element;
        sys::parseDerElement(&element, c.bytes.data(), c.bytes.data() + c.bytes.size());
        EXPECT_EQ(c.fits, !element.empty()) << c.what;
        EXPECT_EQ(c.bytes.data() + c.bytes.size(), element.bound) << c.what;
        if (c.fits) {
            EXPECT_EQ(c.tag, element.tag) << c.what;
            EXPECT_EQ(c.length, element.length) << c.what;
            EXPECT_EQ(c.headerLength, element.headerLength) << c.what;
        }
    }
}

sys::DerElement element(const Bytes& storage) {
    sys::DerElement e;
    sys::parseDerElement(&e, storage.data(), storage.data() + storage.size());
    return e;
}

Bytes timeElement(std::uint8_t tag, const std::string& value) {
    Bytes bytes{tag, static_cast<std::uint8_t>(value.size())};
    bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
}

TEST(DerElement, UtcTimes) {
    struct Case {
        std::uint8_t tag;
        std::string value;
        bool ok;
        sys::DerDateTime expected;
        const char* text;
    };
    const Case cases[] = {
        {23, "250303140509Z", true, {2025, 3, 3, 14, 5, 9, 0, 0}, "03-03-25"},
        {23, "2503031405+0100", true, {2025, 3, 3, 14, 5, 0, 1, 0}, "03-03-25"},
        {23, "991231235959-0530", true, {1999, 12, 31, 23, 59, 59, 5, 30}, "31-12-99"},
        // RFC 5280: 49 is 2049, 50 is 1950.
        {23, "491231235959Z", true, {2049, 12, 31, 23, 59, 59, 0, 0}, "31-12-49"},
        {23, "500101000000Z", true, {1950, 1, 1, 0, 0, 0, 0, 0}, "01-01-50"},
        {23, "2503031405Z", true, {2025, 3, 3, 14, 5, 0, 0, 0}, "03-03-25"},
        {23, "25030314Z", false, {}, "03-03-25"},     // too short for a date, long enough for the text
        {23, "2503031405X", false, {}, "03-03-25"},   // unknown zone
        {23, "25O3031405Z", false, {}, "03-O3-25"},   // letter in the date
        {23, "2503031405+01", false, {}, "03-03-25"}, // short zone
        {24, "20250303140509Z", true, {2025, 3, 3, 14, 5, 9, 0, 0}, "20250303140509Z"},
        {24, "20500101000000.25Z", true, {2050, 1, 1, 0, 0, 0, 0, 0}, "20500101000000.25Z"},
        {24, "20500101000000.Z", false, {}, "20500101000000.Z"},
        {24, "205001010000+0200", true, {2050, 1, 1, 0, 0, 0, 2, 0}, "205001010000+0200"},
        {23, "2503", false, {}, ""},
    };
    for (const Case& c : cases) {
        const Bytes storage = timeElement(c.tag, c.value);
        sys::DerDateTime date;
        date.year = 77;
        EXPECT_EQ(c.ok, element(storage).toDateTime(&date)) << c.value;
        EXPECT_EQ(0, std::memcmp(&c.expected, &date, sizeof date)) << c.value;
        EXPECT_EQ(c.text, text(element(storage))) << c.value;
    }
    // The date text needs room for "DD-MM-YY" and its terminator.
    const Bytes storage = timeElement(23, "250303140509Z");
    EXPECT_EQ("", text(element(storage), 8));
    EXPECT_EQ("250303140509Z", text(element(storage), 64, true));
    EXPECT_EQ("250", text(element(storage), 4, true));
}

} // namespace
