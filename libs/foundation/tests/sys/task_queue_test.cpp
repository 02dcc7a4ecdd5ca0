// The managed task queue: posting, inline and auxiliary payloads, a full queue, budgets, cancellation,
// and posting from several threads at once.

#include "support/wait.h"
#include "support/zone_watch.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/task_queue.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the blocks that are out, so that a test sees leaks and double frees of payload memory.
class QueueCountingHeap final : public utils::IHeap {
public:
    void* allocate(uint64_t size, uint64_t alignment) override {
        ++allocations;
        ++outstanding;
        return utils::defaultHeap()->allocate(size, alignment);
    }
    void dealloc(void* pointer) override {
        --outstanding;
        utils::defaultHeap()->dealloc(pointer);
        if (onDealloc) {
            onDealloc();
        }
    }
    std::atomic<int> allocations{0};
    std::atomic<int> outstanding{0};
    std::function<void()> onDealloc;
};

struct Received {
    std::vector<std::vector<unsigned char>> payloads;
    std::vector<bool> nullPayloads;
    int calls = 0;
};

void record(void* context, void* payload, uint64_t size) {
    auto* received = static_cast<Received*>(context);
    ++received->calls;
    const auto* bytes = static_cast<const unsigned char*>(payload);
    received->payloads.emplace_back(bytes, bytes + size);
    received->nullPayloads.push_back(payload == nullptr);
}

void count(void* context, void*, uint64_t) {
    ++*static_cast<int*>(context);
}

std::vector<unsigned char> pattern(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    return bytes;
}

class TaskQueueTest : public ::testing::Test {
protected:
    sys::TaskQueueManaged* makeQueue(uint64_t ringSize, uint64_t maxInline) {
        queue_ = sys::createTaskQueueManaged(&heap_, ringSize, maxInline, &auxHeap_);
        return queue_;
    }
    void TearDown() override {
        sys::destroyTaskQueueManaged(queue_);
        EXPECT_EQ(heap_.outstanding, 0);
        EXPECT_EQ(auxHeap_.outstanding, 0);
    }

    QueueCountingHeap heap_;
    QueueCountingHeap auxHeap_;
    sys::TaskQueueManaged* queue_ = nullptr;
};

TEST_F(TaskQueueTest, MainQueueDimensions) {
    auto* queue = makeQueue(sys::kMainTaskQueueRingSize, sys::kMainTaskQueueMaxInlinePayload);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->capacityUnits(), 24966u);
    EXPECT_EQ(queue->executionThreadId(), sys::currentThreadId());
}

TEST_F(TaskQueueTest, PayloadsArriveIntactInlineOrThroughAuxiliaryMemory) {
    auto* queue = makeQueue(sys::kMainTaskQueueRingSize, sys::kMainTaskQueueMaxInlinePayload);
    struct Case {
        size_t size;
        uint64_t ringBytes; // what the record occupies in the ring
        int newAuxBlocks;   // blocks taken from the auxiliary heap for this post
        int keptAuxBlocks;  // blocks the queue holds for reuse after the task ran
    } cases[] = {
        {0, 40, 0, 0},    {5, 48, 0, 0},    {8, 48, 0, 0},    {127, 168, 0, 0},
        {128, 168, 0, 0}, {129, 48, 1, 1},  {256, 48, 0, 1},  // the 256-byte block of the 129-byte payload
        {257, 48, 1, 2},  {4096, 48, 1, 3}, {5000, 48, 1, 3}, // above the largest block: never kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Received received;
        const std::vector<unsigned char> bytes = pattern(c.size);
        const int auxBefore = auxHeap_.allocations;
        ASSERT_EQ(queue->dispatch(record, &received, bytes.data(), bytes.size(), "test::post"),
                  sys::DispatchResult::Queued);
        EXPECT_EQ(queue->usedBytes(), c.ringBytes);
        EXPECT_EQ(auxHeap_.allocations - auxBefore, c.newAuxBlocks);
        queue->execute(-1);
        ASSERT_EQ(received.calls, 1);
        EXPECT_EQ(received.payloads[0], bytes);
        EXPECT_EQ(received.nullPayloads[0], c.size == 0) << "a payload of size 0 is delivered as null";
        EXPECT_EQ(queue->usedBytes(), 0u);
        EXPECT_EQ(auxHeap_.outstanding, c.keptAuxBlocks);
    }
}

