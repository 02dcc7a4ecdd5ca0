#include "ui/table_view.h"

#include "support/event_fixtures.h"
#include "support/routing_view_manager.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/drag_and_drop.h"
#include "ui/table_view_cell.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ui {
namespace {

using testing_support::mouseEvent;

constexpr float kRowHeight = 44;

// A list of numbered items that records what the table asks and tells.
class ItemList final : public IUITableViewDataSource, public IUITableViewDelegate {
public:
    explicit ItemList(int count) {
        for (int i = 0; i < count; ++i) {
            items.push_back(i);
        }
    }

    int numberOfRowsInSection(int) override { return static_cast<int>(items.size()); }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, int row, bool) override {
        ++cellForRowCalls;
        cellRows.push_back(row);
        if (answerNoCellFor == row) {
            return nullptr;
        }
        return table.dequeueReusableCell(0);
    }
    void cellRecycled(UITableViewCell*) override { ++recycled; }
    void commitEditingStyle(int style, int row) override {
        log.push_back("commit " + std::to_string(style) + " " + std::to_string(row));
        items.erase(items.begin() + row);
        table->deleteRow(row, 3);
    }
    bool moveRow(int from, int to, int level) override {
        log.push_back("move " + std::to_string(from) + " " + std::to_string(to) + " " +
                      std::to_string(level));
        if (rejectMoves) {
            return false;
        }
        const int item = items[static_cast<std::size_t>(from)];
        items.erase(items.begin() + from);
        items.insert(items.begin() + to, item);
        return true;
    }

    float heightForRow(int) override { return kRowHeight; }
    int editingStyleForRow(int) override { return kTableEditingStyleDelete; }
    void didHighlightRow(int row) override { log.push_back("highlight " + std::to_string(row)); }
    void didSelectRow(int row) override { log.push_back("select " + std::to_string(row)); }
    void didPressSelectedRow(int row) override { log.push_back("pressSelected " + std::to_string(row)); }
    void didDeselectRow(int row) override { log.push_back("deselect " + std::to_string(row)); }
    void didEndRowTap() override { log.push_back("endTap"); }
    int targetRowForMove(int, int proposed) override {
        return answerNoTarget ? kInvalidTableIndex : proposed;
    }
    void didBeginDragRow(int row) override { log.push_back("beginDrag " + std::to_string(row)); }
    void didMoveRow(int from, int to) override {
        log.push_back("didMove " + std::to_string(from) + " " + std::to_string(to));
    }
    void didDragRow(int row) override { log.push_back("didDrag " + std::to_string(row)); }
    void didEndDragRow(int row) override { log.push_back("endDrag " + std::to_string(row)); }

    std::vector<int> items;
    std::vector<std::string> log;
    std::vector<int> cellRows;
    int cellForRowCalls = 0;
    int recycled = 0;
    int answerNoCellFor = kInvalidTableIndex;
    bool rejectMoves = false;
    bool answerNoTarget = false;
    UITableView* table = nullptr;
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIAnimation::manager().stopAllAnimations();
        UIAnimation::manager().advance(0);
        table = makeSharedView<UITableView>("tablev0-F#UITableView", math::vec2{0, 0}, UISize{320, 440});
        vm.root->addChild(table);
        list.table = table.get();
        table->setDataSource(&list);
        table->setDelegate(&list);
        table->reloadData();
        layout();
    }
    void TearDown() override {
        table->removeFromParent(false);
        table.reset();
        UIAnimation::manager().stopAllAnimations();
        UIAnimation::manager().advance(0);
    }
    void layout() { vm.root->updateLayout(false); }
    void finishAnimations() {
        for (int i = 0; i < 20; ++i) {
            UIAnimation::manager().advance(0.05f);
        }
        layout();
    }
    void click(float y) {
        vm.send(
            mouseEvent(UIPointerPhase::Down, 100, static_cast<int16_t>(y), 100, static_cast<int16_t>(y), 0));
        vm.send(
            mouseEvent(UIPointerPhase::Up, 100, static_cast<int16_t>(y), 100, static_cast<int16_t>(y), 10));
    }
    // Every row of the visible range has exactly one cell, placed at its row's top and showing its row.
    void expectConsistentCells() {
        const int first = table->firstVisibleRow();
        const int last = table->lastVisibleRow();
        ASSERT_NE(first, kInvalidTableIndex);
        EXPECT_EQ(table->visibleCellCount(), static_cast<std::size_t>(last - first + 1));
        for (int r = first; r <= last; ++r) {
            UITableViewCell* cell = table->visibleCellForRow(r);
            ASSERT_NE(cell, nullptr) << "row " << r;
            EXPECT_EQ(cell->getPosition().y, table->rowRecord(r)->targetY) << "row " << r;
            EXPECT_EQ(cell->getParent(), table->getContentView());
        }
    }
    // Editing mode on, then a press on the reorder handle of `row` at window y.
    void startDrag(int row, float y) {
        table->setEditing(true, false, true);
        layout();
        UITableViewCell* cell = table->visibleCellForRow(row);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->getReorderHandle(), nullptr);
        const auto at = static_cast<int16_t>(y);
        cell->getReorderHandle()->onPressed(cell->getReorderHandle(),
                                            mouseEvent(UIPointerPhase::Down, 300, at, 300, at, 0));
    }
    void dropEvent(int phase, float y) {
        UIEvent e;
        e.type = UET_Drop;
        e.drop = UIDropPayload{phase, nullptr, 100, y, table.get()};
        table->onDrop(e);
    }

    testing_support::RoutingViewManager vm;
    ItemList list{10000};
    std::shared_ptr<UITableView> table;
};

