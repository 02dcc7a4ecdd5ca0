#pragma once
// The camera's per-frame metadata travels in a user-data-unregistered SEI message (payload type 5) whose
// 16-byte identifier is 40 F7 16 6B B9 5D 47 46 AC DC 01 32 AD 67 85 E2; the bytes after the identifier are a
// FrameMetadata message. Shared by the H.264 and H.265 paths.
#include <cstddef>
#include <cstdint>

namespace video::deencap {

inline constexpr uint8_t kMetadataSeiUuid[16] = {0x40, 0xF7, 0x16, 0x6B, 0xB9, 0x5D, 0x47, 0x46,
                                                 0xAC, 0xDC, 0x01, 0x32, 0xAD, 0x67, 0x85, 0xE2};
inline constexpr uint32_t kSeiUserDataUnregistered = 5;
// Identifier plus one 4-byte item header: anything shorter carries no metadata.
inline constexpr size_t kMinMetadataSeiPayload = 20;

// Looks at the first SEI message of `rbsp` (the SEI unit after its NAL header, emulation prevention
// removed). True with the metadata bytes when it is the camera's metadata message and lies within `size`.
bool findMetadataSei(const uint8_t* rbsp, size_t size, const uint8_t*& metadata, size_t& metadataSize);

inline constexpr uint32_t kSeiRecoveryPoint = 6;
// Whether any SEI message of `rbsp` (as above) has payload type `type`.
bool hasSeiMessage(const uint8_t* rbsp, size_t size, uint32_t type);

} // namespace video::deencap