// Blocks of tasks that ran serve later payloads of their size; what the queue keeps is bounded, the rest
// goes back to the auxiliary heap (TearDown sees every kept block given back by the destruction).
TEST_F(TaskQueueTest, AuxiliaryBlocksAreReusedUpToTheKeptLimit) {
    auto* queue = makeQueue(4096, 32);
    const int limitBlocks = static_cast<int>(sys::TaskQueueManaged::kMinKeptPayloadBytes / 512);
    const int posts = static_cast<int>(queue->capacityUnits());
    ASSERT_GT(limitBlocks, posts / 2) << "the rounds below must fit the limit";
    int ran = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int allocationsBefore = auxHeap_.allocations;
        for (int i = 0; i < posts; ++i) {
            const std::vector<unsigned char> bytes = pattern(300 + static_cast<size_t>(i));
            ASSERT_EQ(queue->dispatch(count, &ran, bytes.data(), bytes.size(), "test::big"),
                      sys::DispatchResult::Queued);
        }
        queue->execute(-1);
        EXPECT_EQ(auxHeap_.allocations - allocationsBefore, round == 0 ? posts : 0);
        EXPECT_EQ(auxHeap_.outstanding, posts);
    }
    EXPECT_EQ(ran, 3 * posts);

    // A queue whose limit is smaller than one batch keeps only what fits.
    sys::Mutex lock("test: blocks");
    sys::TaskPayloadBlocks blocks(&auxHeap_, 2 * 512, lock);
    void* taken[4];
    for (void*& block : taken) {
        block = blocks.take(400);
    }
    for (void* block : taken) {
        blocks.keep(block, 400);
    }
    blocks.publishKept();
    EXPECT_EQ(auxHeap_.outstanding, posts + 2);
}

TEST_F(TaskQueueTest, CallerPreparedAuxiliaryPayload) {
    auto* queue = makeQueue(4096, 64);
    void* memory = nullptr;
    const sys::AuxHandle handle = queue->allocateAux(300, 16, &memory);
    ASSERT_GE(handle, 0x10000u);
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0x5A, 300);
    Received received;
    ASSERT_EQ(queue->dispatchAuxHandle(record, &received, handle, "test::aux"), sys::DispatchResult::Queued);
    queue->execute(-1);
    ASSERT_EQ(received.calls, 1);
    EXPECT_EQ(received.payloads[0], std::vector<unsigned char>(300, 0x5A));
}

// A handle whose slot was given back and taken again carries the old generation: it must reach neither the
// new owner's memory nor free it. Handles that name no slot at all behave the same.
TEST_F(TaskQueueTest, StaleAndInvalidAuxiliaryHandlesDeliverNoPayloadAndFreeNothing) {
    auto* queue = makeQueue(4096, 64);
    void* memory = nullptr;
    const sys::AuxHandle stale = queue->allocateAux(100, 8, &memory);
    ASSERT_GE(stale, 0x10000u);
    Received first;
    ASSERT_EQ(queue->dispatchAuxHandle(record, &first, stale, "test::first"), sys::DispatchResult::Queued);
    queue->execute(-1);

    const sys::AuxHandle current = queue->allocateAux(200, 8, &memory);
    ASSERT_EQ(current & 0xFFFFu, stale & 0xFFFFu) << "the freed slot is taken again";
    ASSERT_NE(current, stale) << "with a new generation";
    std::memset(memory, 0x3C, 200);

    struct Case {
        const char* label;
        sys::AuxHandle handle;
    };
    const Case cases[] = {
        {"stale generation", stale},
        {"invalid", sys::kInvalidAuxHandle},
        {"below 0x10000", current & 0xFFFFu},
        {"slot index past the slots", (current & 0xFFFF0000u) | 0x1234u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Received received;
        ASSERT_EQ(queue->dispatchAuxHandle(record, &received, c.handle, "test::bad"),
                  sys::DispatchResult::Queued);
        queue->execute(-1);
        ASSERT_EQ(received.calls, 1);
        EXPECT_TRUE(received.nullPayloads[0]);
        EXPECT_TRUE(received.payloads[0].empty());
        EXPECT_EQ(auxHeap_.outstanding, 1) << "the current owner's memory was freed";
    }

    // A cancelled record with a stale handle releases nothing either.
    Received cancelled;
    ASSERT_EQ(queue->dispatchAuxHandle(record, &cancelled, stale, "test::cancelled"),
              sys::DispatchResult::Queued);
    queue->invalidateContext(&cancelled, record);
    ASSERT_EQ(cancelled.calls, 1);
    EXPECT_TRUE(cancelled.nullPayloads[0]);
    queue->execute(-1);
    EXPECT_EQ(auxHeap_.outstanding, 1);

    Received owner;
    ASSERT_EQ(queue->dispatchAuxHandle(record, &owner, current, "test::owner"), sys::DispatchResult::Queued);
    queue->execute(-1);
    ASSERT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.payloads[0], std::vector<unsigned char>(200, 0x3C));
    EXPECT_EQ(auxHeap_.outstanding, 0);
}

