#include "utils/array.h"
#include "utils/callback_list.h"
#include "utils/fixed_function.h"

#include "support/recording_heap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testing_support::RecordingHeap;

namespace {

template<class T>
std::vector<T> contents(const T* begin, const T* end) {
    return std::vector<T>(begin, end);
}

// --- Arrays ----------------------------------------------------------------------------------------------

TEST(InlineArray, SpillsIntoADoubledHeapBlockAndGivesOnlyThatBack) {
    RecordingHeap heap;
    {
        utils::InlineArray<std::uint32_t, 64> array(&heap);
        for (std::uint32_t i = 0; i < 16; ++i) {
            ASSERT_NE(array.pushBack(i), nullptr);
        }
        EXPECT_TRUE(heap.requests.empty());
    }
    EXPECT_TRUE(heap.freed.empty()) << "an array that never spilled gives nothing back";

    {
        utils::InlineArray<std::uint32_t, 64> array(&heap);
        for (std::uint32_t i = 0; i < 17; ++i) {
            array.pushBack(i);
        }
        ASSERT_EQ(heap.requests.size(), 1u);
        EXPECT_EQ(heap.requests[0].size, 32 * sizeof(std::uint32_t));
        EXPECT_EQ(array.capacity(), 32u);
        EXPECT_EQ(array[16], 16u);
        EXPECT_EQ(array[0], 0u);
    }
    EXPECT_EQ(heap.live, 0);
}

TEST(Array, EmptyArrayOwnsNothingAndFirstGrowthTakesSixteen) {
    RecordingHeap heap;
    utils::Array<void*> array(&heap);
    EXPECT_EQ(array.data(), nullptr);
    array.freeStorage();
    EXPECT_TRUE(heap.freed.empty());
    array.pushBack(nullptr);
    ASSERT_EQ(heap.requests.size(), 1u);
    EXPECT_EQ(heap.requests[0].size, 16 * sizeof(void*));
    EXPECT_EQ(heap.requests[0].alignment, 8u);
    array.freeStorage();
    EXPECT_EQ(heap.live, 0);
    EXPECT_EQ(array.data(), nullptr);
}

TEST(Array, AppendingAnOwnElementWhileGrowingCopiesItBeforeTheOldBlockGoes) {
    utils::InlineArray<std::string, 2 * sizeof(std::string)> strings;
    strings.pushBack("first, long enough to live on the heap");
    strings.pushBack("second");
    strings.pushBack(strings[0]);
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[2], strings[0]);
    EXPECT_EQ(strings[1], "second");
}

TEST(Array, RefusedGrowthLeavesTheArrayUnchanged) {
    RecordingHeap heap;
    utils::InlineArray<int, 8> array(&heap);
    array.pushBack(1);
    array.pushBack(2);
    heap.refuse = true;
    EXPECT_EQ(array.pushBack(3), nullptr);
    const std::uint8_t byte = 0;
    utils::Array<std::uint8_t> bytes(&heap);
    EXPECT_FALSE(bytes.insertRepeated(0, 4, &byte));
    EXPECT_EQ(contents(array.begin(), array.end()), (std::vector<int>{1, 2}));
    EXPECT_TRUE(bytes.empty());
}

TEST(Array, InsertRepeatedBytes) {
    struct Case {
        std::string initial;
        std::size_t position;
        std::size_t count;
        int valueIndex; // index into the array itself, or -1 for the outside value 'x'
        std::string expected;
    };
    const Case cases[] = {
        {"", 0, 3, -1, "xxx"},
        {"abc", 3, 2, -1, "abcxx"},
        {"abc", 1, 2, -1, "axxbc"},
        {"abc", 0, 0, -1, "abc"},
        {"", 0, 0, -1, ""}, // nothing to move in an array that has no block yet
        // The byte lies inside the array, and the insertion grows (and frees) the block it lies in.
        {"abcdefghijklmnop", 0, 20, 15, std::string(20, 'p') + "abcdefghijklmnop"},
        {"abc", 1, 2, 2, "accbc"},
    };
    for (const Case& c : cases) {
        RecordingHeap heap;
        utils::Array<char> array(&heap);
        for (char ch : c.initial) {
            array.pushBack(ch);
        }
        const char outside = 'x';
        const char* value = c.valueIndex < 0 ? &outside : array.data() + c.valueIndex;
        ASSERT_TRUE(array.insertRepeated(c.position, c.count, value));
        EXPECT_EQ(std::string(array.begin(), array.end()), c.expected) << c.initial << " at " << c.position;
        const std::size_t needed = c.initial.size() + c.count;
        if (needed > 16 && !c.initial.empty()) {
            EXPECT_EQ(array.capacity(), needed > 32 ? needed : 32u)
                << "twice the old capacity or what is needed";
        }
    }
}

