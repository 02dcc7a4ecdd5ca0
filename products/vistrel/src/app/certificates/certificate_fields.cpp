#include "certificates/certificate_fields.h"

#include "sys/certificate_reader.h"
#include "sys/crypt.h"
#include "ui/date_format.h"
#include "utils/base64.h"
#include "utils/ip_address.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Subject and issuer names are cut to this many bytes.
constexpr int kCertificateNameBytes = 79;
constexpr std::size_t kCertificateDateUnits = 16;

std::u16string certificateNameText(const sys::DerElement& name, const std::uint8_t* oid,
                                   std::uint32_t oidLength) {
    sys::DerElement value;
    name.findAttribute(&value, oid, oidLength);
    if (value.empty()) {
        return {};
    }
    const int bytes = std::min<int>(static_cast<int>(value.length), kCertificateNameBytes);
    char16_t units[kCertificateNameBytes + 1];
    const int written = utils::utf8ToUtf16N(reinterpret_cast<const char*>(value.content), bytes, units,
                                            kCertificateNameBytes + 1);
    return std::u16string(units, static_cast<std::size_t>(std::max(written, 0)));
}

std::u16string certificateDateText(const sys::DerElement& element, std::u16string_view pattern) {
    sys::DerDateTime date;
    if (!element.toDateTime(&date)) {
        return {};
    }
    ui::DateFields fields;
    fields.year = static_cast<std::uint16_t>(date.year);
    fields.month = date.month;
    fields.day = date.day;
    fields.hour = date.hour;
    fields.minute = date.minute;
    fields.second = date.second;
    char16_t out[kCertificateDateUnits + 1] = {};
    const std::size_t length = ui::formatDateFieldsLocalized(fields, pattern, out, kCertificateDateUnits + 1);
    return std::u16string(out, std::min(length, kCertificateDateUnits));
}

constexpr std::string_view kCertificatePemBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kCertificatePemEnd = "-----END CERTIFICATE-----";

bool certificatePemBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::vector<std::uint8_t> deviceCertificateDer(const std::uint8_t* bytes, std::size_t length,
                                               std::uint32_t form) {
    if (bytes == nullptr || length == 0) {
        return {};
    }
    if (form != kDeviceCertificateText) {
        return std::vector<std::uint8_t>(bytes, bytes + length);
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes), length);
    const std::size_t begin = text.find(kCertificatePemBegin);
    if (begin == std::string_view::npos) {
        return {};
    }
    const std::size_t bodyStart = begin + kCertificatePemBegin.size();
    const std::size_t end = text.find(kCertificatePemEnd, bodyStart);
    if (end == std::string_view::npos) {
        return {};
    }
    std::string body;
    body.reserve(end - bodyStart);
    for (const char c : text.substr(bodyStart, end - bodyStart)) {
        if (!certificatePemBlank(c)) {
            body.push_back(c);
        }
    }
    std::vector<std::uint8_t> der(body.size() / 4 * 3 + 3);
    const std::uint64_t written = utils::base64Decode(body.data(), body.size(), der.data(), der.size());
    der.resize(static_cast<std::size_t>(written));
    return der;
}

std::u16string formatCertificateAddress(const char* address) {
    net::IPAddress parsed;
    parsed.parse(address);
    std::string text = parsed.hostname;
    if (parsed.port != 0 && parsed.port != 443) {
        text += ':';
        text += std::to_string(parsed.port);
    }
    std::u16string out(text.size() + 1, u'\0');
    const int units = utils::utf8ToUtf16N(text.data(), static_cast<int>(text.size()), out.data(),
                                          static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(std::max(units, 0)));
    return out;
}

std::u16string formatCertificateFingerprint(const std::uint8_t* der, std::size_t length) {
    std::uint8_t digest[sys::kSha1DigestSize] = {};
    sys::sha1(der, length, digest);
    std::u16string text;
    char pair[4];
    for (std::size_t i = 0; i < sizeof digest; ++i) {
        std::snprintf(pair, sizeof pair, i + 1 < sizeof digest ? "%02X:" : "%02X", digest[i]);
        for (const char* c = pair; *c != 0; ++c) {
            text.push_back(static_cast<char16_t>(*c));
        }
    }
    return text;
}

bool fillCertificateFields(CertificateFields& fields, const DeviceCertificateRecord& record,
                           std::u16string_view datePattern) {
    if (record.state == kDeviceCertificateNotReceived) {
        return false;
    }
    sys::CertificateInfo info;
    const bool parsed =
        !record.der.empty() && sys::parseCertificate(&info, record.der.data(), record.der.size());
    fields.address = formatCertificateAddress(record.address.c_str());
    if (parsed) {
        fields.subject = certificateNameText(info.subject, sys::kOidCommonName, sizeof sys::kOidCommonName);
        fields.issuer = certificateNameText(info.issuer, sys::kOidOrganization, sizeof sys::kOidOrganization);
        fields.validity = certificateDateText(info.validityStart, datePattern) + u" - " +
                          certificateDateText(info.validityEnd, datePattern);
    } else {
        fields.subject.clear();
        fields.issuer.clear();
        fields.validity.clear();
    }
    fields.fingerprint = formatCertificateFingerprint(record.der.data(), record.der.size());
    return parsed;
}
