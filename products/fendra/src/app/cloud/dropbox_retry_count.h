#pragma once

#include <cstdint>

// The failures in a row of one Dropbox job (or of the shared-folder monitor's listings, or the sessions an
// upload began again): the holder of the job counts here, under the lock that guards the job, and
// DropboxRetryPolicy decides from the count whether and when the job goes again.
class DropboxRetryCount {
public:
    // One more failure; the failures so far, the one just counted included.
    std::int32_t countFailure() { return ++failures_; }
    // The job went through, or a new one begins: its failures are forgotten.
    void reset() { failures_ = 0; }
    std::int32_t failures() const { return failures_; }

private:
    std::int32_t failures_ = 0;
};
