#pragma once
// The log-in keys this process derived, so that logging in again with the same password, salt and
// iteration count skips the key derivation (100,000 rounds of PBKDF2 or more, tens of milliseconds of CPU).
// A device's salt stays the same until its password changes, and the application opens several connections
// to one camera (the configuration's, each video's), each with its own log-in.

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "voqplus/wire.h"

namespace voqplus::detail {

class DerivedKeyCache {
public:
    static constexpr std::size_t kCapacity = 64;

    static DerivedKeyCache& instance();

    DerivedKeyCache() = default;
    ~DerivedKeyCache();
    DerivedKeyCache(const DerivedKeyCache&) = delete;
    DerivedKeyCache& operator=(const DerivedKeyCache&) = delete;

    // The key of `password` under `salt` and `iterations`: the one derived before for the same three, or a
    // new derivation (kept when it succeeded). False when the derivation failed.
    bool derive(std::string_view password, const std::vector<uint8_t>& salt, uint32_t iterations,
                wire::Key& out);
    // How many derivations ran (for tests).
    std::uint64_t derivations() const;

private:
    using Fingerprint = std::array<uint8_t, 32>;
    struct Entry {
        Fingerprint fingerprint{};
        wire::Key key{};
    };

    static Fingerprint fingerprintOf(std::string_view password, const std::vector<uint8_t>& salt,
                                     uint32_t iterations);
    bool find(const Fingerprint& fingerprint, wire::Key& out) const;
    void keep(const Fingerprint& fingerprint, const wire::Key& key);
    static void wipe(Entry& entry);

    mutable std::mutex mutex_;
    std::deque<Entry> entries_; // newest last
    std::uint64_t derivations_ = 0;
};

} // namespace voqplus::detail
