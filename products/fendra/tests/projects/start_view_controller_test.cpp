// The start screen's layout at the window sizes at and around each of its breakpoints: below 768 points the
// compact layout stacks the two tiles, from 768 they stand side by side, and below 820 points of width or 550
// of height they are the small tiles. The Continue button stays centred below the tiles and inside the
// screen.

#include "projects/project_screen_context.h"
#include "projects/start_view_controller.h"
#include "projects/toggle_view.h"
#include "support/managed_view_golden_fixture.h"
#include "ui/button.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class StartViewControllerTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1400, 900}; }

    void TearDown() override {
        close();
        ManagedViewGoldenTest::TearDown();
    }
    void close() {
        if (!start) {
            return;
        }
        std::shared_ptr<ui::UIView> view = start->getView();
        start->hideAndUnload();
        start.reset();
        view->removeFromParent(true);
        root->compactChildren(true);
    }

    // The start screen on a window of `size`, with the window's metrics for its width.
    void showAt(UISize size) {
        window.setMetrics(ui::UIWindow::metricsForWidth(size.width, 0));
        root->setSize(size);
        start = std::make_shared<StartViewController>(ProjectScreenContext{});
        start->showInView(*root, nullptr);
        start->getView()->setSize(size);
        settleAnimations();
        root->updateLayout(false);
    }

    std::shared_ptr<StartViewController> start;
};

TEST_F(StartViewControllerTest, TilesAndTheContinueButtonFollowTheBreakpoints) {
    struct Case {
        UISize size;
        bool compact;
        bool smallTiles; // regular layout only
    };
    const Case cases[] = {
        {{767, 700}, true, false},   {{768, 700}, false, true},   {{819, 700}, false, true},
        {{820, 700}, false, false},  {{1000, 549}, false, true},  {{1000, 550}, false, false},
        {{1193, 800}, false, false}, {{1194, 800}, false, false}, {{500, 800}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        showAt(c.size);
        ToggleView* project = start->getProjectTile();
        ToggleView* single = start->getSingleCameraTile();
        ui::UIButton* next = start->getContinueButton();
        ASSERT_NE(project, nullptr);
        ASSERT_NE(single, nullptr);
        ASSERT_NE(next, nullptr);
        const UISize tile = project->getSize();
        EXPECT_FLOAT_EQ(tile.width, tile.height);
        EXPECT_FLOAT_EQ(single->getSize().width, tile.width);
        if (c.compact) {
            // One tile above the other, both centred.
            EXPECT_FLOAT_EQ(single->getPosition().x, project->getPosition().x);
            EXPECT_GT(single->getPosition().y, project->getPosition().y);
            EXPECT_FLOAT_EQ(project->getPosition().x + tile.width / 2, c.size.width / 2);
        } else {
            // Side by side, small or large.
            EXPECT_FLOAT_EQ(single->getPosition().y, project->getPosition().y);
            EXPECT_GT(single->getPosition().x, project->getPosition().x);
            const float inner = c.smallTiles ? 220.0f : 260.0f;
            EXPECT_FLOAT_EQ(tile.width, 2 * project->getInset() + inner);
        }
        const math::vec2 button = next->convertToWindow({0, 0});
        const math::vec2 tiles = single->convertToWindow({0, 0});
        EXPECT_FLOAT_EQ(button.x + next->getSize().width / 2, c.size.width / 2) << "centred";
        EXPECT_GE(button.y, tiles.y + (c.compact ? 0 : tile.height)) << "below the tiles";
        EXPECT_LE(button.y + next->getSize().height, c.size.height) << "inside the screen";
        close();
    }
}

} // namespace
