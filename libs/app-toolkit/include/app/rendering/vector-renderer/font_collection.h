#pragma once

#include <cstddef>
#include <cstdint>

// Reader of the TrueType/OpenType collection header ("ttcf") and of a collection face's family name.
// Font files are outside input: every offset and length is checked against the data before it is read.

namespace app {

inline constexpr int kFamilyNameCapacity = 64;

// True when the data starts with the collection tag "ttcf".
bool isFontCollection(const std::uint8_t* data, std::size_t size);

// Number of faces of a collection whose header version is 1.0 or 2.0 and whose offset table lies inside the
// data; 0 for anything else.
int collectionFaceCount(const std::uint8_t* data, std::size_t size);

// Offset of face k's table directory; false when it lies outside the data.
bool collectionFaceOffset(const std::uint8_t* data, std::size_t size, int face, std::uint32_t* offset);

// The family name (name id 1, first record with that id, any platform) of the CFF-outline face ("OTTO")
// whose table directory starts at `faceOffset`: at most 63 bytes, stopping at a zero byte, terminated.
// False (name untouched) when the face is no CFF face or a table lies outside the data.
bool readFamilyName(const std::uint8_t* data, std::size_t size, std::uint32_t faceOffset,
                    char name[kFamilyNameCapacity]);

} // namespace app
