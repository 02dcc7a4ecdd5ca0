// Selection, editing mode and drag reordering of UITableView.
#include "ui/animation.h"
#include "ui/drag_and_drop.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/style.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"
#include "ui/view_manager.h"
#include "widgets/widget_log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ui {

namespace {

constexpr float kSelectionFadeSeconds = 0.2f;
constexpr float kSelectionIndicatorSeconds = 0.1f;
constexpr float kSelectionRemoveButtonShift = 31.0f;
constexpr float kSelectionAutoScrollEdge = 50.0f;
constexpr float kSelectionAutoScrollStep = 5.0f;
constexpr uint32_t kSelectionIndicatorStyle = 22;
constexpr uint32_t kSelectionRefusedStyle = 24;
constexpr uint32_t kSelectionIndicatorBackground = 32;
constexpr uint32_t kSelectionIndicatorIcon = 34;
constexpr int kSelectionOptions = UIAnimationOptions::Retargetable | UIAnimationOptions::Controller;
// UIWindow::createScreenshot: cleared to the view's resolved background colour.
constexpr std::uint32_t kSelectionScreenshotOpaque = 2;
constexpr float kSelectionDragImageCut = 2.0f;

// The dragged row's picture: the cell's screenshot on its opaque background, two points shorter than the
// cell (its bottom edge stays behind), at 80 % opacity. The bitmap is the cell's size in view units; the
// image shows its top band stretched over the shorter view, which is the cell pixel for pixel at any scale.
std::shared_ptr<UIView> selectionRowDragImage(UITableViewCell& cell, UIViewManager* manager) {
    const UISize size = cell.getSize();
    auto image = makeSharedView<UIImageView>("tablev0-B#UIImageView", math::vec2{0, 0}, size);
    image->setContentMode(UIImageView::kModeStretch);
    image->setImageBelongsToDrawingContext(true);
    if (manager != nullptr && size.height > 0) {
        UIImage shown;
        shown.assignBitmap(manager->createScreenshot(&cell, kSelectionScreenshotOpaque));
        shown.y1 = std::max(0.0f, size.height - kSelectionDragImageCut) / size.height;
        image->setImage(shown);
    }
    image->setSize({size.width, size.height - kSelectionDragImageCut});
    image->setClipsToBounds(true);
    image->setAlpha(0.8f);
    return image;
}

} // namespace

// ---- drag indicator

DragIndicator::DragIndicator(float levelPosition)
    : UIView({0, 0}, {100, 44}), target_(levelPosition), initial_(levelPosition) {
    marker_ = makeSharedView<UILabel>("tablev0-1#UILabel", math::vec2{levelPosition, 0}, UISize{100, 44},
                                      getIconGlyph(kSelectionIndicatorIcon));
    marker_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    marker_->setFont(ui::kFontSymbol32, 0);
    marker_->setTextColor(UIStyle::getColor(kSelectionIndicatorStyle));
    marker_->setVerticalAlignment(2);
    marker_->setBorder(UIStyle::getColor(kSelectionIndicatorStyle), 1, 1);
    addChild(marker_);
}

void DragIndicator::setLevelPosition(float x) {
    if (x == target_) {
        return;
    }
    target_ = x;
    UIAnimation::animate(
        UIAnimation::manager(), kSelectionIndicatorSeconds,
        [this, x](UIAnimationController*) {
            marker_->setPosition({x, 0});
        },
        {}, UIEasing::CubicInOut, kSelectionOptions);
}

// ---- selection

void UITableView::onCellPressed(UITableViewCell& cell) {
    if (delegate_ == nullptr || !allowsSelection_) {
        return;
    }
    const int r = cell.currentIndex_;
    if (!validRow(r)) {
        return;
    }
    if (cellStates_[static_cast<std::size_t>(r)].selectionState != UITableViewCell::Selected) {
        if (cell.state_ != UITableViewCell::Highlighted) {
            cell.showSelectionState(UITableViewCell::Highlighted);
        }
        delegate_->didHighlightRow(r);
    } else {
        delegate_->didPressSelectedRow(r);
    }
}

