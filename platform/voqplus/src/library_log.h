#pragma once
// The library's own trace: one line a connection step, request, answer, scan or stream event, written to a
// file in the folder the application names (System::setLoggingDirectory) for the kinds its filter lets
// through (System::setLoggingFilter). Off until a folder is set. Passwords, keys and payloads are never
// written. Any thread: lines are written whole under one lock.

#include <cstdio>
#include <mutex>
#include <string>

namespace voqplus::detail {

enum class LogKind : unsigned { Connection = 1u << 0, Request = 1u << 1, Scan = 1u << 2, Stream = 1u << 3 };

class LibraryLog {
public:
    static LibraryLog& instance();

    // Opens (appending) "voqplus-<pid>.log" in `folder`, made with owner-only rights when missing; false,
    // with the earlier file kept, when it cannot be opened. An empty folder ends the trace.
    bool setFolder(const std::string& folder);
    // A comma-separated list of kinds ("connection", "request", "scan", "stream", or "all"); a kind with a
    // leading '-' is left out. False, with the earlier filter kept, for a name it does not know.
    bool setFilter(const std::string& filter);

    bool wants(LogKind kind) const;
    void write(LogKind kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    static constexpr unsigned kAllKinds = 0xF;

    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    unsigned kinds_ = kAllKinds;
};

} // namespace voqplus::detail
