#include "ui/sheet_view.h"

#include "ui/draw_context.h"
#include "ui/label.h"

#include <algorithm>

namespace ui {

namespace {

UILabel* sheetLabelOf(const std::shared_ptr<UIView>& view) {
    return dynamic_cast<UILabel*>(view.get());
}

} // namespace

SheetView::SheetView(math::vec2 position, UISize size, int rows, int columns)
    : UIView(position, size), rows_(rows), columns_(columns) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            cells_.push_back({r, c, 0, 0, nullptr});
        }
    }
}

SheetView::~SheetView() = default;

void SheetView::applyLabelStyle(UILabel& label) const {
    label.setFont(labelFontStyle_, labelFontSize_);
    label.setTextColor(labelColor_);
    label.setVerticalAlignment(2);
    label.setMultiline(true);
}

int SheetView::addRow(const char16_t* text1, const char16_t* text2, const char16_t* text3) {
    const int row = rows_;
    const char16_t* texts[3] = {text1, text2, text3};
    for (int column = 0; column < 3; ++column) {
        Cell cell{row, column, 0, 0, nullptr};
        if (texts[column] != nullptr) {
            auto label =
                makeSharedView<UILabel>("sheetv1-6#UILabel", math::vec2{0, 0}, UISize{0, 0}, texts[column]);
            applyLabelStyle(*label);
            label->setAutoresizingMask(ui::kResizeNone);
            addChild(label);
            cell.view = label;
        }
        cells_.push_back(cell);
    }
    if (columns_ < 4) {
        columns_ = 3;
    }
    ++rows_;
    layoutGrid(getSize().width, true);
    return row;
}

void SheetView::setCellView(const std::shared_ptr<UIView>& view, int column, int row) {
    if (UILabel* label = sheetLabelOf(view)) {
        applyLabelStyle(*label);
    }
    if (view) {
        view->setAutoresizingMask(ui::kResizeNone);
        addChild(view);
    }
    cells_.push_back({row, column, 0, 0, view});
    columns_ = std::max(columns_, column + 1);
    rows_ = std::max(rows_, row + 1);
    layoutGrid(getSize().width, true);
}

void SheetView::setDefaultLabelStyle(int32_t fontStyle, float fontSize, const UIColor& color) {
    labelFontStyle_ = fontStyle;
    labelFontSize_ = fontSize;
    labelColor_ = color;
}

void SheetView::setColumnFont(int column, int32_t fontStyle, float fontSize, const UIColor& color) {
    for (Cell& cell : cells_) {
        UILabel* label = sheetLabelOf(cell.view);
        if (cell.column == column && label != nullptr) {
            label->setFont(fontStyle, fontSize);
            label->setTextColor(color);
        }
    }
}

void SheetView::setRowFont(int row, int32_t fontStyle, float fontSize, const UIColor& color) {
    for (Cell& cell : cells_) {
        UILabel* label = sheetLabelOf(cell.view);
        if (cell.row == row && label != nullptr) {
            label->setFont(fontStyle, fontSize);
            label->setTextColor(color);
            const UIRect bounds = label->getContentBounds();
            cell.width = bounds.width();
            cell.height = bounds.height();
        }
    }
}

void SheetView::setColumnAlignment(int column, int32_t alignment) {
    for (Cell& cell : cells_) {
        UILabel* label = sheetLabelOf(cell.view);
        if (cell.column == column && label != nullptr) {
            label->setTextAlignment(alignment);
        }
    }
}

void SheetView::setPreferredColumnWidth(float width) {
    preferredColumnWidth_ = width;
    layoutGrid(getSize().width, false);
}

void SheetView::setRowColor(int row, const UIColor& color) {
    rowColors_[row].primary = color;
    setNeedsDisplay(false);
}

void SheetView::setRowSecondaryColor(int row, const UIColor& color) {
    rowColors_[row].secondary = color;
    setNeedsDisplay(false);
}

void SheetView::setGridLineColor(const UIColor& color) {
    gridLineColor_ = color;
    setNeedsDisplay(false);
}

void SheetView::relayout() {
    layoutGrid(getSize().width, true);
}

UIRect SheetView::getPreferredSize(float width) {
    layoutGrid(width, true);
    if (rows_ == 0 || columns_ == 0 || rowMetrics_.empty()) {
        return {0, 0, 0, width};
    }
    const RowMetrics& last = rowMetrics_.back();
    return {0, 0, last.y + last.height, width};
}

void SheetView::onLayout(const UILayoutRecord& record) {
    if (record.mask == kLayoutDirtySize) {
        layoutGrid(getSize().width, false);
    }
}

// ---- grid layout

void SheetView::layoutGrid(float width, bool measure) {
    if (rows_ <= 0 || columns_ <= 0) {
        return;
    }
    rowMetrics_.resize(static_cast<std::size_t>(rows_));
    columnMetrics_.resize(static_cast<std::size_t>(columns_));
    if (measure) {
        measureCells();
    }
    layoutColumns(width);
    layoutRows();
    placeCells();
    setNeedsDisplay(false);
}

void SheetView::measureCells() {
    for (Cell& cell : cells_) {
        if (!cell.view) {
            continue;
        }
        const UILabel* label = sheetLabelOf(cell.view);
        const UIRect b = label != nullptr ? label->measureContent(false, 0) : cell.view->getContentBounds();
        if (b.right < b.left || b.bottom < b.top) {
            cell.width = 0;
            cell.height = 0;
            continue;
        }
        cell.width = std::max(b.right, 6.0f) - std::min(b.left, 6.0f);
        cell.height = std::max(b.bottom, 4.0f) - std::min(b.top, 4.0f);
    }
}

