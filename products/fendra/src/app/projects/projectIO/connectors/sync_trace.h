#pragma once

#include <atomic>

// The Dropbox sync's trace: the lines its parts print while it is enabled. One object, owned by the sync
// manager and handed by reference to each part. Any thread enables it and prints.
class SyncTrace {
public:
    SyncTrace() = default;
    SyncTrace(const SyncTrace&) = delete;
    SyncTrace& operator=(const SyncTrace&) = delete;

    void enable() { enabled_.store(true); }
    bool isEnabled() const { return enabled_.load(); }
    // Prints the formatted line when the trace is enabled.
    __attribute__((format(printf, 2, 3))) void print(const char* format, ...) const;

private:
    std::atomic<bool> enabled_{false};
};
