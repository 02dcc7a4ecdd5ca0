#pragma once

#include "sys/crypt.h"

#include <cstdint>
#include <memory>

namespace sys {

// A SHA-256 digest computed over bytes given in chunks of any length, over OpenSSL. Move-only; one thread at
// a time. After `finish` it starts over for the next message.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(Sha256Stream&& other) noexcept;
    Sha256Stream& operator=(Sha256Stream&& other) noexcept;
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    // False for null bytes with a non-zero length, or when the digest could not be set up.
    bool update(const void* bytes, std::uint64_t length);
    // The digest of everything given since the start; false when any step failed.
    bool finish(std::uint8_t digest[kSha256DigestSize]);

private:
    struct Context;

    void restart();

    std::unique_ptr<Context> context_;
    bool failed_ = false;
};

} // namespace sys