void SheetView::layoutColumns(float width) {
    const float columns = static_cast<float>(columns_);
    for (ColumnMetrics& column : columnMetrics_) {
        column.contentWidth = std::min(preferredColumnWidth_, width / columns);
    }
    for (const Cell& cell : cells_) {
        if (cell.column >= 0 && cell.column < columns_) {
            ColumnMetrics& column = columnMetrics_[static_cast<std::size_t>(cell.column)];
            column.contentWidth = std::max(column.contentWidth, cell.width);
        }
    }
    float share = width / columns;
    int remaining = columns_;
    for (int i = 0; i < columns_; ++i) {
        ColumnMetrics& column = columnMetrics_[static_cast<std::size_t>(i)];
        const auto fit = fitContentColumns_.find(i);
        if (fit == fitContentColumns_.end()) {
            column.width = 0;
        } else if (fit->second && share > column.contentWidth) {
            column.width = std::min(column.contentWidth, preferredColumnWidth_);
            --remaining;
            if (remaining >= 1) {
                share += (share - column.width) / static_cast<float>(remaining);
            }
        }
    }
    float x = 0;
    for (ColumnMetrics& column : columnMetrics_) {
        if (column.width == 0) {
            column.width = share;
        }
        column.x = x;
        x += column.width;
    }
}

void SheetView::layoutRows() {
    float y = 0;
    for (int r = 0; r < rows_; ++r) {
        RowMetrics& row = rowMetrics_[static_cast<std::size_t>(r)];
        row = {y, kMinimumRowHeight, false};
        for (const Cell& cell : cells_) {
            if (cell.row != r || !cell.view) {
                continue;
            }
            if (const UILabel* label = sheetLabelOf(cell.view)) {
                const float limit = cell.column >= 0 && cell.column < columns_
                                        ? columnMetrics_[static_cast<std::size_t>(cell.column)].width - 6
                                        : 0;
                row.height = std::max(row.height, label->measureContent(true, limit).height() + 4);
                row.hasLabel = true;
            } else {
                row.height = std::max(row.height, cell.height);
            }
        }
        y += row.height;
    }
}

void SheetView::placeCells() {
    for (int r = 0; r < rows_; ++r) {
        const RowMetrics& row = rowMetrics_[static_cast<std::size_t>(r)];
        int k = 0;
        for (const Cell& cell : cells_) {
            if (cell.row != r) {
                continue;
            }
            if (cell.view && k < columns_) {
                const ColumnMetrics& column = columnMetrics_[static_cast<std::size_t>(k)];
                cell.view->setPosition({column.x + kCellPaddingX, row.y + kCellPaddingY});
                cell.view->setSize({column.width - 2 * kCellPaddingX, row.height - 2 * kCellPaddingY});
            }
            ++k;
        }
    }
}

// ---- drawing

float SheetView::gridRight() const {
    const ColumnMetrics& last = columnMetrics_.back();
    return last.x + last.width;
}

UIRect SheetView::onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                                   const UIRect& innerWidths) {
    const UIRect insets = UIView::onDrawBackground(context, attributes, innerWidths);
    if (rows_ == 0 || columns_ == 0 || columnMetrics_.empty()) {
        return insets;
    }
    const float x0 = columnMetrics_.front().x;
    const float x1 = gridRight();
    for (const auto& [index, colors] : rowColors_) {
        if (index < 0 || index >= static_cast<int>(rowMetrics_.size())) {
            continue;
        }
        const RowMetrics& row = rowMetrics_[static_cast<std::size_t>(index)];
        const UIColor c = colors.secondary.a > 0 ? colors.secondary : colors.primary;
        context.fillRect({row.y + 1, x0, row.y + row.height, x0 + 5}, c);
        context.fillRect({row.y + 1, x1 - 4, row.y + row.height, x1 + 1}, c);
        context.drawLine({x0, row.y + row.height - 1}, {x1, row.y + row.height - 1}, c, 1);
    }
    return insets;
}

void SheetView::onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                              const UIRect& innerWidths) {
    UIView::onDrawOverlay(context, attributes, innerWidths);
    if (rows_ == 0 || columns_ == 0 || gridLineColor_.a == 0 || columnMetrics_.empty()) {
        return;
    }
    const float x0 = columnMetrics_.front().x;
    const float x1 = gridRight();
    for (std::size_t i = 0; i < rowMetrics_.size(); ++i) {
        const RowMetrics& row = rowMetrics_[i];
        if (i == 0 || !rowMetrics_[i - 1].hasLabel) {
            context.drawLine({x0, row.y}, {x1, row.y}, gridLineColor_, 1);
        }
        if (!row.hasLabel) {
            continue;
        }
        const float bottom = row.y + row.height;
        context.drawLine({x0, bottom}, {x1, bottom}, gridLineColor_, 1);
        for (const ColumnMetrics& column : columnMetrics_) {
            context.drawLine({column.x, row.y}, {column.x, bottom}, gridLineColor_, 1);
        }
        context.drawLine({x1, row.y}, {x1, bottom}, gridLineColor_, 1);
    }
}

} // namespace ui
