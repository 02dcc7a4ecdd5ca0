#pragma once

#include "sys/thread_checker.h"

#include <chrono>
#include <string>
#include <vector>

// The local files whose uploads a full Dropbox account refused, and when they are tried again: each refusal
// puts the retry one delay after it, so the files go again together once the account had that long to get
// room. Time comes from the caller.
//
// Lives on the sync worker thread: made with its owner on another thread, it is handed to the worker
// (takeOwnership) before its first use.
class UploadsAwaitingSpace {
public:
    using Clock = std::chrono::steady_clock;

    explicit UploadsAwaitingSpace(std::chrono::milliseconds retryDelay) : retryDelay_(retryDelay) {}

    void takeOwnership() { thread_.takeOwnership(); }

    bool empty() const;
    void note(const std::string& localPath, Clock::time_point now);
    // How long the worker may wait for other work before the retry is due; zero once it is.
    std::chrono::milliseconds timeUntilRetry(Clock::time_point now) const;
    // Once the retry is due, the files to hand to the sync again, which are no longer waiting here.
    std::vector<std::string> takeDue(Clock::time_point now);

private:
    const std::chrono::milliseconds retryDelay_;
    std::vector<std::string> waiting_;
    Clock::time_point retryAt_{};
    sys::ThreadChecker thread_;
};
