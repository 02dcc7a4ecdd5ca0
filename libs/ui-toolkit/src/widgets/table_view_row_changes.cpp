// Row changes of UITableView: insert, delete, reload and move row records and carry the visible cells to
// their new places in one animation.
#include "ui/animation.h"
#include "ui/platform_metrics.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"
#include "widgets/widget_log.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

constexpr int kRowChangesOptions = UIAnimationOptions::Retargetable | UIAnimationOptions::Controller;

} // namespace

void UITableView::shiftIndices(int from, int to, int delta) {
    for (const std::shared_ptr<UITableViewCell>& cell : visibleCells_) {
        const int index = cell->currentIndex_;
        if (index >= from && index <= to) {
            cell->currentIndex_ = index + delta;
            if (cell->indexChangedHandler) {
                cell->indexChangedHandler(cell.get(), cell->currentIndex_);
            }
        }
    }
}

void UITableView::insertRow(int row, int animationKind) {
    if (delegate_ == nullptr || row < 0 || row > numCells_ ||
        cellStates_.size() <= static_cast<std::size_t>(numCells_)) {
        logWidgetWarning("UITableView::insertRow: row out of range; ignored");
        return;
    }
    float h = delegate_->heightForRow(row);
    if (!(h >= 0)) {
        h = 0;
    }
    const float t = rowTargetY(row);
    for (std::size_t i = static_cast<std::size_t>(row); i < cellStates_.size(); ++i) {
        cellStates_[i].targetY += h;
    }
    RowRecord record;
    record.targetY = t;
    record.height = h;
    record.flags = kRowInserted;
    record.animationKind = animationKind;
    record.y = t;
    if (animationKind == 4) {
        record.y = row == 0 ? -h : rowY(row - 1) + cellStates_[static_cast<std::size_t>(row - 1)].height - h;
    }
    if (!cellStates_.insertRepeated(static_cast<std::size_t>(row), 1, &record)) {
        logWidgetWarning("UITableView::insertRow: no memory for the row; ignored");
        for (std::size_t i = static_cast<std::size_t>(row); i < cellStates_.size(); ++i) {
            cellStates_[i].targetY -= h;
        }
        return;
    }
    shiftIndices(row, 0x7fffffff, 1);
    numCells_ += 1;
    if (!inBatch_) {
        applyRowChanges(true);
    }
}

void UITableView::deleteRow(int row, int animationKind) {
    if (!validRow(row) || cellStates_.size() <= static_cast<std::size_t>(numCells_)) {
        logWidgetWarning("UITableView::deleteRow: row out of range; ignored");
        return;
    }
    const float h = cellStates_[static_cast<std::size_t>(row)].height;
    for (auto& entry : leavingOffsets_) {
        entry.second -= h;
    }
    std::shared_ptr<UITableViewCell> leaving;
    for (std::size_t i = 0; i < visibleCells_.size();) {
        const std::shared_ptr<UITableViewCell>& cell = visibleCells_[i];
        if (cell->currentIndex_ == row) {
            leaving = cell;
            visibleCells_.erase(i);
            continue;
        }
        if (cell->currentIndex_ > row) {
            cell->currentIndex_ -= 1;
            if (cell->indexChangedHandler) {
                cell->indexChangedHandler(cell.get(), cell->currentIndex_);
            }
        }
        ++i;
    }
    if (leaving) {
        leaving->animationKind_ = animationKind;
        leavingCells_.pushBack(leaving);
        leavingOffsets_[row] = -h;
    }
    cellStates_.erase(static_cast<std::size_t>(row));
    numCells_ -= 1;
    for (std::size_t i = static_cast<std::size_t>(row); i < cellStates_.size(); ++i) {
        cellStates_[i].targetY -= h;
    }
    if (dragIdxCurrent_ != kInvalidTableIndex) {
        // The dragged row keeps its identity while rows around it go.
        if (dragIdxCurrent_ == row) {
            dragIdxCurrent_ = kInvalidTableIndex;
        } else if (dragIdxCurrent_ > row) {
            --dragIdxCurrent_;
        }
    }
    if (!inBatch_) {
        applyRowChanges(true);
    }
}