TEST_F(TaskQueueTest, DispatchTaskRefusesPayloadsAboveTheInlineLimit) {
    auto* queue = makeQueue(4096, 64);
    const std::vector<unsigned char> bytes = pattern(65);
    int calls = 0;
    EXPECT_EQ(queue->dispatchTask(count, &calls, bytes.data(), bytes.size(), 0, "test::tooLarge"),
              sys::DispatchResult::TooLarge);
    EXPECT_EQ(queue->usedBytes(), 0u);
    // The refused post gave its unit back: the queue still takes as many records as before.
    for (uint32_t i = 0; i < queue->capacityUnits(); ++i) {
        ASSERT_EQ(queue->dispatchTask(count, &calls, bytes.data(), 64, 0, "test::fill"),
                  sys::DispatchResult::Queued);
    }
    queue->execute(-1);
    EXPECT_EQ(calls, static_cast<int>(queue->capacityUnits()));
}

TEST_F(TaskQueueTest, BudgetZeroRunsOneTaskAndNegativeRunsAllIncludingNewOnes) {
    auto* queue = makeQueue(4096, 32);
    int calls = 0;
    for (int i = 0; i < 3; ++i) {
        queue->dispatch(count, &calls, nullptr, 0, "test::count");
    }
    queue->execute(0);
    EXPECT_EQ(calls, 1);

    struct Chain {
        sys::TaskQueueManaged* queue;
        int remaining;
        int* calls;
    } chain{queue, 2, &calls};
    queue->dispatch(
        [](void* context, void*, uint64_t) {
            auto* c = static_cast<Chain*>(context);
            ++*c->calls;
            c->queue->dispatch(count, c->calls, nullptr, 0, "test::followUp");
        },
        &chain, nullptr, 0, "test::chain");
    queue->execute(-1);
    EXPECT_EQ(calls, 5) << "two left, the chain task and the task it posted";
}

// On a clock of its own that moves 10 ticks at each reading, a budget of 25 ticks runs three tasks: the
// readings after them give 10, 20 and 30 ticks since the start.
TEST_F(TaskQueueTest, BudgetIsMeasuredOnTheQueuesClock) {
    auto* queue = makeQueue(4096, 32);
    struct SteppingClock {
        uint64_t ticks = 1000;
        static uint64_t now(void* context) { return static_cast<SteppingClock*>(context)->ticks += 10; }
    } stepping;
    queue->setClock({SteppingClock::now, &stepping});
    int calls = 0;
    for (int i = 0; i < 6; ++i) {
        queue->dispatch(count, &calls, nullptr, 0, "test::count");
    }
    queue->execute(25);
    EXPECT_EQ(calls, 3);
    queue->execute(10);
    EXPECT_EQ(calls, 4) << "a budget that one reading uses up runs one task";
    queue->execute(-1);
    EXPECT_EQ(calls, 6);
}

