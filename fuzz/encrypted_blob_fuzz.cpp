// Project, calibration and lobby files come from disks and shares: reading an "hs16" blob must never
// write past the output buffer or report more plain bytes than it holds, whatever the blob says.
#include "sys/encrypted_blob.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> blob(data, data + size);
    static const char kPassword[] = "correct horse";
    const std::size_t capacity =
        size > sys::kEncryptedBlobHeaderSize ? size - sys::kEncryptedBlobHeaderSize : 0;
    std::vector<std::uint8_t> plain(capacity + 1);
    const sys::CryptResult result = sys::decryptBlob(sys::CA_AES128, kPassword, sizeof kPassword - 1,
                                                     blob.data(), blob.size(), plain.data(), capacity);
    if (result.status == sys::kCryptSuccess) {
        if (result.length > capacity || capacity - result.length > 16) {
            std::abort();
        }
        // What was read is written again to the same size.
        std::vector<std::uint8_t> sealed(sys::encryptedBlobSize(sys::CA_AES128, result.length));
        const sys::CryptResult again =
            sys::encryptBlob(sys::CA_AES128, kPassword, sizeof kPassword - 1, plain.data(), result.length,
                             sealed.data(), sealed.size());
        if (again.status != sys::kCryptSuccess || again.length != blob.size()) {
            std::abort();
        }
    } else if (result.length != 0) {
        std::abort();
    }
    return 0;
}
