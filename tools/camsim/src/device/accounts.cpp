#include "device/accounts.h"

#include "http/http_auth.h"

#include <voqplus/wire.h>

#include <openssl/crypto.h>

namespace camsim {

namespace {

constexpr size_t kSaltSize = 16;

Bytes derive(const std::string& password, const Bytes& salt, uint32_t iterations) {
    voqplus::wire::Key key{};
    if (!voqplus::wire::deriveKey(password, salt, iterations, key)) {
        return {};
    }
    Bytes out(key.begin(), key.end());
    OPENSSL_cleanse(key.data(), key.size());
    return out;
}

} // namespace

Accounts::Accounts(uint32_t iterations) : iterations_(iterations) {
    AccountKey& anonymous = accounts_[slot(Level::None)].key;
    anonymous.salt.assign(kSaltSize, 0);
    voqplus::wire::randomBytes(anonymous.salt.data(), anonymous.salt.size());
    anonymous.iterations = iterations;
    anonymous.key = derive("", anonymous.salt, iterations);
    anonymous.noPassword = true;
}

void Accounts::set(Level level, const std::string& password) {
    if (level == Level::None) {
        return;
    }
    Account& a = accounts_[slot(level)];
    a.key.salt.assign(kSaltSize, 0);
    voqplus::wire::randomBytes(a.key.salt.data(), a.key.salt.size());
    a.key.iterations = iterations_;
    a.key.key = derive(password, a.key.salt, iterations_);
    a.key.noPassword = password.empty();
    a.httpDigest =
        password.empty()
            ? std::string()
            : HttpAuth::md5Hex(std::string(accountName(level)) + ":" + kHttpRealm + ":" + password);
}

bool Accounts::setVerifier(Level level, const voqplus::wire::PasswordVerifier& verifier) {
    if (level == Level::None || !voqplus::wire::verifierWithinLimits(verifier)) {
        return false;
    }
    if (verifier.none) {
        set(level, "");
        return true;
    }
    Account& a = accounts_[slot(level)];
    a.key.salt = verifier.salt;
    a.key.iterations = verifier.iterations;
    a.key.key.assign(verifier.key.begin(), verifier.key.end());
    a.key.noPassword = false;
    a.httpDigest.clear();
    return true;
}

AccountKey Accounts::key(Level level) const {
    return accounts_[slot(level)].key;
}

bool Accounts::hasPassword(Level level) const {
    return !accounts_[slot(level)].key.noPassword;
}

bool Accounts::verify(Level level, const std::string& password) const {
    const AccountKey& k = accounts_[slot(level)].key;
    if (level == Level::None || k.noPassword) {
        return false;
    }
    const Bytes candidate = derive(password, k.salt, k.iterations);
    return candidate.size() == k.key.size() &&
           CRYPTO_memcmp(candidate.data(), k.key.data(), k.key.size()) == 0;
}

std::string Accounts::httpDigest(Level level) const {
    return accounts_[slot(level)].httpDigest;
}

} // namespace camsim