void UITableView::reloadRow(int row, bool animated) {
    if (!validRow(row) || firstVisible_ == kInvalidTableIndex || lastVisible_ == kInvalidTableIndex ||
        dataSource_ == nullptr || delegate_ == nullptr) {
        return;
    }
    float h = delegate_->heightForRow(row);
    if (!(h >= 0)) {
        h = 0;
    }
    RowRecord& record = cellStates_[static_cast<std::size_t>(row)];
    bool changed = false;
    if (h != record.height) {
        for (std::size_t i = static_cast<std::size_t>(row) + 1; i < cellStates_.size(); ++i) {
            cellStates_[i].targetY += h - record.height;
        }
        record.height = h;
        changed = true;
    }
    if (row < firstVisible_ || row > lastVisible_) {
        if (changed && !inBatch_) {
            applyRowChanges(true);
        }
        return;
    }
    if (moveInProgress_) {
        record.flags |= kRowReloadDeferred;
        return;
    }
    UITableViewCell* present = visibleCellForRow(row);
    for (const std::shared_ptr<UITableViewCell>& cell : visibleCells_) {
        if (cell.get() == present) {
            heldCell_ = cell;
            break;
        }
    }
    // The cell the data source answers with: it must be the held one or one it dequeued for this row.
    const auto refill = [this, row, changed]() -> std::shared_ptr<UITableViewCell> {
        std::shared_ptr<UITableViewCell> cell = dataSource_->cellForRow(*this, row, changed);
        heldCell_.reset();
        if (!cell) {
            logWidgetWarning("UITableView::reloadRow: cellForRow answered no cell");
            return nullptr;
        }
        if (cell->currentIndex_ != row && cell->currentIndex_ != kInvalidTableIndex) {
            logWidgetWarning("UITableView::reloadRow: cellForRow answered the cell of another row");
            return nullptr;
        }
        if (cell->currentIndex_ == kInvalidTableIndex) {
            // A freshly dequeued cell replaces the row's old one.
            for (std::size_t i = 0; i < visibleCells_.size(); ++i) {
                if (visibleCells_[i]->currentIndex_ == row && visibleCells_[i] != cell) {
                    const std::shared_ptr<UITableViewCell> old = visibleCells_[i];
                    visibleCells_.erase(i);
                    recycleCell(old);
                    break;
                }
            }
            if (std::find(visibleCells_.begin(), visibleCells_.end(), cell) == visibleCells_.end()) {
                installCellHandlers(*cell);
                visibleCells_.pushBack(cell);
            }
            cell->currentIndex_ = row;
            const RowRecord& r = cellStates_[static_cast<std::size_t>(row)];
            cell->setPosition({0, r.y});
            if (cell->getParent() != getContentView()) {
                UIScrollView::addChild(cell);
            }
        }
        return cell;
    };
    if (animated && !applyingChanges_) {
        UIAnimation::animate(
            UIAnimation::manager(), UIPlatformMetrics::rowAnimationDuration(),
            [this, row, changed, refill](UIAnimationController*) {
                const std::shared_ptr<UITableViewCell> cell = refill();
                if (!cell) {
                    return;
                }
                const RowRecord& r = cellStates_[static_cast<std::size_t>(row)];
                if (changed) {
                    updateContentSize();
                    cell->setSize({cellWidth_, r.height});
                    cell->layoutContentView();
                }
                cell->setHidden(r.hidden);
            },
            [this, row](UIAnimationResult result, UIAnimationTrack*) {
                if (result != UIAnimationResult::EAS_Stopped && delegate_ != nullptr) {
                    delegate_->didReloadRow(row);
                }
            },
            UIEasing::CubicInOut, kRowChangesOptions, reloadAnimationOwner());
        if (changed && !inBatch_) {
            applyRowChanges(true);
        }
    } else {
        const std::shared_ptr<UITableViewCell> cell = refill();
        if (cell) {
            const RowRecord& r = cellStates_[static_cast<std::size_t>(row)];
            cell->setHidden(r.hidden);
            delegate_->didReloadRow(row);
            cell->setSize({cellWidth_, r.height});
            cell->layoutContentView();
        }
        if (changed) {
            updateContentSize();
            if (!inBatch_) {
                applyRowChanges(true);
            }
        }
    }
    if (validRow(row) && row >= firstVisible_ && row <= lastVisible_) {
        storeEditingAnswers(row);
    }
}

void UITableView::beginUpdates() {
    UIAnimation::manager().stopAnimationsForOwner(this);
    inBatch_ = true;
}

void UITableView::endUpdates() {
    inBatch_ = false;
    applyRowChanges(true);
    updateScrollBarRatios();
    updateScrollIndicators(getContentOffset());
}

void UITableView::moveRowRecord(int from, int to) {
    if (from == to || !validRow(from) || !validRow(to)) {
        return;
    }
    const float h = cellStates_[static_cast<std::size_t>(from)].height;
    UITableViewCell* moved = visibleCellForRow(from);
    RowRecord record = cellStates_[static_cast<std::size_t>(from)];
    if (from < to) {
        for (int i = from + 1; i <= to; ++i) {
            cellStates_[static_cast<std::size_t>(i)].targetY -= h;
        }
        record.targetY = rowY(to + 1) - h;
        shiftIndices(from + 1, to, -1);
    } else {
        for (int i = to; i < from; ++i) {
            cellStates_[static_cast<std::size_t>(i)].targetY += h;
        }
        record.targetY = rowY(to);
        shiftIndices(to, from - 1, 1);
    }
    if (moved != nullptr) {
        moved->currentIndex_ = to;
    }
    cellStates_.erase(static_cast<std::size_t>(from));
    if (!cellStates_.insertRepeated(static_cast<std::size_t>(to), 1, &record)) {
        logWidgetWarning("UITableView::moveRowRecord: no memory; the table reloads");
        reloadData();
        return;
    }
    applyRowChanges(false);
}

