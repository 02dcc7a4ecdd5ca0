#pragma once

#include "io/io_manager.h"
#include "io/stream.h"
#include "projects/snapshot_image.h"
#include "utils/memory.h"

#include <vector>

// The snapshot file ("itsf"): one camera picture as JPEG bytes encrypted with the project key ("dsnd").
// The still encrypted block can be copied between stores and into a project export without the key.

namespace project {

// 0 written; 1 header not written; 3 the record was not written or the encryption failed; 5 the image could
// not be encoded or no memory. An empty key means the default key.
[[nodiscard]] std::int32_t writeSnapshotImage(const SnapshotImage& image, io::IReadWriteStream& stream,
                                              utils::IHeap* heap, const char* key);
// 0 done, or nothing to read (not a snapshot file, no picture record, no memory: the image stays empty);
// 1 the decrypted bytes are not a picture; 3 legacy scheme; 6 decryption failed.
[[nodiscard]] std::int32_t readSnapshotImage(SnapshotImage& image, io::IReadStream& stream,
                                             utils::IHeap* heap, const char* key);
// 0 with the decrypted JPEG bytes in `jpeg` (empty when the file is not a snapshot file); 3 legacy scheme or
// no picture record; 6 decryption failed.
[[nodiscard]] std::int32_t readSnapshotJpeg(io::IReadStream& stream, const char* key,
                                            std::vector<std::uint8_t>& jpeg);
// Writes the decrypted JPEG to `targetPath`, replacing it only when complete: 0 written; 1 not a snapshot
// file, no key, or the target not completed; 3 no picture record; 6 decryption or HMAC failed.
[[nodiscard]] std::int32_t exportSnapshotImage(io::IOManager* ioManager, const char* targetPath,
                                               io::IReadStream& stream, utils::IHeap* heap, const char* key);
// 0 the still encrypted picture record is in `block` (rewound, then filled); 3 no picture record; 4 not a
// snapshot file.
[[nodiscard]] std::int32_t readSnapshotDataBlock(io::IReadStream& stream, io::DynamicBufferRWStream& block);
// Writes a snapshot file around `block` (its bytes up to its position): 0 written; 1 header not written;
// 3 record not written.
[[nodiscard]] std::int32_t writeSnapshotDataBlock(io::IReadWriteStream& stream,
                                                  io::DynamicBufferRWStream& block);

} // namespace project
