// The picture a row shows while it is dragged to a new place, drawn headless (EGL, llvmpipe) through the
// view manager and a window whose screenshots are real: it carries the dragged cell's own pixels, and it
// lets go of them (a surface of the drawing context) when the window's graphics are released mid-drag.

#include "support/event_fixtures.h"
#include "support/screenshot_window.h"
#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/drag_and_drop.h"
#include "ui/image_view.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_data_source.h"
#include "ui/view_manager_impl.h"

#include <gtest/gtest.h>

#include <memory>

namespace ui {
namespace {

using testing_support::Pixels;

constexpr float kDragImageRowHeight = 44;
constexpr UISize kDragImageWindow{320, 240};
constexpr int kDragImageCompared = 310; // columns left of the table's scroll bar

// A cell that marks its row with a stripe and a dot placed by the row number, over everything it holds.
class RowMarkCell final : public UITableViewCell {
public:
    RowMarkCell() : UITableViewCell({0, 0}, {320, kDragImageRowHeight}, UIRect{0, 0, 0, 0}) {}
    void onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override {
        UITableViewCell::onDrawOverlay(context, attributes, innerWidths);
        const float x = 12.0f + 30.0f * static_cast<float>(row);
        context.fillRect(UIRect{6, x, 38, x + 10}, UIColor{0.1f, 0.2f, 0.7f, 1});
        context.fillEllipse(UIRect{12, x + 14, 32, x + 34}, UIColor{0.8f, 0.3f, 0.1f, 1});
    }
    int row = 0;
};

class RowMarks final : public IUITableViewDataSource, public IUITableViewDelegate {
public:
    int numberOfRowsInSection(int) override { return 8; }
    std::shared_ptr<UITableViewCell> createCell(int) override { return std::make_shared<RowMarkCell>(); }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, int row, bool) override {
        std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCell(0);
        if (auto* marked = dynamic_cast<RowMarkCell*>(cell.get())) {
            marked->row = row;
            marked->setBackgroundColor(row % 2 == 0 ? UIColor{1, 1, 1, 1} : UIColor{0.9f, 0.95f, 0.9f, 1});
        }
        return cell;
    }
    float heightForRow(int) override { return kDragImageRowHeight; }
};

class TableDragImageTest : public testing_support::ViewGoldenTest {
protected:
    bool loadsBitmaps() const override { return true; }

    void SetUp() override {
        ViewGoldenTest::SetUp();
        window = std::make_unique<testing_support::ScreenshotWindow>(renderer, &drawContext());
        root = makeSharedUIView("tablev9-1#UIView", {0, 0}, kDragImageWindow);
        root->setBackgroundColor(UIColor{0.95f, 0.95f, 0.95f, 1});
        manager = std::make_unique<UIViewManagerImpl>(root, UIRect{0, 0, 0, 0});
        manager->attach(nullptr, nullptr, window.get());
        table = makeSharedView<UITableView>("tablev9-2#UITableView", math::vec2{0, 0}, kDragImageWindow);
        manager->getContentViewShared()->addChild(table);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        table->reloadData();
        table->setEditing(true, false, true);
        root->updateLayout(false);
    }
    void TearDown() override {
        table.reset();
        manager.reset();
        root.reset();
        window.reset();
        ViewGoldenTest::TearDown();
    }

    // The rectangle (x, y, width, height, in points at scale 1) of a frame of the window.
    static Pixels crop(const Pixels& frame, int x, int y, int width, int height) {
        return cropPixels(frame, std::uint32_t(kDragImageWindow.width), x, y, width, height);
    }

    RowMarks rows;
    std::unique_ptr<testing_support::ScreenshotWindow> window;
    std::shared_ptr<UIView> root;
    std::unique_ptr<UIViewManagerImpl> manager;
    std::shared_ptr<UITableView> table;
};

TEST_F(TableDragImageTest, TheDragImageCarriesTheDraggedCellsPixels) {
    const Pixels before = renderViewTree(*root, kDragImageWindow, 1.0f);
    UITableViewCell* cell = table->visibleCellForRow(2);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->getReorderHandle(), nullptr);
    const auto y = static_cast<std::int16_t>(2 * kDragImageRowHeight + 20);
    cell->getReorderHandle()->onPressed(cell->getReorderHandle(),
                                        testing_support::mouseEvent(UIPointerPhase::Down, 300, y, 300, y, 0));
    ASSERT_TRUE(table->isDraggingRow());
    EXPECT_EQ(window->screenshots, 1);
    EXPECT_EQ(window->lastFlags, 2u) << "on the cell's opaque background";

