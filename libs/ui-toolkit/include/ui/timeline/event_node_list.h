#pragma once

// Event intervals of one kind (recordings, motion events, alarms) for the timeline.
//
// Every interval is a leaf node kept in a doubly linked list in start order. The leaves are joined by a
// binary interval tree whose internal nodes carry the gap between their two subtrees (start of the later
// subtree minus the largest end of the earlier one; negative when they overlap). Larger positive gaps sit
// nearer the root, so cutting the tree at a gap threshold yields clusters: the maximal runs of events (in
// start order) in which every event starts less than the threshold after the largest end before it in the
// run. The timeline draws those clusters instead of events that would overlap on screen.
//
// Nodes are carved from blocks of 16,384 handed out by a UIEventNodeAllocator; there is no removal of single
// events. A list is emptied by destroying it, which gives all its blocks back at once.
//
// Times are Time64 values below 2^63 (the top bit of a leaf's end marks it as a leaf).
//
// Thread: main thread only, no lock.

#include "sys/clock.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ui {

using sys::Time64;

// One node (six 8-byte fields). A leaf holds one event, `left`/`right` being its neighbours in the list; an
// internal node holds the extent of its subtree and its children.
struct UIEventNode {
    static constexpr uint64_t kLeafBit = uint64_t{1} << 63;

    Time64 start = 0;
    uint64_t end = 0; // the top bit is set on leaves
    int64_t gap = 0;  // leaves: a value for the owner (0 after insertion); internal nodes: the gap
    UIEventNode* parent = nullptr;
    UIEventNode* left = nullptr;
    UIEventNode* right = nullptr;

    bool isLeaf() const { return (end & kLeafBit) != 0; }
    Time64 endTime() const { return end & ~kLeafBit; }
    // The list neighbours of a leaf.
    UIEventNode* previous() const { return left; }
    UIEventNode* next() const { return right; }
};

// Hands out blocks of nodes to lists. A shared allocator keeps track of which list owns which block.
class UIEventNodeAllocator {
public:
    static constexpr size_t kBlockNodes = 16384;

    struct Block {
        UIEventNode* nodes = nullptr;
        size_t count = 0;
    };

    virtual ~UIEventNodeAllocator() = default;
    // kBlockNodes uninitialised nodes, or {nullptr, 0} when none can be had.
    virtual Block allocateBlock(const UIEventNodeList* list) = 0;
    // Frees every block handed to the list; returns how many blocks remain with other lists.
    virtual size_t releaseBlocks(const UIEventNodeList* list) = 0;
    virtual void releaseAll() = 0;
};

// A fixed table of blocks, each one allocation of kBlockNodes nodes.
class UIDefaultEventNodeAllocator final : public UIEventNodeAllocator {
public:
    explicit UIDefaultEventNodeAllocator(size_t tableCapacity);
    ~UIDefaultEventNodeAllocator() override;
    UIDefaultEventNodeAllocator(const UIDefaultEventNodeAllocator&) = delete;
    UIDefaultEventNodeAllocator& operator=(const UIDefaultEventNodeAllocator&) = delete;

    Block allocateBlock(const UIEventNodeList* list) override;
    size_t releaseBlocks(const UIEventNodeList* list) override;
    void releaseAll() override;

    size_t tableCapacity() const { return capacity_; }
    size_t usedEntries() const { return entries_.size(); }

private:
    struct Entry {
        const UIEventNodeList* owner;
        UIEventNode* block;
    };
    std::vector<Entry> entries_;
    size_t capacity_;
};

class UIEventNodeList {
public:
    // Called for every cluster of a merged visit: a leaf stands for one event, an internal node for the
    // cluster [start, endTime()].
    using Visitor = std::function<void(const UIEventNode&)>;

    // With no allocator the list owns a default one sized for its capacity (leaves and internal nodes).
    explicit UIEventNodeList(uint32_t capacity, UIEventNodeAllocator* allocator = nullptr);
    ~UIEventNodeList();
    UIEventNodeList(const UIEventNodeList&) = delete;
    UIEventNodeList& operator=(const UIEventNodeList&) = delete;

    // Adds the event [min(a, b), max(a, b)]. Null when the list is full, when no node block can be had or
    // when a time has its top bit set; the list is then unchanged.
    UIEventNode* insert(Time64 a, Time64 b);

    // The earliest leaf starting after t (the first of several with that start), or the tail when none does.
    const UIEventNode* firstLeafAfter(Time64 t) const;
    // The first leaf whose start is >= t (lower) or > t (upper), null when none.
    const UIEventNode* lowerBound(Time64 t) const;
    const UIEventNode* upperBound(Time64 t) const;

    // Reports the clusters touching [visibleStart, visibleEnd] in start order, merging gaps below the
    // threshold (in ticks). Returns the number of clusters reported.
    size_t visitMerged(Time64 visibleStart, Time64 visibleEnd, double threshold,
                       const Visitor& visitor) const;

    uint32_t leafCount() const { return leafCount_; }
    uint32_t capacity() const { return capacity_; }
    const UIEventNode* root() const { return root_; }
    const UIEventNode* head() const { return head_; }
    const UIEventNode* tail() const { return tail_; }
    float mergeDistance() const { return mergeDistance_; }
    void setMergeDistance(float pixels) { mergeDistance_ = pixels; }
    UIEventNodeAllocator* allocator() const { return allocator_; }

private:
    UIEventNode* takeNode(UIEventNode*& cursor, uint64_t& left);
    UIEventNode* allocateLeaf(UIEventNode* before);
    void linkLeafAfter(UIEventNode* leaf, UIEventNode* after);
    void replaceChild(UIEventNode* parent, UIEventNode* from, UIEventNode* to);
    void rotateUp(UIEventNode* child);
    void siftDown(UIEventNode* node);
    bool violates(const UIEventNode* child, const UIEventNode* parent) const;
    int visitNode(const UIEventNode* node, Time64 vs, Time64 ve, double threshold, const Visitor& visitor,
                  size_t& reported) const;

    UIEventNode* internalCursor_ = nullptr;
    uint64_t internalLeft_ = 0;
    UIEventNode* leafCursor_ = nullptr;
    uint64_t leafLeft_ = 0;
    UIEventNodeAllocator* allocator_ = nullptr;
    std::unique_ptr<UIEventNodeAllocator> ownedAllocator_;
    UIEventNode* head_ = nullptr;
    UIEventNode* tail_ = nullptr;
    int32_t internalCount_ = 0;
    uint32_t leafCount_ = 0;
    uint32_t capacity_ = 0;
    UIEventNode* root_ = nullptr;
    float mergeDistance_ = 0.8f;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// The gap of an internal node with children `earlier` and `later`.
int64_t timelineGapBetween(const UIEventNode& earlier, const UIEventNode& later);

} // namespace ui
