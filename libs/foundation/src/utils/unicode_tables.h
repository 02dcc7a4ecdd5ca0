#pragma once

#include <cstdint>

// Case-mapping tables generated at build time from the Unicode Character Database by
// tools/unicode-tables/generate_unicode_tables.py. A code point's record is found in two steps: its high
// bits (code point >> 5) name a block of 32 record numbers, its low 5 bits pick one of them. Mappings to
// several code points are kept as UTF-8 texts in kCaseText; a length of 0 means "maps to itself".

namespace utils::unicode_tables {

struct CaseRecord {
    std::uint8_t combiningClass;
    std::uint8_t foldLength;
    std::uint8_t upperLength;
    std::uint16_t foldOffset;
    std::uint16_t upperOffset;
};

inline constexpr std::uint32_t kBlockBits = 5;
inline constexpr std::uint32_t kBlockSize = 1u << kBlockBits;
inline constexpr std::uint32_t kCodePointLimit = 0x110000;

extern const CaseRecord kCaseRecords[];
extern const std::uint16_t kBlockIndex[kCodePointLimit >> kBlockBits];
extern const std::uint16_t kBlocks[];
extern const unsigned char kCaseText[];

// `codePoint` must be below kCodePointLimit.
inline const CaseRecord& caseRecord(char32_t codePoint) {
    const std::uint32_t block = kBlockIndex[codePoint >> kBlockBits];
    return kCaseRecords[kBlocks[block * kBlockSize + (codePoint & (kBlockSize - 1))]];
}

} // namespace utils::unicode_tables
