#include "support/widget_fixture.h"
#include "ui/icon_button.h"
#include "ui/icon_glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

using testing_support::WidgetTest;

// Glyphs and titles are 8 units per character in the monospaced test context.
class IconButtonTest : public WidgetTest {
protected:
    template<class T = UIIconButton>
    std::shared_ptr<T> make(const char16_t* title, int32_t placement, UISize size = {200, 40}) {
        return attach(makeSharedView<T>("iconbu0-1#UIIconButton", u"\uE212", 18, title, math::vec2{0, 0},
                                        size, placement));
    }
    const testing_support::MonoTextContext::Drawing* drawingOf(const std::u16string& s) {
        for (const auto& d : text.drawings) {
            if (d.text == s) {
                return &d;
            }
        }
        return nullptr;
    }
};

TEST_F(IconButtonTest, WithoutTitleOnlyTheGlyphIsDrawnAlignedLikeATitle) {
    auto button = make(u"", UIIconButton::kIconLeft);
    draw();
    ASSERT_EQ(text.drawings.size(), 1u);
    EXPECT_EQ(text.drawings[0].text, u"\uE212");
    EXPECT_FLOAT_EQ(text.drawings[0].x, (200 - 8) * 0.5f);
    const UIRect& insets = button->getIconInsets();
    EXPECT_EQ(insets.left + insets.right + insets.top + insets.bottom, 0);
    const UIRect bounds = button->getContentBounds();
    EXPECT_FLOAT_EQ(bounds.right, 8);
    EXPECT_FLOAT_EQ(bounds.bottom, 16);
}

