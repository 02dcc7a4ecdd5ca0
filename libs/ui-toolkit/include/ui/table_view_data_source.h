#pragma once
// The interfaces through which a screen feeds a UITableView: the data source supplies the rows and their
// cells and takes the user's edits; the delegate supplies row heights and editing styles and is told about
// highlight, selection, reloads and drag reordering.
//
// The table holds both as raw pointers it does not own; set both before the first reloadData and keep them
// alive while the table can call them. Calls are synchronous, on the main thread, from inside the table's
// operations; implementations may call back into the table (dequeueReusableCell from cellForRow, deleteRow
// from commitEditingStyle).

#include "ui/ui_fwd.h"

#include <memory>

namespace ui {

// No row.
inline constexpr int kInvalidTableIndex = -1;

// Editing styles: 0 none, 2 delete (the cell shows its remove button).
inline constexpr int kTableEditingStyleNone = 0;
inline constexpr int kTableEditingStyleDelete = 2;

class IUITableViewDataSource {
public:
    virtual ~IUITableViewDataSource() = default;
    virtual int numberOfRowsInSection(int section) = 0;
    // Must take its cell from UITableView::dequeueReusableCell. heightChanged is true only when reloadRow
    // found that the row's height changed.
    virtual std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, int row, bool heightChanged) = 0;
    virtual int numberOfSections() { return 1; }
    virtual bool canEditRow(int) { return true; }
    virtual void commitEditingStyle(int, int) {}
    virtual bool canMoveRow(int) { return true; }
    // During a drag: true lets the table move the row's record to `to`.
    virtual bool moveRow(int, int, int) { return true; }
    // The drop levels offered for a drag from `from` to `to`; the answer is ignored.
    virtual bool dropLevelRange(int, int, int*, int*, int*, int*) { return false; }
    // A new cell of the reuse type; empty makes the table create a plain cell.
    virtual std::shared_ptr<UITableViewCell> createCell(int) { return {}; }
    // The cell leaves use and goes into the reuse pool.
    virtual void cellRecycled(UITableViewCell*) {}
};

class IUITableViewDelegate {
public:
    struct RowMetrics {
        float height;
        float topInset;
    };

    virtual ~IUITableViewDelegate() = default;
    virtual void reserved() {}
    virtual float heightForRow(int) { return 50.0f; }
    virtual RowMetrics rowMetrics(int) { return {50.0f, 0.0f}; }
    virtual void didHighlightRow(int) {}
    virtual void didSelectRow(int) {}
    virtual void didPressSelectedRow(int) {}
    virtual void didDeselectRow(int) {}
    // Must answer a row; the proposed one by default.
    virtual int targetRowForMove(int, int proposed) { return proposed; }
    virtual int editingStyleForRow(int) { return kTableEditingStyleNone; }
    virtual void didBeginDragRow(int) {}
    virtual void didDragRow(int) {}
    virtual void didMoveRow(int, int) {}
    virtual void didEndDragRow(int) {}
    virtual void didReloadRow(int) {}
    // Once for every cell the table newly creates, after it installed its handlers.
    virtual void didCreateCell(UITableViewCell*) {}
    // After every click on a cell.
    virtual void didEndRowTap() {}
};

} // namespace ui
