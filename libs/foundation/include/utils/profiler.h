#pragma once

#include <atomic>
#include <cstdint>

// Hooks for an external real-time profiler. Every hook goes through one process-wide pointer to the
// profiler client library's function table; without the library the pointer is null and a hook costs one
// load and one branch. Names, formats and lock names passed to the hooks are static texts and the site
// records are static, so no hook allocates.
//
// Usage:
//   KV_PROFILE_ZONE("sys::TaskQueueManaged::execute");
//   KV_PROFILE_ZONE_WAIT("wait for task finish");
//   KV_PROFILE_ZONE_FMT("Task(%u)[%s] callback", seq, name);
//   KV_PROFILE_LOCK_WAIT_BEGIN(this, name_); ... KV_PROFILE_LOCK_WAIT_END(); KV_PROFILE_LOCK_ACQUIRED(this,
//   name_); KV_PROFILE_LOCK_RELEASED(this); KV_PROFILE_ALLOC(ptr, size, "DefaultHeap::allocate");
//   KV_PROFILE_FREE(ptr); utils::profilerNameThread(threadId, "Logger"); utils::profilerPlot(value,
//   utils::profilerDynamicString("sys/task/Queue[%u]/Remaining Capacity", id));

namespace utils {

// Per-source-location record, zero-initialised; the profiler library keeps its own data in it.
struct ProfilerSite {
    std::uint64_t data[4];
};

// Zone flag for zones that only wait.
inline constexpr std::uint32_t kProfilerZoneWait = 4;

// Connection kinds of ProfilerApi::openConnection.
inline constexpr std::uint32_t kProfilerConnectTcp = 0;
inline constexpr std::uint32_t kProfilerConnectFile = 2;

// The profiler client library's function table, as returned by its entry "tmGetApi". Calls that do not
// name a context pass 0.
struct ProfilerApi {
    void (*startup)(std::uint64_t bufferSize, void* buffer);
    // Returns 0 on success and stores the connection handle in *context.
    std::int32_t (*openConnection)(std::uint32_t* context, const char* applicationName, const char* buildInfo,
                                   const char* target, std::uint32_t kind, std::uint32_t port,
                                   std::uint32_t flags, std::uint32_t timeoutMs);
    void (*closeConnection)(std::uint32_t context);
    void (*shutdown)();
    void (*nameThread)(std::uint32_t context, std::uint64_t threadId, const char* name);
    // The two calls made right after a successful open: (0, 0, 0), then (500).
    void (*configureCapture)(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    void (*setCaptureInterval)(std::uint32_t value);

    void (*enterZone)(std::uint32_t context, std::uint32_t flags, const char* file, ProfilerSite* site,
                      std::int32_t line, const char* name, std::uint64_t siteData);
    void (*enterZoneFormatted)(std::uint32_t context, std::uint32_t flags, const char* file,
                               ProfilerSite* site, std::int32_t line, const char* format, ...);
    void (*leaveZone)(std::uint32_t context);
    const char* (*dynamicString)(const char* format, ...);
    void (*plot)(std::uint32_t context, std::uint32_t a, std::uint32_t b, double value, const char* unused,
                 const char* name);

    void (*lockWaitBegin)(std::uint32_t context, std::uint32_t flags, const void* lock, const char* file,
                          ProfilerSite* site, std::int32_t line, const char* lockName,
                          std::uint64_t siteData);
    void (*lockWaitEnd)(std::uint32_t context);
    void (*lockAcquired)(std::uint32_t context, std::uint32_t flags, const void* lock, const char* lockName,
                         ProfilerSite* site, const char* file, std::uint64_t siteData, std::int32_t line);
    void (*lockReleased)(std::uint32_t context, const void* lock, const char* file, ProfilerSite* site,
                         std::int32_t line);

    void (*allocation)(std::uint32_t context, std::uint32_t flags, const char* file, ProfilerSite* site,
                       std::int32_t line, const void* pointer, std::uint64_t size, std::uint32_t reserved,
                       const char* name, std::uint64_t siteData);
    void (*release)(std::uint32_t context, std::uint32_t flags, const char* file, ProfilerSite* site,
                    std::int32_t line, const void* pointer);

    // Written by the program after opening: the result of the open and whether it succeeded (1).
    std::int32_t openResult;
    std::uint32_t connected;
};

namespace detail {
// Set once by startProfiler before other threads exist; cleared by stopProfiler.
extern std::atomic<ProfilerApi*> g_profilerApi;
} // namespace detail

inline ProfilerApi* profilerApi() noexcept {
    return detail::g_profilerApi.load(std::memory_order_relaxed);
}

// Loads the profiler client library when the library search finds it and connects to the profiler named by
// the options "-tm-host" and "-tm-capture-file". Without the library every hook stays inert.
void startProfiler(int argc, char** argv, const char* applicationName);
// Closes the connection when one is open and shuts the library down when it was loaded.
void stopProfiler();

// A scoped zone. A zone opened without a profiler stays inert even if one is attached later.
class ProfilerZone {
public:
    ProfilerZone(const char* file, ProfilerSite& site, int line, const char* name,
                 std::uint32_t flags = 0) noexcept
        : api_(profilerApi()) {
        if (api_ != nullptr) {
            [[unlikely]] api_->enterZone(0, flags, file, &site, line, name, 0);
        }
    }

