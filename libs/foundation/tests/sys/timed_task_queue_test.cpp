// The timed task queue: due-time order, past due times, payload limits, cancellation and its wait.

#include "sys/clock.h"
#include "sys/timed_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kTimedWaitLimitMs = 60000;

struct Log {
    std::mutex mutex;
    std::vector<int> order;
    sys::Event changed;
    // Signals under the lock: a waiter that saw the entry may destroy the log as soon as it returns, so the
    // queue's thread must be done with the event by then.
    void add(int value) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(value);
        changed.signal();
    }
    // Waits until `count` entries have run (bounded).
    bool waitFor(size_t count) {
        const uint64_t deadline = sys::deadlineInMilliseconds(kTimedWaitLimitMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (order.size() >= count) {
                    return true;
                }
            }
            if (sys::ticksNow() >= deadline) {
                return false;
            }
            changed.wait(50);
        }
    }
    std::vector<int> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
};

void logPayload(void* context, void* payload, uint64_t size) {
    int value = 0;
    if (size >= sizeof(value)) {
        std::memcpy(&value, payload, sizeof(value));
    }
    static_cast<Log*>(context)->add(value);
}

class TimedTaskQueueTest : public ::testing::Test {
protected:
    void SetUp() override { queue_ = sys::createTaskQueueTimed(nullptr); }
    void TearDown() override { sys::destroyTaskQueueTimed(queue_); }

    int32_t post(Log& log, int value, uint64_t due) {
        return sys::dispatchTimedTask(queue_, logPayload, &log, &value, sizeof(value), due);
    }

    sys::TaskQueueTimed* queue_ = nullptr;
};

TEST_F(TimedTaskQueueTest, RunsByDueTimeThenByArrayPosition) {
    Log log;
    const uint64_t due = sys::deadlineInMilliseconds(60);
    post(log, 3, due + sys::millisecondsToTicks(20));
    post(log, 1, due);
    post(log, 2, due); // same due time: the earlier array position wins
    ASSERT_TRUE(log.waitFor(3));
    EXPECT_EQ(log.snapshot(), (std::vector<int>{1, 2, 3}));
    EXPECT_GE(sys::ticksNow(), due + sys::millisecondsToTicks(20));
}

// A queue on a clock of the test's own: an entry runs once the clock has reached its due time, and not a
// tick before. An entry due at the clock's time is the fence that shows what else has run by then.
TEST(TimedTaskQueueClockTest, EntriesRunWhenTheirOwnClockReachesTheirDueTime) {
    struct Clock {
        std::atomic<uint64_t> ticks{1000};
        static uint64_t now(void* self) { return static_cast<Clock*>(self)->ticks.load(); }
    } clock;
    sys::TaskQueueTimed* queue = sys::createTaskQueueTimed(nullptr, {&Clock::now, &clock});
    ASSERT_NE(queue, nullptr);
    Log log;
    auto post = [&](int value, uint64_t due) {
        return sys::dispatchTimedTask(queue, logPayload, &log, &value, sizeof(value), due);
    };
    auto advanceTo = [&](uint64_t ticks) {
        clock.ticks = ticks;
        queue->clockAdvanced();
    };
    post(1, 1100);
    post(2, 1050);
    post(3, 1050);
    post(10, 1000);
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(log.snapshot(), (std::vector<int>{10}));
    advanceTo(1049);
    post(11, 1049);
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.snapshot(), (std::vector<int>{10, 11})) << "one tick before 1050 nothing else is due";
    advanceTo(1050);
    ASSERT_TRUE(log.waitFor(4));
    advanceTo(1099);
    post(12, 1099);
    ASSERT_TRUE(log.waitFor(5));
    EXPECT_EQ(log.snapshot(), (std::vector<int>{10, 11, 2, 3, 12}));
    advanceTo(1100);
    ASSERT_TRUE(log.waitFor(6));
    EXPECT_EQ(log.snapshot(), (std::vector<int>{10, 11, 2, 3, 12, 1}));
    EXPECT_EQ(queue->pendingCount(), 0u);
    sys::destroyTaskQueueTimed(queue);
}

TEST_F(TimedTaskQueueTest, PastDueRunsAtOnceAndAnIdleThreadWakesForNewEntries) {
    Log log;
    post(log, 1, sys::ticksNow() - 1);
    ASSERT_TRUE(log.waitFor(1));
    sys::sleep(30); // the thread now sleeps without a time limit
    post(log, 2, 0);
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(queue_->pendingCount(), 0u);
}

