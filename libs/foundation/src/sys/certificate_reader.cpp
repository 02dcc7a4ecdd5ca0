#include "sys/certificate_reader.h"

#include <cstring>

namespace sys {

namespace {

constexpr std::uint8_t kHighTagMarker = 0x1F;
constexpr std::uint32_t kMaxLengthBytes = 4;

// Reads the element at *cursor and steps behind it. An element that does not fit ends the walk: the
// cursor moves to the end, so every later element reads as empty.
DerElement nextElement(const std::uint8_t*& cursor, const std::uint8_t* end) {
    DerElement element;
    if (cursor == nullptr || end == nullptr || cursor >= end) {
        element.bound = end;
        return element;
    }
    parseDerElement(&element, cursor, end);
    cursor = element.empty() ? end : element.contentEnd();
    return element;
}

DerElement firstChild(const DerElement& parent) {
    if (parent.empty()) {
        return DerElement{};
    }
    const std::uint8_t* cursor = parent.content;
    return nextElement(cursor, parent.contentEnd());
}

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

std::uint8_t twoDigits(const std::uint8_t* text) {
    return static_cast<std::uint8_t>((text[0] - '0') * 10 + (text[1] - '0'));
}

bool allDigits(const std::uint8_t* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!isDigit(text[i])) {
            return false;
        }
    }
    return true;
}

// The subject public key's BIT STRING: an unused-bits byte, then for RSA a SEQUENCE {modulus, exponent}.
void readRsaKey(CertificateInfo* info) {
    const DerElement& key = info->publicKey;
    if (key.empty() || key.length < 2 || key.content[1] != kDerTagSequence) {
        return;
    }
    DerElement sequence;
    parseDerElement(&sequence, key.content + 1, key.contentEnd());
    if (sequence.empty()) {
        return;
    }
    const std::uint8_t* cursor = sequence.content;
    info->rsaModulus = nextElement(cursor, sequence.contentEnd());
    info->rsaExponent = nextElement(cursor, sequence.contentEnd());
}

void readToBeSigned(CertificateInfo* info, const DerElement& toBeSigned) {
    const std::uint8_t* cursor = toBeSigned.content;
    const std::uint8_t* end = toBeSigned.contentEnd();
    DerElement element = nextElement(cursor, end);
    if (element.tag == 0xA0 && !element.empty()) {
        element = nextElement(cursor, end);
    }
    info->serialNumber = element;
    info->signatureAlgorithm = firstChild(nextElement(cursor, end));
    info->issuer = nextElement(cursor, end);
    const DerElement validity = nextElement(cursor, end);
    if (!validity.empty()) {
        const std::uint8_t* inner = validity.content;
        info->validityStart = nextElement(inner, validity.contentEnd());
        info->validityEnd = nextElement(inner, validity.contentEnd());
    }
    info->subject = nextElement(cursor, end);
    const DerElement keyInfo = nextElement(cursor, end);
    if (!keyInfo.empty()) {
        const std::uint8_t* inner = keyInfo.content;
        info->publicKeyAlgorithm = firstChild(nextElement(inner, keyInfo.contentEnd()));
        info->publicKey = nextElement(inner, keyInfo.contentEnd());
        readRsaKey(info);
    }
}

} // namespace

void parseDerElement(DerElement* out, const std::uint8_t* start, const std::uint8_t* end) {
    *out = DerElement{};
    out->bound = end;
    if (start == nullptr || end == nullptr || end - start < 2) {
        return;
    }
    const std::uint8_t* cursor = start;
    std::uint32_t tag = *cursor++;
    if ((tag & kHighTagMarker) == kHighTagMarker) {
        tag = 0;
        for (;;) {
            if (cursor >= end || tag > (UINT32_MAX >> 7)) {
                return;
            }
            const std::uint8_t byte = *cursor++;
            tag = (tag << 7) | (byte & 0x7Fu);
            if ((byte & 0x80u) == 0) {
                break;
            }
        }
    }
    out->tag = tag;
    if (cursor >= end) {
        return;
    }
    const std::uint8_t first = *cursor++;
    std::uint32_t length = first;
    if ((first & 0x80u) != 0) {
        const std::uint32_t count = first & 0x7Fu;
        // Indefinite lengths are not DER; more than four bytes do not fit the 32-bit length.
        if (count == 0 || count > kMaxLengthBytes || static_cast<std::uint64_t>(end - cursor) <= count) {
            return;
        }
        length = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            length = (length << 8) | *cursor++;
        }
    }
    out->length = length;
    out->headerLength = static_cast<std::uint64_t>(cursor - start);
    if (static_cast<std::uint64_t>(end - cursor) >= length) {
        out->content = cursor;
    }
}

