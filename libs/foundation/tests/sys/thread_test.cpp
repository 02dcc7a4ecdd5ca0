// Threads, recursive mutexes, auto-reset events and semaphores.

#include "sys/mutex.h"
#include "sys/thread.h"
#include "utils/profiler.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ThreadSeen {
    std::string fullName;
    std::string osName;
    std::atomic<bool> ran{false};
};

void recordNames(void* data) {
    auto* seen = static_cast<ThreadSeen*>(data);
    seen->fullName = sys::currentThreadName();
    char osName[64] = {};
    pthread_getname_np(pthread_self(), osName, sizeof(osName));
    seen->osName = osName;
    seen->ran = true;
}

// A profiler table that records thread names and ignores every other report.
std::atomic<int> g_namedThreads{0};
void recordThreadName(uint32_t, uint64_t, const char*) {
    ++g_namedThreads;
}
void ignoreFormattedZone(uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t, const char*, ...) {}
const char* noDynamicString(const char*, ...) {
    return nullptr;
}

// Lock reports in the order they came, with the thread that made them.
struct LockReport {
    std::string kind;
    const void* lock;
    std::string name;
    std::thread::id thread;
};
std::mutex g_lockReportsMutex;
std::vector<LockReport> g_lockReports;

void recordLock(const char* kind, const void* lock, const char* name) {
    std::lock_guard<std::mutex> guard(g_lockReportsMutex);
    g_lockReports.push_back({kind, lock, name != nullptr ? name : "", std::this_thread::get_id()});
}

std::vector<LockReport> lockReportsOfThisThread() {
    std::lock_guard<std::mutex> guard(g_lockReportsMutex);
    std::vector<LockReport> mine;
    for (const LockReport& report : g_lockReports) {
        if (report.thread == std::this_thread::get_id()) {
            mine.push_back(report);
        }
    }
    return mine;
}

// A lock or zone that another thread began with the stub's table ends through it even after the stub is
// gone, so the table is never freed.
class ProfilerStub {
public:
    ProfilerStub() {
        std::lock_guard<std::mutex> guard(g_lockReportsMutex);
        g_lockReports.clear();
        g_namedThreads = 0;
        utils::detail::g_profilerApi.store(&table());
    }
    ~ProfilerStub() { utils::detail::g_profilerApi.store(nullptr); }

private:
    static utils::ProfilerApi& table() {
        static utils::ProfilerApi api = [] {
            utils::ProfilerApi hooks{};
            hooks.nameThread = recordThreadName;
            hooks.lockWaitBegin = [](uint32_t, uint32_t, const void* lock, const char*, utils::ProfilerSite*,
                                     int32_t, const char* name, uint64_t) { recordLock("wait", lock, name); };
            hooks.lockWaitEnd = [](uint32_t) { recordLock("waited", nullptr, nullptr); };
            hooks.lockAcquired = [](uint32_t, uint32_t, const void* lock, const char* name,
                                    utils::ProfilerSite*, const char*, uint64_t,
                                    int32_t) { recordLock("acquired", lock, name); };
            hooks.lockReleased = [](uint32_t, const void* lock, const char*, utils::ProfilerSite*, int32_t) {
                recordLock("released", lock, nullptr);
            };
            hooks.enterZone = [](uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t, const char*,
                                 uint64_t) {};
            hooks.leaveZone = [](uint32_t) {};
            hooks.enterZoneFormatted = ignoreFormattedZone;
            hooks.dynamicString = noDynamicString;
            hooks.plot = [](uint32_t, uint32_t, uint32_t, double, const char*, const char*) {};
            hooks.allocation = [](uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t, const void*,
                                  uint64_t, uint32_t, const char*, uint64_t) {};
            hooks.release = [](uint32_t, uint32_t, const char*, utils::ProfilerSite*, int32_t, const void*) {
            };
            return hooks;
        }();
        return api;
    }
};

struct NameCase {
    const char* label;
    std::string name;
    std::string expectedFull;
    std::string expectedOs;
};

TEST(ThreadTest, NamesAreKeptInFullAndCutForTheSystem) {
    const std::string longName(300, 'x');
    // 14 ASCII characters, then a two-byte character across the 15-byte limit of the kernel.
    const std::string accented = std::string(14, 'a') + "\xC3\xA9" + "z";
    const NameCase cases[] = {
        {"short", "Logger", "Logger", "Logger"},
        {"exactly 15", "TimedTaskQueue!", "TimedTaskQueue!", "TimedTaskQueue!"},
        {"long", "foundation/sys/Task Scheduler/Worker", "foundation/sys/Task Scheduler/Worker",
         "foundation/sys/"},
        {"300 characters cut to 255", longName, std::string(255, 'x'), std::string(15, 'x')},
        {"no split character", accented, accented, std::string(14, 'a')},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        ThreadSeen seen;
        sys::Thread* thread = sys::createThread(c.name.c_str(), recordNames, &seen);
        EXPECT_EQ(sys::threadName(thread), c.expectedFull);
        sys::destroyThread(thread);
        EXPECT_TRUE(seen.ran);
        EXPECT_EQ(seen.fullName, c.expectedFull);
        EXPECT_EQ(seen.osName, c.expectedOs);
    }
}

