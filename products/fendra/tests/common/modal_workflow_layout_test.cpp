#include "common/modal_workflow_layout.h"

#include "ui/style.h"

#include <gtest/gtest.h>

namespace {

TEST(ModalWorkflowLayout, MessageKindsShowAnIconOrTheBusyIndicator) {
    for (int kind = 0; kind < kModalWorkflowMessageKindCount; ++kind) {
        const ModalWorkflowMessageKind& entry = getModalWorkflowMessageKind(kind);
        EXPECT_FALSE(entry.busy && entry.glyph != nullptr) << kind;
    }
    EXPECT_TRUE(getModalWorkflowMessageKind(6).busy);
    EXPECT_EQ(std::u16string(getModalWorkflowMessageKind(5).glyph), u"\uEB08");
    const UIColor red = ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red);
    EXPECT_EQ(getModalWorkflowMessageKind(5).color.r, red.r);
    EXPECT_EQ(getModalWorkflowMessageKind(0).color.g, 0.604f);
    EXPECT_EQ(getModalWorkflowMessageKind(9).glyph, nullptr);
}

TEST(ModalWorkflowLayout, MessageAreaHeights) {
    struct Case {
        const char* name;
        ModalWorkflowBarResizing mode;
        float value;
        float text;
        float current;
        float expected;
    };
    constexpr float kNone = kModalWorkflowBarResizingNotSpecified;
    const Case cases[] = {
        {"short text", ModalWorkflowBarResizing::Grow, kNone, 20, 0, 60},
        {"long text grows to twice the base", ModalWorkflowBarResizing::Grow, kNone, 300, 0, 120},
        {"grown area keeps its height", ModalWorkflowBarResizing::Grow, kNone, 20, 90, 90},
        {"fit shrinks back", ModalWorkflowBarResizing::Fit, kNone, 20, 90, 60},
        {"fit follows the text", ModalWorkflowBarResizing::Fit, kNone, 70, 0, 80},
        {"limit given", ModalWorkflowBarResizing::Fit, 150, 300, 0, 150},
        {"custom", ModalWorkflowBarResizing::Custom, 42, 300, 90, 42},
        {"unknown mode", static_cast<ModalWorkflowBarResizing>(7), kNone, 300, 90, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modalWorkflowMessageAreaHeight(c.mode, c.value, c.text, c.current), c.expected) << c.name;
    }
}

TEST(ModalWorkflowLayoutDeathTest, CustomHeightNeedsAValue) {
    EXPECT_DEATH(modalWorkflowMessageAreaHeight(ModalWorkflowBarResizing::Custom,
                                                kModalWorkflowBarResizingNotSpecified, 10, 0),
                 "Custom Bar Height");
}

TEST(ModalWorkflowLayout, BarButtons) {
    // Both fit: Cancel at the right margin, the action 16 px left of it, 32 px above the bottom.
    ModalWorkflowBarButtons fit = layoutModalWorkflowBarButtons(800, 600, 32, 32, true, 50, true, 100);
    EXPECT_FALSE(fit.squeezed);
    EXPECT_EQ(fit.button1.left, 800 - 32 - 100);
    EXPECT_EQ(fit.button1.right, 800 - 32);
    EXPECT_EQ(fit.button1.top, 600 - 32 - 48);
    EXPECT_EQ(fit.button2.right, fit.button1.left - 16);
    EXPECT_EQ(fit.button2.right - fit.button2.left, 140);

    // Only the action: at the right margin.
    ModalWorkflowBarButtons alone = layoutModalWorkflowBarButtons(800, 600, 32, 32, false, 0, true, 10);
    EXPECT_EQ(alone.button2.left, 800 - 32 - 100);
    EXPECT_EQ(alone.button1.right, 0);

    // Too wide together: both scaled by one factor, button 2 at x = 5, button 1 10 px after its end.
    ModalWorkflowBarButtons squeezed = layoutModalWorkflowBarButtons(320, 600, 14, 14, true, 160, true, 200);
    ASSERT_TRUE(squeezed.squeezed);
    const float s = 320.0f / (240 + 200 + 20);
    EXPECT_EQ(squeezed.button2.left, 5);
    EXPECT_FLOAT_EQ(squeezed.button2.right - squeezed.button2.left, s * 240);
    EXPECT_FLOAT_EQ(squeezed.button1.left, s * 240 + 10);
    EXPECT_FLOAT_EQ(squeezed.button1.right - squeezed.button1.left, s * 200);
}

} // namespace
