#pragma once

#include "utils/profiler.h"

#include <cstdint>

namespace testing_support {

namespace profiler_hooks_detail {
inline void ignoreFormattedZone(uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t, const char*,
                                ...) {}
inline const char* noDynamicString(const char*, ...) {
    return nullptr;
}
} // namespace profiler_hooks_detail

// A profiler table whose every hook does nothing: tests that watch one kind of event (a zone entered, locks
// taken) start from it and replace the hooks they need.
inline utils::ProfilerApi quietProfilerApi() {
    utils::ProfilerApi api{};
    api.enterZone = [](uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t, const char*,
                       uint64_t) {};
    api.enterZoneFormatted = profiler_hooks_detail::ignoreFormattedZone;
    api.leaveZone = [](uint32_t) {};
    api.dynamicString = profiler_hooks_detail::noDynamicString;
    api.plot = [](uint32_t, uint32_t, uint32_t, double, const char*, const char*) {};
    api.lockWaitBegin = [](uint32_t, uint32_t, const void*, const char*, utils::ProfilerSite*, int32_t,
                           const char*, uint64_t) {};
    api.lockWaitEnd = [](uint32_t) {};
    api.lockAcquired = [](uint32_t, uint32_t, const void*, const char*, utils::ProfilerSite*, const char*,
                          uint64_t, int32_t) {};
    api.lockReleased = [](uint32_t, const void*, const char*, utils::ProfilerSite*, int32_t) {};
    api.allocation = [](uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t, const void*, uint64_t,
                        uint32_t, const char*, uint64_t) {};
    api.release = [](uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t, const void*) {};
    api.nameThread = [](uint32_t, uint64_t, const char*) {};
    return api;
}

} // namespace testing_support
