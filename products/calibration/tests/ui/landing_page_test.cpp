// The landing page: its layout at several page sizes, the tiles' pointer handling, and goldens in English
// and the layout-test language.

#include "ui/landing_page.h"

#include "support/event_fixtures.h"
#include "support/view_golden_fixture.h"
#include "ui/label.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::shared_ptr<LandingPage> makeLandingPage(UISize size) {
    auto page = ui::makeSharedView<LandingPage>("root_c0-3#LandingPage", math::vec2{0, 0}, size);
    page->setContentInsets({0, 10, 0, 10});
    page->updateLayout(false);
    return page;
}

struct LandingLayoutCase {
    UISize page;
    float headerHeight;
    float tileTop;
};

TEST(LandingPageTest, TilesShareTheWidthBelowTheHeader) {
    const LandingLayoutCase cases[] = {
        {{1024, 768}, 307.2f, 417.6f},
        {{1280, 1000}, 400.0f, 580.0f},
        // Lower than header and tiles: the tiles rise into the header; nothing clamps them.
        {{1024, 500}, 300.0f, 280.0f},
    };
    for (const LandingLayoutCase& c : cases) {
        SCOPED_TRACE(c.page.height);
        auto page = makeLandingPage(c.page);
        EXPECT_NEAR(page->getHeaderView()->getSize().height, c.headerHeight, 1e-3);
        EXPECT_EQ(page->getHeaderView()->getPosition().y, 60.0f);
        const float width = (c.page.width - 20 - 100) / 3;
        ASSERT_EQ(page->getTiles().size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const OptionTile& tile = *page->getTiles()[i];
            EXPECT_NEAR(tile.getPosition().x, 60 + static_cast<float>(i) * width, 1e-3);
            EXPECT_NEAR(tile.getPosition().y, c.tileTop, 1e-3);
            EXPECT_NEAR(tile.getSize().width, width, 1e-3);
            EXPECT_EQ(tile.getSize().height, 300.0f);
        }
    }
}

TEST(LandingPageTest, SameInsetsAskForNoLayout) {
    auto page = makeLandingPage({1024, 768});
    EXPECT_FALSE(page->needsLayout());
    page->setContentInsets({0, 10, 0, 10});
    EXPECT_FALSE(page->needsLayout());
    page->setContentInsets({0, 20, 0, 10});
    EXPECT_TRUE(page->needsLayout());
    page->updateLayout(false);
    EXPECT_NEAR(page->getTiles()[0]->getPosition().x, 70.0f, 1e-3);
}

ui::UIEvent landingPointer(ui::UIPointerPhase phase, float x, float y) {
    const auto px = static_cast<int16_t>(x);
    const auto py = static_cast<int16_t>(y);
    return testing_support::mouseEvent(phase, px, py, px, py, 0);
}

TEST(LandingPageTest, ATileReleasedInsideReportsItsOption) {
    auto page = makeLandingPage({1024, 768});
    std::vector<int> chosen;
    // Without a handler nothing happens.
    OptionTile& live = *page->getTiles()[1];
    const UIRect frame = live.getWindowFrame();
    const float x = (frame.left + frame.right) / 2;
    const float y = (frame.top + frame.bottom) / 2;
    EXPECT_TRUE(live.onPointerDown(landingPointer(ui::UIPointerPhase::Down, x, y)));
    live.onPointerUp(landingPointer(ui::UIPointerPhase::Up, x, y));

    page->onOptionSelected = [&](int option) { chosen.push_back(option); };
    for (const auto& tile : page->getTiles()) {
        const UIRect f = tile->getWindowFrame();
        const float cx = (f.left + f.right) / 2;
        const float cy = (f.top + f.bottom) / 2;
        EXPECT_TRUE(tile->onPointerDown(landingPointer(ui::UIPointerPhase::Down, cx, cy)));
        tile->onPointerUp(landingPointer(ui::UIPointerPhase::Up, cx, cy));
    }
    EXPECT_EQ(chosen, (std::vector<int>{LO_Projects, LO_LiveCamera, LO_StillImage}));

    // Pressed inside, released outside: nothing.
    EXPECT_TRUE(live.onPointerDown(landingPointer(ui::UIPointerPhase::Down, x, y)));
    live.onPointerUp(landingPointer(ui::UIPointerPhase::Up, x, frame.top - 50));
    // Pressed outside: not handled.
    EXPECT_FALSE(live.onPointerDown(landingPointer(ui::UIPointerPhase::Down, x, frame.top - 50)));
    live.onPointerUp(landingPointer(ui::UIPointerPhase::Up, x, y));
    EXPECT_EQ(chosen.size(), 3u);

    // A hidden tile contains no pointer.
    live.setHidden(true);
    EXPECT_FALSE(live.onPointerDown(landingPointer(ui::UIPointerPhase::Down, x, y)));
}

TEST(LandingPageTest, HoverOutlinesATile) {
    auto page = makeLandingPage({1024, 768});
    OptionTile& tile = *page->getTiles()[0];
    const UIRect frame = tile.getWindowFrame();
    EXPECT_TRUE(tile.onPointerHover(
        landingPointer(ui::UIPointerPhase::MovedWithoutContact, frame.left + 5, frame.top + 5)));
    EXPECT_EQ(tile.getBorderColor().a, 1.0f);
    EXPECT_FALSE(tile.onPointerHover(
        landingPointer(ui::UIPointerPhase::MovedWithoutContact, frame.left - 5, frame.top + 5)));
    EXPECT_EQ(tile.getBorderColor().a, 0.0f);
    EXPECT_TRUE(tile.onPointerHover(
        landingPointer(ui::UIPointerPhase::MovedWithoutContact, frame.left + 5, frame.top + 5)));
    tile.onPointerCancel(landingPointer(ui::UIPointerPhase::Cancelled, frame.left + 5, frame.top + 5));
    EXPECT_EQ(tile.getBorderColor().a, 0.0f);
}

struct LandingGoldenCase {
    const char* language;
    const char* golden;
};

class LandingPageGoldensTest : public testing_support::WidgetViewGoldenTest,
                               public ::testing::WithParamInterface<LandingGoldenCase> {
protected:
    bool loadsBitmaps() const override { return true; }
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

TEST_P(LandingPageGoldensTest, HeaderAndThreeTiles) {
    ui::chooseUiLanguage(GetParam().language, false);
    ASSERT_TRUE(addResource("ui-toolkit/flowband/flowband_blue.png",
                            "../../../../libs/ui-toolkit/data/images/ui-toolkit/flowband/flowband_blue.png"));
    auto page = makeLandingPage({1024, 768});
    expectViewGolden(*page, {1024, 768}, 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, LandingPageGoldensTest,
                         ::testing::Values(LandingGoldenCase{"en-US", "landing_page_en"},
                                           LandingGoldenCase{"xx-XX", "landing_page_xx"}));

} // namespace
