#include "sys/thread.h"

#include "utils/assert.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace sys {

struct Thread {
    pthread_t handle{};
    bool started = false;
    bool joined = false;
    ThreadEntry entry = nullptr;
    void* userData = nullptr;
    char name[kMaxThreadNameLength + 1] = {};
};

namespace {

thread_local char t_currentName[kMaxThreadNameLength + 1] = {};

void copyName(char* out, const char* name, size_t maxLength = kMaxThreadNameLength) {
    const size_t length = name ? strnlen(name, maxLength) : 0;
    std::memcpy(out, name ? name : "", length);
    out[length] = '\0';
}

void* threadEntry(void* arg) {
    Thread* thread = static_cast<Thread*>(arg);
    if (thread->name[0] != '\0') {
        setCurrentThreadName(thread->name);
        // The thread-local copy outlives any later destroyThread of the record.
        utils::profilerNameThread(currentThreadId(), currentThreadName());
    }
    thread->entry(thread->userData);
    return nullptr;
}

size_t roundedStackSize(size_t requested) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t atLeast = std::max<size_t>(requested, PTHREAD_STACK_MIN);
    return (atLeast + page - 1) / page * page;
}

} // namespace

Thread* createThread(const char* name, ThreadEntry entry, void* userData, size_t stackSize) {
    void* memory = utils::defaultHeap()->allocate(sizeof(Thread), alignof(Thread));
    KV_CHECK_MSG(memory != nullptr, "No memory for the thread record of \"%s\"", name ? name : "");
    Thread* thread = new (memory) Thread;
    thread->entry = entry;
    thread->userData = userData;
    copyName(thread->name, name);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0) {
        pthread_attr_setstacksize(&attr, roundedStackSize(stackSize));
    }
    // A thread that cannot start is not reported here; joining it later fails the fatal check.
    thread->started = pthread_create(&thread->handle, &attr, threadEntry, thread) == 0;
    pthread_attr_destroy(&attr);
    return thread;
}

void joinThread(Thread* thread) {
    if (thread->joined) {
        return;
    }
    const int res = thread->started ? pthread_join(thread->handle, nullptr) : -1;
    KV_CHECK(res == 0);
    thread->joined = true;
}

void destroyThread(Thread* thread) {
    if (!thread) {
        return;
    }
    joinThread(thread);
    thread->~Thread();
    utils::defaultHeap()->dealloc(thread);
}

const char* threadName(const Thread* thread) {
    return thread->name;
}

void setCurrentThreadName(const char* name) {
    copyName(t_currentName, name);
    char osName[kMaxOsThreadNameLength + 1];
    size_t cut = std::min(std::strlen(t_currentName), kMaxOsThreadNameLength);
    // Cut at a character boundary so the kernel's copy stays valid UTF-8.
    while (cut > 0 && cut < std::strlen(t_currentName) && (t_currentName[cut] & 0xC0) == 0x80) {
        --cut;
    }
    std::memcpy(osName, t_currentName, cut);
    osName[cut] = '\0';
    pthread_setname_np(pthread_self(), osName);
}

const char* currentThreadName() {
    return t_currentName;
}

ThreadId currentThreadId() {
    // Asked on every post and execution of a task queue: one system call per thread is enough.
    thread_local const ThreadId t_id = static_cast<ThreadId>(syscall(SYS_gettid));
    return t_id;
}

void sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

uint32_t processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    long count = 0;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        count = CPU_COUNT(&set);
    }
    if (count <= 0) {
        count = sysconf(_SC_NPROCESSORS_ONLN);
    }
    return static_cast<uint32_t>(std::clamp<long>(count, 1, kMaxLogicalProcessors));
}

} // namespace sys
