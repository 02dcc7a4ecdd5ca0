#include "ui/timeline/event_node_list.h"

#include <algorithm>
#include <new>

namespace ui {

namespace {

constexpr size_t kEventNodeListBlockBytes = UIEventNodeAllocator::kBlockNodes * sizeof(UIEventNode);

// Ties between equal gaps are broken by a fixed per-node priority so that runs of equally spaced or
// touching events still give a tree of logarithmic depth.
uint64_t eventNodeListPriority(const UIEventNode* node) {
    uint64_t x = reinterpret_cast<uintptr_t>(node);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// The ordering key: gaps at or below 0 always merge, so they rank alike.
int64_t eventNodeListKey(const UIEventNode* node) {
    return std::max<int64_t>(node->gap, 0);
}

void eventNodeListRecompute(UIEventNode* node) {
    node->start = std::min(node->left->start, node->right->start);
    node->end = std::max(node->left->endTime(), node->right->endTime());
    node->gap = timelineGapBetween(*node->left, *node->right);
}

} // namespace

static_assert(sizeof(UIEventNode) == 48, "six 8-byte fields");

int64_t timelineGapBetween(const UIEventNode& earlier, const UIEventNode& later) {
    const int64_t gap = static_cast<int64_t>(later.start) - static_cast<int64_t>(earlier.endTime());
    if (gap < 0 && earlier.isLeaf() && later.isLeaf()) {
        return 0;
    }
    return gap;
}

// ---- Default allocator

UIDefaultEventNodeAllocator::UIDefaultEventNodeAllocator(size_t tableCapacity) : capacity_(tableCapacity) {
    entries_.reserve(tableCapacity);
}

UIDefaultEventNodeAllocator::~UIDefaultEventNodeAllocator() {
    releaseAll();
}

UIEventNodeAllocator::Block UIDefaultEventNodeAllocator::allocateBlock(const UIEventNodeList* list) {
    if (entries_.size() >= capacity_) {
        return {};
    }
    auto* block = static_cast<UIEventNode*>(::operator new(kEventNodeListBlockBytes, std::nothrow));
    if (block == nullptr) {
        return {};
    }
    entries_.push_back({list, block});
    return {block, kBlockNodes};
}

size_t UIDefaultEventNodeAllocator::releaseBlocks(const UIEventNodeList* list) {
    size_t i = 0;
    while (i < entries_.size()) {
        if (entries_[i].owner == list) {
            ::operator delete(entries_[i].block);
            entries_[i] = entries_.back();
            entries_.pop_back();
        } else {
            ++i;
        }
    }
    return entries_.size();
}

void UIDefaultEventNodeAllocator::releaseAll() {
    for (const Entry& entry : entries_) {
        ::operator delete(entry.block);
    }
    entries_.clear();
}

// ---- List

UIEventNodeList::UIEventNodeList(uint32_t capacity, UIEventNodeAllocator* allocator)
    : allocator_(allocator), capacity_(capacity) {
    if (allocator_ == nullptr) {
        const size_t blocks =
            (capacity + UIEventNodeAllocator::kBlockNodes - 1) / UIEventNodeAllocator::kBlockNodes;
        ownedAllocator_ = std::make_unique<UIDefaultEventNodeAllocator>(2 * blocks);
        allocator_ = ownedAllocator_.get();
    }
}

UIEventNodeList::~UIEventNodeList() {
    allocator_->releaseBlocks(this);
}

UIEventNode* UIEventNodeList::takeNode(UIEventNode*& cursor, uint64_t& left) {
    if (left == 0) {
        const UIEventNodeAllocator::Block block = allocator_->allocateBlock(this);
        if (block.nodes == nullptr || block.count == 0) {
            return nullptr;
        }
        cursor = block.nodes;
        left = block.count;
    }
    UIEventNode* node = new (cursor) UIEventNode();
    ++cursor;
    --left;
    return node;
}

UIEventNode* UIEventNodeList::allocateLeaf(UIEventNode* before) {
    if (leafCount_ >= capacity_) {
        return nullptr;
    }
    UIEventNode* leaf = takeNode(leafCursor_, leafLeft_);
    if (leaf == nullptr) {
        return nullptr;
    }
    leaf->end = UIEventNode::kLeafBit;
    ++leafCount_;
    if (head_ == nullptr) {
        head_ = tail_ = leaf;
    } else if (before == nullptr) {
        linkLeafAfter(leaf, tail_);
    } else {
        leaf->right = before;
        leaf->left = before->left;
        if (before->left != nullptr) {
            before->left->right = leaf;
        } else {
            head_ = leaf;
        }
        before->left = leaf;
    }
    return leaf;
}

void UIEventNodeList::linkLeafAfter(UIEventNode* leaf, UIEventNode* after) {
    leaf->left = after;
    leaf->right = after->right;
    if (after->right != nullptr) {
        after->right->left = leaf;
    } else {
        tail_ = leaf;
    }
    after->right = leaf;
}

void UIEventNodeList::replaceChild(UIEventNode* parent, UIEventNode* from, UIEventNode* to) {
    to->parent = parent;
    if (parent == nullptr) {
        root_ = to;
    } else if (parent->left == from) {
        parent->left = to;
    } else {
        parent->right = to;
    }
}

UIEventNode* UIEventNodeList::insert(Time64 a, Time64 b) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const Time64 lo = std::min(a, b);
    const Time64 hi = std::max(a, b);
    if ((hi & UIEventNode::kLeafBit) != 0 || leafCount_ >= capacity_) {
        return nullptr;
    }
    if (root_ == nullptr) {
        UIEventNode* leaf = allocateLeaf(nullptr);
        if (leaf == nullptr) {
            return nullptr;
        }
        leaf->start = lo;
        leaf->end = hi | UIEventNode::kLeafBit;
        root_ = leaf;
        return leaf;
    }
    // The internal node first, so that a failed allocation leaves the list unchanged.
    UIEventNode* split = takeNode(internalCursor_, internalLeft_);
    if (split == nullptr) {
        return nullptr;
    }
    // Descend by start: the new leaf goes after every leaf starting at or before it.
    UIEventNode* sibling = root_;
    while (!sibling->isLeaf()) {
        sibling = lo < sibling->right->start ? sibling->left : sibling->right;
    }
    const bool after = lo >= sibling->start;
    UIEventNode* leaf = allocateLeaf(after ? sibling->right : sibling);
    if (leaf == nullptr) {
        // Only reachable when the leaf block cannot be had: give the internal node back to its cursor.
        --internalCursor_;
        ++internalLeft_;
        return nullptr;
    }
    ++internalCount_;
    leaf->start = lo;
    leaf->end = hi | UIEventNode::kLeafBit;
    replaceChild(sibling->parent, sibling, split);
    split->left = after ? sibling : leaf;
    split->right = after ? leaf : sibling;
    sibling->parent = split;
    leaf->parent = split;
    // Only the path from the new node up changed its extent, and only as far as some node's extent and gap
    // changed: above that the tree is as before. Restore the gap ordering along the changed stretch, then go
    // on upwards only while a rotation below left a node out of order with its parent.
    UIEventNode* node = split;
    eventNodeListRecompute(node);
    for (UIEventNode* up = node->parent; up != nullptr; up = up->parent) {
        const UIEventNode before = *up;
        eventNodeListRecompute(up);
        if (up->start == before.start && up->end == before.end && up->gap == before.gap) {
            break;
        }
        node = up;
    }
    const UIEventNode* top = node;
    UIEventNode* above = node->parent;
    for (UIEventNode* at = split; at != nullptr;) {
        UIEventNode* up = at->parent;
        const bool last = at == top;
        siftDown(at);
        if (last) {
            break;
        }
        at = up;
    }
    for (UIEventNode* at = above; at != nullptr;) {
        if (!violates(at->left, at) && !violates(at->right, at)) {
            break;
        }
        UIEventNode* up = at->parent;
        siftDown(at);
        at = up;
    }
    return leaf;
}

bool UIEventNodeList::violates(const UIEventNode* child, const UIEventNode* parent) const {
    if (child->isLeaf()) {
        return false;
    }
    const int64_t c = eventNodeListKey(child);
    const int64_t p = eventNodeListKey(parent);
    if (c != p) {
        return c > p;
    }
    return eventNodeListPriority(child) > eventNodeListPriority(parent);
}

// An ordinary tree rotation that puts `child` in its parent's place.
void UIEventNodeList::rotateUp(UIEventNode* child) {
    UIEventNode* parent = child->parent;
    replaceChild(parent->parent, parent, child);
    if (parent->left == child) {
        parent->left = child->right;
        parent->left->parent = parent;
        child->right = parent;
    } else {
        parent->right = child->left;
        parent->right->parent = parent;
        child->left = parent;
    }
    parent->parent = child;
    eventNodeListRecompute(parent);
    eventNodeListRecompute(child);
}

void UIEventNodeList::siftDown(UIEventNode* node) {
    while (!node->isLeaf()) {
        UIEventNode* pick = nullptr;
        for (UIEventNode* child : {node->left, node->right}) {
            if (violates(child, node) && (pick == nullptr || violates(child, pick))) {
                pick = child;
            }
        }
        if (pick == nullptr) {
            return;
        }
        const bool strict = eventNodeListKey(pick) > eventNodeListKey(node);
        rotateUp(pick);
        if (!strict) {
            // A rotation between equal keys only balances the tree. When it made a demoted gap positive and
            // larger than the one above (possible for overlapping subtrees), undo it.
            UIEventNode* other = pick->left == node ? pick->right : pick->left;
            const auto strictly = [](const UIEventNode* c, const UIEventNode* p) {
                return !c->isLeaf() && eventNodeListKey(c) > eventNodeListKey(p);
            };
            if (strictly(node, pick) || strictly(other, pick) || strictly(node->left, node) ||
                strictly(node->right, node)) {
                rotateUp(node);
                return;
            }
        }
        siftDown(node);
        node = pick;
    }
}

const UIEventNode* UIEventNodeList::lowerBound(Time64 t) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (root_ == nullptr) {
        return nullptr;
    }
    const UIEventNode* node = root_;
    const UIEventNode* fallback = nullptr; // a subtree whose first leaf qualifies
    while (!node->isLeaf()) {
        if (node->right->start >= t) {
            fallback = node->right;
            node = node->left;
        } else {
            node = node->right;
        }
    }
    if (node->start >= t) {
        return node;
    }
    if (fallback == nullptr) {
        return nullptr;
    }
    while (!fallback->isLeaf()) {
        fallback = fallback->left;
    }
    return fallback;
}