TEST_F(TableViewTest, ReloadBuildsCellsForTheVisibleRowsPlusOne) {
    EXPECT_EQ(table->numberOfRows(), 10000);
    EXPECT_EQ(table->getContentSize().height, 10000 * kRowHeight);
    EXPECT_EQ(table->firstVisibleRow(), 0);
    EXPECT_EQ(table->lastVisibleRow(), 10) << "one row beyond the bottom edge";
    EXPECT_EQ(list.cellForRowCalls, 11);
    EXPECT_EQ(table->createdCellCount(), 11u);
    expectConsistentCells();
    table->setContentOffset({0, -5000}, false, true);
    const std::size_t created = table->createdCellCount();
    table->reloadData();
    EXPECT_EQ(table->getContentOffset().y, 0.0f) << "a reload returns to the top";
    EXPECT_EQ(table->createdCellCount(), created) << "reloaded rows reuse the pooled cells";
}

TEST_F(TableViewTest, EmptyAndUnconnectedTablesShowNothing) {
    ItemList empty{0};
    auto other = makeSharedView<UITableView>("tablev0-G#UITableView", math::vec2{0, 0}, UISize{320, 440});
    other->reloadData();
    EXPECT_EQ(other->firstVisibleRow(), kInvalidTableIndex);
    other->setDataSource(&empty);
    other->setDelegate(&empty);
    other->reloadData();
    EXPECT_EQ(other->getContentSize().height, 440.0f) << "no rows: the table's own size";
    EXPECT_EQ(other->visibleCellCount(), 0u);
    other->setContentOffset({0, -100}, false, false);
    other->scrollToRow(3, false, 0);
    EXPECT_EQ(other->visibleCellCount(), 0u);
}

TEST_F(TableViewTest, SmallStepsKeepCellsLargeStepsRebuild) {
    UITableViewCell* second = table->visibleCellForRow(1);
    table->setContentOffset({0, -30}, false, true);
    EXPECT_EQ(table->visibleCellForRow(1), second) << "a small step keeps the cells of rows that stay";
    table->setContentOffset({0, -60}, false, true);
    EXPECT_EQ(table->firstVisibleRow(), 1) << "row 0 left the view";
    EXPECT_EQ(list.recycled, 1);
    expectConsistentCells();
    const int calls = list.cellForRowCalls;
    table->setContentOffset({0, -2000}, false, true);
    EXPECT_EQ(table->firstVisibleRow(), 45);
    EXPECT_GT(list.cellForRowCalls - calls, 9) << "a large step sets every visible row up again";
    expectConsistentCells();
}

TEST_F(TableViewTest, ScrollingTheWholeTableReusesAFixedSetOfCells) {
    for (float y = 0; y > -(10000 * kRowHeight - 440); y -= 440) {
        table->setContentOffset({0, y}, false, true);
    }
    table->setContentOffset({0, -1e9f}, false, true);
    EXPECT_EQ(table->lastVisibleRow(), 9999);
    expectConsistentCells();
    EXPECT_LE(table->createdCellCount(), 12u);
    for (int i = 0; i < 300; ++i) {
        table->setContentOffset({0, table->getContentOffset().y + 7}, false, true);
    }
    expectConsistentCells();
    EXPECT_LE(table->createdCellCount(), 13u);
}

TEST_F(TableViewTest, ScrollToRowPositions) {
    struct Case {
        int row;
        int position;
        float offset;
    };
    const Case cases[] = {{100, 0, -4400}, {100, 2, 440 - 101 * kRowHeight}, {100, 1, 0}, {20000, 0, 0}};
    for (const Case& c : cases) {
        table->setContentOffset({0, 0}, false, true);
        table->scrollToRow(c.row, false, c.position);
        EXPECT_EQ(table->getContentOffset().y, c.offset) << "row " << c.row << " position " << c.position;
        finishAnimations();
    }
}

