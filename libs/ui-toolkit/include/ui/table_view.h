#pragma once
// The toolkit's vertical list: a scroll view whose content is a column of rows, each shown by a
// UITableViewCell as wide as the content. Rows come from an IUITableViewDataSource and their heights from
// an IUITableViewDelegate. The table keeps one small record per row and creates cells only for the visible
// rows plus one; cells that scroll out go into a reuse pool keyed by reuse type.
//
// Call flow: set the data source and the delegate, then reloadData. From then on the table changes only
// through scrolling, the row changes (insertRow, deleteRow, reloadRow, batches; animated), selection,
// editing mode and drag reordering.
//
// Cells move between three places: visible (in the content view, showing a row), leaving (in the content
// view until the running row animation ends) and pooled (outside the view tree). Cells are never destroyed
// while the table lives.
//
// Answers of the data source that contradict the table's own records (a missing cell, a cell that was not
// dequeued, a row index out of range, no move target) are logged and skipped, never fatal.
//
// Thread: main thread only.

#include "ui/scroll_view.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"
#include "utils/array.h"

#include <map>
#include <memory>

namespace ui {

// The marker that shows where a dragged row will land and at which indentation level.
class DragIndicator final : public UIView {
public:
    explicit DragIndicator(float levelPosition);
    void setLevelPosition(float x);
    float getTargetLevelPosition() const { return target_; }
    UILabel* getMarker() const { return marker_.get(); }

private:
    std::shared_ptr<UILabel> marker_;
    float target_;
    float initial_;
};

class UITableView : public UIScrollView {
public:
    struct RowRecord {
        float y = 0;
        float targetY = 0;
        float height = 0;
        bool hidden = false;
        bool canEdit = false;
        bool canMove = false;
        int selectionState = 0;
        int editingStyle = 0;
        unsigned flags = 0;
        int animationKind = 7;
    };
    static constexpr unsigned kRowInserted = 2;
    static constexpr unsigned kRowDragged = 4;
    static constexpr unsigned kRowReloadDeferred = 8;

    // Position values of scrollToRow.
    static constexpr int kScrollPositionTop = 0;
    static constexpr int kScrollPositionBottom = 2;

    UITableView(math::vec2 position, UISize size);
    ~UITableView() override;

    bool onEvent(const UIEvent& event) override;
    bool onDrop(const UIEvent& event) override;
    // The drop handler's body, called by the view manager after the drop event: lands the drag image on the
    // dragged row and accepts the drop.
    bool acceptDrop();
    void onViewportSizeChanged(UISize contentSize) override;
    void onScrolled(math::vec2 change, math::vec2 velocity) override;
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    void setDataSource(IUITableViewDataSource* dataSource) { dataSource_ = dataSource; }
    void setDelegate(IUITableViewDelegate* delegate) { delegate_ = delegate; }
    void reloadData();
    std::shared_ptr<UITableViewCell> dequeueReusableCell(int reuseType);
    void scrollToRow(int row, bool animated, int position);
    UITableViewCell* visibleCellForRow(int row) const;
    bool isApplyingRowChanges() const { return applyingChanges_; }

    // ---- row changes
    void insertRow(int row, int animationKind);
    void deleteRow(int row, int animationKind);
    void reloadRow(int row, bool animated);
    void beginUpdates();
    void endUpdates();
    void moveRowRecord(int from, int to);
    void applyRowChanges(bool blockInteraction);

    // ---- selection and editing
    void selectRow(int row, bool animated, bool notify);
    void deselectRow(int row, bool animated, bool notify);
    void setAllowsSelection(bool allows);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    int indexOfSelectedRow() const;
    void setEditing(bool editing, bool animated, bool keepSelection);
    bool isEditing() const { return editing_; }