const UIEventNode* UIEventNodeList::upperBound(Time64 t) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (t == UINT64_MAX) {
        return nullptr;
    }
    return lowerBound(t + 1);
}

const UIEventNode* UIEventNodeList::firstLeafAfter(Time64 t) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIEventNode* leaf = upperBound(t);
    if (leaf == nullptr) {
        leaf = tail_;
    }
    while (leaf != nullptr && leaf->left != nullptr && leaf->left->start == leaf->start) {
        leaf = leaf->left;
    }
    return leaf;
}

size_t UIEventNodeList::visitMerged(Time64 visibleStart, Time64 visibleEnd, double threshold,
                                    const Visitor& visitor) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    size_t reported = 0;
    if (root_ != nullptr) {
        visitNode(root_, visibleStart, visibleEnd, threshold, visitor, reported);
    }
    return reported;
}

// -1: outside the visible range; 0: merged into its parent's cluster; 1: reported.
int UIEventNodeList::visitNode(const UIEventNode* node, Time64 vs, Time64 ve, double threshold,
                               const Visitor& visitor, size_t& reported) const {
    if (node->endTime() < vs || node->start > ve) {
        return -1;
    }
    if (node != root_ && static_cast<double>(node->parent->gap) < threshold) {
        return 0;
    }
    if (!node->isLeaf()) {
        const int a = visitNode(node->left, vs, ve, threshold, visitor, reported);
        const int b = visitNode(node->right, vs, ve, threshold, visitor, reported);
        const int outside = (a < 0 ? 1 : 0) + (b < 0 ? 1 : 0);
        const int merged = (a <= 0 ? 1 : 0) + (b <= 0 ? 1 : 0);
        // Both children outside: the visible range lies in this node's gap. Below the threshold the
        // cluster spans it and is reported; otherwise the two sides are separate clusters, both outside.
        const bool spansWindow = outside == 2 && static_cast<double>(node->gap) < threshold;
        if (merged != 2 || (outside == 2 && !spansWindow)) {
            return node == root_ ? 0 : 1;
        }
    }
    visitor(*node);
    ++reported;
    return 1;
}

} // namespace ui