TEST_F(TableViewTest, ClicksSelectAndDeselect) {
    click(44 * 1 + 10);
    click(44 * 3 + 10);
    EXPECT_EQ(list.log, (std::vector<std::string>{"highlight 1", "select 1", "endTap", "highlight 3",
                                                  "select 3", "endTap"}));
    EXPECT_EQ(table->indexOfSelectedRow(), 3);
    EXPECT_EQ(table->visibleCellForRow(1)->getSelectionState(), 0);
    EXPECT_EQ(table->visibleCellForRow(3)->getSelectionState(), 2);
    list.log.clear();
    click(44 * 3 + 10);
    EXPECT_EQ(list.log, (std::vector<std::string>{"pressSelected 3", "deselect 3", "endTap"}));

    table->setAllowsMultipleSelection(true);
    click(44 * 1 + 10);
    click(44 * 2 + 10);
    EXPECT_EQ(table->rowRecord(1)->selectionState, 2);
    EXPECT_EQ(table->rowRecord(2)->selectionState, 2);

    list.log.clear();
    table->setAllowsSelection(false);
    EXPECT_EQ(table->indexOfSelectedRow(), kInvalidTableIndex) << "cleared silently";
    click(44 * 4 + 10);
    EXPECT_EQ(list.log, (std::vector<std::string>{"endTap"}));
}

TEST_F(TableViewTest, SelectRowAndDeselectAll) {
    table->selectRow(10000, false, true);
    EXPECT_TRUE(list.log.empty()) << "beyond the last row";
    table->selectRow(2, false, true);
    EXPECT_EQ(list.log.back(), "select 2");
    ItemList small{3};
    table->setDataSource(&small);
    table->setDelegate(&small);
    table->reloadData();
    table->selectRow(1, false, false);
    table->deselectRow(kInvalidTableIndex, false, true);
    EXPECT_EQ(small.log, (std::vector<std::string>{"deselect 0", "deselect 1", "deselect 2"}));
}

TEST_F(TableViewTest, EditingShowsControlsAndRemoveDeletesThroughTheDataSource) {
    table->selectRow(4, false, false);
    table->setEditing(true, false, true);
    UITableViewCell* cell = table->visibleCellForRow(2);
    ASSERT_NE(cell->getRemoveButton(), nullptr);
    EXPECT_EQ(cell->getRemoveButton()->getParent(), cell);
    EXPECT_EQ(cell->getContentView()->getPosition().x, 30.0f) << "content moves by the editing indent";
    ASSERT_NE(cell->getReorderHandle(), nullptr);
    cell->getRemoveButton()->onClicked(cell->getRemoveButton(), UIEvent());
    EXPECT_EQ(list.log.back(), "commit 2 2");
    EXPECT_EQ(table->numberOfRows(), 9999);
    EXPECT_EQ(table->leavingCellCount(), 1u);
    finishAnimations();
    EXPECT_EQ(table->leavingCellCount(), 0u);
    expectConsistentCells();
    table->setEditing(false, false, false);
    EXPECT_EQ(table->indexOfSelectedRow(), kInvalidTableIndex) << "leaving editing drops the selection";
}

TEST_F(TableViewTest, InsertAndDeleteWhileAnimating) {
    table->insertRow(0, 4);
    UITableViewCell* inserted = table->visibleCellForRow(0);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->getPresentationPosition().y, -kRowHeight)
        << "kind 4 at row 0 starts one height above";
    EXPECT_TRUE(table->isApplyingRowChanges());
    EXPECT_EQ(table->getUserInteractionMode(), UIM_UserInteractionDisabled);
    UIAnimation::manager().advance(0.1f);
    // Delete while the insertion still animates: the running animation ends at once.
    table->deleteRow(5, 0);
    table->deleteRow(0, 3);
    table->insertRow(3, 2);
    finishAnimations();
    EXPECT_FALSE(table->isApplyingRowChanges());
    EXPECT_EQ(table->getUserInteractionMode(), UIM_UserInteractionEnabled) << "interaction is back";
    EXPECT_EQ(table->numberOfRows(), 10000);
    EXPECT_EQ(table->leavingCellCount(), 0u);
    expectConsistentCells();
    for (int r = 0; r < 20; ++r) {
        if (UITableViewCell* c = table->visibleCellForRow(r)) {
            EXPECT_EQ(c->getPresentationAlpha(), 1.0f);
        }
    }
}

