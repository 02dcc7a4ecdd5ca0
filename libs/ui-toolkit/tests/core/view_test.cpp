#include "support/fake_view_manager.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

// A view that writes down the notifications it receives.
class JournalView : public UIView {
public:
    JournalView(std::vector<std::string>* journal, std::string name)
        : UIView({0, 0}, {10, 10}), journal_(journal), name_(std::move(name)) {}
    void onHierarchyChanged(HierarchyChange kind, UIView*) override {
        journal_->push_back(name_ + (kind == HC_Attached ? "+" : "-"));
    }
    void onChildOrderChanged(UIView*, int change) override {
        journal_->push_back(name_ + " order " + std::to_string(change));
    }

private:
    std::vector<std::string>* journal_;
    std::string name_;
};

std::vector<int> viewSortIndices(const UIView& parent) {
    std::vector<int> indices;
    for (const UIView::ChildEntry& entry : parent.getChildren()) {
        indices.push_back(entry.sort_index);
    }
    return indices;
}

std::shared_ptr<UIView> viewWithChildren(std::vector<std::shared_ptr<UIView>>& children, int count) {
    auto parent = makeSharedUIView("viewte0-1#UIView", {0, 0}, {100, 100});
    for (int i = 0; i < count; ++i) {
        children.push_back(makeSharedUIView("viewte0-2#UIView", {0, 0}, {10, 10}));
        parent->addChild(children.back());
    }
    return parent;
}

TEST(ViewTreeTest, RemovalMarksEntriesDeadUntilTheLayoutPass) {
    std::vector<std::shared_ptr<UIView>> c;
    auto parent = viewWithChildren(c, 3);
    EXPECT_EQ(viewSortIndices(*parent), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(c[1]->removeFromParent(false));
    EXPECT_EQ(viewSortIndices(*parent), (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(c[1]->getParent(), nullptr);
    EXPECT_FALSE(parent->removeChild(c[1], 0));
    EXPECT_FALSE(c[1]->removeFromParent(false)) << "a root has no parent to leave";
    parent->updateLayout(false);
    EXPECT_EQ(viewSortIndices(*parent), (std::vector<int>{0, 1}));
    EXPECT_EQ(c[1].use_count(), 1) << "the compacted entry released its reference";
}

TEST(ViewTreeTest, AddingAChildOfAnotherParentMovesIt) {
    std::vector<std::string> journal;
    auto first = std::make_shared<JournalView>(&journal, "first");
    auto second = std::make_shared<JournalView>(&journal, "second");
    auto child = std::make_shared<JournalView>(&journal, "child");
    auto grandchild = std::make_shared<JournalView>(&journal, "grandchild");
    child->addChild(grandchild);
    second->addChild(makeSharedUIView("viewte0-3#UIView", {0, 0}, {1, 1}));
    first->addChild(child);
    journal.clear();
    second->addChild(child);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"child-", "grandchild-", "child+", "grandchild+", "second order 0"}));
    EXPECT_EQ(child->getParent(), second.get());
    EXPECT_EQ(second->sortIndexOf(child.get()), 1);
    EXPECT_EQ(first->sortIndexOf(child.get()), -1);
}

TEST(ViewTreeTest, AddingAnAncestorOrItselfIsIgnored) {
    auto top = makeSharedUIView("viewte0-4#UIView", {0, 0}, {10, 10});
    auto middle = makeSharedUIView("viewte0-5#UIView", {0, 0}, {10, 10});
    top->addChild(middle);
    middle->addChild(top);
    middle->addChild(middle);
    EXPECT_EQ(top->getParent(), nullptr);
    EXPECT_EQ(middle->liveChildCount(), 0u);
    EXPECT_TRUE(middle->isDescendantOf(top.get()));
    EXPECT_TRUE(middle->isDescendantOf(middle.get()));
    EXPECT_FALSE(top->isDescendantOf(middle.get()));
}