bool parseCertificate(CertificateInfo* info, const std::uint8_t* der, std::size_t length) {
    *info = CertificateInfo{};
    if (der == nullptr || length == 0) {
        return false;
    }
    DerElement outer;
    parseDerElement(&outer, der, der + length);
    if (outer.empty() || !outer.isConstructed()) {
        return false;
    }
    const std::uint8_t* cursor = outer.content;
    const DerElement toBeSigned = nextElement(cursor, outer.contentEnd());
    if (toBeSigned.empty() || !toBeSigned.isConstructed()) {
        return false;
    }
    readToBeSigned(info, toBeSigned);
    info->outerSignatureAlgorithm = firstChild(nextElement(cursor, outer.contentEnd()));
    info->valid = !info->outerSignatureAlgorithm.empty() && !info->signatureAlgorithm.empty() &&
                  !info->issuer.empty() && !info->validityStart.empty() && !info->validityEnd.empty() &&
                  !info->subject.empty();
    return info->valid;
}

void DerElement::findAttribute(DerElement* out, const std::uint8_t* oid, std::uint32_t oidLength) const {
    *out = DerElement{};
    if (empty() || oid == nullptr) {
        return;
    }
    const std::uint8_t* setCursor = content;
    while (setCursor < contentEnd()) {
        const DerElement set = nextElement(setCursor, contentEnd());
        if (set.empty()) {
            return;
        }
        const std::uint8_t* attributeCursor = set.content;
        while (attributeCursor < set.contentEnd()) {
            const DerElement attribute = nextElement(attributeCursor, set.contentEnd());
            if (attribute.empty()) {
                break;
            }
            const std::uint8_t* inner = attribute.content;
            const DerElement type = nextElement(inner, attribute.contentEnd());
            if (!type.empty() && type.tag == kDerTagOid && type.length == oidLength &&
                std::memcmp(type.content, oid, oidLength) == 0) {
                *out = nextElement(inner, attribute.contentEnd());
                return;
            }
        }
    }
}

bool DerElement::toDateTime(DerDateTime* out) const {
    *out = DerDateTime{};
    // UTCTime "YYMMDDhhmm[ss]zone", GeneralizedTime "YYYYMMDDhhmm[ss][.fff]zone".
    const bool generalized = tag == kDerTagGeneralizedTime;
    const std::size_t yearDigits = generalized ? 4 : 2;
    if (empty() || (tag != kDerTagUtcTime && !generalized) || length < yearDigits + 9 ||
        !allDigits(content, yearDigits + 8)) {
        return false;
    }
    const std::uint8_t* text = content;
    DerDateTime date;
    if (generalized) {
        date.year = twoDigits(text) * 100u + twoDigits(text + 2);
    } else {
        // RFC 5280: two-digit years from 50 on are 19YY, below 50 20YY.
        const std::uint32_t year = twoDigits(text);
        date.year = year >= 50 ? 1900u + year : 2000u + year;
    }
    text += yearDigits;
    std::size_t used = yearDigits + 8;
    date.month = twoDigits(text);
    date.day = twoDigits(text + 2);
    date.hour = twoDigits(text + 4);
    date.minute = twoDigits(text + 6);
    if (isDigit(content[used])) {
        if (length < used + 2 || !isDigit(content[used + 1])) {
            return false;
        }
        date.second = twoDigits(content + used);
        used += 2;
        if (generalized && used < length && content[used] == '.') {
            ++used;
            const std::size_t fraction = used;
            while (used < length && isDigit(content[used])) {
                ++used;
            }
            if (used == fraction) {
                return false;
            }
        }
    }
    const std::size_t rest = length - used;
    const std::uint8_t* zone = content + used;
    if (rest == 5 && (zone[0] == '+' || zone[0] == '-') && allDigits(zone + 1, 4)) {
        date.zoneHours = twoDigits(zone + 1);
        date.zoneMinutes = twoDigits(zone + 3);
    } else if (!(rest == 0 || (rest == 1 && zone[0] == 'Z'))) {
        return false;
    }
    *out = date;
    return true;
}

char* DerElement::toText(char* buffer, std::size_t capacity, bool raw) const {
    if (buffer == nullptr || capacity == 0) {
        return buffer;
    }
    buffer[0] = '\0';
    if (empty()) {
        return buffer;
    }
    if (raw || tag != kDerTagUtcTime) {
        const std::size_t count = length < capacity - 1 ? length : capacity - 1;
        std::memcpy(buffer, content, count);
        buffer[count] = '\0';
        return buffer;
    }
    if (length >= 6 && capacity > 8) {
        const std::uint8_t* t = content;
        const char text[9] = {static_cast<char>(t[4]), static_cast<char>(t[5]), '-',
                              static_cast<char>(t[2]), static_cast<char>(t[3]), '-',
                              static_cast<char>(t[0]), static_cast<char>(t[1]), '\0'};
        std::memcpy(buffer, text, sizeof text);
    }
    return buffer;
}

} // namespace sys