void UITableView::onCellClicked(UITableViewCell& cell) {
    if (delegate_ == nullptr) {
        return;
    }
    const int r = cell.currentIndex_;
    if (allowsSelection_ && validRow(r)) {
        if (cellStates_[static_cast<std::size_t>(r)].selectionState != UITableViewCell::Selected) {
            if (!allowsMultipleSelection_) {
                deselectRow(kInvalidTableIndex, true, false);
            }
            cellStates_[static_cast<std::size_t>(r)].selectionState = UITableViewCell::Selected;
            delegate_->didSelectRow(r);
            // The delegate may have changed the table: look the row up again.
            if (validRow(r) && cell.currentIndex_ == r) {
                const int now = cellStates_[static_cast<std::size_t>(r)].selectionState;
                if (cell.state_ != now) {
                    cell.showSelectionState(now);
                }
            }
        } else {
            cellStates_[static_cast<std::size_t>(r)].selectionState = UITableViewCell::Normal;
            delegate_->didDeselectRow(r);
            if (validRow(r) && cell.currentIndex_ == r) {
                cell.setSelectionState(cellStates_[static_cast<std::size_t>(r)].selectionState, true);
            }
        }
    }
    delegate_->didEndRowTap();
}

void UITableView::onCellRemove(UITableViewCell& cell) {
    if (dataSource_ != nullptr && validRow(cell.currentIndex_)) {
        dataSource_->commitEditingStyle(kTableEditingStyleDelete, cell.currentIndex_);
    }
}

void UITableView::selectRow(int row, bool animated, bool notify) {
    if (!validRow(row)) {
        return;
    }
    if (!allowsMultipleSelection_) {
        deselectRow(kInvalidTableIndex, animated, false);
    }
    cellStates_[static_cast<std::size_t>(row)].selectionState = UITableViewCell::Selected;
    if (UITableViewCell* cell = visibleCellForRow(row);
        cell != nullptr && cell->state_ != UITableViewCell::Selected) {
        if (animated) {
            cell->state_ = UITableViewCell::Selected;
            const UIColor color = cell->selectedColor_;
            UIAnimation::animate(
                UIAnimation::manager(), kSelectionFadeSeconds,
                [cell, color](UIAnimationController*) {
                    cell->backgroundView_->setBackgroundColor(color);
                    cell->onSelectionStateChanged();
                },
                {}, UIEasing::CubicInOut, kSelectionOptions, cell);
        } else {
            cell->showSelectionState(UITableViewCell::Selected);
        }
    }
    if (notify && delegate_ != nullptr) {
        delegate_->didSelectRow(row);
    }
}

void UITableView::deselectRow(int row, bool animated, bool notify) {
    if (cellStates_.empty()) {
        return;
    }
    if (row == kInvalidTableIndex) {
        for (const std::shared_ptr<UITableViewCell>& cell : visibleCells_) {
            cell->setSelectionState(UITableViewCell::Normal, animated);
        }
        for (int i = 0; i < numCells_; ++i) {
            cellStates_[static_cast<std::size_t>(i)].selectionState = UITableViewCell::Normal;
            if (notify && delegate_ != nullptr) {
                delegate_->didDeselectRow(i);
            }
        }
        return;
    }
    if (!validRow(row)) {
        return;
    }
    if (UITableViewCell* cell = visibleCellForRow(row)) {
        cell->setSelectionState(UITableViewCell::Normal, animated);
    }
    cellStates_[static_cast<std::size_t>(row)].selectionState = UITableViewCell::Normal;
    if (notify && delegate_ != nullptr) {
        delegate_->didDeselectRow(row);
    }
}

