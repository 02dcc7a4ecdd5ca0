#pragma once

#include "io/stream.h"
#include "projects/project_device.h"
#include "utils/memory.h"

// The device file ("itdd"): the public device record ("puda") in the clear and the camera's passwords,
// cloud-portal account, login password and WLAN passphrase encrypted with the project key ("prch").

namespace project {

// 0 written; 1 header not written or no project key; 3 an archive write or the encryption failed; 5 no
// memory.
[[nodiscard]] std::int32_t writeDeviceFile(const Device& device, io::IReadWriteStream& stream,
                                           utils::IHeap* heap, const char* projectKey);
// A digest of what writeDeviceFile would store for the device under the key, before the encryption (whose
// random salt makes every written file differ): equal digests mean the same device file content. 0 when the
// record cannot be written.
[[nodiscard]] std::uint64_t deviceFileDigest(const Device& device, utils::IHeap* heap,
                                             const char* projectKey);
// 0 done (also when the private record is missing: the private fields keep their values); 1 not a device
// file, body not reachable or no project key; 2 written by a newer version (nothing read); 3 (legacy) no
// private record; 5 no memory for it; 6 (legacy) decryption or HMAC failed; 7 the private record does not
// open with the key (the public fields were read, the private ones keep their values).
[[nodiscard]] std::int32_t readDeviceFile(Device& device, io::IReadStream& stream, utils::IHeap* heap,
                                          const char* projectKey);
// True when "puda" was found and its identity group was complete.
[[nodiscard]] bool readDeviceFilePublic(Device& device, io::IReadStream& stream);

} // namespace project
