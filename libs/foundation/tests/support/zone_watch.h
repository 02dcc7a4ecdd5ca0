#pragma once

#include "support/profiler_hooks.h"
#include "sys/mutex.h"
#include "utils/profiler.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace testing_support {

// Attaches a profiler table whose hooks do nothing, except that entering a zone of the watched name
// signals an event. A test waits on it to know that another thread reached a wait ("wait for task
// finish") instead of sleeping and hoping it did. One watch at a time. A zone that another thread opened
// with the table closes through it even after the watch is gone, so the table is never freed, and its hook
// finds the watch, or none, under one mutex.
class ZoneWatch {
public:
    explicit ZoneWatch(const char* zoneName) : zoneName_(zoneName) {
        {
            std::lock_guard<std::mutex> guard(watchMutex());
            current() = this;
        }
        utils::detail::g_profilerApi.store(&table());
    }
    ~ZoneWatch() {
        utils::detail::g_profilerApi.store(nullptr);
        std::lock_guard<std::mutex> guard(watchMutex());
        current() = nullptr;
    }
    ZoneWatch(const ZoneWatch&) = delete;
    ZoneWatch& operator=(const ZoneWatch&) = delete;

    // True once the zone was entered (since the last successful wait), false after timeoutMs.
    bool waitEntered(uint32_t timeoutMs) { return entered_.wait(timeoutMs); }

private:
    static utils::ProfilerApi& table() {
        static utils::ProfilerApi api = [] {
            utils::ProfilerApi hooks = quietProfilerApi();
            hooks.enterZone = [](uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t,
                                 const char* name, uint64_t) {
                std::lock_guard<std::mutex> guard(watchMutex());
                ZoneWatch* watch = current();
                if (watch != nullptr && std::strcmp(name, watch->zoneName_) == 0) {
                    watch->entered_.signal();
                }
            };
            return hooks;
        }();
        return api;
    }
    static std::mutex& watchMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static ZoneWatch*& current() {
        static ZoneWatch* watch = nullptr;
        return watch;
    }

    const char* zoneName_;
    sys::Event entered_;
};

} // namespace testing_support
