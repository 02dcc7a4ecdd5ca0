#pragma once

#include "sys/mutex.h"

#include <atomic>
#include <cstdint>
#include <string>

// The longest access or refresh token the program takes. The service's tokens have no fixed length (its
// access tokens run to about 1,500 characters today); a longer one is refused, never cut.
inline constexpr std::size_t kDropboxMaxTokenLength = 16 * 1024;

// The access token the Dropbox job manager's requests carry, as their "Authorization" header, with the
// number of its changes (a request keeps the number of the token it carried, so that only the current
// token is reported when refused) and the token last reported refused. Any thread.
class DropboxAccessToken {
public:
    DropboxAccessToken() = default;
    DropboxAccessToken(const DropboxAccessToken&) = delete;
    DropboxAccessToken& operator=(const DropboxAccessToken&) = delete;

    // Takes the token (null or empty: none; above kDropboxMaxTokenLength: refused, none). True when the
    // requests may go from now on and did not before.
    bool set(const char* token);
    // Puts the header's value into `out` (empty without a token) and returns the number of the token in it.
    std::uint32_t header(std::string& out);
    bool isAuthorised() const { return authorised_.load(); }
    // The service no longer takes this app's requests: none goes until a token is set again.
    void revoke() { authorised_ = false; }
    // The token a refused request carried, once, when it is still the current one; empty otherwise.
    std::string takeRefused(std::uint32_t requestTokenNumber);

private:
    sys::Mutex mutex_{"auth header mutex"};
    // "Bearer <token>", or empty.
    std::string header_;
    // Counts the changes of the token in header_.
    std::uint32_t number_ = 0;
    // The token last reported refused.
    std::string refused_;
    std::atomic<bool> authorised_{false};
};
