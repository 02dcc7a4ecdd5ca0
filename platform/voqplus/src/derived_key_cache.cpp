#include "derived_key_cache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace voqplus::detail {

DerivedKeyCache& DerivedKeyCache::instance() {
    static DerivedKeyCache cache;
    return cache;
}

DerivedKeyCache::~DerivedKeyCache() {
    for (Entry& entry : entries_) {
        wipe(entry);
    }
}

bool DerivedKeyCache::derive(std::string_view password, const std::vector<uint8_t>& salt, uint32_t iterations,
                             wire::Key& out) {
    Fingerprint fingerprint = fingerprintOf(password, salt, iterations);
    if (find(fingerprint, out)) {
        OPENSSL_cleanse(fingerprint.data(), fingerprint.size());
        return true;
    }
    const bool derived = wire::deriveKey(password, salt, iterations, out);
    {
        std::lock_guard lock(mutex_);
        ++derivations_;
    }
    if (derived) {
        keep(fingerprint, out);
    }
    OPENSSL_cleanse(fingerprint.data(), fingerprint.size());
    return derived;
}

std::uint64_t DerivedKeyCache::derivations() const {
    std::lock_guard lock(mutex_);
    return derivations_;
}

// A digest of the three inputs: the cache keeps no password, and two inputs that differ in any of them (the
// salt's length included) have different fingerprints.
DerivedKeyCache::Fingerprint DerivedKeyCache::fingerprintOf(std::string_view password,
                                                            const std::vector<uint8_t>& salt,
                                                            uint32_t iterations) {
    const uint8_t counts[8] = {
        uint8_t(iterations),        uint8_t(iterations >> 8),   uint8_t(iterations >> 16),
        uint8_t(iterations >> 24),  uint8_t(salt.size()),       uint8_t(salt.size() >> 8),
        uint8_t(salt.size() >> 16), uint8_t(salt.size() >> 24),
    };
    Fingerprint fingerprint{};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned int length = 0;
    const bool made = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                      EVP_DigestUpdate(context, counts, sizeof counts) == 1 &&
                      EVP_DigestUpdate(context, salt.data(), salt.size()) == 1 &&
                      EVP_DigestUpdate(context, password.data(), password.size()) == 1 &&
                      EVP_DigestFinal_ex(context, fingerprint.data(), &length) == 1 &&
                      length == fingerprint.size();
    EVP_MD_CTX_free(context);
    if (!made) {
        // No digest, no match: an all-zero fingerprint is never kept.
        fingerprint.fill(0);
    }
    return fingerprint;
}

bool DerivedKeyCache::find(const Fingerprint& fingerprint, wire::Key& out) const {
    if (fingerprint == Fingerprint{}) {
        return false;
    }
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (CRYPTO_memcmp(entry.fingerprint.data(), fingerprint.data(), fingerprint.size()) == 0) {
            out = entry.key;
            return true;
        }
    }
    return false;
}

void DerivedKeyCache::keep(const Fingerprint& fingerprint, const wire::Key& key) {
    if (fingerprint == Fingerprint{}) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (CRYPTO_memcmp(entry.fingerprint.data(), fingerprint.data(), fingerprint.size()) == 0) {
            return; // another connection derived it meanwhile
        }
    }
    if (entries_.size() >= kCapacity) {
        wipe(entries_.front());
        entries_.pop_front();
    }
    entries_.push_back(Entry{fingerprint, key});
}

void DerivedKeyCache::wipe(Entry& entry) {
    OPENSSL_cleanse(entry.fingerprint.data(), entry.fingerprint.size());
    OPENSSL_cleanse(entry.key.data(), entry.key.size());
}

} // namespace voqplus::detail