TEST(ThreadTest, UnnamedThreadRunsWithoutBeingReported) {
    ProfilerStub profiler;
    ThreadSeen unnamed;
    sys::Thread* thread = sys::createThread(nullptr, recordNames, &unnamed);
    sys::destroyThread(thread);
    EXPECT_TRUE(unnamed.ran);
    EXPECT_EQ(unnamed.fullName, "");
    EXPECT_EQ(g_namedThreads, 0);

    ThreadSeen named;
    thread = sys::createThread("Worker", recordNames, &named, 256 * 1024);
    sys::joinThread(thread);
    sys::destroyThread(thread); // after a join: must not join again
    EXPECT_TRUE(named.ran);
    EXPECT_EQ(g_namedThreads, 1);
}

TEST(ThreadTest, PlatformQueries) {
    EXPECT_GE(sys::processorCount(), 1u);
    EXPECT_LE(sys::processorCount(), sys::kMaxLogicalProcessors);
    EXPECT_NE(sys::currentThreadId(), 0u);
    sys::sleep(0);
    sys::sleep(1);
}

struct LockProbe {
    sys::Mutex* mutex;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> entered{false};
};

void lockAndMark(void* data) {
    auto* probe = static_cast<LockProbe*>(data);
    probe->tid = static_cast<pid_t>(syscall(SYS_gettid));
    sys::ScopedLock lock(*probe->mutex);
    probe->entered = true;
}

// The state letter of a thread of this process ('R' running, 'S' sleeping, ...); 0 when it cannot be read.
char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// True once the probe thread has asked for the mutex (its profiler report) and sleeps in the kernel: it can
// only be waiting for the lock then. False when it got in instead.
bool probeBlocksOnTheMutex(const LockProbe& probe) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !probe.entered) {
        bool asked = false;
        {
            std::lock_guard<std::mutex> guard(g_lockReportsMutex);
            for (const LockReport& report : g_lockReports) {
                asked = asked || (report.kind == "wait" && report.lock == probe.mutex &&
                                  report.thread != std::this_thread::get_id());
            }
        }
        if (asked && probe.tid != 0 && threadState(probe.tid) == 'S') {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

TEST(MutexTest, OwnerReentersAndMustUnlockAsOften) {
    sys::Mutex mutex("test: recursive");
    EXPECT_STREQ(mutex.name(), "test: recursive");
    mutex.lock();
    {
        sys::ScopedLock again(mutex); // would deadlock on a non-recursive mutex
        mutex.lock();
        mutex.unlock();
    }
    ProfilerStub profiler;
    LockProbe probe{&mutex};
    sys::Thread* other = sys::createThread("lock probe", lockAndMark, &probe);
    ASSERT_TRUE(probeBlocksOnTheMutex(probe) || probe.entered);
    EXPECT_FALSE(probe.entered) << "another thread entered while the owner still held the mutex";
    mutex.unlock();
    sys::destroyThread(other);
    EXPECT_TRUE(probe.entered);
}

TEST(MutexTest, ProfilerSeesLockAndUnlock) {
    ProfilerStub profiler;
    sys::Mutex mutex("test: profiled");
    {
        sys::ScopedLock lock(mutex);
        mutex.lock(); // recursive: reported like any other
        mutex.unlock();
    }
    struct Expected {
        const char* kind;
        const void* lock;
        const char* name;
    };
    const Expected expected[] = {
        {"wait", &mutex, "test: profiled"}, {"waited", nullptr, ""},  {"acquired", &mutex, "test: profiled"},
        {"wait", &mutex, "test: profiled"}, {"waited", nullptr, ""},  {"acquired", &mutex, "test: profiled"},
        {"released", &mutex, ""},           {"released", &mutex, ""},
    };
    const std::vector<LockReport> reports = lockReportsOfThisThread();
    ASSERT_EQ(reports.size(), std::size(expected));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].kind, expected[i].kind);
        EXPECT_EQ(reports[i].lock, expected[i].lock);
        EXPECT_EQ(reports[i].name, expected[i].name);
    }
}

TEST(EventTest, AutoResetSemantics) {
    sys::Event event;
    EXPECT_FALSE(event.wait(0)) << "a new event is not signalled";
    event.signal();
    EXPECT_TRUE(event.wait(sys::kInfinite)) << "a signal before the wait is kept";
    EXPECT_FALSE(event.wait(20)) << "the first wait resets the event";
    event.signal();
    event.signal();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0)) << "signals do not count up";
}

struct EventPair {
    sys::Event request;
    sys::Event reply;
};

void echoEvent(void* data) {
    auto* pair = static_cast<EventPair*>(data);
    pair->request.wait();
    pair->reply.signal();
}

TEST(EventTest, WakesAWaiterOnAnotherThread) {
    EventPair pair;
    sys::Thread* thread = sys::createThread("event echo", echoEvent, &pair);
    pair.request.signal();
    EXPECT_TRUE(pair.reply.wait(5000));
    sys::destroyThread(thread);
}

void releaseSemaphore(void* data) {
    sys::sleep(20);
    static_cast<sys::Semaphore*>(data)->release();
}

TEST(SemaphoreTest, CountsUpToItsMaximum) {
    sys::Semaphore semaphore(1, 2, "test: semaphore");
    EXPECT_TRUE(semaphore.release());
    EXPECT_FALSE(semaphore.release()) << "count already at the maximum";
    semaphore.wait();
    EXPECT_TRUE(semaphore.tryWait(0));
    EXPECT_FALSE(semaphore.tryWait(0));
    EXPECT_FALSE(semaphore.tryWait(10));

    sys::Thread* thread = sys::createThread("semaphore release", releaseSemaphore, &semaphore);
    semaphore.wait(); // returns once the other thread released
    sys::destroyThread(thread);
}

} // namespace
