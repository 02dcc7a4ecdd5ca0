#pragma once

#include "sys/mutex.h"

#include <atomic>
#include <cstdint>
#include <string>

// The access token the Dropbox job manager's requests carry, as their "Authorization" header, with the
// number of its changes (a request keeps the number of the token it carried, so that only the current
// token is reported when refused) and the token last reported refused. Any thread.
class DropboxAccessToken {
public:
    static constexpr std::size_t kHeaderSize = 256;

    DropboxAccessToken() = default;
    DropboxAccessToken(const DropboxAccessToken&) = delete;
    DropboxAccessToken& operator=(const DropboxAccessToken&) = delete;

    // Takes the token (null or empty: none). True when the requests may go from now on and did not before.
    bool set(const char* token);
    // Copies the header into `out` (kHeaderSize bytes) and returns the number of the token in it.
    std::uint32_t header(char* out);
    bool isAuthorised() const { return authorised_.load(); }
    // The service no longer takes this app's requests: none goes until a token is set again.
    void revoke() { authorised_ = false; }
    // The token a refused request carried, once, when it is still the current one; empty otherwise.
    std::string takeRefused(std::uint32_t requestTokenNumber);

private:
    sys::Mutex mutex_{"auth header mutex"};
    char header_[kHeaderSize] = {};
    // Counts the changes of the token in header_.
    std::uint32_t number_ = 0;
    // The token last reported refused.
    std::string refused_;
    std::atomic<bool> authorised_{false};
};