TEST_F(TableViewTest, BatchedDeletionsSlideByBothHeights) {
    table->beginUpdates();
    UITableViewCell* first = table->visibleCellForRow(2);
    table->deleteRow(2, 3);
    table->deleteRow(4, 3);
    EXPECT_EQ(first->getPosition().y, 2 * kRowHeight) << "nothing moves inside a batch";
    table->endUpdates();
    EXPECT_EQ(first->getPosition().y, 2 * kRowHeight - 2 * kRowHeight);
    finishAnimations();
    expectConsistentCells();
    EXPECT_EQ(table->rowRecord(2)->targetY, 2 * kRowHeight);
}

TEST_F(TableViewTest, ReloadRowKeepsItsCellAndMovesRowsBelowOnlyWhenTheHeightChanged) {
    UITableViewCell* cell = table->visibleCellForRow(3);
    const int calls = list.cellForRowCalls;
    table->reloadRow(3, false);
    EXPECT_EQ(table->visibleCellForRow(3), cell) << "the held cell comes back";
    EXPECT_EQ(list.cellForRowCalls, calls + 1);
    table->reloadRow(500, false);
    EXPECT_EQ(list.cellForRowCalls, calls + 1) << "a row outside the range asks only its height";
    EXPECT_EQ(table->rowRecord(4)->targetY, 4 * kRowHeight);
}

TEST_F(TableViewTest, InconsistentAnswersAreSkipped) {
    list.answerNoCellFor = 12;
    table->setContentOffset({0, -60}, false, true);
    EXPECT_EQ(table->visibleCellForRow(12), nullptr) << "no cell, no crash";
    table->deleteRow(20000, 0);
    table->insertRow(-1, 0);
    EXPECT_EQ(table->numberOfRows(), 10000);
}

TEST_F(TableViewTest, DragReordersRowByRow) {
    const float grabY = 2 * kRowHeight + 22;
    startDrag(2, grabY);
    ASSERT_TRUE(table->isDraggingRow());
    EXPECT_EQ(list.log.back(), "beginDrag 2");
    EXPECT_TRUE(table->rowRecord(2)->hidden);
    dropEvent(1, grabY + 300);
    EXPECT_EQ(table->draggedRow(), 3) << "moving down advances one row per update";
    dropEvent(1, grabY + 301);
    EXPECT_EQ(table->draggedRow(), 4);
    dropEvent(1, 5);
    EXPECT_EQ(table->draggedRow(), 0) << "moving up jumps to the row under the top edge";
    EXPECT_EQ(list.items[0], 2);
    dropEvent(4, 5);
    EXPECT_FALSE(table->rowRecord(0)->hidden);
    EXPECT_EQ(list.log.back(), "didMove 2 0");
    table->setContentOffset({0, -88}, false, true);
    ASSERT_TRUE(table->acceptDrop());
    EXPECT_EQ(list.log.back(), "didDrag 0");
    EXPECT_EQ(vm.drag->dropPoint.y, -88.0f) << "the dragged row's top in table coordinates";
}

TEST_F(TableViewTest, RejectedMovesKeepTheRowAndEndWithoutDrop) {
    list.rejectMoves = true;
    startDrag(1, 66);
    dropEvent(1, 66 + 100);
    EXPECT_EQ(table->draggedRow(), 1);
    EXPECT_EQ(list.log.back(), "move 1 2 0");
    list.log.clear();
    vm.drag->onEnd(true);
    EXPECT_EQ(list.log, (std::vector<std::string>{"move 1 1 0", "endDrag 1"}));
    EXPECT_FALSE(table->isDraggingRow());
    EXPECT_FALSE(table->rowRecord(1)->hidden);
}

TEST_F(TableViewTest, NoMoveTargetFromTheDelegateKeepsTheRow) {
    list.answerNoTarget = true;
    startDrag(1, 66);
    dropEvent(1, 66 + 100);
    EXPECT_EQ(table->draggedRow(), 1);
}

TEST_F(TableViewTest, DropAtTheVeryTopStillLands) {
    startDrag(0, 22);
    dropEvent(4, 22);
    EXPECT_EQ(list.log.back(), "didMove 0 0");
    ASSERT_TRUE(table->acceptDrop());
    EXPECT_EQ(vm.drag->dropPoint.x, 0.0f);
    EXPECT_GT(vm.drag->dropPoint.y, 0.0f) << "(0, 0) would mean no landing";
    EXPECT_LT(vm.drag->dropPoint.y, 1e-6f);
}

TEST_F(TableViewTest, DragNearTheBottomAutoScrolls) {
    startDrag(8, 8 * kRowHeight + 22);
    dropEvent(1, 430);
    for (int i = 0; i < 20; ++i) {
        vm.runLoop.update(16, 16 * static_cast<uint64_t>(i + 1));
    }
    EXPECT_EQ(table->getContentOffset().y, -100.0f) << "5 points per pass";
    EXPECT_GT(table->draggedRow(), 9);
}

} // namespace
} // namespace ui
