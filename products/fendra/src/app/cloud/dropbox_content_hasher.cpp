#include "cloud/dropbox_content_hasher.h"

#include "cloud/dropbox_types.h"

#include <algorithm>

bool DropboxContentHasher::add(const void* bytes, std::uint64_t length) {
    if (bytes == nullptr && length != 0) {
        failed_ = true;
    }
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (!failed_ && length != 0) {
        const std::uint64_t take = std::min(length, kBlockBytes - blockFill_);
        failed_ = !block_.update(at, take);
        blockFill_ += take;
        at += take;
        length -= take;
        if (!failed_ && blockFill_ == kBlockBytes) {
            failed_ = !closeBlock();
        }
    }
    return !failed_;
}

bool DropboxContentHasher::closeBlock() {
    const std::size_t offset = digests_.size();
    digests_.resize(offset + sys::kSha256DigestSize);
    blockFill_ = 0;
    return block_.finish(digests_.data() + offset);
}

bool DropboxContentHasher::finish(char* output, std::int32_t outputSize) {
    bool done = !failed_ && output != nullptr && outputSize >= DROPBOX_MAX_CONTENT_HASH_LEN;
    if (done && blockFill_ != 0) {
        done = closeBlock();
    }
    std::uint8_t digest[sys::kSha256DigestSize];
    done = done && sys::sha256(digests_.data(), digests_.size(), digest);
    if (done) {
        static constexpr char kHex[] = "0123456789abcdef";
        for (std::size_t i = 0; i < sizeof digest; ++i) {
            output[2 * i] = kHex[digest[i] >> 4];
            output[2 * i + 1] = kHex[digest[i] & 15];
        }
        output[2 * sizeof digest] = 0;
    }
    std::uint8_t unused[sys::kSha256DigestSize];
    (void)block_.finish(unused);
    blockFill_ = 0;
    digests_.clear();
    failed_ = false;
    return done;
}
