#pragma once

#include <cstdint>

// Fatal checks. A failed check reports the condition, an optional message, the source location and the
// program version to the user and ends the process; there is no non-fatal variant. Checks are for
// programmer errors only: outside input (files, peers, user values) gets an error result instead.

namespace utils {

// Code of the non-continuable error that ends the process after a failed check. On this platform the
// process ends with SIGABRT; the code still identifies a failed check in crash reports.
inline constexpr std::uint32_t kAssertionFailureCode = 0xABAD1DEA;

using AssertionDumpCallback = void (*)();

// Shows the report of a failed check and ends the process. `format` may be null (no message); the
// remaining arguments are its printf-style arguments.
[[noreturn]] void reportAssertionFailure(const char* file, int line, const char* condition,
                                         const char* format, ...) __attribute__((format(printf, 4, 5)));

// Called once at start-up, before other threads exist: the version shown in reports (at most 127
// characters are kept) and the crash-dump writer offered to the user (may be null).
void setAssertionHandlerInfo(const char* version, AssertionDumpCallback dumpCallback);

} // namespace utils

#define KV_CHECK(cond)                                                                                       \
    do {                                                                                                     \
        if (!(cond)) [[unlikely]] {                                                                          \
            ::utils::reportAssertionFailure(__FILE__, __LINE__, #cond, nullptr);                             \
        }                                                                                                    \
    } while (0)

// KV_CHECK_MSG(cond, format, args...)
#define KV_CHECK_MSG(cond, ...)                                                                              \
    do {                                                                                                     \
        if (!(cond)) [[unlikely]] {                                                                          \
            ::utils::reportAssertionFailure(__FILE__, __LINE__, #cond, __VA_ARGS__);                         \
        }                                                                                                    \
    } while (0)

// KV_FAIL(format, args...): an unconditional failure; the message states the problem.
#define KV_FAIL(...) ::utils::reportAssertionFailure(__FILE__, __LINE__, "0", __VA_ARGS__)
