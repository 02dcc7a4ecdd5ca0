#pragma once

#include "sys/sha256_stream.h"

#include <cstdint>
#include <vector>

// The Dropbox content hash of bytes that arrive in chunks of any length: the SHA-256 of each block of
// 4 MiB as it fills, then the SHA-256 of those digests. Holds no block, only the digests. One thread at a
// time.
class DropboxContentHasher {
public:
    static constexpr std::uint64_t kBlockBytes = 4 * 1024 * 1024;

    // False once any step failed.
    bool add(const void* bytes, std::uint64_t length);
    // 64 lower-case hexadecimal digits and a NUL into `output`; false when it is too small or a step
    // failed. Starts over afterwards.
    bool finish(char* output, std::int32_t outputSize);

private:
    bool closeBlock();

    sys::Sha256Stream block_;
    std::uint64_t blockFill_ = 0;
    std::vector<std::uint8_t> digests_;
    bool failed_ = false;
};
