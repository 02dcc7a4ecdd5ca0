// The help overlay's pane: what it collects, where the markers go, what a tap does, and when it closes.

#include "support/help_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/help_layout_pane.h"
#include "ui/help_overlay.h"
#include "ui/view_manager_impl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ui;

class HelpLayoutPaneTest : public testing_support::HelpFixture {
protected:
    UIHelpOverlay& overlay() { return *manager->getHelpOverlay(); }
    UIHelpLayoutPane& pane() { return *overlay().getPane(); }

    void showHelp(const std::shared_ptr<UIView>& view = nullptr) {
        root->updateLayout(false);
        manager->showHelp(view);
        settleAnimations();
        root->updateLayout(false);
    }
    // A tap at a point of the pane.
    void tapAt(math::vec2 point) {
        const UIRect frame = pane().getWindowFrame();
        const auto x = static_cast<int16_t>(frame.left + point.x);
        const auto y = static_cast<int16_t>(frame.top + point.y);
        press(x, y);
        release(x, y);
        settleAnimations();
    }
};

TEST_F(HelpLayoutPaneTest, AScreenWithoutHelpSaysSoAndAnyTapCloses) {
    showHelp();
    ASSERT_TRUE(overlay().isShown());
    ASSERT_EQ(pane().records().size(), 1u);
    EXPECT_EQ(std::u16string(pane().records()[0].annotation.title), u"No help on this page");
    EXPECT_FALSE(pane().hasAnnotations());
    EXPECT_TRUE(pane().isOpenedOnDetails());
    EXPECT_TRUE(pane().isShowingDetails());
    EXPECT_EQ(pane().selectedIndex(), 0);
    tapAt({10, 10}); // beside the document
    EXPECT_FALSE(overlay().isShown());
}

TEST_F(HelpLayoutPaneTest, AskingTwiceTogglesTheOverlayOff) {
    addHinted(*content, 100, 100, 80, 40, {u"Zoom"});
    showHelp();
    ASSERT_TRUE(overlay().isShown());
    manager->showHelp(nullptr);
    settleAnimations();
    EXPECT_FALSE(overlay().isShown());
    EXPECT_FALSE(manager->hasModalViewController());
}

TEST_F(HelpLayoutPaneTest, OneAnnotationGivenByTwoViewsIsOneRecordAtTheUpperLeftPoint) {
    static const char16_t* const kTitle = u"Shared";
    UIHelpAnnotation shared;
    shared.title = kTitle;
    shared.anchorX = 10;
    shared.anchorY = 10;
    addAnnotated(*content, 300, 300, 50, 50, {shared}); // anchor (310, 310)
    addAnnotated(*content, 100, 400, 50, 50, {shared}); // (110, 410): not above-left in both: replaces
    addAnnotated(*content, 500, 500, 50, 50, {shared}); // (510, 510): the recorded one is above-left: kept
    showHelp();
    ASSERT_EQ(pane().records().size(), 1u);
    EXPECT_EQ(pane().records()[0].anchor.x, 110);
    EXPECT_EQ(pane().records()[0].anchor.y, 410);
    EXPECT_EQ(pane().records()[0].viewFrame.left, 100);
}

TEST_F(HelpLayoutPaneTest, AnnotationsUnderAnOpaqueInteractiveViewGetNoVisibleMarker) {
    addHinted(*content, 100, 100, 80, 40, {u"Beneath"});
    addHinted(*content, 600, 100, 80, 40, {u"Beside"});
    auto dialog = makeSharedUIView("helpla9-1#UIView", {50, 50}, {300, 300});
    dialog->setBackgroundColor(UIColor{1, 1, 1, 1});
    content->addChild(dialog);
    showHelp();
    ASSERT_EQ(pane().records().size(), 2u);
    EXPECT_TRUE(pane().records()[0].covered);
    EXPECT_FALSE(pane().records()[1].covered);
    ASSERT_EQ(pane().markers().size(), 2u);
    EXPECT_TRUE(pane().markers()[0].hidden);
    EXPECT_FALSE(pane().markers()[1].hidden);
}

TEST_F(HelpLayoutPaneTest, MarkersMoveAwayFromNearCentresAreDrawnInFromFarOnesAndSnapToTheAnchorLines) {
    const struct {
        math::vec2 anchor, centre, far, expected;
    } cases[] = {
        // Within 30 of the centre: towards the far point by 0.75 x the distance, at most 40.
        {{100, 100}, {110, 100}, {210, 100}, {150, 100}},
        {{100, 100}, {110, 100}, {130, 100}, {125, 100}},
        // Farther than 50 from the anchor: pulled to 50 along the line.
        {{0, 0}, {300, 400}, {0, 0}, {30, 40}},
        // Between: unchanged, but nearly aligned coordinates line up with the anchor.
        {{100, 100}, {140, 105}, {0, 0}, {140, 100}},
        {{100, 100}, {95, 140}, {0, 0}, {100, 140}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << "," << c.centre.y);
        const math::vec2 placed = UIHelpLayoutPane::placeMarker(c.anchor, c.centre, c.far);
        EXPECT_NEAR(placed.x, c.expected.x, 1e-3);
        EXPECT_NEAR(placed.y, c.expected.y, 1e-3);
    }
}