TEST_F(IconButtonTest, PlacementReservesRoomAndKeepsTheGapToTheTitle) {
    struct Case {
        int32_t placement;
        float titleX;
        float glyphX;
        UIRect insets;
    };
    // Title "Title" 40 wide, centred; the glyph is 8 x 16.
    const Case cases[] = {
        {UIIconButton::kIconLeft, 88, 72, {0, 16, 0, 0}},
        {UIIconButton::kIconRight, 72, 120, {0, 0, 0, 16}},
        {UIIconButton::kIconAbove, 80, 96, {16, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto button = make(u"Title", c.placement);
        draw();
        const UIRect& insets = button->getIconInsets();
        EXPECT_FLOAT_EQ(insets.left, c.insets.left) << c.placement;
        EXPECT_FLOAT_EQ(insets.right, c.insets.right) << c.placement;
        EXPECT_FLOAT_EQ(insets.top, c.insets.top) << c.placement;
        ASSERT_NE(drawingOf(u"Title"), nullptr);
        ASSERT_NE(drawingOf(u"\uE212"), nullptr);
        EXPECT_FLOAT_EQ(drawingOf(u"Title")->x, c.titleX) << c.placement;
        EXPECT_FLOAT_EQ(drawingOf(u"\uE212")->x, c.glyphX) << c.placement;
        button->removeFromParent(true);
    }
}

// Exposes the title's layout to compare the icon's place with it.
class IconButtonProbe : public UIIconButton {
public:
    using UIButton::textLayouter;
    using UIIconButton::UIIconButton;
};

// Both axes of every placement, with content insets that differ on every side: "above" counts the bottom
// insets, "below" the top ones.
TEST_F(IconButtonTest, IconPositionOnBothAxesUsesEachPlacementsOwnInsets) {
    for (const int32_t placement : {UIIconButton::kIconLeft, UIIconButton::kIconRight,
                                    UIIconButton::kIconAbove, UIIconButton::kIconBelow}) {
        auto button = make<IconButtonProbe>(u"Title", placement, {200, 80});
        button->setContentInsets({3, 7, 5, 11}); // top, left, bottom, right
        draw();
        button->updateIconLayout(false);
        const UIRect title = button->textLayouter().bounds();
        const UIRect content = button->getContentInsets();
        const UIRect icon = button->getIconInsets();
        const UIRect& rect = button->getIconRect();
        const float w = rect.width();
        const float h = rect.height();
        EXPECT_FLOAT_EQ(w, 8) << placement;
        EXPECT_FLOAT_EQ(h, 16) << placement;
        float x = 0;
        float y = 0;
        if (placement == UIIconButton::kIconLeft || placement == UIIconButton::kIconRight) {
            EXPECT_FLOAT_EQ(placement == UIIconButton::kIconLeft ? icon.left : icon.right, 16) << placement;
            x = placement == UIIconButton::kIconLeft ? icon.left + 7 - w - 8 + title.left
                                                     : title.right + 8 + 7 + icon.left;
            y = title.top + (title.height() - h) * 0.5f + icon.top + 3;
        } else {
            EXPECT_FLOAT_EQ(placement == UIIconButton::kIconAbove ? icon.top : icon.bottom, 16) << placement;
            x = title.left + (title.width() - w) * 0.5f + 7;
            y = placement == UIIconButton::kIconAbove ? 5 + title.top + icon.bottom
                                                      : 3 + title.bottom + icon.top;
        }
        EXPECT_FLOAT_EQ(content.top, 3);
        EXPECT_FLOAT_EQ(content.bottom, 5);
        EXPECT_FLOAT_EQ(rect.left, x) << placement;
        EXPECT_FLOAT_EQ(rect.top, y) << placement;
        button->removeFromParent(true);
    }
}

TEST_F(IconButtonTest, IconSizeWithoutGlyphGivesABoxAtTheContentInset) {
    auto button = make(u"", UIIconButton::kIconLeft);
    button->setContentInsets({4, 6, 0, 0});
    button->setIconSize({24, 24});
    EXPECT_TRUE(button->getGlyph().empty());
    const UIRect& rect = button->getIconRect();
    EXPECT_FLOAT_EQ(rect.left, 6);
    EXPECT_FLOAT_EQ(rect.top, 4);
    EXPECT_FLOAT_EQ(rect.width(), 24);
    EXPECT_FLOAT_EQ(rect.height(), 24);
}

TEST_F(IconButtonTest, GlyphColourFollowsTheStateAndFallsBackToTheTitleColour) {
    auto button = make(u"", UIIconButton::kIconLeft);
    button->setTextColor({0, 1, 0, 1}, kButtonStateAll);
    button->setIconColor({1, 0, 0, 1}, kButtonStatePressed);
    draw();
    EXPECT_EQ(text.drawings.at(0).color[1], 1); // normal: unset, the title's green
    button->onPointerDown(testing_support::pointerEvent(UET_PointerDown, 10, 10));
    draw();
    EXPECT_EQ(text.drawings.at(0).color[0], 1); // pressed: red
}

TEST_F(IconButtonTest, BadgeSitsOverTheIconCornerAndIsLaidOutOnce) {
    auto button = make<UIBatchedIconButton>(u"", UIIconButton::kIconLeft);
    button->setIconSize({30, 30});
    const int before = text.created;
    button->setBatchIcon(5, {1, 0, 0, 1}, {0, 0});
    button->setBatchIcon(5, {1, 0, 0, 1}, {0, 0});
    EXPECT_EQ(text.created, before + 1);
    // Badge 8 x 16: s = 16, left = 30 - 8, top = 30 - 12.
    const UIRect& badge = button->getBatchIconRect();
    EXPECT_FLOAT_EQ(badge.left, 22);
    EXPECT_FLOAT_EQ(badge.top, 18);
    EXPECT_FLOAT_EQ(badge.right, 30);
    EXPECT_FLOAT_EQ(badge.bottom, 34);
    // Ids without a glyph keep the badge; clearing removes it.
    button->setBatchIcon(kNoIcon, {1, 0, 0, 1}, {0, 0});
    EXPECT_NE(button->getBatchIconLayout(), nullptr);
    button->clearBatchIcon();
    EXPECT_EQ(button->getBatchIconLayout(), nullptr);
}

TEST_F(IconButtonTest, IconIdConstructorUsesTheIconFont) {
    auto button = attach(makeSharedView<UIIconButton>("iconbu0-2#UIIconButton", 1u, u"", math::vec2{0, 0},
                                                      UISize{40, 40}, UIIconButton::kIconLeft));
    EXPECT_EQ(std::u16string(button->getGlyph().c_str()), std::u16string(getIconGlyph(1)));
    draw();
    ASSERT_EQ(text.drawings.size(), 1u);
    EXPECT_EQ(text.drawings[0].fontStyle, 18);
}

} // namespace
} // namespace ui