TEST(ViewTreeTest, ReorderingKeepsIndicesDense) {
    struct Case {
        const char* name;
        int view;
        int sibling; // -1: bring to front, -2: send to back
        bool above;
        std::vector<int> expected; // sort indices of children 0..3 afterwards
        int change;                // the reported change, 0 when none
    };
    const Case cases[] = {
        {"front of topmost", 3, -1, true, {0, 1, 2, 3}, 0}, {"front of second", 1, -1, true, {0, 3, 1, 2}, 2},
        {"back of third", 2, -2, true, {1, 2, 0, 3}, -2},   {"3 above 1", 3, 1, true, {0, 1, 3, 2}, -1},
        {"3 above 2", 3, 2, true, {0, 1, 2, 3}, 0},         {"0 above 2", 0, 2, true, {2, 0, 1, 3}, 2},
        {"3 below 1", 3, 1, false, {0, 2, 3, 1}, -2},       {"0 below 3", 0, 3, false, {2, 0, 1, 3}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> journal;
        auto parent = std::make_shared<JournalView>(&journal, "p");
        std::vector<std::shared_ptr<UIView>> kids;
        for (int i = 0; i < 4; ++i) {
            kids.push_back(makeSharedUIView("viewte0-6#UIView", {0, 0}, {1, 1}));
            parent->addChild(kids.back());
        }
        journal.clear();
        if (c.sibling == -1) {
            kids[c.view]->bringToFront();
        } else if (c.sibling == -2) {
            kids[c.view]->sendToBack();
        } else if (c.above) {
            kids[c.view]->moveAbove(kids[c.sibling]);
        } else {
            kids[c.view]->moveBelow(kids[c.sibling]);
        }
        EXPECT_EQ(viewSortIndices(*parent), c.expected) << c.name;
        if (c.change == 0) {
            EXPECT_TRUE(journal.empty()) << c.name;
        } else {
            EXPECT_EQ(journal, (std::vector<std::string>{"p order " + std::to_string(c.change)})) << c.name;
        }
        parent->updateLayout(false);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(parent->getChildren()[i].sort_index, static_cast<int>(i))
                << c.name << " sorted by index";
        }
    }
}

TEST(ViewTreeTest, RemoveAllChildrenAndDestructionReleaseTheTree) {
    std::vector<std::shared_ptr<UIView>> c;
    auto parent = viewWithChildren(c, 2);
    auto grandchild = makeSharedUIView("viewte0-7#UIView", {0, 0}, {1, 1});
    c[0]->addChild(grandchild);
    parent->removeAllChildren(true);
    EXPECT_EQ(parent->liveChildCount(), 0u);
    EXPECT_EQ(grandchild->getParent(), nullptr);
    EXPECT_EQ(c[0]->getParent(), nullptr);

    auto owner = makeSharedUIView("viewte0-8#UIView", {0, 0}, {1, 1});
    auto survivor = makeSharedUIView("viewte0-9#UIView", {0, 0}, {1, 1});
    owner->addChild(survivor);
    owner.reset();
    EXPECT_EQ(survivor->getParent(), nullptr) << "a child that outlives its parent becomes a root";
}

TEST(ViewTreeTest, GeometryAndContentBounds) {
    auto parent = makeSharedUIView("viewte0-10#UIView", {100, 50}, {20, 10});
    parent->updateLayout(false);
    EXPECT_TRUE(parent->containsWindowPoint({120, 60})) << "edges are inclusive";
    EXPECT_FALSE(parent->containsWindowPoint({121, 60}));
    const UIRect frame = parent->getFrame();
    EXPECT_EQ(frame.top, 50);
    EXPECT_EQ(frame.right, 120);
    EXPECT_EQ(parent->getCenter().x, 110);

    const UIRect empty = parent->getContentBounds();
    EXPECT_EQ(empty.right, 0);
    EXPECT_EQ(empty.bottom, 0);
    parent->addChild(makeSharedUIView("viewte0-11#UIView", {10, 10}, {10, 20}));
    const UIRect bounds = parent->getContentBounds();
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.bottom, 30);
    EXPECT_EQ(bounds.right, 20);
}

TEST(ViewTreeTest, VisibilityFollowsAncestorsUpToTheRoot) {
    testing_support::FakeViewManager manager;
    auto panel = makeSharedUIView("viewte0-12#UIView", {0, 0}, {10, 10});
    auto label = makeSharedUIView("viewte0-13#UIView", {0, 0}, {10, 10});
    panel->addChild(label);
    EXPECT_TRUE(label->isVisible(false));
    EXPECT_FALSE(label->isVisible(true)) << "not attached to the root view";
    manager.root->addChild(panel);
    EXPECT_TRUE(label->isVisible(true));
    panel->setAlpha(0);
    EXPECT_FALSE(label->isVisible(true));
    panel->setAlpha(1);
    panel->setHidden(true);
    EXPECT_FALSE(label->isVisible(true));
    EXPECT_FALSE(panel->isRenderable());
}

TEST(ViewTreeTest, RemovingTheFirstResponderTakesItsFocus) {
    testing_support::FakeViewManager manager;
    auto form = makeSharedUIView("viewte0-14#UIView", {0, 0}, {10, 10});
    auto field = makeSharedUIView("viewte0-15#UIView", {0, 0}, {10, 10});
    form->addChild(field);
    manager.root->addChild(form);
    field->setSelfAsNextResponder();
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    form->removeFromParent(true);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(manager.resigned, 1);
}

TEST(ViewTreeTest, UniqueIdsCountUp) {
    const int first = ui::nextUniqueId();
    EXPECT_EQ(ui::nextUniqueId(), first + 1);
}

} // namespace
} // namespace ui
