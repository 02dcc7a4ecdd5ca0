#include "request_table.h"

#include <algorithm>

namespace voqplus::detail {

std::optional<RequestTable::Pending> RequestTable::take(uint32_t transaction) {
    auto it = pending_.find(transaction);
    if (it == pending_.end()) {
        return std::nullopt;
    }
    Pending p = std::move(it->second);
    pending_.erase(it);
    return p;
}

std::vector<RequestTable::Pending> RequestTable::takeExpired(Clock::time_point now) {
    std::vector<Pending> expired;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.deadline <= now) {
            expired.push_back(std::move(it->second));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

std::map<uint32_t, RequestTable::Pending> RequestTable::takeSubmittedBefore(uint64_t sequence) {
    std::map<uint32_t, Pending> taken;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.sequence < sequence) {
            taken.insert(pending_.extract(it++));
        } else {
            ++it;
        }
    }
    return taken;
}

RequestTable::Clock::time_point RequestTable::nextDeadline(Clock::time_point notAfter) const {
    for (const auto& [id, p] : pending_) {
        notAfter = std::min(notAfter, p.deadline);
    }
    return notAfter;
}

void RequestTable::assignSession(uint32_t session) {
    for (auto& [id, p] : pending_) {
        if (p.session == 0) {
            p.session = session;
        }
    }
}

} // namespace voqplus::detail