void UITableView::setAllowsSelection(bool allows) {
    allowsSelection_ = allows;
    if (!allows) {
        deselectRow(kInvalidTableIndex, true, false);
    }
}

int UITableView::indexOfSelectedRow() const {
    for (int i = 0; i < numCells_; ++i) {
        if (cellStates_[static_cast<std::size_t>(i)].selectionState == UITableViewCell::Selected) {
            return i;
        }
    }
    return kInvalidTableIndex;
}

void UITableView::setEditing(bool editing, bool animated, bool keepSelection) {
    if (editing == editing_) {
        return;
    }
    editing_ = editing;
    for (const std::shared_ptr<UITableViewCell>& cell : visibleCells_) {
        const int r = cell->currentIndex_;
        if (!validRow(r)) {
            logWidgetWarning("UITableView::setEditing: a visible cell without a row; skipped");
            continue;
        }
        const RowRecord& record = cellStates_[static_cast<std::size_t>(r)];
        if (record.canEdit) {
            cell->setEditingState(editing, record.editingStyle, record.canMove, animated);
        }
    }
    if (!editing && !keepSelection) {
        deselectRow(kInvalidTableIndex, animated, false);
    }
}

// ---- drag reordering

void UITableView::setIndicatorStyle(uint32_t style) {
    UILabel* marker = dragIndicator_->getMarker();
    marker->setTextColor(UIStyle::getColor(style));
    marker->setBorder(UIStyle::getColor(style), 1, 1);
}

void UITableView::placeIndicatorLevel() {
    float x = static_cast<float>(dropLevel_ + levelOffset_) * levelStep_;
    if (validRow(dragIdxCurrent_) &&
        cellStates_[static_cast<std::size_t>(dragIdxCurrent_)].editingStyle == kTableEditingStyleDelete) {
        x += kSelectionRemoveButtonShift;
    }
    dragIndicator_->setLevelPosition(x);
}

void UITableView::beginRowDrag(UITableViewCell& cell, const UIEvent& event) {
    UIViewManager* manager = getUIViewManager();
    auto data = std::make_shared<UIDragAndDropData>();
    data->source = cell.shared_from_this();
    data->grabPoint = cell.convertFromWindow(event.firstPointer().position());
    data->imageOffset = {-data->grabPoint.x, -data->grabPoint.y};
    data->lockX = true;
    data->image = selectionRowDragImage(cell, manager);
    data->onEnd = [this](bool) { endRowDrag(); };
    dragIdxCurrent_ = dragOrigin_ = kInvalidTableIndex;
    minLevel_ = maxLevel_ = dropLevel_ = 0;
    dragging_ = manager != nullptr && manager->beginDragAndDrop(data, &event);
    if (!dragging_) {
        return;
    }
    dragData_ = data;
    const int r = cell.currentIndex_;
    if (!validRow(r)) {
        logWidgetWarning("UITableView: a drag started from a cell without a row; ignored");
        dragging_ = false;
        return;
    }
    if (delegate_ != nullptr) {
        delegate_->didBeginDragRow(r);
    }
    RowRecord& record = cellStates_[static_cast<std::size_t>(r)];
    record.flags |= kRowDragged;
    record.hidden = true;
    reloadRow(r, false);
    dragIdxCurrent_ = dragOrigin_ = r;
    const math::vec2 inCell = cell.convertFromWindow(event.firstPointer().position());
    grabOffset_ = cellStates_[static_cast<std::size_t>(r)].height / 2 - inCell.y;
    lastDragPoint_ = convertFromWindow(event.firstPointer().position());
    dragIndicator_->setPosition({0, getContentOffset().y + rowY(r)});
    dragIndicator_->setSize(cell.getSize());
    if (dataSource_ != nullptr) {
        dataSource_->dropLevelRange(r, r, &minLevel_, &maxLevel_, &dropLevel_, &levelOffset_);
    }
    setIndicatorStyle(kSelectionIndicatorStyle);
    placeIndicatorLevel();
    dragIndicator_->setBackgroundColor(UIStyle::getColor(kSelectionIndicatorBackground));
    dragIndicator_->setHidden(false);
    dragIndicator_->bringToFront();
    // The auto-scroll replays the last drag event; until the view manager sent one there is nothing to
    // replay (an empty record would drag the row toward the window's corner).
    dragEvent_.reset();
}

