// The task scheduler: worker counts, the fixed record pool and its generations, readiness (children and
// dependencies), start-up counting, and many small jobs from several threads.

#include "sys/clock.h"
#include "sys/task_scheduler.h"
#include "sys/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWaitLimitMs = 10000;

class TaskSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { sys::initTaskScheduler(nullptr); }
    void TearDown() override { sys::shutdownTaskScheduler(); }

    // Helps until every handle reads as finished (bounded).
    static bool helpUntilFinished(const std::vector<sys::TaskHandle>& handles) {
        const uint64_t deadline = sys::deadlineInMilliseconds(kWaitLimitMs);
        for (;;) {
            bool all = true;
            for (const sys::TaskHandle& handle : handles) {
                all = all && sys::isTaskFinished(handle);
            }
            if (all) {
                return true;
            }
            if (sys::ticksNow() >= deadline) {
                return false;
            }
            sys::helpWithWork();
        }
    }
};

void increment(void* data) {
    ++*static_cast<std::atomic<int>*>(data);
}

TEST(TaskSchedulerWorkersTest, OneLessThanTheProcessorsWithinLimits) {
    struct Case {
        uint32_t processors;
        uint32_t maximum;
        uint32_t expected;
    } cases[] = {{1, 8, 1},  {2, 8, 1},  {4, 8, 3},      {9, 8, 8},
                 {16, 8, 8}, {32, 8, 8}, {200, 100, 64}, {4, 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(sys::schedulerWorkerCountFor(c.processors, c.maximum), c.expected)
            << c.processors << " processors, at most " << c.maximum;
    }
}

TEST(TaskSchedulerLifetimeTest, OnlyTheLastShutdownStopsTheWorkers) {
    EXPECT_EQ(sys::taskSchedulerWorkerCount(), 0u);
    sys::initTaskScheduler(nullptr);
    const uint32_t workers = sys::taskSchedulerWorkerCount();
    EXPECT_EQ(workers, sys::schedulerWorkerCountFor(sys::processorCount(), sys::kMaxSchedulerWorkers));
    sys::initTaskScheduler(nullptr);
    EXPECT_EQ(sys::taskSchedulerWorkerCount(), workers) << "a second start only counts";
    sys::shutdownTaskScheduler();
    EXPECT_EQ(sys::taskSchedulerWorkerCount(), workers);

    std::atomic<int> ran{0};
    const sys::TaskHandle handle = sys::createTask(increment, &ran);
    sys::submitTask(handle);
    const uint64_t deadline = sys::deadlineInMilliseconds(kWaitLimitMs);
    while (!sys::isTaskFinished(handle) && sys::ticksNow() < deadline) {
        sys::sleep(1); // the workers alone run it
    }
    EXPECT_EQ(ran, 1);

    sys::shutdownTaskScheduler();
    EXPECT_EQ(sys::taskSchedulerWorkerCount(), 0u);
}

TEST_F(TaskSchedulerTest, PoolOf1024RecordsThenNullHandles) {
    std::atomic<int> ran{0};
    std::vector<sys::TaskHandle> handles;
    for (uint32_t i = 0; i < sys::kTaskPoolSize; ++i) {
        const sys::TaskHandle handle = sys::createTask(increment, &ran);
        ASSERT_FALSE(sys::isNullTask(handle)) << i;
        handles.push_back(handle);
    }
    const sys::TaskHandle overflow = sys::createTask(increment, &ran);
    EXPECT_TRUE(sys::isNullTask(overflow));
    EXPECT_EQ(overflow.generation, 0u);

    for (const sys::TaskHandle& handle : handles) {
        sys::submitTask(handle);
    }
    ASSERT_TRUE(helpUntilFinished(handles));
    EXPECT_EQ(ran, static_cast<int>(sys::kTaskPoolSize));
    const sys::TaskHandle again = sys::createTask(increment, &ran);
    EXPECT_FALSE(sys::isNullTask(again)) << "finished records went back to the pool";
    sys::submitTask(again);
    ASSERT_TRUE(helpUntilFinished({again}));
}

TEST_F(TaskSchedulerTest, StaleHandleStaysFinishedAfterItsRecordIsReused) {
    std::atomic<int> ran{0};
    const sys::TaskHandle first = sys::createTask(increment, &ran);
    sys::submitTask(first);
    ASSERT_TRUE(helpUntilFinished({first}));

    // The worker that ran the first task marks it finished before it hands the record back, so a task
    // created in between gets another record: those are held (not submitted) until the freed record comes
    // back as the head of the free list.
    std::vector<sys::TaskHandle> held;
    sys::TaskHandle second = sys::createTask(increment, &ran);
    while (second.index != first.index && held.size() < 64) {
        ASSERT_FALSE(sys::isNullTask(second));
        held.push_back(second);
        std::this_thread::yield();
        second = sys::createTask(increment, &ran);
    }
    ASSERT_EQ(second.index, first.index) << "the freed record is the head of the free list";
    EXPECT_NE(second.generation, first.generation);
    EXPECT_TRUE(sys::isTaskFinished(first));
    EXPECT_FALSE(sys::isTaskFinished(second)) << "created, not yet submitted";
    sys::submitTask(second);
    ASSERT_TRUE(helpUntilFinished({second}));
    EXPECT_EQ(ran, 2);
    for (const sys::TaskHandle& handle : held) {
        sys::submitTask(handle);
    }
    ASSERT_TRUE(helpUntilFinished(held));
    EXPECT_EQ(ran, 2 + static_cast<int>(held.size()));
}

TEST_F(TaskSchedulerTest, HelpingWithAnEmptyRingRunsNothing) {
    std::atomic<int> ran{0};
    const sys::TaskHandle created = sys::createTask(increment, &ran); // created, never submitted
    sys::helpWithWork(); // returns: with nothing queued it has nothing to wait for
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(sys::isTaskFinished(created));
    sys::submitTask(created);
    ASSERT_TRUE(helpUntilFinished({created}));
    EXPECT_EQ(ran.load(), 1);
}

struct Ordered {
    std::atomic<int> clock{0};
    int gateOpenedAt = -1;
    std::atomic<bool> gateOpen{false};
    int dependentRanAt = -1;
    int childRanAt[2] = {-1, -1};
    int parentRanAt = -1;
};

TEST_F(TaskSchedulerTest, DependencyRunsFirst) {
    Ordered order;
    const sys::TaskHandle gate = sys::createTask(
        [](void* data) {
            auto* o = static_cast<Ordered*>(data);
            while (!o->gateOpen) {
                sys::sleep(1);
            }
            o->gateOpenedAt = o->clock++;
        },
        &order, "gate", sys::kNullTaskHandle, sys::kNullTaskHandle);
    const sys::TaskHandle dependent = sys::createTask(
        [](void* data) {
            auto* o = static_cast<Ordered*>(data);
            o->dependentRanAt = o->clock++;
        },
        &order, "dependent", sys::kNullTaskHandle, gate);
    sys::submitTask(dependent); // parked: its dependency has not finished
    sys::submitTask(gate);
    sys::sleep(20);
    EXPECT_EQ(order.dependentRanAt, -1);
    order.gateOpen = true;
    ASSERT_TRUE(helpUntilFinished({gate, dependent}));
    EXPECT_EQ(order.gateOpenedAt, 0);
    EXPECT_EQ(order.dependentRanAt, 1);
}

TEST_F(TaskSchedulerTest, ParentRunsAfterItsChildren) {
    Ordered order;
    const sys::TaskHandle parent = sys::createTask(
        [](void* data) {
            auto* o = static_cast<Ordered*>(data);
            o->parentRanAt = o->clock++;
        },
        &order, "parent", sys::kNullTaskHandle, sys::kNullTaskHandle);
    sys::TaskHandle children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = sys::createTask(
            i == 0 ? [](void* data) {
                auto* o = static_cast<Ordered*>(data);
                o->childRanAt[0] = o->clock++;
            }
                   : [](void* data) {
                         auto* o = static_cast<Ordered*>(data);
                         o->childRanAt[1] = o->clock++;
                     },
            &order, "child", parent, sys::kNullTaskHandle);
    }
    sys::submitTask(parent);
    sys::sleep(10);
    EXPECT_EQ(order.parentRanAt, -1) << "children are not submitted yet";
    EXPECT_FALSE(sys::isTaskFinished(parent));
    sys::submitTask(children[0]);
    sys::submitTask(children[1]);
    ASSERT_TRUE(helpUntilFinished({parent}));
    EXPECT_EQ(order.parentRanAt, 2);
    EXPECT_TRUE(sys::isTaskFinished(children[0]));
    EXPECT_TRUE(sys::isTaskFinished(children[1]));
}

