#include "ui/table_view.h"

#include "ui/animation.h"
#include "ui/drag_and_drop.h"
#include "ui/event.h"
#include "ui/table_view_cell.h"
#include "widgets/widget_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ui {

namespace {

constexpr UISize kTablePlainCellSize{200, 50};

} // namespace

UITableView::UITableView(math::vec2 position, UISize size)
    : UIScrollView(position, size), cellStates_(nullptr, 8), visibleCells_(nullptr, 8),
      leavingCells_(nullptr, 8), reusePool_(nullptr, 8) {
    setHorizontalScrollEnabled(false);
    getContentView()->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    setDropHandler([this](void*) { return acceptDrop(); });
    dragIndicator_ = makeSharedView<DragIndicator>("tablev0-9#DragIndicator", 0.0f);
    dragIndicator_->setHidden(true);
    UIView::addChild(dragIndicator_);
}

UITableView::~UITableView() {
    UIAnimation::manager().stopAnimationsForOwner(this);
    UIAnimation::manager().stopAnimationsForOwner(reloadAnimationOwner());
    dragIndicator_.reset();
    dragEvent_.reset();
    dragData_.reset();
    heldCell_.reset();
    reusePool_.freeStorage();
    leavingOffsets_.clear();
    leavingCells_.freeStorage();
    visibleCells_.freeStorage();
    cellStates_.freeStorage();
}

const UITableView::RowRecord* UITableView::rowRecord(int row) const {
    return validRow(row) ? &cellStates_[static_cast<std::size_t>(row)] : nullptr;
}

float UITableView::rowY(int row) const {
    return cellStates_[static_cast<std::size_t>(row)].y;
}

float UITableView::rowTargetY(int row) const {
    return cellStates_[static_cast<std::size_t>(row)].targetY;
}

// ---- row table

void UITableView::buildRowTable() {
    int sections = dataSource_->numberOfSections();
    if (sections < 0) {
        logWidgetWarning("UITableView: negative section count taken as 0");
        sections = 0;
    }
    long long total = 0;
    for (int s = 0; s < sections; ++s) {
        const int rows = dataSource_->numberOfRowsInSection(s);
        if (rows < 0) {
            logWidgetWarning("UITableView: negative row count taken as 0");
            continue;
        }
        total += rows;
    }
    numCells_ = static_cast<int>(std::min<long long>(total, 0x7fffffff - 1));
    cellStates_.clear();
    if (!cellStates_.reserve(static_cast<std::size_t>(numCells_) + 1)) {
        logWidgetWarning("UITableView: no memory for the row table");
        numCells_ = 0;
    }
    float y = 0;
    for (int r = 0; r < numCells_; ++r) {
        float h = delegate_->heightForRow(r);
        if (!(h >= 0) || std::isinf(h)) {
            logWidgetWarning("UITableView: invalid row height taken as 0");
            h = 0;
        }
        RowRecord record;
        record.y = record.targetY = y;
        record.height = h;
        cellStates_.pushBack(record);
        y += h;
    }
    RowRecord sentinel;
    sentinel.y = sentinel.targetY = y;
    cellStates_.pushBack(sentinel);
}

void UITableView::reloadData() {
    reloading_ = true;
    setContentOffset({0, 0}, false, true);
    if (dataSource_ != nullptr && delegate_ != nullptr) {
        buildRowTable();
    }
    computeVisibleRange();
    updateContentSize();
    recycleAllVisible();
    if (firstVisible_ != kInvalidTableIndex) {
        for (int r = firstVisible_; r <= lastVisible_; ++r) {
            setUpCell(r, false);
        }
    }
    reloading_ = false;
}

// Rows are laid out without gaps, so the tops are sorted: both ends of the range are found by bisection.
void UITableView::computeVisibleRange() {
    firstVisible_ = lastVisible_ = kInvalidTableIndex;
    if (dataSource_ == nullptr || delegate_ == nullptr || numCells_ <= 0 ||
        cellStates_.size() <= static_cast<std::size_t>(numCells_)) {
        return;
    }
    const float oy = getContentOffset().y;
    const float h = getSize().height;
    const RowRecord* begin = cellStates_.begin();
    const RowRecord* rowsEnd = begin + numCells_;
    // First i with oy + targetY(i + 1) >= 0.
    const RowRecord* first = std::partition_point(
        begin + 1, rowsEnd + 1, [oy](const RowRecord& r) { return !(oy + r.targetY >= 0); });
    firstVisible_ = first <= rowsEnd ? static_cast<int>(first - begin) - 1 : 0;
    // First i with oy + targetY(i) >= H.
    const RowRecord* last =
        std::partition_point(begin, rowsEnd, [oy, h](const RowRecord& r) { return !(oy + r.targetY >= h); });
    lastVisible_ = last < rowsEnd ? static_cast<int>(last - begin) : numCells_ - 1;
    if (lastVisible_ < firstVisible_) {
        lastVisible_ = firstVisible_;
    }
}

