#pragma once

#include "cloud/dropbox_retry_count.h"

#include <cstdint>
#include <limits>

struct RESTResponse;

// When a failed Dropbox job goes again, by kind: how many failures it may have and how long it waits before
// the next attempt. Each job keeps its failures in a DropboxRetryCount (counted by the class that holds the
// job); this type alone decides from the count. Any thread.
class DropboxRetryPolicy {
public:
    static constexpr std::int32_t kUnlimited = std::numeric_limits<std::int32_t>::max();

    enum class Kind : std::int32_t {
        // A queued file request, listing, mount, share or unshare: it waits and goes again until it goes
        // through.
        Job,
        // A job sent once only (members added to a folder, or no job at all).
        NotRetried,
        // The shared-folder monitor's listings that lost their connection in a row: the monitor's next
        // turn lists again, and the failure is reported once it happened too often.
        MonitorConnection,
        // An upload session begun again from its first byte after the service lost it.
        UploadSession,
    };
    enum class Wait : std::int32_t {
        // The next attempt comes at once, or at the owner's next turn.
        None,
        // From the first delay, doubling with each further failure up to the longest.
        Doubling,
    };
    struct Rule {
        // Failures after which another attempt still follows.
        std::int32_t failuresAllowed;
        Wait wait;
    };

    DropboxRetryPolicy(std::int32_t firstDelayMs, std::int32_t longestDelayMs)
        : firstDelayMs_(firstDelayMs), longestDelayMs_(longestDelayMs) {}

    // The kind of a job type (EDJ_*).
    static Kind kindOf(std::int32_t jobType);
    static Rule ruleOf(Kind kind);
    // True when another attempt follows the `failures`-th failure.
    static bool allowsAnother(Kind kind, std::int32_t failures);
    // The wait of a doubling kind before the attempt after the `failures`-th failure (1 and up); a
    // Retry-After the service named (in seconds, -1 without) takes its place.
    std::uint64_t delayMs(std::int32_t failures, std::int32_t retryAfterSeconds) const;
    // The wait in seconds an answer names: its Retry-After header, or else the rate-limit error's
    // "retry_after"; -1 without either.
    static std::int32_t retryAfterSeconds(const RESTResponse* response);

private:
    std::int32_t firstDelayMs_;
    std::int32_t longestDelayMs_;
};
