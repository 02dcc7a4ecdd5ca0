#include "cloud/dropbox_access_token.h"

#include "sys/log.h"

#include <cstring>

namespace {

constexpr char kDropboxBearerPrefix[] = "Bearer ";
constexpr std::size_t kDropboxBearerLength = sizeof(kDropboxBearerPrefix) - 1;

// Says why the requests stopped; the token itself never goes to the log.
void accessTokenLogRefused(std::size_t length) {
    const std::string line = "Dropbox access token of " + std::to_string(length) +
                             " characters refused: longer than " + std::to_string(kDropboxMaxTokenLength);
    sys::logger().log(sys::LogLevel::Warning, line.c_str(), line.size());
}

} // namespace

bool DropboxAccessToken::set(const char* token) {
    sys::ScopedLock lock(mutex_);
    const bool empty = token == nullptr || token[0] == 0;
    const std::size_t length = empty ? 0 : strnlen(token, kDropboxMaxTokenLength + 1);
    // A token that is too long is not cut: a cut token would only be refused.
    const bool fits = !empty && length <= kDropboxMaxTokenLength;
    if (!empty && !fits) {
        accessTokenLogRefused(length);
    }
    const bool same = fits ? header_.size() == kDropboxBearerLength + length &&
                                 header_.compare(kDropboxBearerLength, length, token) == 0
                           : header_.empty();
    if (!same) {
        ++number_;
    }
    if (!fits) {
        header_.clear();
        authorised_ = false;
        return false;
    }
    header_.assign(kDropboxBearerPrefix, kDropboxBearerLength);
    header_.append(token, length);
    return !authorised_.exchange(true);
}

std::uint32_t DropboxAccessToken::header(std::string& out) {
    sys::ScopedLock lock(mutex_);
    out = header_;
    return number_;
}

std::string DropboxAccessToken::takeRefused(std::uint32_t requestTokenNumber) {
    sys::ScopedLock lock(mutex_);
    // A request carries the low byte of the number only.
    const bool current = requestTokenNumber == (number_ & 0xFFu);
    if (!current || header_.size() <= kDropboxBearerLength ||
        header_.compare(kDropboxBearerLength, std::string::npos, refused_) == 0) {
        return {};
    }
    refused_ = header_.substr(kDropboxBearerLength);
    return refused_;
}