// A full queue: 24966 records fill the main queue whatever their size.
class FullQueueTest : public TaskQueueTest {
protected:
    void fill() {
        queue_ = makeQueue(sys::kMainTaskQueueRingSize, sys::kMainTaskQueueMaxInlinePayload);
        for (uint32_t i = 0; i < queue_->capacityUnits(); ++i) {
            ASSERT_EQ(queue_->dispatch(count, &executed_, nullptr, 0, "test::fill"),
                      sys::DispatchResult::Queued);
        }
    }
    int executed_ = 0;
};

struct BlockedPoster {
    sys::TaskQueueManaged* queue;
    int* target;
    std::atomic<bool> returned{false};
    int32_t result = -1;
};

void postFromOtherThread(void* data) {
    auto* poster = static_cast<BlockedPoster*>(data);
    poster->result = poster->queue->dispatch(count, poster->target, nullptr, 0, "test::blocked");
    poster->returned = true;
}

TEST_F(FullQueueTest, PosterOnAnotherThreadWaitsForRoom) {
    fill();
    testing_support::ZoneWatch waiting("wating for buffer");
    BlockedPoster poster{queue_, &executed_};
    sys::Thread* thread = sys::createThread("blocked poster", postFromOtherThread, &poster);
    ASSERT_TRUE(waiting.waitEntered(60000)) << "the poster never started waiting for room";
    EXPECT_FALSE(poster.returned) << "a full queue makes other threads wait";
    queue_->execute(0);
    sys::destroyThread(thread); // returns once the post went through
    EXPECT_EQ(poster.result, sys::DispatchResult::Queued);
    queue_->execute(-1);
    EXPECT_EQ(executed_, static_cast<int>(queue_->capacityUnits()) + 1);
}

TEST_F(FullQueueTest, ExecutionThreadMakesRoomByRunningOneTask) {
    fill();
    int mine = 0;
    EXPECT_EQ(queue_->dispatch(count, &mine, nullptr, 0, "test::main"), sys::DispatchResult::Queued);
    EXPECT_EQ(executed_, 1) << "exactly one pending task ran to make room";
    queue_->execute(-1);
    EXPECT_EQ(mine, 1);
}

struct NestedPost {
    sys::TaskQueueManaged* queue;
    int32_t inlineResult = -1;
    int32_t auxResult = -1;
    int lostRan = 0;
};

std::mutex g_logMutex;
std::string g_logText;

void captureLog(void*, uint32_t, const char* text, uint64_t length) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logText.append(text, strnlen(text, length));
}

TEST_F(TaskQueueTest, PostFromInsideATaskOnAFullQueueIsRefusedAndReported) {
    sys::logger().addSink(captureLog, nullptr);
    sys::startLoggerThread();
    auto* queue = makeQueue(4096, 32);
    NestedPost nested{queue};
    ASSERT_EQ(queue->dispatch(
                  [](void* context, void*, uint64_t) {
                      auto* n = static_cast<NestedPost*>(context);
                      const std::vector<unsigned char> big = pattern(500);
                      n->inlineResult =
                          n->queue->dispatch(count, &n->lostRan, nullptr, 0, "test::lostInline");
                      n->auxResult =
                          n->queue->dispatch(count, &n->lostRan, big.data(), big.size(), "test::lostAux");
                  },
                  &nested, nullptr, 0, "test::nested"),
              sys::DispatchResult::Queued);
    int fillers = 0;
    for (uint32_t i = 1; i < queue->capacityUnits(); ++i) {
        ASSERT_EQ(queue->dispatch(count, &fillers, nullptr, 0, "test::fill"), sys::DispatchResult::Queued);
    }
    queue->execute(-1);
    EXPECT_EQ(nested.inlineResult, sys::DispatchResult::Full);
    EXPECT_EQ(nested.auxResult, sys::DispatchResult::Full);
    EXPECT_EQ(nested.lostRan, 0);
    EXPECT_EQ(fillers, static_cast<int>(queue->capacityUnits()) - 1);
    EXPECT_EQ(auxHeap_.outstanding, 0) << "the refused large payload's memory was given back";
    sys::stopLogger();
    std::lock_guard<std::mutex> lock(g_logMutex);
    EXPECT_NE(g_logText.find("test::lostInline not queued (queue full)"), std::string::npos) << g_logText;
    EXPECT_NE(g_logText.find("test::lostAux not queued (queue full)"), std::string::npos) << g_logText;
}

