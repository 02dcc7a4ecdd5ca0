#pragma once
// The requests of one connection that wait for their answer, by transaction number. Not synchronised: the
// connection guards it with its own lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "gate.h"

namespace voqplus::detail {

class RequestTable {
public:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point deadline;
        RegistrationPtr reg;
        void* tag;
        uint32_t code;
        uint16_t number;
        uint32_t session;  // 0: the connection's session, filled in at log-in
        bool media;        // a MEDIA_CONNECT
        uint64_t sequence; // the connection's count of submitted requests when this one was submitted
    };

    void add(uint32_t transaction, Pending pending) { pending_[transaction] = std::move(pending); }
    // The request answered by `transaction`, removed; none for an unknown (late or foreign) answer.
    std::optional<Pending> take(uint32_t transaction);
    // The requests whose deadline has come, removed.
    std::vector<Pending> takeExpired(Clock::time_point now);
    std::map<uint32_t, Pending> takeAll() { return std::exchange(pending_, {}); }
    // The requests submitted before `sequence`, removed; the later ones stay.
    std::map<uint32_t, Pending> takeSubmittedBefore(uint64_t sequence);
    // The earliest deadline, but not later than `notAfter`.
    Clock::time_point nextDeadline(Clock::time_point notAfter) const;
    // Requests queued before the log-in belong to the session it gives.
    void assignSession(uint32_t session);

private:
    std::map<uint32_t, Pending> pending_;
};

} // namespace voqplus::detail
