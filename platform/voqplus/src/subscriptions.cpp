#include "subscriptions.h"

#include <algorithm>
#include <utility>

namespace voqplus::detail {

RegistrationPtr Subscriptions::add(uint64_t scope, const RegistrationPtr& reg, std::vector<uint32_t> codes) {
    for (auto& sub : subscriptions_) {
        if (sub.scope == scope && sub.reg->user == reg->user) {
            sub.codes = std::move(codes);
            return std::exchange(sub.reg, reg);
        }
    }
    subscriptions_.push_back({scope, reg, std::move(codes)});
    return nullptr;
}

std::vector<RegistrationPtr> Subscriptions::remove(uint64_t scope, void* user) {
    std::vector<RegistrationPtr> removed;
    std::erase_if(subscriptions_, [&](const Subscription& s) {
        if (s.scope != scope || s.reg->user != user) {
            return false;
        }
        removed.push_back(s.reg);
        return true;
    });
    return removed;
}

void Subscriptions::removeScope(uint64_t scope) {
    std::erase_if(subscriptions_, [&](const Subscription& s) { return s.scope == scope; });
}

std::vector<RegistrationPtr> Subscriptions::subscribersOf(uint32_t code) const {
    std::vector<RegistrationPtr> targets;
    for (const auto& sub : subscriptions_) {
        if (std::find(sub.codes.begin(), sub.codes.end(), code) != sub.codes.end()) {
            targets.push_back(sub.reg);
        }
    }
    return targets;
}

} // namespace voqplus::detail