bool UITableView::onDrop(const UIEvent& event) {
    if (!editing_ || !dragging_) {
        return false;
    }
    const bool inside = containsWindowPoint({event.drop.x, event.drop.y});
    if (!dragEvent_) {
        dragEvent_ = std::make_unique<UIEvent>(event);
    } else {
        *dragEvent_ = event;
    }
    dragUpdate(event);
    return inside;
}

void UITableView::dragUpdate(const UIEvent& event) {
    switch (event.drop.phase) {
    case 0:
    case 1:
        dragMoveUpdate(event);
        break;
    case 4:
        dragDropped();
        break;
    case 5:
        endRowDrag();
        break;
    default:
        break;
    }
}

void UITableView::computeDropLevel(float fraction) {
    if (minLevel_ == maxLevel_) {
        dropLevel_ = minLevel_;
        return;
    }
    const int n = std::abs(maxLevel_ - minLevel_) + 1;
    int k = 0;
    for (int j = 0; j < n; ++j) {
        if (fraction >= static_cast<float>(j) / static_cast<float>(n)) {
            k = j;
        }
    }
    dropLevel_ = maxLevel_ < minLevel_ ? minLevel_ - k : minLevel_ + k;
}

void UITableView::dragMoveUpdate(const UIEvent& event) {
    if (!validRow(dragIdxCurrent_)) {
        logWidgetWarning("UITableView: a drag move without a dragged row; ignored");
        return;
    }
    const math::vec2 p = convertFromWindow({event.drop.x, event.drop.y});
    const float oy = getContentOffset().y;
    const float h = cellStates_[static_cast<std::size_t>(dragIdxCurrent_)].height;
    const float d = p.y + grabOffset_ - oy;
    int c = dragIdxCurrent_;
    if (lastDragPoint_.y > p.y) {
        for (int i = 0; i <= dragIdxCurrent_; ++i) {
            if (rowY(i) >= d - h / 2) {
                c = i;
                break;
            }
        }
    } else {
        for (int l = dragIdxCurrent_ + 1; l < numCells_; ++l) {
            if (d + h / 2 >= rowY(l + 1)) {
                c = l;
                break;
            }
        }
    }
    lastDragPoint_ = p;
    const float ch = cellStates_[static_cast<std::size_t>(c)].height;
    const float fraction = ch > 0 ? (d - rowY(c)) / ch : 0.0f;
    int t = delegate_ != nullptr ? delegate_->targetRowForMove(dragIdxCurrent_, c) : c;
    if (!validRow(t)) {
        logWidgetWarning("UITableView: targetRowForMove answered no row; the row stays");
        t = dragIdxCurrent_;
    }
    int scratchLevel = 0;
    if (t == c) {
        if ((t != dragIdxCurrent_ || t == dragOrigin_) && dataSource_ != nullptr) {
            dataSource_->dropLevelRange(dragIdxCurrent_, t, &minLevel_, &maxLevel_, &scratchLevel,
                                        &levelOffset_);
        }
        computeDropLevel(fraction);
        dragIndicator_->sendToBack();
        placeIndicatorLevel();
    }
    float iy = oy + rowY(dragIdxCurrent_);
    if (t != dragIdxCurrent_ || dropLevel_ != scratchLevel) {
        setIndicatorStyle(kSelectionIndicatorStyle);
        moveInProgress_ = true;
        const bool ok = dataSource_ == nullptr || dataSource_->moveRow(dragIdxCurrent_, t, dropLevel_);
        moveInProgress_ = false;
        if (ok) {
            moveRowRecord(dragIdxCurrent_, t);
            dragIdxCurrent_ = t;
            reloadRow(t, true);
            iy = getContentOffset().y + rowY(t);
            dragIndicator_->setSize({cellWidth_, cellStates_[static_cast<std::size_t>(t)].height});
        } else {
            setIndicatorStyle(kSelectionRefusedStyle);
        }
        for (int r = 0; r < numCells_; ++r) {
            RowRecord& record = cellStates_[static_cast<std::size_t>(r)];
            if ((record.flags & kRowReloadDeferred) != 0) {
                record.flags &= ~kRowReloadDeferred;
                reloadRow(r, true);
            }
        }
    }
    dragIndicator_->setPosition({0, iy});
}

