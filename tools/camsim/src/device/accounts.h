// The camera's accounts as a device keeps them: per account the salt, the iteration count and the key that
// PBKDF2-HMAC-SHA256 derives from the password, plus the digest that HTTP Digest access needs
// (MD5 of "user:realm:password"). The password itself is never kept, so nothing can hand it out.
// Not thread-safe: the camera state guards it with its own lock.
#pragma once

#include "camsim/camera.h"

#include <voqplus/wire.h>

#include <array>
#include <string>

namespace camsim {

// Realm of the camera's web server; the HTTP digest of an account is bound to it.
inline constexpr const char* kHttpRealm = "camsim";

// What the log-in needs of one account.
struct AccountKey {
    Bytes salt;
    uint32_t iterations = 0;
    Bytes key;
    bool noPassword = true;
};

class Accounts {
public:
    // Also derives the anonymous log-in's key (the empty password under a salt of its own) once, so that an
    // anonymous HELLO costs the camera no key derivation.
    explicit Accounts(uint32_t iterations);

    // A salt and key of the password for the account (the process's other cameras given the same password
    // share them); the empty password leaves the account without one.
    void set(Level level, const std::string& password);
    // What a client wrote for the account (the password itself never reaches the camera); false when the
    // verifier is outside the log-in's limits. HTTP Digest access needs the password and stays off for
    // the account until it is set from the options again; HTTP Basic checks against the key.
    bool setVerifier(Level level, const voqplus::wire::PasswordVerifier& verifier);
    AccountKey key(Level level) const;
    bool hasPassword(Level level) const;
    // The password matches the account's key (constant time); false for an account without password.
    bool verify(Level level, const std::string& password) const;
    // Hex MD5 of "user:realm:password"; empty for an account without password.
    std::string httpDigest(Level level) const;

private:
    struct Account {
        AccountKey key;
        std::string httpDigest;
    };
    static size_t slot(Level level) { return static_cast<size_t>(level); }

    uint32_t iterations_;
    std::array<Account, 4> accounts_{}; // by Level; slot 0 (anonymous) stays without password
};

} // namespace camsim