TEST(Array, AppendCopiesTheValuesOnceAndGrowsByDoublingOrByWhatIsNeeded) {
    struct Case {
        std::string initial;
        std::string appended; // "@k" appends the array's own last k bytes
        std::string expected;
        std::size_t capacity; // afterwards
        std::size_t blocks;   // heap blocks asked for in all
    };
    const std::string sixteen = "abcdefghijklmnop";
    const Case cases[] = {
        {"", "", "", 0, 0},
        {"", "xyz", "xyz", 16, 1},
        {"", std::string(40, 'q'), std::string(40, 'q'), 40, 1},
        // Sixteen bytes from pushBack; three more double the block.
        {sixteen, "xyz", sixteen + "xyz", 32, 2},
        // More than the doubled capacity: exactly what is needed.
        {sixteen, std::string(20, 'r'), sixteen + std::string(20, 'r'), 36, 2},
        // The array's own bytes, while the block they lie in grows and is given back.
        {sixteen, "@4", sixteen + "mnop", 32, 2},
        {"abcd", "@2", "abcdcd", 16, 1},
    };
    for (const Case& c : cases) {
        RecordingHeap heap;
        utils::Array<char> array(&heap);
        for (char ch : c.initial) {
            array.pushBack(ch);
        }
        const bool own = !c.appended.empty() && c.appended[0] == '@';
        const std::size_t count = own ? std::stoul(c.appended.substr(1)) : c.appended.size();
        const char* values = own ? array.end() - count : c.appended.data();
        ASSERT_TRUE(array.append(values, count)) << c.initial << " + " << c.appended;
        EXPECT_EQ(std::string(array.begin(), array.end()), c.expected) << c.initial << " + " << c.appended;
        EXPECT_EQ(array.capacity(), c.capacity) << c.initial << " + " << c.appended;
        EXPECT_EQ(heap.requests.size(), c.blocks) << c.initial << " + " << c.appended;
        array.freeStorage();
        EXPECT_EQ(heap.live, 0);
    }
}

TEST(Array, RefusedAppendLeavesTheArrayUnchanged) {
    RecordingHeap heap;
    utils::InlineArray<std::uint8_t, 4> bytes(&heap);
    const std::uint8_t four[] = {1, 2, 3, 4};
    ASSERT_TRUE(bytes.append(four, 3));
    EXPECT_TRUE(heap.requests.empty()) << "three bytes fit inside";
    heap.refuse = true;
    EXPECT_FALSE(bytes.append(four, 4));
    EXPECT_EQ(contents(bytes.begin(), bytes.end()), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(bytes.append(four, SIZE_MAX)) << "a count whose sum wraps";
    EXPECT_EQ(bytes.size(), 3u);
}

TEST(Array, EraseKeepsOrderAndSharedPointersAreReleased) {
    auto shared = std::make_shared<int>(5);
    utils::Array<std::shared_ptr<int>> array;
    for (int i = 0; i < 20; ++i) {
        array.pushBack(shared);
    }
    EXPECT_EQ(shared.use_count(), 21);
    array.erase(0);
    EXPECT_EQ(shared.use_count(), 20);
    utils::destroySharedPtrArray(array);
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_TRUE(array.empty());

    utils::Array<int> numbers;
    for (int i : {1, 2, 3, 4}) {
        numbers.pushBack(i);
    }
    numbers.erase(1);
    EXPECT_EQ(contents(numbers.begin(), numbers.end()), (std::vector<int>{1, 3, 4}));
}

// --- CallbackList ----------------------------------------------------------------------------------------

struct Listener;
using Notify = void (*)(void* userData, int value);

struct Listener {
    std::vector<int> seen;
    utils::CallbackList<Notify>* list = nullptr;
    Listener* alsoRemove = nullptr;
    Listener* addDuring = nullptr;
};

void record(void* userData, int value) {
    static_cast<Listener*>(userData)->seen.push_back(value);
}

void recordTwice(void* userData, int value) {
    record(userData, value);
    record(userData, value);
}

void recordAndRemoveSelf(void* userData, int value) {
    auto* self = static_cast<Listener*>(userData);
    record(userData, value);
    self->list->remove(nullptr, self);
    if (self->alsoRemove != nullptr) {
        self->list->remove(record, self->alsoRemove);
    }
    if (self->addDuring != nullptr) {
        self->list->add(record, self->addDuring);
    }
}

TEST(CallbackList, AddReplacesTheCallbackOfTheSameUserDataAndRefusesBeyondCapacity) {
    utils::CallbackList<Notify> list;
    Listener listeners[17];
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(list.add(record, &listeners[i]));
    }
    EXPECT_FALSE(list.add(record, &listeners[16]));
    EXPECT_TRUE(list.add(recordTwice, &listeners[3])) << "a known listener still fits into a full list";
    EXPECT_EQ(list.size(), 16u);
    list.dispatch(7);
    EXPECT_EQ(listeners[3].seen, (std::vector<int>{7, 7}));
    EXPECT_EQ(listeners[4].seen, (std::vector<int>{7}));
}