void UITableView::dragDropped() {
    if (validRow(dragIdxCurrent_)) {
        RowRecord& record = cellStates_[static_cast<std::size_t>(dragIdxCurrent_)];
        record.flags = 0;
        record.hidden = false;
    }
    dragIndicator_->setHidden(true);
    dragging_ = false;
    if (delegate_ != nullptr) {
        delegate_->didMoveRow(dragOrigin_, dragIdxCurrent_);
    }
    reloadRow(dragIdxCurrent_, false);
    dragEvent_.reset();
}

void UITableView::endRowDrag() {
    dragIndicator_->setHidden(true);
    if (dragIdxCurrent_ != kInvalidTableIndex) {
        for (int j = 0; j < numCells_; ++j) {
            RowRecord& record = cellStates_[static_cast<std::size_t>(j)];
            if ((record.flags & kRowDragged) == 0) {
                continue;
            }
            record.flags = 0;
            record.hidden = false;
            const int target = validRow(dragIdxCurrent_) ? dragIdxCurrent_ : j;
            if (dataSource_ != nullptr) {
                dataSource_->moveRow(j, target, dropLevel_);
            }
            moveRowRecord(j, target);
            if (delegate_ != nullptr) {
                delegate_->didEndDragRow(target);
            }
            reloadRow(target, false);
            break;
        }
    }
    dragging_ = false;
    dragEvent_.reset();
    dragData_.reset();
    dragOrigin_ = kInvalidTableIndex;
}

bool UITableView::acceptDrop() {
    if (!validRow(dragIdxCurrent_)) {
        return false;
    }
    math::vec2 point{0, getContentOffset().y + rowTargetY(dragIdxCurrent_)};
    if (point.y == 0) {
        // (0, 0) tells the view manager not to animate the landing: a row dropped at the very top still
        // lands, at a distance no one can see.
        point.y = std::numeric_limits<float>::min();
    }
    if (dragData_) {
        dragData_->dropPoint = point;
    }
    if (delegate_ != nullptr) {
        delegate_->didDragRow(dragIdxCurrent_);
    }
    return true;
}

int32_t UITableView::onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) {
    if (dragging_) {
        const float y = lastDragPoint_.y;
        const float h = getSize().height;
        bool scrolled = false;
        math::vec2 offset = getContentOffset();
        if (y > h - kSelectionAutoScrollEdge) {
            offset.y -= kSelectionAutoScrollStep;
            lastDragPoint_.y = y - kSelectionAutoScrollStep;
            scrolled = true;
        } else if (y < kSelectionAutoScrollEdge) {
            offset.y += kSelectionAutoScrollStep;
            lastDragPoint_.y = y + kSelectionAutoScrollStep;
            scrolled = true;
        }
        if (scrolled) {
            setContentOffset(offset, false, true);
            if (dragEvent_ && dragEvent_->drop.phase <= 1) {
                UIEvent replay = *dragEvent_;
                dragMoveUpdate(replay);
            }
        }
    }
    return UIScrollView::onRunLoopUpdate(elapsedMs, msSinceStart);
}

} // namespace ui