struct Cancellable {
    int ran = 0;
    int released = 0;
    std::vector<std::vector<unsigned char>> releasedPayloads;
};

void runCancellable(void* context, void*, uint64_t) {
    ++static_cast<Cancellable*>(context)->ran;
}
void otherFunction(void* context, void*, uint64_t) {
    ++static_cast<Cancellable*>(context)->ran;
}
void releaseCancellable(void* context, void* payload, uint64_t size) {
    auto* c = static_cast<Cancellable*>(context);
    ++c->released;
    const auto* bytes = static_cast<const unsigned char*>(payload);
    c->releasedPayloads.emplace_back(bytes, bytes + size);
}

TEST_F(TaskQueueTest, CancellingReleasesEachQueuedTaskOnce) {
    auto* queue = makeQueue(4096, 32);
    Cancellable target;
    Cancellable bystander;
    const std::vector<unsigned char> small = pattern(3);
    const std::vector<unsigned char> big = pattern(100);
    queue->dispatch(runCancellable, &target, small.data(), small.size(), "test::small");
    queue->dispatch(runCancellable, &bystander, nullptr, 0, "test::bystander");
    queue->dispatch(runCancellable, &target, big.data(), big.size(), "test::big");
    queue->dispatch(otherFunction, &target, nullptr, 0, "test::other");

    queue->invalidate(&target, runCancellable, releaseCancellable);
    EXPECT_EQ(target.released, 2) << "only tasks of this context and function";
    ASSERT_EQ(target.releasedPayloads.size(), 2u);
    EXPECT_EQ(target.releasedPayloads[0], small);
    EXPECT_EQ(target.releasedPayloads[1], big) << "auxiliary payloads are resolved for the release callback";

    queue->invalidateContext(&target, releaseCancellable);
    EXPECT_EQ(target.released, 3) << "the second cancellation only finds the task of the other function";
    queue->invalidateContext(&target, releaseCancellable);
    EXPECT_EQ(target.released, 3) << "nothing is left to release";

    queue->execute(-1);
    EXPECT_EQ(target.ran, 0);
    EXPECT_EQ(bystander.ran, 1);
    EXPECT_EQ(queue->usedBytes(), 0u);
}

// The auxiliary memory of a cancelled task goes back to its heap with no queue mutex held: meanwhile another
// thread can cancel on the same queue, which takes the exec and ring mutexes.
TEST_F(TaskQueueTest, CancelledAuxiliaryMemoryGoesBackOutsideTheQueueMutexes) {
    auto* queue = makeQueue(4096, 32);
    void* memory = nullptr;
    const sys::AuxHandle handle = queue->allocateAux(300, 16, &memory);
    ASSERT_NE(memory, nullptr);
    Cancellable target;
    Cancellable other;
    ASSERT_EQ(queue->dispatchAuxHandle(runCancellable, &target, handle, "test::aux"),
              sys::DispatchResult::Queued);
    std::thread canceller;
    std::atomic<bool> otherCancelled{false};
    bool cancelledMeanwhile = false;
    auxHeap_.onDealloc = [&] {
        canceller = std::thread([&] {
            queue->invalidateContext(&other, nullptr);
            otherCancelled = true;
        });
        cancelledMeanwhile = testing_support::waitUntil([&] { return otherCancelled.load(); });
    };
    queue->invalidateContext(&target, releaseCancellable);
    auxHeap_.onDealloc = nullptr;
    ASSERT_TRUE(canceller.joinable()) << "the payload memory went back";
    canceller.join();
    EXPECT_TRUE(cancelledMeanwhile);
    EXPECT_EQ(target.released, 1);
    queue->execute(-1);
    EXPECT_EQ(target.ran, 0);
}

