#include "cloud/dropbox_access_token.h"

#include <cstring>

namespace {

constexpr char kDropboxBearerPrefix[] = "Bearer ";
constexpr std::size_t kDropboxBearerLength = sizeof(kDropboxBearerPrefix) - 1;

} // namespace

bool DropboxAccessToken::set(const char* token) {
    sys::ScopedLock lock(mutex_);
    const bool empty = token == nullptr || token[0] == 0;
    const std::size_t length = empty ? 0 : std::strlen(token);
    // A token that does not fit the header is not cut: a cut token would only be refused.
    const bool fits = !empty && length + kDropboxBearerLength <= sizeof(header_) - 1;
    const bool same = fits ? std::strncmp(header_, kDropboxBearerPrefix, kDropboxBearerLength) == 0 &&
                                 std::strcmp(header_ + kDropboxBearerLength, token) == 0
                           : header_[0] == 0;
    if (!same) {
        ++number_;
    }
    if (!fits) {
        header_[0] = 0;
        authorised_ = false;
        return false;
    }
    std::memcpy(header_, kDropboxBearerPrefix, kDropboxBearerLength);
    std::memcpy(header_ + kDropboxBearerLength, token, length + 1);
    return !authorised_.exchange(true);
}

std::uint32_t DropboxAccessToken::header(char* out) {
    sys::ScopedLock lock(mutex_);
    std::strncpy(out, header_, kHeaderSize - 1);
    out[kHeaderSize - 1] = 0;
    return number_;
}

std::string DropboxAccessToken::takeRefused(std::uint32_t requestTokenNumber) {
    sys::ScopedLock lock(mutex_);
    // A request carries the low byte of the number only.
    const bool current = requestTokenNumber == (number_ & 0xFFu);
    if (!current || std::strlen(header_) <= kDropboxBearerLength ||
        refused_ == header_ + kDropboxBearerLength) {
        return {};
    }
    refused_ = header_ + kDropboxBearerLength;
    return refused_;
}
