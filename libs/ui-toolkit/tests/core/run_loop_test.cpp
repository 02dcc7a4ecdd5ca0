#include "ui/run_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ui::IUIRunLoopItem;
using ui::UIRunLoop;

// An item whose update records its name into a shared log and then runs an optional action; its answer
// is configurable.
class RecordingItem : public IUIRunLoopItem {
public:
    RecordingItem(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}

    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override {
        log_->push_back(name_);
        lastElapsed = elapsedMs;
        lastSinceStart = msSinceStart;
        if (action) {
            action();
        }
        return answer;
    }

    int32_t answer = IUIRunLoopItem::kKeepRunning;
    std::function<void()> action;
    uint32_t lastElapsed = 0;
    uint64_t lastSinceStart = 0;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

struct Counter {
    int calls = 0;
};

int32_t countA(void* object, uint32_t, uint64_t) {
    ++static_cast<Counter*>(object)->calls;
    return 0;
}

int32_t countB(void* object, uint32_t, uint64_t) {
    static_cast<Counter*>(object)->calls += 100;
    return 0;
}

class RunLoopTest : public ::testing::Test {
protected:
    std::vector<std::string> log;
    UIRunLoop loop;

    std::vector<std::string> pass(uint32_t elapsed = 16, uint64_t sinceStart = 1000) {
        log.clear();
        loop.update(elapsed, sinceStart);
        return log;
    }
};

using Log = std::vector<std::string>;

TEST_F(RunLoopTest, ItemsRunOncePerPassInRegistrationOrderWithBothTimes) {
    RecordingItem a(&log, "a"), b(&log, "b");
    EXPECT_TRUE(loop.addItem(&a));
    EXPECT_TRUE(loop.addItem(&b));
    EXPECT_FALSE(loop.addItem(&a));
    EXPECT_EQ(pass(0, 77), (Log{"a", "b"}));
    EXPECT_EQ(a.lastElapsed, 0u);
    EXPECT_EQ(a.lastSinceStart, 77u);
    EXPECT_EQ(pass(), (Log{"a", "b"}));
}

TEST_F(RunLoopTest, EmptyPassDoesNothing) {
    EXPECT_EQ(pass(), Log{});
    EXPECT_EQ(loop.entryCount(), 0u);
}

TEST_F(RunLoopTest, OnlyTheAnswerOneUnregisters) {
    struct Case {
        int32_t answer;
        bool staysRegistered;
    };
    for (const Case c : {Case{1, false}, Case{0, true}, Case{2, true}, Case{-1, true}}) {
        SCOPED_TRACE(c.answer);
        UIRunLoop runLoop;
        RecordingItem item(&log, "x");
        item.answer = c.answer;
        ASSERT_TRUE(runLoop.addItem(&item));
        log.clear();
        runLoop.update(16, 0);
        runLoop.update(16, 16);
        EXPECT_EQ(log.size(), c.staysRegistered ? 2u : 1u);
        EXPECT_EQ(runLoop.isRegistered(&item), c.staysRegistered);
    }
}

TEST_F(RunLoopTest, OneObjectWithTwoCallbacksAndAnItemIsRemovedWholeByNullCallback) {
    Counter counter;
    EXPECT_TRUE(loop.addCallback(&countA, &counter));
    EXPECT_TRUE(loop.addCallback(&countB, &counter));
    EXPECT_FALSE(loop.addCallback(&countA, &counter));
    loop.update(16, 0);
    EXPECT_EQ(counter.calls, 101);

    EXPECT_TRUE(loop.removeCallback(&countB, &counter));
    loop.update(16, 0);
    EXPECT_EQ(counter.calls, 102);

    RecordingItem item(&log, "item");
    EXPECT_TRUE(loop.addItem(&item));
    // The item entry of another object stays; a null callback takes every entry of the given object.
    EXPECT_TRUE(loop.addCallback(&countB, &item));
    EXPECT_TRUE(loop.removeCallback(nullptr, &item));
    EXPECT_FALSE(loop.isRegistered(&item));
    EXPECT_EQ(loop.entryCount(), 1u);
    EXPECT_FALSE(loop.removeCallback(nullptr, &item));
    EXPECT_FALSE(loop.removeItem(&item));
}

TEST_F(RunLoopTest, RemovalsDuringAPass) {
    RecordingItem a(&log, "a"), b(&log, "b"), c(&log, "c");
    ASSERT_TRUE(loop.addItem(&a));
    ASSERT_TRUE(loop.addItem(&b));
    ASSERT_TRUE(loop.addItem(&c));

    // b removes the later c (not called in this pass) and the earlier a (gone from the next pass on).
    b.action = [&] {
        EXPECT_TRUE(loop.removeItem(&c));
        EXPECT_TRUE(loop.removeItem(&a));
    };
    EXPECT_EQ(pass(), (Log{"a", "b"}));
    b.action = nullptr;
    EXPECT_EQ(loop.entryCount(), 2u); // a's dead slot is left for the next pass
    EXPECT_EQ(pass(), (Log{"b"}));
    EXPECT_EQ(loop.entryCount(), 1u);
}

TEST_F(RunLoopTest, ItemThatRemovesItselfAndAnswersZeroIsNotCalledAgain) {
    RecordingItem a(&log, "a"), b(&log, "b");
    ASSERT_TRUE(loop.addItem(&a));
    ASSERT_TRUE(loop.addItem(&b));
    a.action = [&] { EXPECT_TRUE(loop.removeItem(&a)); };
    EXPECT_EQ(pass(), (Log{"a", "b"}));
    EXPECT_EQ(pass(), (Log{"b"}));
}

// Unregisters and deletes itself from inside its own update, as an object torn down by its last frame does.
class SelfDeletingItem : public IUIRunLoopItem {
public:
    SelfDeletingItem(UIRunLoop* loop, std::vector<std::string>* log) : loop_(loop), log_(log) {}