// Several submitters each push batches of small jobs, some chained by dependencies, and wait for their
// own jobs by helping. Every job runs exactly once and every chain keeps its order.
struct Submitter {
    std::atomic<int> ran{0};
    std::atomic<int> chainErrors{0};
    int expected = 0;
    bool finishedInTime = false;
};

struct ChainLink {
    std::atomic<int>* chainPosition;
    int position;
    Submitter* submitter;
};

void runLink(void* data) {
    auto* link = static_cast<ChainLink*>(data);
    if (link->chainPosition->fetch_add(1) != link->position) {
        ++link->submitter->chainErrors;
    }
    ++link->submitter->ran;
}

void submitBatches(void* data) {
    auto* submitter = static_cast<Submitter*>(data);
    constexpr int kBatches = 40;
    constexpr int kChainLength = 4;
    constexpr int kChains = 10;
    const uint64_t deadline = sys::deadlineInMilliseconds(30000);
    for (int batch = 0; batch < kBatches; ++batch) {
        std::atomic<int> positions[kChains];
        std::vector<ChainLink> links(kChains * kChainLength);
        std::vector<sys::TaskHandle> handles;
        for (int chain = 0; chain < kChains; ++chain) {
            positions[chain] = 0;
            sys::TaskHandle previous = sys::kNullTaskHandle;
            std::vector<sys::TaskHandle> chainHandles;
            for (int position = 0; position < kChainLength; ++position) {
                ChainLink& link = links[chain * kChainLength + position];
                link = ChainLink{&positions[chain], position, submitter};
                sys::TaskHandle handle;
                while (sys::isNullTask(
                    handle = sys::createTask(runLink, &link, nullptr, sys::kNullTaskHandle, previous))) {
                    sys::helpWithWork(); // the pool is shared with the other submitters
                }
                chainHandles.push_back(handle);
                previous = handle;
            }
            // Later links first, so that they are parked and promoted as their dependencies finish.
            for (auto it = chainHandles.rbegin(); it != chainHandles.rend(); ++it) {
                sys::submitTask(*it);
            }
            handles.insert(handles.end(), chainHandles.begin(), chainHandles.end());
            submitter->expected += kChainLength;
        }
        for (;;) {
            bool all = true;
            for (const sys::TaskHandle& handle : handles) {
                all = all && sys::isTaskFinished(handle);
            }
            if (all) {
                break;
            }
            if (sys::ticksNow() >= deadline) {
                return;
            }
            sys::helpWithWork();
        }
    }
    submitter->finishedInTime = true;
}

TEST_F(TaskSchedulerTest, ManySubmittersWithDependencyChains) {
    constexpr int kSubmitters = 4;
    Submitter submitters[kSubmitters];
    sys::Thread* threads[kSubmitters];
    for (int i = 0; i < kSubmitters; ++i) {
        threads[i] = sys::createThread("submitter", submitBatches, &submitters[i]);
    }
    for (int i = 0; i < kSubmitters; ++i) {
        sys::destroyThread(threads[i]);
        EXPECT_TRUE(submitters[i].finishedInTime) << "submitter " << i << " timed out";
        EXPECT_EQ(submitters[i].ran, submitters[i].expected);
        EXPECT_EQ(submitters[i].chainErrors, 0);
    }
}

} // namespace
