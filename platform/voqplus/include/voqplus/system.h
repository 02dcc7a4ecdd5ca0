#pragma once
// Library-wide services: timers, callback removal, options, suspend state.

#include <cstdint>
#include <string>

#include "voqplus/types.h"

namespace voqplus {

enum SystemOption : int {
    kOptionProxy = 8,       // "auto", "host:port" or a proxy auto-configuration URL
    kOptionProxyBypass = 9, // list of hosts separated by ';', ',' or spaces; "<local>" for plain names
};

enum SuspendState : int {
    kResumed = 0,
    kSuspended = 2,
};

class System {
public:
    // One-shot (period 0) or periodic timer; the callback gets the payload on the timer thread.
    // first 0 and period 0 cancel every timer of that callback and user instead. Returns a timer id, 0 on
    // cancel.
    static int setTimer(uint32_t first, uint32_t period, VoqCallback callback, void* user,
                        const VoqOutputStream& payload);
    // The clock timers are due on, in milliseconds from any start: the steady clock unless a test gives one
    // of its own (`now` null returns to the steady clock). Timers already set keep their due times, so the
    // clock is best changed while none is set. After moving its own clock on, the caller calls
    // timerClockAdvanced so that the timers it made due run.
    static void setTimerClock(uint64_t (*now)(void* context), void* context);
    static void timerClockAdvanced();
    // Removes every library callback of `user` (with that callback, or any when null): timers, scans,
    // scanner requests and client callbacks; none runs after it returns.
    static void unregisterCallback(VoqCallback callback, void* user);
    static bool setOption(int option, const char* value);
    // The library's trace goes to "voqplus-<pid>.log" in `folder` (made when missing); false when the file
    // cannot be opened, and an empty folder ends the trace. The filter names the kinds of lines written: a
    // comma-separated list of "connection", "request", "scan", "stream" or "all", a leading '-' leaving a
    // kind out; false, the earlier filter kept, for an unknown name. Without a filter every kind is written.
    static bool setLoggingDirectory(const char* folder);
    static bool setLoggingFilter(const char* filter);
    static std::string getOption(int option);
    static void setSuspendState(int state);
    static int getSuspendState();
    static const VoqOutputStream& noPayload();
};

} // namespace voqplus
