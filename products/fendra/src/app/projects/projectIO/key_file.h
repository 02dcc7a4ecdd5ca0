#pragma once

#include "io/stream.h"
#include "projects/project.h"
#include "projects/projectIO/item_file.h"

// The key file ("itax"): the project's auxiliary record (project id and project key) in a private
// container "pxdo", encrypted with the project password, or with the default key when there is none.

namespace project {

// 0 written; 1 header not written; 3 an archive write or the encryption failed; 5 no memory. Sets the
// record's auxiliary id to its project id first.
[[nodiscard]] std::int32_t writeKeyFile(Project& project, io::IReadWriteStream& stream, utils::IHeap* heap,
                                        const char* password);
// 0 done: for the current scheme also when the private record is missing or does not open with the
// password, the record then being left as it was (a caller recognises a wrong password by the id); 1 not a
// key file, or (legacy) no private record; 3 no complete auxiliary record inside; 6 (legacy) decryption or
// HMAC failed. `privateRead`, when given, receives how the private record read: a record that is missing
// (the file was cut off) or kDamaged (its bytes changed in a way no other password explains) tells a
// damaged file from one that does not open with the password (kDecryptFailed). `expectedId`, when given, is
// the project id the record should hold (the project's own): with it a damaged first cipher block is told
// from another password also for a password longer than an AES key.
[[nodiscard]] std::int32_t readKeyFile(ProjectAuxiliary& auxiliary, io::IReadStream& stream,
                                       utils::IHeap* heap, const char* password,
                                       PrivateRead* privateRead = nullptr,
                                       const sys::uuid_t* expectedId = nullptr);

} // namespace project
