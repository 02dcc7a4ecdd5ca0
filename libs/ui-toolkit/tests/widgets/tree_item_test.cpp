#include "ui/tree_item.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// root: 1 (10, 11, 12), 2 (20), 3
void buildTree(TreeRoot& root) {
    TreeNode one(1);
    one.addChild(TreeNode(10));
    one.addChild(TreeNode(11));
    one.addChild(TreeNode(12));
    TreeNode two(2);
    two.addChild(TreeNode(20));
    root.addChild(one);
    root.addChild(two);
    root.addChild(TreeNode(3));
}

TEST(TreeItemTest, NewRootHasNoRows) {
    TreeRoot root;
    EXPECT_TRUE(root.isDirty());
    EXPECT_EQ(root.getNodeAtRow(0), nullptr);
    EXPECT_EQ(root.getNodeAtRow(-1), nullptr);
    EXPECT_FALSE(root.isDirty());
}

TEST(TreeItemTest, RowsAreDepthFirstAndDepthsFollowTheParents) {
    TreeRoot root;
    buildTree(root);
    EXPECT_TRUE(root.isDirty()) << "adding marks the root dirty";
    const uint64_t order[] = {1, 10, 11, 12, 2, 20, 3};
    ASSERT_EQ(root.rowCount(), 7);
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(root.getNodeAtRow(row)->getKey(), order[row]);
    }
    EXPECT_EQ(root.find(1)->getDepth(), 0);
    EXPECT_EQ(root.find(20)->getDepth(), 1);
    EXPECT_EQ(root.find(20)->getParent(), root.find(2));
    EXPECT_EQ(root.getRowIndex(root.find(2)), 4);
    root.find(2)->addChild(TreeNode(21));
    EXPECT_EQ(root.getRowIndex(root.find(3)), 7) << "getRowIndex rebuilds first";
}

TEST(TreeItemTest, FilteredExcludedAndCollapsedNodes) {
    TreeRoot root;
    buildTree(root);
    root.find(1)->setExcluded(true);
    root.find(11)->setHiddenByCollapse(true);
    root.rebuildRows();
    EXPECT_EQ(root.find(1)->getRow(), -1);
    EXPECT_EQ(root.find(10)->getRow(), 0) << "children of a node without a row still get rows";
    EXPECT_EQ(root.find(11)->getRow(), -1);
    EXPECT_EQ(root.countRows(true), 6) << "hidden-by-collapse still counts, excluded does not";

    root.find(2)->setExpanded(false);
    EXPECT_EQ(root.countVisibleRows(true), 4) << "10, 12, 2 and 3";
    EXPECT_EQ(root.rowCount(), 5) << "collapsing alone leaves the row list";

    root.applyFilter([](const TreeNode& n) { return n.getKey() % 2 == 0; }, true);
    EXPECT_TRUE(root.find(10)->isFiltered());
    EXPECT_FALSE(root.find(3)->isFiltered());
    EXPECT_FALSE(root.find(1)->isFiltered()) << "an excluded node is never filtered";
    EXPECT_FALSE(root.isFiltered()) << "skip self";
}

TEST(TreeItemTest, RemovingRenumbersSiblingsAndInsertingRenumbersAll) {
    TreeRoot root;
    buildTree(root);
    TreeNode* one = root.find(1);
    EXPECT_TRUE(one->removeChild(11));
    EXPECT_FALSE(one->removeChild(99));
    EXPECT_EQ(one->getChild(0)->getSiblingOrder(), 0);
    EXPECT_EQ(one->getChild(1)->getSiblingOrder(), 1);
    one->insertChild(TreeNode(5), 0);
    for (std::size_t i = 0; i < one->getChildCount(); ++i) {
        EXPECT_EQ(one->getChild(i)->getSiblingOrder(), static_cast<int>(i));
    }
    // Orders the caller kept may not leave room; removal must not fail on them.
    TreeNode kept(40);
    one->addChild(kept, true);
    EXPECT_TRUE(one->removeChild(5));
    EXPECT_GE(one->getChild(one->getChildCount() - 1)->getSiblingOrder(), 0);
}

TEST(TreeItemTest, FoundNodesSurviveGrowthAndRowsNeverPointIntoRemovedNodes) {
    TreeRoot root;
    buildTree(root);
    TreeNode* twenty = root.find(20);
    TreeNode* two = root.find(2);
    for (uint64_t k = 100; k < 200; ++k) {
        two->addChild(TreeNode(k));
        root.addChild(TreeNode(k + 1000));
    }
    EXPECT_EQ(root.find(20), twenty) << "growth leaves found nodes where they are";
    EXPECT_EQ(twenty->getKey(), 20u);
    ASSERT_GT(root.rowCount(), 100);
    EXPECT_TRUE(root.removeChild(2));
    for (int row = 0; row < root.rowCount(); ++row) {
        const uint64_t key = root.getNodeAtRow(row)->getKey();
        EXPECT_TRUE(key < 100 || key >= 1000) << "row " << row;
    }
    *root.find(1) = TreeNode(7);
    EXPECT_EQ(root.getNodeAtRow(0)->getKey(), 7u);
    EXPECT_EQ(root.find(10), nullptr);
    EXPECT_EQ(root.rowCount(), 1 + 1 + 100);
}

TEST(TreeItemTest, CopiesAreDeepAndPointAtThemselves) {
    TreeNode one(1);
    one.addChild(TreeNode(10))->addChild(TreeNode(100));
    TreeNode copy(one);
    ASSERT_EQ(copy.getChildCount(), 1u);
    EXPECT_EQ(copy.getChild(0)->getParent(), &copy);
    EXPECT_NE(copy.find(100), one.find(100));
    EXPECT_EQ(copy.find(100)->getParent(), copy.getChild(0));
    one.removeAllChildren();
    EXPECT_NE(copy.find(100), nullptr);
}

} // namespace
} // namespace ui