    struct Formatted {};
    template<class... Args>
    ProfilerZone(Formatted, const char* file, ProfilerSite& site, int line, const char* format,
                 Args... args) noexcept
        : api_(profilerApi()) {
        if (api_ != nullptr) {
            [[unlikely]] api_->enterZoneFormatted(0, 0, file, &site, line, format, args...);
        }
    }

    ~ProfilerZone() {
        if (api_ != nullptr) {
            [[unlikely]] api_->leaveZone(context_);
        }
    }

    ProfilerZone(const ProfilerZone&) = delete;
    ProfilerZone& operator=(const ProfilerZone&) = delete;

private:
    ProfilerApi* api_;
    std::uint32_t context_ = 0;
};

inline void profilerLockWaitBegin(const void* lock, const char* lockName, const char* file,
                                  ProfilerSite& site, int line) noexcept {
    if (ProfilerApi* api = profilerApi(); api != nullptr) {
        [[unlikely]] api->lockWaitBegin(0, 0, lock, file, &site, line, lockName, 0);
    }
}

inline void profilerLockWaitEnd() noexcept {
    if (ProfilerApi* api = profilerApi(); api != nullptr) {
        [[unlikely]] api->lockWaitEnd(0);
    }
}

inline void profilerLockAcquired(const void* lock, const char* lockName, const char* file, ProfilerSite& site,
                                 int line) noexcept {
    if (ProfilerApi* api = profilerApi(); api != nullptr) {
        [[unlikely]] api->lockAcquired(0, 0, lock, lockName, &site, file, 0, line);
    }
}

inline void profilerLockReleased(const void* lock, const char* file, ProfilerSite& site, int line) noexcept {
    if (ProfilerApi* api = profilerApi(); api != nullptr) {
        [[unlikely]] api->lockReleased(0, lock, file, &site, line);
    }
}

inline void profilerAllocation(const void* pointer, std::uint64_t size, const char* name, const char* file,
                               ProfilerSite& site, int line) noexcept {
    if (ProfilerApi* api = profilerApi(); api != nullptr) {
        [[unlikely]] api->allocation(0, 0, file, &site, line, pointer, size, 0, name, 0);
    }
}

inline void profilerRelease(const void* pointer, const char* file, ProfilerSite& site, int line) noexcept {
    if (ProfilerApi* api = profilerApi(); api != nullptr) {
        [[unlikely]] api->release(0, 0, file, &site, line, pointer);
    }
}

// Reports a thread's full name (the OS name may be shorter).
void profilerNameThread(std::uint64_t threadId, const char* name) noexcept;

// A profiler-owned string handle for a formatted name; null without a profiler.
template<class... Args>
const char* profilerDynamicString(const char* format, Args... args) noexcept {
    if (ProfilerApi* api = profilerApi(); api != nullptr) {
        [[unlikely]] return api->dynamicString(format, args...);
    }
    return nullptr;
}

// Plots a value under a name made by profilerDynamicString.
inline void profilerPlot(double value, const char* name) noexcept {
    if (ProfilerApi* api = profilerApi(); api != nullptr) {
        [[unlikely]] api->plot(0, 1, 4, value, nullptr, name);
    }
}

} // namespace utils

#define KV_PROFILER_CAT_(a, b) a##b
#define KV_PROFILER_CAT(a, b) KV_PROFILER_CAT_(a, b)
#define KV_PROFILER_SITE KV_PROFILER_CAT(kvProfilerSite_, __LINE__)

#define KV_PROFILE_ZONE(name)                                                                                \
    static constinit ::utils::ProfilerSite KV_PROFILER_SITE{};                                               \
    ::utils::ProfilerZone KV_PROFILER_CAT(kvProfilerZone_, __LINE__)(__FILE__, KV_PROFILER_SITE, __LINE__,   \
                                                                     name)

#define KV_PROFILE_ZONE_WAIT(name)                                                                           \
    static constinit ::utils::ProfilerSite KV_PROFILER_SITE{};                                               \
    ::utils::ProfilerZone KV_PROFILER_CAT(kvProfilerZone_, __LINE__)(__FILE__, KV_PROFILER_SITE, __LINE__,   \
                                                                     name, ::utils::kProfilerZoneWait)

#define KV_PROFILE_ZONE_FMT(...)                                                                             \
    static constinit ::utils::ProfilerSite KV_PROFILER_SITE{};                                               \
    ::utils::ProfilerZone KV_PROFILER_CAT(kvProfilerZone_, __LINE__)(                                        \
        ::utils::ProfilerZone::Formatted{}, __FILE__, KV_PROFILER_SITE, __LINE__, __VA_ARGS__)

#define KV_PROFILE_LOCK_WAIT_BEGIN(lock, lockName)                                                           \
    do {                                                                                                     \
        static constinit ::utils::ProfilerSite kvProfilerSite_{};                                            \
        ::utils::profilerLockWaitBegin(lock, lockName, __FILE__, kvProfilerSite_, __LINE__);                 \
    } while (0)

#define KV_PROFILE_LOCK_WAIT_END() ::utils::profilerLockWaitEnd()

#define KV_PROFILE_LOCK_ACQUIRED(lock, lockName)                                                             \
    do {                                                                                                     \
        static constinit ::utils::ProfilerSite kvProfilerSite_{};                                            \
        ::utils::profilerLockAcquired(lock, lockName, __FILE__, kvProfilerSite_, __LINE__);                  \
    } while (0)

#define KV_PROFILE_LOCK_RELEASED(lock)                                                                       \
    do {                                                                                                     \
        static constinit ::utils::ProfilerSite kvProfilerSite_{};                                            \
        ::utils::profilerLockReleased(lock, __FILE__, kvProfilerSite_, __LINE__);                            \
    } while (0)

#define KV_PROFILE_ALLOC(pointer, size, name)                                                                \
    do {                                                                                                     \
        static constinit ::utils::ProfilerSite kvProfilerSite_{};                                            \
        ::utils::profilerAllocation(pointer, size, name, __FILE__, kvProfilerSite_, __LINE__);               \
    } while (0)

#define KV_PROFILE_FREE(pointer)                                                                             \
    do {                                                                                                     \
        static constinit ::utils::ProfilerSite kvProfilerSite_{};                                            \
        ::utils::profilerRelease(pointer, __FILE__, kvProfilerSite_, __LINE__);                              \
    } while (0)
