#pragma once

#include "support/profiler_hooks.h"
#include "sys/mutex.h"
#include "utils/profiler.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace testing_support {

// Attaches a profiler table whose hooks do nothing, except that entering a zone of the watched name
// signals an event. A test waits on it to know that another thread reached a wait ("wait for task
// finish") instead of sleeping and hoping it did. One watch at a time.
class ZoneWatch {
public:
    explicit ZoneWatch(const char* zoneName) : zoneName_(zoneName) {
        current() = this;
        api_ = quietProfilerApi();
        api_.enterZone = [](uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t, const char* name,
                            uint64_t) {
            ZoneWatch* watch = current().load(std::memory_order_acquire);
            if (watch && std::strcmp(name, watch->zoneName_) == 0) {
                watch->entered_.signal();
            }
        };
        utils::detail::g_profilerApi.store(&api_);
    }
    ~ZoneWatch() {
        utils::detail::g_profilerApi.store(nullptr);
        current() = nullptr;
    }
    ZoneWatch(const ZoneWatch&) = delete;
    ZoneWatch& operator=(const ZoneWatch&) = delete;

    // True once the zone was entered (since the last successful wait), false after timeoutMs.
    bool waitEntered(uint32_t timeoutMs) { return entered_.wait(timeoutMs); }

private:
    static std::atomic<ZoneWatch*>& current() {
        static std::atomic<ZoneWatch*> watch{nullptr};
        return watch;
    }

    const char* zoneName_;
    sys::Event entered_;
    utils::ProfilerApi api_{};
};

} // namespace testing_support
