#pragma once

#include <cstddef>
#include <cstdint>

// A reader of DER-encoded X.509 certificates that splits a certificate into views of its fields (tag,
// length and a pointer into the caller's bytes) without copying, allocating or verifying anything. The
// views stay valid as long as the caller's bytes. Every length is checked against the range it was read
// from: a view whose content does not fit is empty (null content).

namespace sys {

inline constexpr std::uint32_t kDerTagInteger = 0x02;
inline constexpr std::uint32_t kDerTagBitString = 0x03;
inline constexpr std::uint32_t kDerTagOid = 0x06;
inline constexpr std::uint32_t kDerTagUtcTime = 23;
inline constexpr std::uint32_t kDerTagGeneralizedTime = 24;
inline constexpr std::uint32_t kDerTagSequence = 0x30;
inline constexpr std::uint32_t kDerTagSet = 0x31;
inline constexpr std::uint32_t kDerConstructedBit = 0x20;

// Attribute OIDs of names (the content bytes of the OID).
inline constexpr std::uint8_t kOidCommonName[] = {0x55, 0x04, 0x03};
inline constexpr std::uint8_t kOidOrganization[] = {0x55, 0x04, 0x0A};

struct DerDateTime {
    std::uint32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    // The offset's magnitude; its sign is not kept.
    std::uint8_t zoneHours = 0;
    std::uint8_t zoneMinutes = 0;
};

// A view of one DER element. The tag is the first identifier byte, class and constructed bit included
// (0x30 SEQUENCE, 0xA0 context-specific [0]); a high tag number (low five bits all ones) is the number from
// the following base-128 bytes, without class bits.
struct DerElement {
    std::uint32_t tag = 0;
    std::uint32_t length = 0;       // content bytes
    std::uint64_t headerLength = 0; // identifier and length bytes
    const std::uint8_t* content = nullptr;
    const std::uint8_t* bound = nullptr; // end of the range the element was read from

    bool empty() const { return content == nullptr; }
    // For low tag numbers (all that certificates use).
    bool isConstructed() const { return (tag & kDerConstructedBit) != 0; }
    const std::uint8_t* contentEnd() const { return content != nullptr ? content + length : nullptr; }

    // In a name (SEQUENCE of SETs of {OID, value} SEQUENCEs): the value that follows the first attribute
    // OID with exactly these content bytes; an empty element when there is none.
    void findAttribute(DerElement* out, const std::uint8_t* oid, std::uint32_t oidLength) const;
    // A UTCTime "YYMMDDhhmm[ss](Z|+hhmm|-hhmm)" (YY from 50 on as 19YY, below as 20YY) or a GeneralizedTime
    // "YYYYMMDDhhmm[ss[.fff]](Z|+hhmm|-hhmm)"; false and a zeroed record for anything else.
    [[nodiscard]] bool toDateTime(DerDateTime* out) const;
    // The content as text: raw bytes (at most capacity - 1, terminated) with `raw` or for any tag but
    // UTCTime; a UTCTime as "DD-MM-YY". An empty element gives "". Returns the buffer.
    char* toText(char* buffer, std::size_t capacity, bool raw) const;
};

struct CertificateInfo {
    DerElement serialNumber;
    DerElement signatureAlgorithm; // the OID
    DerElement issuer;
    DerElement validityStart;
    DerElement validityEnd;
    DerElement subject;
    DerElement publicKeyAlgorithm; // the OID
    DerElement publicKey;          // the BIT STRING
    DerElement rsaModulus;         // present when the key holds a SEQUENCE
    DerElement rsaExponent;
    DerElement outerSignatureAlgorithm; // the OID
    bool valid = false;
};

// Reads the element at `start`; `end` bounds it.
void parseDerElement(DerElement* out, const std::uint8_t* start, const std::uint8_t* end);

// True (and info->valid) when the signature algorithms, issuer, validity and subject were all found.
// Missing fields leave their views empty.
[[nodiscard]] bool parseCertificate(CertificateInfo* info, const std::uint8_t* der, std::size_t length);

} // namespace sys