void UITableView::updateContentSize() {
    cellWidth_ = getContentViewSize().width;
    if (numCells_ <= 0 || cellStates_.size() <= static_cast<std::size_t>(numCells_)) {
        setContentSize(getSize());
        return;
    }
    const float total = cellStates_[static_cast<std::size_t>(numCells_)].targetY;
    averageRowHeight_ = total / static_cast<float>(numCells_);
    setContentSize({cellWidth_, total});
    cellWidth_ = getContentViewSize().width;
}

// ---- cells

void UITableView::installCellHandlers(UITableViewCell& cell) {
    cell.pressHandler_ = [this](UITableViewCell* c, const UIEvent&) { onCellPressed(*c); };
    cell.clickHandler_ = [this](UITableViewCell* c, const UIEvent&) { onCellClicked(*c); };
    // A row Tab reaches and Space or Enter picks, as a tap does.
    cell.setTakesKeyboardFocus(true);
    cell.removeHandler_ = [this](UITableViewCell* c) { onCellRemove(*c); };
    cell.dragStartHandler_ = [this](UITableViewCell* c, const UIEvent& e) { beginRowDrag(*c, e); };
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(int reuseType) {
    if (heldCell_ && heldCell_->reuseType_ == reuseType) {
        heldCell_->prepareForReuse();
        std::shared_ptr<UITableViewCell> cell = std::move(heldCell_);
        heldCell_.reset();
        return cell;
    }
    std::shared_ptr<UITableViewCell> cell;
    for (std::size_t i = 0; i < reusePool_.size(); ++i) {
        if (reusePool_[i]->reuseType_ == reuseType) {
            cell = reusePool_[i];
            reusePool_.erase(i);
            cell->prepareForReuse();
            break;
        }
    }
    if (!cell) {
        cell = dataSource_ != nullptr ? dataSource_->createCell(reuseType) : nullptr;
        if (cell && (cell->currentIndex_ != kInvalidTableIndex || cell->getParent() != nullptr)) {
            logWidgetWarning("UITableView: createCell answered a cell in use; a plain cell stands in");
            cell.reset();
        }
        if (!cell) {
            cell = makeSharedView<UITableViewCell>("tablev0-A#UITableViewCell", math::vec2{0, 0},
                                                   kTablePlainCellSize, UIRect{});
        }
        cell->reuseType_ = reuseType;
        installCellHandlers(*cell);
        ++createdCells_;
        if (delegate_ != nullptr) {
            delegate_->didCreateCell(cell.get());
        }
    }
    visibleCells_.pushBack(cell);
    return cell;
}

UITableViewCell* UITableView::visibleCellForRow(int row) const {
    for (const std::shared_ptr<UITableViewCell>& cell : visibleCells_) {
        if (cell->currentIndex_ == row) {
            return cell.get();
        }
    }
    return nullptr;
}

void UITableView::eraseVisible(const UITableViewCell* cell) {
    for (std::size_t i = 0; i < visibleCells_.size(); ++i) {
        if (visibleCells_[i].get() == cell) {
            visibleCells_.erase(i);
            return;
        }
    }
}

void UITableView::storeEditingAnswers(int row) {
    RowRecord& record = cellStates_[static_cast<std::size_t>(row)];
    record.canEdit = dataSource_->canEditRow(row);
    record.editingStyle = record.canEdit ? delegate_->editingStyleForRow(row) : kTableEditingStyleNone;
    record.canMove = dataSource_->canMoveRow(row);
}

bool UITableView::setUpCell(int row, bool incremental) {
    std::shared_ptr<UITableViewCell> cell = dataSource_->cellForRow(*this, row, false);
    if (!cell) {
        logWidgetWarning("UITableView: cellForRow answered no cell; the row stays empty");
        return false;
    }
    const bool dequeued = std::find(visibleCells_.begin(), visibleCells_.end(), cell) != visibleCells_.end();
    if (!dequeued) {
        if (cell->currentIndex_ != kInvalidTableIndex || cell->getParent() != nullptr) {
            logWidgetWarning("UITableView: cellForRow answered a cell that shows another row; skipped");
            return false;
        }
        logWidgetWarning("UITableView: cellForRow answered a cell that was not dequeued; taken over");
        installCellHandlers(*cell);
        visibleCells_.pushBack(cell);
    } else if (cell->currentIndex_ != kInvalidTableIndex && cell->currentIndex_ != row) {
        logWidgetWarning("UITableView: cellForRow answered the cell of another row; skipped");
        return false;
    }
    storeEditingAnswers(row);
    const RowRecord& record = cellStates_[static_cast<std::size_t>(row)];
    cell->currentIndex_ = row;
    if (record.selectionState != cell->state_) {
        cell->showSelectionState(record.selectionState);
    }
    const auto place = [&] {
        cell->setSize({cellWidth_, record.height});
        cell->setPosition({0, record.y});
        cell->setHidden(record.hidden);
        cell->animationKind_ = record.animationKind;
        cell->layoutContentView();
        if (cell->getParent() != getContentView()) {
            UIScrollView::addChild(cell);
        }
    };
    if (!incremental) {
        place();
        cell->sendToBack();
    }
    cell->setEditingState(record.canEdit && editing_, record.editingStyle, record.canMove, false);
    if (incremental) {
        place();
    }
    return true;
}

void UITableView::recycleCell(const std::shared_ptr<UITableViewCell>& cell) {
    if (dataSource_ != nullptr) {
        dataSource_->cellRecycled(cell.get());
    }
    cell->removeFromParent(false);
    cell->currentIndex_ = kInvalidTableIndex;
    reusePool_.pushBack(cell);
}

void UITableView::recycleRow(int row) {
    for (std::size_t i = 0; i < visibleCells_.size(); ++i) {
        if (visibleCells_[i]->currentIndex_ == row) {
            const std::shared_ptr<UITableViewCell> cell = visibleCells_[i];
            visibleCells_.erase(i);
            recycleCell(cell);
            return;
        }
    }
}

void UITableView::recycleAllVisible() {
    for (const std::shared_ptr<UITableViewCell>& cell : visibleCells_) {
        recycleCell(cell);
    }
    visibleCells_.clear();
}

void UITableView::rebuildVisibleCells() {
    computeVisibleRange();
    recycleAllVisible();
    if (firstVisible_ != kInvalidTableIndex) {
        for (int r = firstVisible_; r <= lastVisible_; ++r) {
            setUpCell(r, false);
        }
    }
}

// ---- scrolling

void UITableView::onScrolled(math::vec2 change, math::vec2) {
    if (applyingChanges_ || reloading_ || numCells_ <= 0) {
        return;
    }
    const bool bigStep = std::fabs(change.y) > averageRowHeight_;
    if ((bigStep || firstVisible_ == kInvalidTableIndex) && (change.x != 0 || change.y != 0)) {
        rebuildVisibleCells();
    } else {
        updateVisibleCellsIncrementally();
    }
}

void UITableView::onViewportSizeChanged(UISize) {
    updateContentSize();
    updateVisibleCellsIncrementally();
}

void UITableView::updateVisibleCellsIncrementally() {
    if (firstVisible_ == kInvalidTableIndex || lastVisible_ == kInvalidTableIndex || numCells_ <= 0) {
        return;
    }
    firstVisible_ = std::min(firstVisible_, numCells_ - 1);
    lastVisible_ = std::min(lastVisible_, numCells_ - 1);
    const float oy = getContentOffset().y;
    const float h = getSize().height;
    auto height = [this](int r) { return cellStates_[static_cast<std::size_t>(r)].height; };
    if (oy + rowY(firstVisible_) >= 0 && firstVisible_ > 0) {
        while (oy + rowY(firstVisible_) >= 0 && firstVisible_ > 0) {
            --firstVisible_;
            setUpCell(firstVisible_, true);
        }
    } else {
        while (oy + rowY(firstVisible_) + height(firstVisible_) < 0 && firstVisible_ < numCells_ - 1) {
            recycleRow(firstVisible_);
            ++firstVisible_;
        }
    }
    if (oy + rowY(lastVisible_) > h && lastVisible_ > 0) {
        while (oy + rowY(lastVisible_) > h && lastVisible_ >= 1) {
            recycleRow(lastVisible_);
            --lastVisible_;
        }
    } else if (oy + rowY(lastVisible_) + height(lastVisible_) <= h) {
        while (lastVisible_ < numCells_ - 1) {
            ++lastVisible_;
            setUpCell(lastVisible_, true);
            if (!(oy + rowY(lastVisible_) + height(lastVisible_) <= h)) {
                break;
            }
        }
    }
}

void UITableView::scrollToRow(int row, bool animated, int position) {
    if (!validRow(row)) {
        return;
    }
    scrollRow_ = row;
    scrollAnimated_ = animated;
    scrollPosition_ = position;
    if (!inBatch_) {
        applyRowChanges(true);
    }
}

void UITableView::carryOutScrollRequest() {
    if (scrollRow_ == kInvalidTableIndex) {
        return;
    }
    const int row = scrollRow_;
    scrollRow_ = kInvalidTableIndex;
    if (!validRow(row)) {
        return;
    }
    float y = 0;
    if (scrollPosition_ == kScrollPositionTop) {
        y = -rowTargetY(row);
    } else if (scrollPosition_ == kScrollPositionBottom) {
        y = getSize().height - rowTargetY(row + 1);
    }
    setContentOffset({0, y}, scrollAnimated_, true);
}

void UITableView::releasePooledCaches() {
    for (const std::shared_ptr<UITableViewCell>& cell : reusePool_) {
        cell->releaseSurfaceCache(true);
    }
    for (const std::shared_ptr<UITableViewCell>& cell : leavingCells_) {
        cell->releaseSurfaceCache(true);
    }
}

bool UITableView::onEvent(const UIEvent& event) {
    if (event.type == UET_WindowClosing) {
        releasePooledCaches();
    }
    return UIScrollView::onEvent(event);
}

} // namespace ui
