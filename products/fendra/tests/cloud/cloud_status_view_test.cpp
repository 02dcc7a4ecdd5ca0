// The cloud status tile: what each sync and share state shows, progress only while syncing, taps that must
// start and end inside, and a golden of a row of tiles in English and the layout-test language.

#include "cloud/cloud_status_view.h"
#include "support/view_golden_fixture.h"
#include "ui/activity_indicator.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr UISize kStatusTile{70, 60};

ui::UIEvent statusPointer(ui::EventType type, int x, int y) {
    ui::UIPointerEntry pointer{};
    pointer.id = 1;
    pointer.phase = type == ui::UET_PointerDown ? ui::UIPointerPhase::Down : ui::UIPointerPhase::Up;
    pointer.x = static_cast<std::int16_t>(x);
    pointer.y = static_cast<std::int16_t>(y);
    pointer.prevX = pointer.x;
    pointer.prevY = pointer.y;
    pointer.clickCount = 1;
    pointer.contactSize = 1;
    return ui::UIEvent::makePointer(type, ui::UIPointerDevice::Mouse, &pointer, 1);
}

std::u16string statusCaption(const CloudStatusView& tile) {
    return tile.getCaption()->isHidden() ? u"" : std::u16string(tile.getCaption()->getText().c_str());
}

class CloudStatusViewTest : public testing_support::WidgetViewGoldenTest {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

TEST_F(CloudStatusViewTest, EachStateShowsItsElements) {
    auto tile =
        ui::makeSharedView<CloudStatusView>("cldsta-1#CloudStatusView", math::vec2{0, 0}, kStatusTile);
    // A new tile: the cloud and the empty ring, nothing else.
    EXPECT_FALSE(tile->getIcon()->isHidden());
    EXPECT_FALSE(tile->getRing()->isHidden());
    EXPECT_TRUE(tile->getBadge()->isHidden());
    EXPECT_TRUE(tile->getCaption()->isHidden());
    EXPECT_TRUE(tile->getSpinner()->isHidden());
    struct Case {
        std::uint8_t state;
        bool icon, badge, ring, spinner;
        const char16_t* caption;
    };
    const Case cases[] = {
        {0, false, false, false, false, u""},       {1, false, false, false, true, u"Scanning"},
        {2, true, false, true, false, u"Scanning"}, {3, true, true, false, false, u"Scanning"},
        {4, true, true, false, false, u"Scanning"}, {5, false, false, false, true, u"Deleting"},
    };
    const sys::uuid_t project{{1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        tile->setSyncState(project, c.state);
        EXPECT_EQ(!tile->getIcon()->isHidden(), c.icon);
        EXPECT_EQ(!tile->getBadge()->isHidden(), c.badge);
        EXPECT_EQ(!tile->getRing()->isHidden(), c.ring);
        EXPECT_EQ(!tile->getSpinner()->isHidden(), c.spinner);
        EXPECT_EQ(tile->getSpinner()->isAnimating(), c.spinner);
        // The caption stays as the last state left it until the share state replaces it.
        EXPECT_EQ(statusCaption(*tile), c.caption);
    }
    tile->setSyncState(project, 1);
    tile->setShareState(3);
    EXPECT_EQ(statusCaption(*tile), u"Scanning");
    tile->setSyncState(project, 3);
    tile->setShareState(3);
    EXPECT_EQ(statusCaption(*tile), u"Editor");
    tile->setShareState(2);
    EXPECT_EQ(statusCaption(*tile), u"Owner");
    tile->setShareState(0);
    EXPECT_EQ(statusCaption(*tile), u"");
    // Progress only while syncing.
    tile->setProgress(0.5f);
    EXPECT_FLOAT_EQ(tile->getRing()->getProgress(), 0);
    tile->setSyncState(project, 2);
    tile->setProgress(0.5f);
    EXPECT_FLOAT_EQ(tile->getRing()->getProgress(), 0.5f);
    // A state above 5 only stops the spinner.
    tile->setSyncState(project, 1);
    tile->setSyncState(project, 9);
    EXPECT_FALSE(tile->getSpinner()->isAnimating());
    EXPECT_EQ(tile->getState(), 9);
}

TEST_F(CloudStatusViewTest, ATapMustStartAndEndInside) {
    auto tile =
        ui::makeSharedView<CloudStatusView>("cldsta-2#CloudStatusView", math::vec2{0, 0}, kStatusTile);
    const sys::uuid_t project{{5, 6}};
    tile->setSyncState(project, 4);
    int taps = 0;
    sys::uuid_t seen{};
    std::uint8_t seenState = 0;
    tile->onTap = [&](CloudStatusView*, const ui::UIEvent&, const sys::uuid_t& id, std::uint8_t state) {
        ++taps;
        seen = id;
        seenState = state;
    };
    struct Case {
        int downX, upX;
        int taps;
    };
    for (const Case& c : {Case{10, 20, 1}, Case{10, 200, 0}, Case{200, 10, 0}}) {
        taps = 0;
        (void)tile->onPointerDown(statusPointer(ui::UET_PointerDown, c.downX, 10));
        tile->onPointerUp(statusPointer(ui::UET_PointerUp, c.upX, 10));
        EXPECT_EQ(taps, c.taps) << c.downX << " -> " << c.upX;
    }
    EXPECT_TRUE(seen == project);
    EXPECT_EQ(seenState, 4);
    tile->setHidden(true);
    taps = 0;
    EXPECT_FALSE(tile->onPointerDown(statusPointer(ui::UET_PointerDown, 10, 10)));
    tile->onPointerUp(statusPointer(ui::UET_PointerUp, 10, 10));
    EXPECT_EQ(taps, 0);
}

TEST_F(CloudStatusViewTest, RowOfStatesGolden) {
    for (const char* language : {"en-US", "xx-XX"}) {
        ui::chooseUiLanguage(language, false);
        constexpr UISize kRow{6 * 80 + 10, 80};
        auto host = ui::makeSharedUIView("cldsta-3#UIView", {0, 0}, kRow);
        host->setBackgroundColor({1, 1, 1, 1});
        const sys::uuid_t project{{3, 4}};
        const std::int32_t shares[] = {0, 0, 2, 3, 2, 0};
        for (std::uint8_t state = 0; state < 6; ++state) {
            auto tile = ui::makeSharedView<CloudStatusView>(
                "cldsta-4#CloudStatusView", math::vec2{10.0f + 80.0f * state, 10}, kStatusTile);
            tile->setSyncState(project, state);
            tile->setShareState(shares[state]);
            tile->setProgress(0.5f);
            tile->getSpinner()->stopAnimating();
            host->addChild(tile);
        }
        expectViewGolden(*host, kRow, 1,
                         std::string(language) == "en-US" ? "cloud_status_view_en" : "cloud_status_view_xx");
    }
}

} // namespace