    const std::shared_ptr<UIDragAndDropData>& drag = manager->getDragOperation();
    ASSERT_NE(drag, nullptr);
    auto* image = dynamic_cast<UIImageView*>(drag->image.get());
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->getIdentifier(), "tablev0-B#UIImageView");
    EXPECT_EQ(image->getSize().height, kDragImageRowHeight - 2);
    EXPECT_FLOAT_EQ(image->getAlpha(), 0.8f);
    ASSERT_NE(image->getImage().bitmap(), nullptr);

    // The bitmap is the whole cell as the frame before the drag showed it (the table's scroll bar, drawn
    // over the cells' right edge in the frame, is the table's and not in it).
    const int cellTop = static_cast<int>(2 * kDragImageRowHeight);
    const Pixels bitmap = testing_support::screenshotPixels(*image->getImage().bitmap());
    ASSERT_EQ(bitmap.size(), std::size_t(320 * 44 * 4));
    expectSamePixels(crop(before, 0, cellTop, kDragImageCompared, 44),
                     cropPixels(bitmap, 320, 0, 0, kDragImageCompared, 44));

    // Drawn where the row was (opaque here, to see it alone), it shows the cell but its bottom two rows.
    EXPECT_EQ(image->getPosition().y, static_cast<float>(cellTop));
    image->setAlpha(1);
    const Pixels dragging = renderViewTree(*root, kDragImageWindow, 1.0f);
    expectSamePixels(crop(before, 0, cellTop, kDragImageCompared, 42),
                     crop(dragging, 0, cellTop, kDragImageCompared, 42));
    manager->endDragAndDrop(false);
}

// A window closed while a row is dragged releases its graphics before its drawing context ends: the drag
// ends, and no picture of it (the table's row, the view manager's own of a dragged view, one still flying
// home) keeps a surface of the context, which would halt the program as the context went.
TEST_F(TableDragImageTest, ReleasingTheWindowsGraphicsMidDragLetsGoOfEveryDragPicture) {
    enum class Drag { Row, View, FlyingHome };
    for (const Drag kind : {Drag::Row, Drag::View, Drag::FlyingHome}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const int surfaces = drawContext().liveSurfaces();
        UITableViewCell* cell = table->visibleCellForRow(2);
        ASSERT_NE(cell, nullptr);
        const auto y = static_cast<std::int16_t>(2 * kDragImageRowHeight + 20);
        const UIEvent press = testing_support::mouseEvent(UIPointerPhase::Down, 300, y, 300, y, 0);
        if (kind == Drag::View) {
            auto data = std::make_shared<UIDragAndDropData>();
            data->source = cell->shared_from_this();
            ASSERT_TRUE(manager->beginDragAndDrop(data, &press));
        } else {
            ASSERT_NE(cell->getReorderHandle(), nullptr);
            cell->getReorderHandle()->onPressed(cell->getReorderHandle(), press);
            ASSERT_TRUE(table->isDraggingRow());
        }
        ASSERT_NE(manager->getDragOperation(), nullptr);
        std::weak_ptr<UIView> picture = manager->getDragOperation()->image;
        ASSERT_GT(drawContext().liveSurfaces(), surfaces) << "the picture holds a screenshot";
        if (kind == Drag::FlyingHome) {
            manager->endDragAndDrop(true);
            ASSERT_FALSE(picture.expired()) << "flying home";
        }

        manager->releaseGraphicsResources();
        EXPECT_EQ(manager->getDragOperation(), nullptr);
        EXPECT_FALSE(table->isDraggingRow());
        EXPECT_EQ(drawContext().liveSurfaces(), surfaces);
        if (auto* image = dynamic_cast<UIImageView*>(picture.lock().get())) {
            EXPECT_EQ(image->getImage().bitmap(), nullptr);
        }
        UIAnimation::manager().stopAllAnimations(); // a flight home ends before the next drag
    }
}

} // namespace
} // namespace ui