TEST(CallbackList, RemovalDuringDispatchIsDeferredAndAdditionsWaitForTheNextDispatch) {
    utils::CallbackList<Notify> list;
    Listener self, later, added, kept;
    self.list = &list;
    self.alsoRemove = &later;
    self.addDuring = &added;
    list.add(recordAndRemoveSelf, &self);
    list.add(record, &later);
    list.add(record, &kept);

    list.dispatch(1);
    EXPECT_EQ(self.seen, (std::vector<int>{1}));
    EXPECT_TRUE(later.seen.empty()) << "removed by an earlier listener in the same dispatch";
    EXPECT_TRUE(added.seen.empty()) << "added during the dispatch";
    EXPECT_EQ(kept.seen, (std::vector<int>{1}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.entry(0).userData, &kept);
    EXPECT_EQ(list.entry(1).userData, &added);

    list.dispatch(2);
    EXPECT_EQ(self.seen, (std::vector<int>{1}));
    EXPECT_EQ(added.seen, (std::vector<int>{2}));
}

TEST(CallbackList, AddRevivesAnEntryMarkedRemovedInTheCurrentDispatch) {
    utils::CallbackList<Notify> list;
    Listener first, second;
    list.add(record, &first);
    list.add(record, &second);
    list.beginDispatch();
    list.remove(record, &second);
    list.add(recordTwice, &second);
    list.endDispatch();
    EXPECT_EQ(list.size(), 2u);
    list.dispatch(3);
    EXPECT_EQ(second.seen, (std::vector<int>{3, 3}));
}

TEST(CallbackList, RemoveMatchesTheCallbackUnlessItIsNull) {
    utils::CallbackList<Notify> list;
    Listener a, b;
    list.add(record, &a);
    list.add(record, &b);
    list.remove(recordTwice, &a);
    EXPECT_EQ(list.size(), 2u);
    list.remove(nullptr, &a);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.entry(0).userData, &b);
}

void removeDuringNestedDispatch(void* userData, int value) {
    auto* self = static_cast<Listener*>(userData);
    record(userData, value);
    if (value == 1) {
        self->list->remove(nullptr, self);
        self->list->dispatch(2);
    }
}

TEST(CallbackList, NestedDispatchKeepsTheOuterIterationIntact) {
    utils::CallbackList<Notify> list;
    Listener nester, after;
    nester.list = &list;
    list.add(removeDuringNestedDispatch, &nester);
    list.add(record, &after);
    list.dispatch(1);
    EXPECT_EQ(nester.seen, (std::vector<int>{1}));
    EXPECT_EQ(after.seen, (std::vector<int>{2, 1})) << "the outer dispatch still reaches every listener";
    EXPECT_EQ(list.size(), 1u);
    EXPECT_FALSE(list.dispatching());
}

// --- FixedFunction ---------------------------------------------------------------------------------------

TEST(FixedFunction, CopiesAndAssignmentsManageTheTarget) {
    auto token = std::make_shared<int>(40);
    utils::FixedFunction<int(int)> function = [token](int add) { return *token + add; };
    EXPECT_EQ(function(2), 42);
    EXPECT_EQ(token.use_count(), 2);

    utils::FixedFunction<int(int)> copy = function;
    EXPECT_EQ(token.use_count(), 3);
    EXPECT_EQ(copy(1), 41);

    const auto& alias = copy;
    copy = alias;
    EXPECT_EQ(token.use_count(), 3) << "self-assignment leaves it unchanged";
    EXPECT_EQ(copy(0), 40);

    utils::FixedFunction<int(int)> empty;
    function = empty;
    EXPECT_FALSE(function);
    EXPECT_FALSE(empty);
    EXPECT_EQ(token.use_count(), 2);

    copy = nullptr;
    EXPECT_EQ(token.use_count(), 1);
}

TEST(FixedFunction, TargetOfExactlyTheCapacityFitsAndArgumentsPassThrough) {
    struct Wide {
        std::uint64_t words[8];
    };
    Wide wide{{1, 2, 3, 4, 5, 6, 7, 8}};
    utils::FixedFunction<std::uint64_t(std::string&, std::unique_ptr<int>)> function =
        [wide](std::string& out, std::unique_ptr<int> value) {
            out = "called";
            return wide.words[7] + static_cast<std::uint64_t>(*value);
        };
    std::string out;
    EXPECT_EQ(function(out, std::make_unique<int>(2)), 10u);
    EXPECT_EQ(out, "called");
}

} // namespace