// Large payloads of tasks that never run go back when the queue is destroyed, and a cancelled one only
// once (TearDown counts the blocks that are still out).
TEST_F(TaskQueueTest, DestroyingTheQueueGivesBackLargePayloadsOfQueuedTasks) {
    auto* queue = makeQueue(4096, 32);
    Cancellable kept;
    Cancellable cancelled;
    const std::vector<unsigned char> big = pattern(300);
    queue->dispatch(runCancellable, &kept, big.data(), big.size(), "test::kept");
    queue->dispatch(runCancellable, &cancelled, big.data(), big.size(), "test::cancelled");
    queue->dispatch(runCancellable, &kept, big.data(), big.size(), "test::kept");
    queue->invalidateContext(&cancelled, releaseCancellable);
    EXPECT_EQ(cancelled.released, 1);
    EXPECT_EQ(auxHeap_.outstanding, 2) << "the cancelled task's payload went back right away";
    queue->execute(0);
    EXPECT_EQ(kept.ran, 1);
    EXPECT_EQ(auxHeap_.outstanding, 2) << "the block of the task that ran is kept for reuse";
}

TEST_F(TaskQueueTest, TaskCancellingItsOwnContextIsNotReleasedAgain) {
    auto* queue = makeQueue(4096, 32);
    struct Self {
        sys::TaskQueueManaged* queue;
        Cancellable state;
    } self{queue, {}};
    queue->dispatch(
        [](void* context, void*, uint64_t) {
            auto* s = static_cast<Self*>(context);
            ++s->state.ran;
            s->queue->invalidateContext(
                s, [](void* c, void*, uint64_t) { ++static_cast<Self*>(c)->state.released; });
        },
        &self, nullptr, 0, "test::self");
    queue->dispatch([](void*, void*, uint64_t) { FAIL() << "cancelled task ran"; }, &self, nullptr, 0,
                    "test::later");
    queue->execute(-1);
    EXPECT_EQ(self.state.ran, 1);
    EXPECT_EQ(self.state.released, 1) << "only the later task is released, not the running one";
}

struct SlowTask {
    sys::Event started;
    testing_support::ZoneWatch* waiting = nullptr;
    std::atomic<bool> done{false};
    std::atomic<bool> cancelReturned{false};
    bool doneWhenCancelReturned = false;
    sys::TaskQueueManaged* queue = nullptr;
};

void cancelFromOtherThread(void* data) {
    auto* slow = static_cast<SlowTask*>(data);
    slow->started.wait();
    slow->queue->invalidateContext(slow, nullptr);
    slow->doneWhenCancelReturned = slow->done;
    slow->cancelReturned = true;
}

TEST_F(TaskQueueTest, CancellingFromAnotherThreadWaitsForTheRunningTask) {
    auto* queue = makeQueue(4096, 32);
    testing_support::ZoneWatch waiting("wait for task finish");
    SlowTask slow;
    slow.queue = queue;
    slow.waiting = &waiting;
    sys::Thread* canceller = sys::createThread("canceller", cancelFromOtherThread, &slow);
    queue->dispatch(
        [](void* context, void*, uint64_t) {
            auto* s = static_cast<SlowTask*>(context);
            s->started.signal();
            EXPECT_TRUE(s->waiting->waitEntered(60000)) << "the cancellation did not wait for the task";
            EXPECT_FALSE(s->cancelReturned) << "the cancellation returned while the task still ran";
            s->done = true;
        },
        &slow, nullptr, 0, "test::slow");
    queue->execute(-1);
    sys::destroyThread(canceller);
    EXPECT_TRUE(slow.doneWhenCancelReturned);
}

TEST(TaskQueueDeathTest, ExecutingFromAnotherThreadIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KV_ASSERT_DIALOG", "0", 1);
    sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(nullptr, 4096, 32, nullptr);
    EXPECT_DEATH(
        {
            sys::Thread* thread = sys::createThread(
                "wrong thread", [](void* q) { static_cast<sys::TaskQueueManaged*>(q)->execute(-1); }, queue);
            sys::destroyThread(thread);
        },
        "Task queue execute from wrong thread");
    sys::destroyTaskQueueManaged(queue);
}

// Producers on several threads post sequences with payloads of several sizes to a small queue, so that
// they keep waiting for room, while another thread cancels one context again and again. Every task of
// the cancelled context is either run or released, never both and never neither; the others arrive
// intact and in order.
struct StressPayload {
    uint32_t producer;
    uint32_t sequence;
    unsigned char filler[200];
};

struct Victim {
    std::atomic<int> posted{0};
    std::atomic<int> ran{0};
    std::atomic<int> released{0};
};