void UITableView::startCellAtKind(UITableViewCell& cell, int row) {
    const float targetY = rowTargetY(row);
    switch (cell.animationKind_) {
    case 0:
        cell.setAlpha(0);
        break;
    case 1:
        cell.setPosition({-cellWidth_, targetY});
        break;
    case 2:
        cell.setPosition({cellWidth_, targetY});
        break;
    case 6:
        cell.setPosition({cellWidth_ / 2, cell.getPosition().y});
        break;
    default:
        break;
    }
}

void UITableView::moveLeavingCell(UITableViewCell& cell, float offset) {
    const math::vec2 p = cell.getPosition();
    switch (cell.animationKind_) {
    case 0:
        cell.setAlpha(0);
        break;
    case 1:
        cell.setPosition({p.x + cellWidth_, p.y});
        break;
    case 2:
    case 6:
        cell.setPosition({p.x - cellWidth_, p.y});
        break;
    case 3:
        cell.setPosition({p.x, p.y + offset});
        break;
    case 5:
        cell.setPosition({p.x + cellWidth_ / 2, p.y - cellWidth_});
        cell.setAlpha(0);
        break;
    default:
        break;
    }
}

void UITableView::finishRowAnimation(UIAnimationResult result) {
    if (result == UIAnimationResult::EAS_Replaced) {
        return;
    }
    for (const std::shared_ptr<UITableViewCell>& cell : leavingCells_) {
        cell->setAlpha(1);
        recycleCell(cell);
    }
    leavingCells_.clear();
    applyingChanges_ = false;
    if (interactionRemembered_) {
        setUserInteractionMode(rememberedInteraction_);
        interactionRemembered_ = false;
    }
}

void UITableView::applyRowChanges(bool blockInteraction) {
    applyingChanges_ = true;
    if (blockInteraction && getUserInteractionMode() != UIM_UserInteractionDisabled &&
        !interactionRemembered_) {
        rememberedInteraction_ = getUserInteractionMode();
        interactionRemembered_ = true;
        setUserInteractionMode(UIM_UserInteractionDisabled);
    }
    updateContentSize();
    carryOutScrollRequest();
    computeVisibleRange();
    if (firstVisible_ != kInvalidTableIndex && dataSource_ != nullptr && delegate_ != nullptr) {
        for (int r = firstVisible_; r <= lastVisible_; ++r) {
            if (visibleCellForRow(r) != nullptr) {
                continue;
            }
            const bool setUp = setUpCell(r, false);
            RowRecord& record = cellStates_[static_cast<std::size_t>(r)];
            record.y = record.targetY;
            if (setUp) {
                if (UITableViewCell* cell = visibleCellForRow(r)) {
                    startCellAtKind(*cell, r);
                }
            }
        }
        for (int r = firstVisible_; r <= lastVisible_; ++r) {
            RowRecord& record = cellStates_[static_cast<std::size_t>(r)];
            if (record.flags == 0) {
                if (UITableViewCell* cell = visibleCellForRow(r)) {
                    cell->bringToFront();
                }
            }
            record.animationKind = 7;
        }
    }
    // A row animation still running ends here: its completion recycles every leaving cell so far.
    UIAnimation::manager().stopAnimationsForOwner(this);
    applyingChanges_ = true;
    UIAnimation::animate(
        UIAnimation::manager(), UIPlatformMetrics::rowAnimationDuration(),
        [this](UIAnimationController*) {
            std::shared_ptr<UITableViewCell> previous;
            for (const std::shared_ptr<UITableViewCell>& cell : leavingCells_) {
                float offset = 0;
                const auto found = leavingOffsets_.find(cell->currentIndex_);
                if (found != leavingOffsets_.end()) {
                    offset = found->second;
                    leavingOffsets_.erase(found);
                }
                moveLeavingCell(*cell, offset);
                if (previous) {
                    cell->moveAbove(previous);
                } else {
                    cell->sendToBack();
                }
                previous = cell;
            }
            for (std::size_t i = 0; i < visibleCells_.size();) {
                const std::shared_ptr<UITableViewCell> cell = visibleCells_[i];
                const int r = cell->currentIndex_;
                if (!validRow(r)) {
                    // A cell whose row went away without a deletion: it leaves with the others.
                    logWidgetWarning("UITableView: a visible cell lost its row; recycled");
                    visibleCells_.erase(i);
                    leavingCells_.pushBack(cell);
                    continue;
                }
                RowRecord& record = cellStates_[static_cast<std::size_t>(r)];
                if (cell->animationKind_ == 0 || cell->animationKind_ == 6) {
                    cell->setAlpha(1);
                }
                cell->animationKind_ = 7;
                cell->setPosition({0, record.targetY});
                cell->setSize({cellWidth_, record.height});
                cell->layoutContentView();
                record.y = record.targetY;
                record.flags &= ~kRowInserted;
                if (r < firstVisible_ || r > lastVisible_) {
                    visibleCells_.erase(i);
                    leavingCells_.pushBack(cell);
                    continue;
                }
                ++i;
            }
            for (RowRecord& record : cellStates_) {
                record.y = record.targetY;
            }
        },
        [this](UIAnimationResult result, UIAnimationTrack*) { finishRowAnimation(result); },
        UIEasing::CubicInOut, kRowChangesOptions, this);
}

} // namespace ui
