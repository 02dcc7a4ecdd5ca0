#include "ui/tree_item.h"

#include "widgets/widget_log.h"

#include <cstring>

namespace ui {

TreeNode::TreeNode(uint64_t key) : key_(key) {}

TreeNode::TreeNode(const TreeNode& other)
    : parent_(other.parent_), key_(other.key_), flags_(other.flags_), depth_(other.depth_), row_(other.row_),
      expanded_(other.expanded_), siblingOrder_(other.siblingOrder_) {
    copySubtreeFrom(other);
}

TreeNode& TreeNode::operator=(const TreeNode& other) {
    if (this == &other) {
        return *this;
    }
    // Copy first: `other` may lie inside this node's subtree.
    std::vector<std::unique_ptr<TreeNode>> copies;
    copies.reserve(other.children_.size());
    for (const std::unique_ptr<TreeNode>& child : other.children_) {
        copies.push_back(std::make_unique<TreeNode>(*child));
    }
    TreeNode* const formerParent = parent_;
    parent_ = other.parent_;
    key_ = other.key_;
    flags_ = other.flags_;
    depth_ = other.depth_;
    row_ = other.row_;
    expanded_ = other.expanded_;
    siblingOrder_ = other.siblingOrder_;
    children_ = std::move(copies);
    for (const std::unique_ptr<TreeNode>& child : children_) {
        child->parent_ = this;
    }
    // The replaced subtree may have held rows: the root's list must not keep pointers into it.
    if (formerParent != nullptr) {
        formerParent->invalidateRows(true);
    }
    return *this;
}

TreeNode::~TreeNode() = default;

void TreeNode::copySubtreeFrom(const TreeNode& other) {
    children_.reserve(other.children_.size());
    for (const std::unique_ptr<TreeNode>& child : other.children_) {
        children_.push_back(std::make_unique<TreeNode>(*child));
        children_.back()->parent_ = this;
    }
}

void TreeNode::invalidateRows(bool propagate) {
    row_ = -1;
    if (propagate && parent_ != nullptr) {
        parent_->invalidateRows(true);
    }
}

void TreeNode::setDepth(int32_t depth) {
    depth_ = depth;
    for (const std::unique_ptr<TreeNode>& child : children_) {
        child->setDepth(depth + 1);
    }
}

TreeNode* TreeNode::adopt(std::unique_ptr<TreeNode> child, std::size_t index) {
    TreeNode* raw = child.get();
    raw->parent_ = this;
    raw->setDepth(depth_ + 1);
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    raw->invalidateRows(true);
    return raw;
}

void TreeNode::afterChildrenChanged() {
    for (const std::unique_ptr<TreeNode>& child : children_) {
        child->parent_ = this;
        if (child->row_ == -1) {
            invalidateRows(true);
        }
    }
}

TreeNode* TreeNode::addChild(const TreeNode& node, bool keepOrder) {
    TreeNode* child = adopt(std::make_unique<TreeNode>(node), children_.size());
    afterChildrenChanged();
    if (!keepOrder) {
        child->siblingOrder_ = static_cast<int32_t>(children_.size()) - 1;
    }
    return child;
}

TreeNode* TreeNode::insertChild(const TreeNode& node, std::size_t index) {
    if (index > children_.size()) {
        index = children_.size();
    }
    TreeNode* child = adopt(std::make_unique<TreeNode>(node), index);
    afterChildrenChanged();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        children_[i]->siblingOrder_ = static_cast<int32_t>(i);
    }
    return child;
}

bool TreeNode::removeChild(uint64_t key) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i]->key_ != key) {
            continue;
        }
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t j = i; j < children_.size(); ++j) {
            if (children_[j]->siblingOrder_ > 0) {
                children_[j]->siblingOrder_ -= 1;
            } else {
                // Orders kept by the caller (keepOrder) may not leave room below.
                logWidgetWarning("TreeNode::removeChild: a sibling order would fall below 0; kept at 0");
            }
        }
        afterChildrenChanged();
        // The removed subtree may have held rows: the root's list must not keep pointers to it.
        invalidateRows(true);
        return true;
    }
    return false;
}

void TreeNode::removeAllChildren() {
    if (children_.empty()) {
        return;
    }
    children_.clear();
    invalidateRows(true);
}

TreeNode* TreeNode::find(uint64_t key) {
    if (key_ == key) {
        return this;
    }
    for (const std::unique_ptr<TreeNode>& child : children_) {
        if (TreeNode* found = child->find(key)) {
            return found;
        }
    }
    return nullptr;
}

const TreeNode* TreeNode::find(uint64_t key) const {
    return const_cast<TreeNode*>(this)->find(key);
}

void TreeNode::applyFilter(const Predicate& predicate, bool skipSelf) {
    for (const std::unique_ptr<TreeNode>& child : children_) {
        child->applyFilter(predicate, false);
    }
    if (!predicate || skipSelf || isExcluded()) {
        return;
    }
    setFlag(kFlagFiltered, predicate(*this));
}

int TreeNode::countRows(bool skipSelf) const {
    int count = (!skipSelf && (flags_ & ~kFlagHiddenByCollapse) <= 2) ? 1 : 0;
    for (const std::unique_ptr<TreeNode>& child : children_) {
        count += child->countRows(false);
    }
    return count;
}

int TreeNode::countVisibleRows(bool skipSelf) const {
    int count = (!skipSelf && showsAsRow()) ? 1 : 0;
    if (isExpanded()) {
        for (const std::unique_ptr<TreeNode>& child : children_) {
            count += child->countVisibleRows(false);
        }
    }
    return count;
}

// ---- root

TreeRoot::TreeRoot() : TreeNode(~uint64_t{0}) {
    depth_ = -1;
    rows_.reserve(32);
}

void TreeRoot::invalidateRows(bool) {
    dirty_ = true;
}

void TreeRoot::collectRows(TreeNode& node) {
    if (node.flags_ > 2) {
        node.row_ = -1;
    } else {
        node.row_ = static_cast<int32_t>(rows_.size());
        rows_.push_back(&node);
    }
    for (const std::unique_ptr<TreeNode>& child : node.children_) {
        collectRows(*child);
    }
}

void TreeRoot::rebuildRows() {
    rows_.clear();
    for (const std::unique_ptr<TreeNode>& child : children_) {
        collectRows(*child);
    }
    dirty_ = false;
}

int TreeRoot::getRowIndex(const TreeNode* node) {
    if (node == nullptr) {
        return -1;
    }
    if (dirty_) {
        rebuildRows();
    }
    return node->row_;
}

TreeNode* TreeRoot::getNodeAtRow(int row) {
    if (row == -1) {
        return nullptr;
    }
    if (dirty_) {
        rebuildRows();
    }
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
        return nullptr;
    }
    return rows_[static_cast<std::size_t>(row)];
}

int TreeRoot::rowCount() {
    if (dirty_) {
        rebuildRows();
    }
    return static_cast<int>(rows_.size());
}

} // namespace ui