struct StressState {
    static constexpr uint32_t kProducers = 4;
    static constexpr uint32_t kPosts = 6000;
    sys::TaskQueueManaged* queue = nullptr;
    std::atomic<uint32_t> nextProducer{0};
    std::atomic<uint32_t> finishedProducers{0};
    uint32_t nextSequence[kProducers] = {};
    int orderErrors = 0;
    int payloadErrors = 0;
    int received = 0;
    Victim victim;
    std::atomic<bool> stopCanceller{false};
};

uint64_t stressSize(uint32_t sequence) {
    const uint64_t sizes[] = {8, 24, 48, sizeof(StressPayload)};
    return sizes[sequence % 4];
}

void receiveStress(void* context, void* payload, uint64_t size) {
    auto* state = static_cast<StressState*>(context);
    const auto* p = static_cast<const StressPayload*>(payload);
    ++state->received;
    if (size != stressSize(p->sequence)) {
        ++state->payloadErrors;
    }
    for (uint64_t i = 8; i < size; ++i) {
        if (p->filler[i - 8] != static_cast<unsigned char>(p->sequence + i)) {
            ++state->payloadErrors;
            break;
        }
    }
    if (p->sequence != state->nextSequence[p->producer]++) {
        ++state->orderErrors;
    }
}

void runVictim(void* context, void*, uint64_t) {
    ++static_cast<Victim*>(context)->ran;
}
void releaseVictim(void* context, void*, uint64_t) {
    ++static_cast<Victim*>(context)->released;
}

void produceStress(void* data) {
    auto* state = static_cast<StressState*>(data);
    const uint32_t producer = state->nextProducer++;
    const std::vector<unsigned char> victimPayload = pattern(150);
    for (uint32_t sequence = 0; sequence < StressState::kPosts; ++sequence) {
        StressPayload payload{producer, sequence, {}};
        for (uint64_t i = 8; i < sizeof(payload); ++i) {
            payload.filler[i - 8] = static_cast<unsigned char>(sequence + i);
        }
        EXPECT_EQ(
            state->queue->dispatch(receiveStress, state, &payload, stressSize(sequence), "test::stress"),
            sys::DispatchResult::Queued);
        if (sequence % 3 == 0) {
            // Producer 0 posts through auxiliary memory, the others inline.
            const uint64_t size = producer == 0 ? victimPayload.size() : 4;
            ++state->victim.posted;
            EXPECT_EQ(
                state->queue->dispatch(runVictim, &state->victim, victimPayload.data(), size, "test::victim"),
                sys::DispatchResult::Queued);
        }
    }
    ++state->finishedProducers;
}

void cancelRepeatedly(void* data) {
    auto* state = static_cast<StressState*>(data);
    while (!state->stopCanceller) {
        state->queue->invalidateContext(&state->victim, releaseVictim);
        sys::sleep(0);
    }
}

TEST_F(TaskQueueTest, ProducersOnManyThreadsWithConcurrentCancellation) {
    StressState state;
    state.queue = makeQueue(16 * 1024, 64);
    sys::Thread* producers[StressState::kProducers];
    for (auto& producer : producers) {
        producer = sys::createThread("stress producer", produceStress, &state);
    }
    sys::Thread* canceller = sys::createThread("stress canceller", cancelRepeatedly, &state);
    const uint64_t deadline = sys::deadlineInMilliseconds(60000);
    while (state.finishedProducers < StressState::kProducers && sys::ticksNow() < deadline) {
        state.queue->execute(-1);
    }
    state.stopCanceller = true;
    sys::destroyThread(canceller);
    ASSERT_EQ(state.finishedProducers, StressState::kProducers) << "producers did not finish in time";
    for (auto& producer : producers) {
        sys::destroyThread(producer);
    }
    state.queue->execute(-1);
    EXPECT_EQ(state.received, static_cast<int>(StressState::kProducers * StressState::kPosts));
    EXPECT_EQ(state.orderErrors, 0);
    EXPECT_EQ(state.payloadErrors, 0);
    EXPECT_GT(state.victim.released, 0) << "the canceller never caught a queued task";
    EXPECT_EQ(state.victim.ran + state.victim.released, state.victim.posted.load());
}

} // namespace
