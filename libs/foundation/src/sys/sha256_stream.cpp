#include "sys/sha256_stream.h"

#include <openssl/evp.h>

namespace sys {

struct Sha256Stream::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
    restart();
}

Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&& other) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&& other) noexcept = default;

void Sha256Stream::restart() {
    failed_ = context_ == nullptr || context_->digest == nullptr ||
              EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) != 1;
}

bool Sha256Stream::update(const void* bytes, std::uint64_t length) {
    if (context_ == nullptr || (bytes == nullptr && length != 0)) {
        failed_ = true;
    }
    if (!failed_ && length != 0) {
        failed_ = EVP_DigestUpdate(context_->digest, bytes, static_cast<std::size_t>(length)) != 1;
    }
    return !failed_;
}

bool Sha256Stream::finish(std::uint8_t digest[kSha256DigestSize]) {
    unsigned int size = 0;
    const bool done = !failed_ && context_ != nullptr && digest != nullptr &&
                      EVP_DigestFinal_ex(context_->digest, digest, &size) == 1 && size == kSha256DigestSize;
    restart();
    return done;
}

} // namespace sys
