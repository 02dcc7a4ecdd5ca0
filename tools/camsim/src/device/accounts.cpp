#include "device/accounts.h"

#include "http/http_auth.h"

#include <voqplus/wire.h>

#include <openssl/crypto.h>

#include <map>
#include <mutex>
#include <utility>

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

struct AccountsDerivedKey {
    Bytes salt;
    Bytes key;
};

// A salt and the key of `password` under it. The cameras of one process that are given the same password
// share them: a key takes 100,000 rounds of PBKDF2 or more, and a test site starts dozens of cameras with
// the same passwords, each with four accounts. A client sees a valid salt and key either way.
AccountsDerivedKey accountsSharedKey(const std::string& password, uint32_t iterations) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, uint32_t>, AccountsDerivedKey> keys;
    const std::pair<std::string, uint32_t> name{password, iterations};
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto known = keys.find(name);
        if (known != keys.end()) {
            return known->second;
        }
    }
    AccountsDerivedKey made;
    made.salt.assign(kSaltSize, 0);
    voqplus::wire::randomBytes(made.salt.data(), made.salt.size());
    made.key = derive(password, made.salt, iterations);
    if (made.key.empty()) {
        return made;
    }
    std::lock_guard<std::mutex> lock(mutex);
    return keys.try_emplace(name, std::move(made)).first->second;
}

} // namespace

Accounts::Accounts(uint32_t iterations) : iterations_(iterations) {
    AccountKey& anonymous = accounts_[slot(Level::None)].key;
    AccountsDerivedKey shared = accountsSharedKey("", iterations);
    anonymous.salt = std::move(shared.salt);
    anonymous.iterations = iterations;
    anonymous.key = std::move(shared.key);
    anonymous.noPassword = true;
}

void Accounts::set(Level level, const std::string& password) {
    if (level == Level::None) {
        return;
    }
    Account& a = accounts_[slot(level)];
    AccountsDerivedKey shared = accountsSharedKey(password, iterations_);
    a.key.salt = std::move(shared.salt);
    a.key.iterations = iterations_;
    a.key.key = std::move(shared.key);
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
