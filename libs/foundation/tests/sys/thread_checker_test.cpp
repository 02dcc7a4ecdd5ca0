// The owner-thread check: quiet on the owner's thread, fatal on any other in debug builds.

#include "sys/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct CheckedObject {
    sys::ThreadChecker thread;
    void call() const { KV_ASSERT_OWNER_THREAD(thread); }
};

TEST(ThreadCheckerTest, TheOwnerIsTheThreadThatMadeItOrTookIt) {
    CheckedObject object;
    EXPECT_TRUE(object.thread.onOwnerThread());
    object.call();

    bool seenAsOwner = true;
    std::thread([&] { seenAsOwner = object.thread.onOwnerThread(); }).join();
    EXPECT_FALSE(seenAsOwner);

    std::thread([&] {
        object.thread.takeOwnership();
        seenAsOwner = object.thread.onOwnerThread();
    }).join();
    EXPECT_TRUE(seenAsOwner);
    EXPECT_FALSE(object.thread.onOwnerThread());
}

#ifndef NDEBUG
TEST(ThreadCheckerDeathTest, ACallFromAnotherThreadEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CheckedObject object;
    EXPECT_DEATH(std::thread([&] { object.call(); }).join(), "owned by another thread");
}
#endif

} // namespace