TEST_F(HelpLayoutPaneTest, EveryMarkerSitsNearItsAnchorInsideThePane) {
    for (int i = 0; i < 12; ++i) {
        addHinted(*content, 60.0f + 70.0f * static_cast<float>(i % 4),
                  80.0f + 90.0f * static_cast<float>(i / 4), 40, 30, {u"Item"});
    }
    showHelp();
    ASSERT_EQ(pane().markers().size(), 1u) << "the same annotation from twelve views";
    content->removeAllChildren(false);
    static const char16_t* const kTitles[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"};
    for (int i = 0; i < 8; ++i) {
        addHinted(*content, 60.0f + 100.0f * static_cast<float>(i % 4),
                  80.0f + 200.0f * static_cast<float>(i / 4), 40, 30, {kTitles[i]});
    }
    manager->hideHelp();
    settleAnimations();
    showHelp();
    ASSERT_EQ(pane().markers().size(), 8u);
    const UISize size = pane().getSize();
    for (const auto& marker : pane().markers()) {
        const math::vec2 c = marker.centre();
        const float d = std::hypot(c.x - marker.anchor.x, c.y - marker.anchor.y);
        EXPECT_LE(d, 50.01f);
        EXPECT_GE(c.x, 0);
        EXPECT_LE(c.x, size.width);
        EXPECT_GE(c.y, 0);
        EXPECT_LE(c.y, size.height);
    }
    EXPECT_EQ(pane().markerVisibility(), 1);
}

TEST_F(HelpLayoutPaneTest, TappingAMarkerShowsItsTextAndTappingElsewhereGoesBack) {
    static const char16_t* const kBody = u"Starts a recording on the camera's card.";
    UIHelpAnnotation annotation;
    annotation.title = u"Record";
    annotation.body = kBody;
    annotation.anchorX = 40;
    annotation.anchorY = 20;
    addAnnotated(*content, 200, 200, 80, 40, {annotation});
    showHelp();
    ASSERT_EQ(pane().markers().size(), 1u);
    tapAt(pane().markers()[0].centre());
    EXPECT_EQ(pane().selectedIndex(), 0);
    ASSERT_TRUE(pane().isShowingDetails());
    const UIDocumentView& document = *pane().getDocumentView();
    EXPECT_LE(document.getSize().width, 400);
    EXPECT_LE(document.getSize().height, 600);
    EXPECT_EQ(pane().markerVisibility(), 0) << "the markers fade behind the text";

    tapAt({900, 700}); // outside the document: back to the markers
    EXPECT_EQ(pane().selectedIndex(), -1);
    EXPECT_FALSE(pane().isShowingDetails());
    EXPECT_TRUE(overlay().isShown());
    EXPECT_EQ(pane().markerVisibility(), 1);

    tapAt({900, 700}); // nothing selected: the overlay closes
    EXPECT_FALSE(overlay().isShown());
}

TEST_F(HelpLayoutPaneTest, OpenedForAViewItShowsThatViewsFirstAnnotationWithABody) {
    UIHelpAnnotation titleOnly;
    titleOnly.title = u"Title only";
    UIHelpAnnotation withBody;
    withBody.title = u"Focus";
    withBody.body = u"Turn the ring until the picture is sharp.";
    auto view = addAnnotated(*content, 300, 300, 100, 50, {titleOnly, withBody});
    showHelp(view);
    EXPECT_TRUE(overlay().isOpenedForView());
    EXPECT_EQ(pane().selectedIndex(), 1);
    EXPECT_TRUE(pane().isOpenedOnDetails());
    tapAt({10, 10}); // any tap closes
    EXPECT_FALSE(overlay().isShown());
}

TEST_F(HelpLayoutPaneTest, CollectionStopsPastTheLimit) {
    std::vector<std::u16string> titles(200);
    for (int i = 0; i < 200; ++i) {
        titles[static_cast<std::size_t>(i)] = u"t" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                              std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
        addHinted(*content, static_cast<float>(5 * (i % 150)), static_cast<float>(4 * (i / 2)), 4, 4,
                  {titles[static_cast<std::size_t>(i)].c_str()});
    }
    showHelp();
    EXPECT_GT(pane().records().size(), static_cast<std::size_t>(UIHelpLayoutPane::kCollectLimit));
    EXPECT_LE(pane().records().size(), static_cast<std::size_t>(UIHelpLayoutPane::kMaxRecords));
}

TEST_F(HelpLayoutPaneTest, AResizeOrAScaleChangeCloses) {
    addHinted(*content, 100, 100, 80, 40, {u"Zoom"});
    showHelp();
    ASSERT_TRUE(overlay().isShown());
    UIEvent scale;
    scale.type = UET_ScaleChanged;
    pane().onEvent(scale);
    settleAnimations();
    EXPECT_FALSE(overlay().isShown());

    showHelp();
    ASSERT_TRUE(overlay().isShown());
    pane().setSize({pane().getSize().width - 100, pane().getSize().height});
    root->updateLayout(false);
    settleAnimations();
    EXPECT_FALSE(overlay().isShown());
}

TEST_F(HelpLayoutPaneTest, TheCornerButtonRunsTheExtraAction) {
    int ran = 0;
    manager->setHelpExtraAction([&ran] { ++ran; });
    addHinted(*content, 100, 100, 80, 40, {u"Zoom"});
    showHelp();
    UIButton* corner = pane().getCornerButton();
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->getFrame().right, pane().getSize().width - 10);
    EXPECT_EQ(pane().markers().size(), 2u) << "the button's centre is a point of the diagram";
    EXPECT_TRUE(pane().markers()[1].hidden);
    corner->onClicked(corner, UIEvent{});
    EXPECT_EQ(ran, 1);
}

} // namespace