    // ---- inspection
    int numberOfRows() const { return numCells_; }
    int firstVisibleRow() const { return firstVisible_; }
    int lastVisibleRow() const { return lastVisible_; }
    const RowRecord* rowRecord(int row) const;
    std::size_t visibleCellCount() const { return visibleCells_.size(); }
    std::size_t leavingCellCount() const { return leavingCells_.size(); }
    std::size_t pooledCellCount() const { return reusePool_.size(); }
    // Cells created since construction: what the reuse pool saves.
    std::size_t createdCellCount() const { return createdCells_; }
    bool isDraggingRow() const { return dragging_; }
    int draggedRow() const { return dragIdxCurrent_; }
    int dropLevel() const { return dropLevel_; }
    DragIndicator* getDragIndicator() const { return dragIndicator_.get(); }
    const std::shared_ptr<UIDragAndDropData>& currentDrag() const { return dragData_; }

private:
    // The owner of the cell animations of reloadRow: one fixed token shared by every table, not an object.
    static const void* reloadAnimationOwner() { return reinterpret_cast<const void*>(0x4711); }

    using CellArray = utils::Array<std::shared_ptr<UITableViewCell>>;

    // rows, cells and reuse
    void buildRowTable();
    void computeVisibleRange();
    void updateContentSize();
    bool setUpCell(int row, bool incremental);
    void recycleCell(const std::shared_ptr<UITableViewCell>& cell);
    void recycleRow(int row);
    void recycleAllVisible();
    void rebuildVisibleCells();
    void updateVisibleCellsIncrementally();
    void installCellHandlers(UITableViewCell& cell);
    void storeEditingAnswers(int row);
    bool validRow(int row) const { return row >= 0 && row < numCells_; }
    float rowY(int row) const;
    float rowTargetY(int row) const;
    void eraseVisible(const UITableViewCell* cell);
    void releasePooledCaches();

    // row changes
    void startCellAtKind(UITableViewCell& cell, int row);
    void moveLeavingCell(UITableViewCell& cell, float offset);
    void finishRowAnimation(UIAnimationResult result);
    void carryOutScrollRequest();
    void shiftIndices(int from, int to, int delta);

    // selection, editing and drag
    void onCellPressed(UITableViewCell& cell);
    void onCellClicked(UITableViewCell& cell);
    void onCellRemove(UITableViewCell& cell);
    void beginRowDrag(UITableViewCell& cell, const UIEvent& event);
    void dragUpdate(const UIEvent& event);
    void dragMoveUpdate(const UIEvent& event);
    void dragDropped();
    void endRowDrag();
    void computeDropLevel(float fraction);
    void placeIndicatorLevel();
    void setIndicatorStyle(uint32_t style);

    utils::Array<RowRecord> cellStates_;
    IUITableViewDelegate* delegate_ = nullptr;
    IUITableViewDataSource* dataSource_ = nullptr;
    CellArray visibleCells_;
    CellArray leavingCells_;
    std::map<int, float> leavingOffsets_;
    CellArray reusePool_;
    std::shared_ptr<UITableViewCell> heldCell_;
    bool editing_ = false;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool inBatch_ = false;
    bool applyingChanges_ = false;
    bool reloading_ = false;
    float averageRowHeight_ = 0;
    float cellWidth_ = 0;
    int numCells_ = 0;
    int firstVisible_ = kInvalidTableIndex;
    int lastVisible_ = kInvalidTableIndex;
    float levelStep_ = 3.0f;
    int scrollRow_ = kInvalidTableIndex;
    bool scrollAnimated_ = false;
    int scrollPosition_ = 0;
    bool moveInProgress_ = false;
    bool dragging_ = false;
    int dragOrigin_ = kInvalidTableIndex;
    int dragIdxCurrent_ = kInvalidTableIndex;
    int minLevel_ = 0;
    int maxLevel_ = 0;
    int dropLevel_ = 0;
    int levelOffset_ = 0;
    math::vec2 lastDragPoint_{0, 0};
    std::unique_ptr<UIEvent> dragEvent_;
    float grabOffset_ = 0;
    std::shared_ptr<DragIndicator> dragIndicator_;
    std::shared_ptr<UIDragAndDropData> dragData_;
    bool interactionRemembered_ = false;
    uint8_t rememberedInteraction_ = 0;
    std::size_t createdCells_ = 0;
};

} // namespace ui
