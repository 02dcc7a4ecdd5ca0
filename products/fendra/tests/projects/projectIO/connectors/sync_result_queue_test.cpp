// The sync worker's results on their way to the main thread: order, the budget of outstanding bytes, the
// stop when results were lost and the start once the budget is empty again, which leaves a paused
// synchronisation paused.

#include "projects/projectIO/connectors/sync_result_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

class SyncResultQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainQueue_ = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
        SyncResultQueue::Control control;
        control.context = this;
        control.isStarted = [](void* self) { return static_cast<SyncResultQueueTest*>(self)->started_; };
        control.stop = [](void* self) {
            auto* test = static_cast<SyncResultQueueTest*>(self);
            test->started_ = false;
            ++test->stops_;
            test->results_->discard();
            test->results_->noteStoppedByOwner();
        };
        control.start = [](void* self) {
            auto* test = static_cast<SyncResultQueueTest*>(self);
            test->started_ = true;
            ++test->starts_;
        };
        results_ = std::make_unique<SyncResultQueue>(nullptr, mainQueue_, control);
        ASSERT_TRUE(results_->isValid());
    }

    void TearDown() override {
        results_.reset();
        sys::destroyTaskQueueManaged(mainQueue_);
    }

    static void record(void* self, void* payload, std::uint64_t size) {
        auto* test = static_cast<SyncResultQueueTest*>(self);
        std::int32_t value = -1;
        if (size >= sizeof value) {
            std::memcpy(&value, payload, sizeof value);
        }
        test->seen_.push_back(value);
    }

    bool postValue(std::int32_t value, std::uint32_t size = 64) {
        std::vector<std::uint8_t> payload(size);
        std::memcpy(payload.data(), &value, sizeof value);
        return results_->post(&SyncResultQueueTest::record, this, payload.data(), size, "test result");
    }

    sys::TaskQueueManaged* mainQueue_ = nullptr;
    std::unique_ptr<SyncResultQueue> results_;
    bool started_ = true;
    int stops_ = 0;
    int starts_ = 0;
    std::vector<std::int32_t> seen_;
};

TEST_F(SyncResultQueueTest, ResultsFromAnotherThreadArriveInOrderAndGiveTheirBytesBack) {
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(postValue(i, i % 2 == 0 ? 64 : 576));
        }
    });
    worker.join();
    EXPECT_GT(results_->queuedBytes(), 0u);
    mainQueue_->execute(-1);
    ASSERT_EQ(seen_.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen_[i], i);
    }
    EXPECT_EQ(results_->queuedBytes(), 0u);
    EXPECT_FALSE(results_->overflowed());
    EXPECT_EQ(stops_, 0);
}

// More than the budget before the main thread runs: later results are dropped, the drain stops the
// synchronisation and discards what was queued; the next result that empties the budget starts it again.
TEST_F(SyncResultQueueTest, LostResultsStopTheSyncAndAnEmptyBudgetStartsItAgain) {
    int accepted = 0;
    for (int i = 0; i < 400; ++i) {
        accepted += postValue(i, 576) ? 1 : 0;
    }
    EXPECT_EQ(accepted, static_cast<int>(SyncResultQueue::kBudgetBytes / SyncResultQueue::costOf(576)) + 1);
    EXPECT_TRUE(results_->overflowed());
    mainQueue_->execute(-1);
    EXPECT_EQ(stops_, 1);
    EXPECT_FALSE(started_);
    EXPECT_TRUE(seen_.empty());
    EXPECT_EQ(results_->queuedBytes(), 0u);

    // A request answered while stopped: once it has run, the budget is empty and the sync starts.
    ASSERT_TRUE(postValue(7));
    mainQueue_->execute(-1);
    EXPECT_EQ(seen_, std::vector<std::int32_t>{7});
    EXPECT_EQ(starts_, 1);
    EXPECT_TRUE(started_);
    EXPECT_FALSE(results_->overflowed());
}

// Small results from the worker, many more than the ring holds records: the budget refuses them before the
// ring is full, so the worker never waits for the main thread.
TEST_F(SyncResultQueueTest, ABurstOfSmallResultsIsCutByTheBudgetBeforeTheRingFills) {
    int accepted = 0;
    std::thread worker([&] {
        for (int i = 0; i < 5000; ++i) {
            accepted += postValue(i, 16) ? 1 : 0;
        }
    });
    worker.join();
    EXPECT_EQ(accepted, static_cast<int>(SyncResultQueue::kBudgetBytes / SyncResultQueue::costOf(16)) + 1);
    EXPECT_TRUE(results_->overflowed());
    mainQueue_->execute(-1);
    EXPECT_EQ(stops_, 1);
}

// Paused by its owner after the overflow stop (the user's import, a sign-out): the recovery leaves it.
TEST_F(SyncResultQueueTest, ASyncPausedByItsOwnerIsNotStartedByTheRecovery) {
    struct Case {
        const char* what;
        bool pausedBeforeDrain;
    };
    for (const Case& c : {Case{"paused before the drain", true}, Case{"paused after the stop", false}}) {
        started_ = true;
        stops_ = 0;
        starts_ = 0;
        seen_.clear();
        for (int i = 0; i < 400; ++i) {
            postValue(i, 576);
        }
        if (c.pausedBeforeDrain) {
            started_ = false;
            results_->noteStoppedByOwner();
        }
        mainQueue_->execute(-1);
        if (!c.pausedBeforeDrain) {
            results_->noteStoppedByOwner();
        }
        ASSERT_TRUE(postValue(9));
        mainQueue_->execute(-1);
        EXPECT_EQ(starts_, 0) << c.what;
        EXPECT_FALSE(started_) << c.what;
        results_->discard();
    }
}

} // namespace
