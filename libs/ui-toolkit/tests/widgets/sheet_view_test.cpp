#include "support/widget_fixture.h"
#include "ui/label.h"
#include "ui/sheet_view.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

using testing_support::WidgetTest;

class SheetViewTest : public WidgetTest {
protected:
    std::shared_ptr<SheetView> make(float width = 300) {
        return attach(
            makeSharedView<SheetView>("sheetv0-1#SheetView", math::vec2{0, 0}, UISize{width, 200}, 0, 0));
    }
    std::shared_ptr<UILabel> label(const char16_t* text) {
        return makeSharedView<UILabel>("sheetv0-2#UILabel", math::vec2{0, 0}, UISize{0, 0}, text);
    }
    int linesDrawn() const {
        int lines = 0;
        for (const auto& call : context.calls) {
            lines += call.name == "drawLine" ? 1 : 0;
        }
        return lines;
    }
};

TEST_F(SheetViewTest, ColumnsShareTheWidthAndCellsSitInsideThem) {
    auto sheet = make();
    auto a = label(u"Name");
    auto b = label(u"Value");
    sheet->setCellView(a, 0, 0);
    sheet->setCellView(b, 1, 0);
    EXPECT_FLOAT_EQ(sheet->getColumnMetrics()[1].x, 150);
    EXPECT_FLOAT_EQ(a->getPosition().x, 3);
    EXPECT_FLOAT_EQ(b->getPosition().x, 153);
    EXPECT_FLOAT_EQ(b->getSize().width, 144);
    EXPECT_FLOAT_EQ(b->getPosition().y, 2);
    EXPECT_FLOAT_EQ(sheet->getRowMetrics()[0].height, 20); // one row of 16 + 4 is below the minimum
    EXPECT_EQ(a->getFontStyle(), 9);
}

TEST_F(SheetViewTest, FittedColumnsEndAtThePreferredWidthAndGiveTheRestAway) {
    struct Case {
        float contentUnits; // label length in units of 8
        float width;
        float fitted;
        float other;
    };
    // Content 40 in a share of 150: 70 (the preferred width); content 200 in a share of 300: still 70.
    for (const Case& c : {Case{5, 300, 70, 230}, Case{25, 600, 70, 530}}) {
        auto sheet = make(c.width);
        sheet->setColumnFitsContent(0, true);
        sheet->setCellView(label(std::u16string(static_cast<std::size_t>(c.contentUnits), u'x').c_str()), 0,
                           0);
        sheet->setCellView(label(u"v"), 1, 0);
        EXPECT_FLOAT_EQ(sheet->getColumnMetrics()[0].width, c.fitted) << c.width;
        EXPECT_FLOAT_EQ(sheet->getColumnMetrics()[1].width, c.other) << c.width;
        sheet->removeFromParent(true);
    }
}

TEST_F(SheetViewTest, RowsFollowTheirTallestWrappedLabel) {
    auto sheet = make();
    sheet->addEmptyRow();
    // 30 units at a column width of 100 - 6 = 94 (11 units a row): three rows of 16.
    const int row = sheet->addRow(u"Key", std::u16string(30, u'y').c_str(), nullptr);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(sheet->getColumnCount(), 3);
    ASSERT_EQ(sheet->getCells().size(), 3u);
    EXPECT_EQ(sheet->getCells()[2].view, nullptr);
    const auto& rows = sheet->getRowMetrics();
    EXPECT_FLOAT_EQ(rows[0].y, 0);
    EXPECT_FLOAT_EQ(rows[0].height, 20);
    EXPECT_FLOAT_EQ(rows[1].y, 20);
    EXPECT_FLOAT_EQ(rows[1].height, 3 * 16 + 4);
    EXPECT_FLOAT_EQ(sheet->getPreferredSize(300).bottom, 20 + 52);
}

TEST_F(SheetViewTest, CellsArePlacedByOrderNotByColumn) {
    auto sheet = make();
    auto second = label(u"b");
    auto first = label(u"a");
    sheet->setCellView(second, 1, 0);
    sheet->setCellView(first, 0, 0);
    EXPECT_FLOAT_EQ(second->getPosition().x, 3);
    EXPECT_FLOAT_EQ(first->getPosition().x, 153);
}

TEST_F(SheetViewTest, MarkersAndGridLines) {
    auto sheet = make();
    sheet->addRow(u"a", u"b", nullptr);
    sheet->setRowColor(0, {1, 0, 0, 1});
    sheet->setGridLineColor({0, 0, 0, 0});
    draw();
    EXPECT_EQ(linesDrawn(), 1); // the marker's line only
    sheet->setRowSecondaryColor(0, {0, 1, 0, 1});
    sheet->setGridLineColor({0, 0, 0, 1});
    draw();
    // Marker line; top edge; bottom edge, three column lines and the right edge.
    EXPECT_EQ(linesDrawn(), 1 + 1 + 1 + 3 + 1);
    bool greenBar = false;
    for (const auto& call : context.calls) {
        greenBar = greenBar || (call.name == "fillRect" && call.color.g == 1 && call.rect.right == 5);
    }
    EXPECT_TRUE(greenBar);
}

TEST_F(SheetViewTest, AnEmptySheetMeasuresZeroAndDrawsNoGrid) {
    auto sheet = make();
    sheet->setGridLineColor({0, 0, 0, 1});
    sheet->setRowColor(0, {1, 0, 0, 1});
    const UIRect size = sheet->getPreferredSize(250);
    EXPECT_FLOAT_EQ(size.width(), 250);
    EXPECT_FLOAT_EQ(size.height(), 0);
    draw();
    EXPECT_EQ(linesDrawn(), 0);
    sheet->addEmptyRow(); // a row without columns is still nothing to draw
    draw();
    EXPECT_EQ(linesDrawn(), 0);
}

} // namespace
} // namespace ui