TEST_F(TimedTaskQueueTest, PayloadIsCopiedAndLimitedTo64Bytes) {
    Log log;
    unsigned char payload[65] = {};
    EXPECT_EQ(queue_->dispatchAt(logPayload, &log, payload, 65, 0), sys::DispatchResult::TooLarge);
    EXPECT_EQ(queue_->pendingCount(), 0u) << "nothing is queued";
    int value = 7;
    std::memcpy(payload, &value, sizeof(value));
    EXPECT_EQ(queue_->dispatchAt(logPayload, &log, payload, 64, sys::deadlineInMilliseconds(20)),
              sys::DispatchResult::Queued);
    std::memset(payload, 0, sizeof(payload)); // the queue kept its own copy
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(log.snapshot(), std::vector<int>{7});
}

struct Released {
    std::vector<int> values;
    std::vector<void*> owners;
};

TEST_F(TimedTaskQueueTest, CancellingRemovesOnlyThatContext) {
    Log cancelled;
    Log kept;
    const uint64_t due = sys::deadlineInMilliseconds(80);
    for (int i = 0; i < 3; ++i) {
        post(cancelled, 10 + i, due);
        post(kept, 20 + i, due + i);
    }
    static Released released;
    released = {};
    sys::invalidateTimedTasks(queue_, &cancelled, [](void* context, void* payload, uint64_t, void* owner) {
        int value;
        std::memcpy(&value, payload, sizeof(value));
        released.values.push_back(value);
        released.owners.push_back(owner);
        EXPECT_EQ(context, owner);
    });
    EXPECT_EQ(released.values.size(), 3u);
    EXPECT_EQ(released.owners[0], &cancelled);
    EXPECT_EQ(queue_->pendingCount(), 3u);
    ASSERT_TRUE(kept.waitFor(3));
    EXPECT_EQ(kept.snapshot(), (std::vector<int>{20, 21, 22})) << "the others keep their due times and order";
    EXPECT_TRUE(cancelled.snapshot().empty());
}

struct Periodic {
    sys::TaskQueueTimed* queue = nullptr;
    sys::Event started;
    std::atomic<int> runs{0};
    std::atomic<bool> cancelReturned{false};
    std::atomic<int> runsAfterCancel{0};
};

void periodicTick(void* context, void*, uint64_t) {
    auto* p = static_cast<Periodic*>(context);
    if (p->cancelReturned) {
        ++p->runsAfterCancel;
    }
    ++p->runs;
    p->started.signal();
    sys::sleep(30); // long enough for a cancellation to arrive while this runs
    // Schedules itself again, as periodic checks do.
    p->queue->dispatchAt(periodicTick, p, nullptr, 0, sys::deadlineInMilliseconds(1));
}

TEST_F(TimedTaskQueueTest, CancellingWaitsForTheRunningFunctionAndCatchesItsReschedule) {
    Periodic periodic;
    periodic.queue = queue_;
    queue_->dispatchAt(periodicTick, &periodic, nullptr, 0, 0);
    ASSERT_TRUE(periodic.started.wait(kTimedWaitLimitMs));
    queue_->invalidate(&periodic, nullptr);
    periodic.cancelReturned = true;
    const int runs = periodic.runs;
    // A fence: an entry due now runs after every entry due before it, the caught reschedule included.
    Log fence;
    post(fence, 1, sys::ticksNow());
    ASSERT_TRUE(fence.waitFor(1));
    EXPECT_EQ(periodic.runs, runs) << "a function of the cancelled context ran after the cancellation";
    EXPECT_EQ(periodic.runsAfterCancel, 0);
    EXPECT_EQ(queue_->pendingCount(), 0u);
}

TEST_F(TimedTaskQueueTest, ManyEntriesFromManyThreads) {
    struct Shared {
        sys::TaskQueueTimed* queue;
        std::atomic<int> ran{0};
    } shared{queue_};
    constexpr int kThreads = 4;
    constexpr int kEntries = 200; // beyond the 128 entries kept inline
    sys::Thread* threads[kThreads];
    for (auto& thread : threads) {
        thread = sys::createThread(
            "timed poster",
            [](void* data) {
                auto* s = static_cast<Shared*>(data);
                for (int i = 0; i < kEntries; ++i) {
                    ASSERT_EQ(
                        s->queue->dispatchAt([](void* c, void*, uint64_t) { ++static_cast<Shared*>(c)->ran; },
                                             s, &i, sizeof(i), sys::deadlineInMilliseconds(i % 20)),
                        sys::DispatchResult::Queued);
                }
            },
            &shared);
    }
    for (auto& thread : threads) {
        sys::destroyThread(thread);
    }
    const uint64_t deadline = sys::deadlineInMilliseconds(kTimedWaitLimitMs);
    while (shared.ran < kThreads * kEntries && sys::ticksNow() < deadline) {
        sys::sleep(5);
    }
    EXPECT_EQ(shared.ran, kThreads * kEntries);
}

} // namespace
