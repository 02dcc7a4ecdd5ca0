#pragma once
// A small tree model for lists with collapsible groups and filtering. Each node carries an owner-chosen
// 64-bit key and state flags; the root keeps the flattened list of the nodes that currently show, in
// depth-first order, so that a table view can map its rows to nodes and back. The model holds no view.
//
// Nodes are added by value (the given node and its subtree are copied in), but every node lives in its own
// allocation: a pointer answered by find or getNodeAtRow stays valid until that node is removed or its
// root destroyed, however the tree grows around it. The root's row list is rebuilt lazily after changes.
//
// Thread: none of its own. The tree is a plain data structure without locks; its owner (the device list
// controller, on the main thread) calls it from its own thread and asserts there.

#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

class TreeNode {
public:
    // Flag bits; bit 1 is always set. A node shows as a row while its flags are 2 or less.
    static constexpr uint8_t kFlagAlways = 1;
    static constexpr uint8_t kFlagFiltered = 2;
    static constexpr uint8_t kFlagExcluded = 4;
    static constexpr uint8_t kFlagHiddenByCollapse = 8;

    using Predicate = utils::FixedFunction<bool(const TreeNode&)>;

    explicit TreeNode(uint64_t key);
    TreeNode(const TreeNode& other);
    TreeNode& operator=(const TreeNode& other);
    virtual ~TreeNode();

    // Marks the node's row unknown; with propagate, up to the root.
    virtual void invalidateRows(bool propagate);

    // Copies `node` with its subtree in as the last child; unless keepOrder, its sibling order becomes its
    // position. Answers the new child.
    TreeNode* addChild(const TreeNode& node, bool keepOrder = false);
    // Copies `node` in at `index` (clamped to the child count); sibling orders are renumbered.
    TreeNode* insertChild(const TreeNode& node, std::size_t index);
    // Removes the first child with the key (and its subtree); false when there is none.
    bool removeChild(uint64_t key);
    void removeAllChildren();
    // Depth first: the node itself, then each child's subtree in order.
    TreeNode* find(uint64_t key);
    const TreeNode* find(uint64_t key) const;

    TreeNode* getParent() const { return parent_; }
    std::size_t getChildCount() const { return children_.size(); }
    TreeNode* getChild(std::size_t index) const {
        return index < children_.size() ? children_[index].get() : nullptr;
    }
    uint64_t getKey() const { return key_; }
    void setKey(uint64_t key) { key_ = key; }
    uint8_t getFlags() const { return flags_; }
    int32_t getDepth() const { return depth_; }
    void setDepth(int32_t depth);
    int32_t getRow() const { return row_; }
    int32_t getSiblingOrder() const { return siblingOrder_; }

    bool isFiltered() const { return (flags_ & kFlagFiltered) != 0; }
    bool isExcluded() const { return (flags_ & kFlagExcluded) != 0; }
    bool isHiddenByCollapse() const { return (flags_ & kFlagHiddenByCollapse) != 0; }
    bool isExpanded() const { return (expanded_ & 1) != 0; }
    // These leave the rows alone: the caller rebuilds.
    void setExcluded(bool excluded) { setFlag(kFlagExcluded, excluded); }
    void setHiddenByCollapse(bool hidden) { setFlag(kFlagHiddenByCollapse, hidden); }
    void setExpanded(bool expanded) { expanded_ = expanded ? 1 : 0; }

    // Children first; then, unless there is no predicate, skipSelf or the node is excluded, the filtered
    // bit follows the predicate.
    void applyFilter(const Predicate& predicate, bool skipSelf);
    // Nodes that are neither filtered nor excluded, collapsed groups included.
    int countRows(bool skipSelf) const;
    // Nodes that show, descending only into expanded nodes.
    int countVisibleRows(bool skipSelf) const;

protected:
    void setFlag(uint8_t bit, bool on) {
        flags_ = static_cast<uint8_t>(on ? (flags_ | bit) : (flags_ & ~bit));
    }
    bool showsAsRow() const { return flags_ <= 2; }

private:
    friend class TreeRoot;

    void copySubtreeFrom(const TreeNode& other);
    TreeNode* adopt(std::unique_ptr<TreeNode> child, std::size_t index);
    void afterChildrenChanged();

    std::vector<std::unique_ptr<TreeNode>> children_;
    TreeNode* parent_ = nullptr;
    uint64_t key_;
    uint8_t flags_ = kFlagAlways;
    int32_t depth_ = 0;
    int32_t row_ = -1;
    uint8_t expanded_ = 1;
    int32_t siblingOrder_ = 0;
};

class TreeRoot final : public TreeNode {
public:
    TreeRoot();

    void invalidateRows(bool propagate) override;

    void rebuildRows();
    // Rebuilds when dirty; -1 for a node without a row.
    int getRowIndex(const TreeNode* node);
    // Rebuilds when dirty; null for -1 or a row out of range.
    TreeNode* getNodeAtRow(int row);
    int rowCount();
    bool isDirty() const { return dirty_; }

    // A callable the owner may fill.
    utils::FixedFunction<void()> slot;

private:
    void collectRows(TreeNode& node);

    bool dirty_ = true;
    std::vector<TreeNode*> rows_;
};

} // namespace ui
