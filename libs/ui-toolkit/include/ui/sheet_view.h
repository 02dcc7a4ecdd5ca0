#pragma once
// A small table of cells, typically labels: rows of label/value pairs whose columns share the available
// width (or shrink to their content), whose rows follow the wrapped label text, with optional coloured row
// markers and thin grid lines. Cells are any views; labels get the sheet's label style and are measured.
//
// A sheet without rows or columns lays out, draws and measures nothing (its preferred height is 0).
//
// Thread: main thread only.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace ui {

class SheetView : public UIView {
public:
    struct Cell {
        int row = 0;
        int column = 0;
        float width = 0; // measured content size
        float height = 0;
        std::shared_ptr<UIView> view;
    };
    struct RowMetrics {
        float y = 0;
        float height = 0;
        bool hasLabel = false;
    };
    struct ColumnMetrics {
        float x = 0;
        float width = 0;
        float contentWidth = 0;
    };
    struct RowColors {
        UIColor primary;
        UIColor secondary;
    };

    static constexpr float kMinimumRowHeight = 20;
    static constexpr float kCellPaddingX = 3;
    static constexpr float kCellPaddingY = 2;

    SheetView(math::vec2 position, UISize size, int rows, int columns);
    ~SheetView() override;

    UIRect onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                            const UIRect& innerWidths) override;
    void onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override;
    void onLayout(const UILayoutRecord& record) override;

    // Three cells in columns 0 to 2; a null text leaves its cell without a view. Answers the row's index.
    int addRow(const char16_t* text1, const char16_t* text2, const char16_t* text3);
    void addEmptyRow() { ++rows_; }
    // Cells of one row are expected in column order: they are placed by their order of addition.
    void setCellView(const std::shared_ptr<UIView>& view, int column, int row);
    void setDefaultLabelStyle(int32_t fontStyle, float fontSize, const UIColor& color);
    void setColumnFont(int column, int32_t fontStyle, float fontSize, const UIColor& color);
    void setRowFont(int row, int32_t fontStyle, float fontSize, const UIColor& color);
    void setColumnAlignment(int column, int32_t alignment);
    void setColumnFitsContent(int column, bool fits) { fitContentColumns_[column] = fits; }
    void setPreferredColumnWidth(float width);
    void setRowColor(int row, const UIColor& color);
    void setRowSecondaryColor(int row, const UIColor& color);
    void setGridLineColor(const UIColor& color);
    void relayout();
    UIRect getPreferredSize(float width);

    int getRowCount() const { return rows_; }
    int getColumnCount() const { return columns_; }
    const std::vector<Cell>& getCells() const { return cells_; }
    const std::vector<RowMetrics>& getRowMetrics() const { return rowMetrics_; }
    const std::vector<ColumnMetrics>& getColumnMetrics() const { return columnMetrics_; }

private:
    void applyLabelStyle(UILabel& label) const;
    void layoutGrid(float width, bool measure);
    void measureCells();
    void layoutColumns(float width);
    void layoutRows();
    void placeCells();
    float gridRight() const;

    int rows_;
    int columns_;
    std::vector<Cell> cells_;
    std::vector<RowMetrics> rowMetrics_;
    std::vector<ColumnMetrics> columnMetrics_;
    std::map<int, bool> fitContentColumns_;
    std::map<int, RowColors> rowColors_;
    UIColor gridLineColor_;
    float preferredColumnWidth_ = 70;
    int32_t labelFontStyle_ = 9;
    float labelFontSize_ = 0;
    UIColor labelColor_{0.749f, 0.753f, 0.761f, 1};
};

} // namespace ui
