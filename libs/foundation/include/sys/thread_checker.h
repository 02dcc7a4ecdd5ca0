#pragma once

// Owner-thread checks for objects that live on one thread (most often the main thread). The checker
// remembers the thread that made it; KV_ASSERT_OWNER_THREAD ends the process in debug builds when a call
// arrives on any other thread, and costs nothing in release builds.

#include "sys/thread.h"
#include "utils/assert.h"

namespace sys {

class ThreadChecker {
public:
    ThreadChecker() : owner_(currentThreadId()) {}

    // True on the thread that made the checker (or the one it was last handed to).
    bool onOwnerThread() const { return currentThreadId() == owner_; }

    // For an object made on one thread and then handed, before its first use, to the thread it lives on.
    void takeOwnership() { owner_ = currentThreadId(); }

private:
    ThreadId owner_;
};

} // namespace sys

#ifdef NDEBUG
#define KV_ASSERT_OWNER_THREAD(checker) ((void)0)
#else
#define KV_ASSERT_OWNER_THREAD(checker)                                                                      \
    KV_CHECK_MSG((checker).onOwnerThread(), "called on thread %u, owned by another thread",                  \
                 static_cast<unsigned>(::sys::currentThreadId()))
#endif