    int32_t onRunLoopUpdate(uint32_t, uint64_t) override {
        log_->push_back("doomed");
        loop_->removeItem(this);
        delete this;
        return IUIRunLoopItem::kKeepRunning;
    }

private:
    UIRunLoop* loop_;
    std::vector<std::string>* log_;
};

TEST_F(RunLoopTest, ItemDestroyedDuringItsOwnUpdateIsNeverTouchedAgain) {
    RecordingItem after(&log, "after");
    ASSERT_TRUE(loop.addItem(new SelfDeletingItem(&loop, &log)));
    ASSERT_TRUE(loop.addItem(&after));
    EXPECT_EQ(pass(), (Log{"doomed", "after"}));
    EXPECT_EQ(pass(), (Log{"after"}));
    EXPECT_EQ(loop.entryCount(), 1u);
}

TEST_F(RunLoopTest, EntriesAddedDuringAPassRunInThatPassEvenWhenTheListGrows) {
    std::vector<std::unique_ptr<RecordingItem>> added;
    RecordingItem spawner(&log, "spawner");
    ASSERT_TRUE(loop.addItem(&spawner));
    // Fill the inline storage, then add one more from inside the pass so the list moves to the heap.
    for (std::size_t i = 1; i < UIRunLoop::kInlineEntries; ++i) {
        added.push_back(std::make_unique<RecordingItem>(&log, "pre" + std::to_string(i)));
        ASSERT_TRUE(loop.addItem(added.back().get()));
    }
    ASSERT_EQ(loop.entryCount(), UIRunLoop::kInlineEntries);
    spawner.action = [&] {
        added.push_back(std::make_unique<RecordingItem>(&log, "late"));
        EXPECT_TRUE(loop.addItem(added.back().get()));
        spawner.action = nullptr;
    };
    const Log first = pass();
    ASSERT_EQ(first.size(), UIRunLoop::kInlineEntries + 1);
    EXPECT_EQ(first.front(), "spawner");
    EXPECT_EQ(first[1], "pre1");
    EXPECT_EQ(first[UIRunLoop::kInlineEntries - 1], "pre255");
    EXPECT_EQ(first.back(), "late");
    EXPECT_EQ(pass(), first);
}

TEST_F(RunLoopTest, AtTheHardLimitDuplicatesAreStillRefusedAndNewEntriesAreFatal) {
    std::vector<Counter> objects(UIRunLoop::ITEM_COUNT_HARD_LIMIT + 1);
    for (std::size_t i = 0; i < UIRunLoop::ITEM_COUNT_HARD_LIMIT; ++i) {
        ASSERT_TRUE(loop.addCallback(&countA, &objects[i]));
    }
    EXPECT_FALSE(loop.addCallback(&countA, &objects[0]));
    loop.update(1, 1);
    EXPECT_EQ(objects[UIRunLoop::ITEM_COUNT_HARD_LIMIT - 1].calls, 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(loop.addCallback(&countA, &objects.back()), "Too many runloop items");
}

} // namespace
