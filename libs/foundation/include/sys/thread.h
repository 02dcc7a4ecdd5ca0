#pragma once

// Named threads and the small per-thread services every other component builds on.
// The full thread name (up to 255 characters) is kept for the profiler and the logs; the operating
// system only stores the first 15 characters.

#include <cstddef>
#include <cstdint>

namespace sys {

// Entry function of a thread: takes the user data given to createThread and returns nothing.
using ThreadEntry = void (*)(void* userData);

// Operating-system identifier of a thread (the kernel's thread id).
using ThreadId = uint32_t;

// Longest thread name kept, without the terminator; longer names are cut.
inline constexpr size_t kMaxThreadNameLength = 255;
// Longest name the kernel stores for a thread, without the terminator.
inline constexpr size_t kMaxOsThreadNameLength = 15;
// More logical processors than this is a configuration the scheduler was not built for.
inline constexpr uint32_t kMaxLogicalProcessors = 64;

// Opaque thread record, alive from createThread to destroyThread.
struct Thread;

// Starts a thread running entry(userData). name may be null (the thread stays unnamed); at most 255
// characters of it are kept. stackSize 0 means the system default. The record is taken from the
// default heap and must be given back with destroyThread.
Thread* createThread(const char* name, ThreadEntry entry, void* userData, size_t stackSize = 0);

// Waits without time limit for the thread to end. A failed wait is fatal.
void joinThread(Thread* thread);

// Joins (when not joined yet), then gives the record back to the default heap.
void destroyThread(Thread* thread);

// The name the thread was created with ("" when it has none).
const char* threadName(const Thread* thread);

// Names the calling thread: the full name for the profiler and logs, the first 15 characters for the
// operating system (debuggers, top, /proc).
void setCurrentThreadName(const char* name);

// The full name of the calling thread as given to setCurrentThreadName ("" when unnamed).
const char* currentThreadName();

ThreadId currentThreadId();

// Sleeps for the given number of milliseconds; 0 gives up the rest of the time slice.
void sleep(uint32_t milliseconds);

// Number of logical processors. More than kMaxLogicalProcessors is fatal.
uint32_t processorCount();

} // namespace sys
