#include "ui/style.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace ui;

// A button that keeps what the setters store, per state bit, as a widget would.
class StyledButton final : public IUIIconButtonStyleTarget {
public:
    struct Border {
        UIColor color;
        uint32_t edges = 0;
        float width = -1;
    };

    void setBackgroundColor(const UIColor& color, uint32_t mask) override { store(background, color, mask); }
    void setTextColor(const UIColor& color, uint32_t mask) override { store(text, color, mask); }
    void setIconColor(const UIColor& color, uint32_t mask) override { store(icon, color, mask); }
    void setFont(int32_t style, float size, uint32_t mask) override {
        fontStyle = style;
        fontSize = size;
        fontMask = mask;
    }
    void setBorderForStates(uint32_t mask, const UIColor& color, uint32_t edges, float width) override {
        store(border, Border{color, edges, width}, mask);
    }
    void setTextAlignment(int32_t horizontal) override { horizontalAlignment = horizontal; }
    void setVerticalAlignment(int32_t vertical) override { verticalAlignment = vertical; }
    void setBorderFitsText(bool fits) override { borderFitsText = fits; }
    void setOpaqueBackground(bool opaque) override { opaqueBackground = opaque; }

    // By state bit: normal, hover, pressed, selected, reserved, disabled.
    static std::size_t slot(uint32_t stateBit) { return static_cast<std::size_t>(__builtin_ctz(stateBit)); }

    std::array<UIColor, 6> background{}, text{}, icon{};
    std::array<Border, 6> border{};
    int32_t fontStyle = -1;
    float fontSize = -1;
    uint32_t fontMask = 0;
    int32_t horizontalAlignment = -1;
    int32_t verticalAlignment = -1;
    bool borderFitsText = false;
    bool opaqueBackground = true;

private:
    template<class T>
    static void store(std::array<T, 6>& slots, const T& value, uint32_t mask) {
        for (uint32_t bit = 0; bit < 6; ++bit) {
            if ((mask & (1u << bit)) != 0) {
                slots[bit] = value;
            }
        }
    }
};

bool sameColor(const UIColor& a, const UIColor& b) {
    return std::abs(a.r - b.r) < 1e-6f && std::abs(a.g - b.g) < 1e-6f && std::abs(a.b - b.b) < 1e-6f &&
           std::abs(a.a - b.a) < 1e-6f;
}

const UIColor kWhite{1, 1, 1, 1};
const UIColor kBlack{0, 0, 0, 1};

std::size_t at(uint32_t state) {
    return StyledButton::slot(state);
}

TEST(StyleAppliersTest, FilledActionButtonTextFollowsTheTintsLuminance) {
    // 0.5 / (0.2126 + 0.7152 + 0.0722) = 0.5: a grey of exactly one half.
    const UIColor half{0.5f, 0.5f, 0.5f, 1};
    struct Case {
        const char* what;
        const UIColor* tint;
        UIColor background, textColor;
    };
    const Case cases[] = {
        {"luminance exactly 0.5", &half, half, kWhite},
        {"white tint", &kWhite, kWhite, kBlack},
        {"no tint", nullptr, UIStyle::getCorporateColor(UICorporateColor::DarkBlue), kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StyledButton button;
        UIStyle::applyActionButtonStyle(&button, 0, c.tint);
        EXPECT_TRUE(sameColor(button.background[at(kButtonStateNormal)], c.background));
        EXPECT_TRUE(sameColor(button.text[at(kButtonStateNormal)], c.textColor));
        EXPECT_TRUE(sameColor(button.text[at(kButtonStateDisabled)], kWhite));
        EXPECT_TRUE(sameColor(button.background[at(kButtonStatePressed)],
                              UIStyle::getCorporateColor(UICorporateColor::LightBlue)));
        EXPECT_TRUE(sameColor(button.background[at(kButtonStateHover)],
                              shadeColor(UIStyle::getCorporateColor(UICorporateColor::LightBlue), 1)));
        EXPECT_EQ(button.fontStyle, 1);
        EXPECT_EQ(button.fontMask, kButtonStateAll);
    }
}

TEST(StyleAppliersTest, TextOnlyActionButtonHoverDependsOnTheTint) {
    const UIColor tint = colorFromRgb(0x27A730);
    StyledButton plain;
    UIStyle::applyActionButtonStyle(&plain, 2, nullptr);
    EXPECT_TRUE(sameColor(plain.text[at(kButtonStateNormal)],
                          UIStyle::getCorporateColor(UICorporateColor::DarkBlue)));
    EXPECT_TRUE(sameColor(plain.text[at(kButtonStateHover)],
                          UIStyle::getCorporateColor(UICorporateColor::LightBlue)));
    EXPECT_EQ(plain.border[at(kButtonStateNormal)].width, 0.0f);

    StyledButton tinted;
    UIStyle::applyActionButtonStyle(&tinted, 2, &tint);
    EXPECT_TRUE(sameColor(tinted.text[at(kButtonStateHover)], shadeColor(tint, 1)));
    EXPECT_TRUE(sameColor(tinted.background[at(kButtonStateSelected)], UIColor{}));
}

TEST(StyleAppliersTest, OutlinedUnderlineAndUnknownKinds) {
    const UIColor tint = colorFromRgb(0xEA0016);
    StyledButton outlined;
    UIStyle::applyActionButtonStyle(&outlined, 1, &tint);
    EXPECT_TRUE(sameColor(outlined.border[at(kButtonStateNormal)].color, tint));
    EXPECT_EQ(outlined.border[at(kButtonStateNormal)].edges, kEdgeAll);
    EXPECT_TRUE(sameColor(outlined.border[at(kButtonStateDisabled)].color,
                          UIStyle::getCorporateColor(UICorporateColor::LightGray)));

    StyledButton underline;
    UIStyle::applyActionButtonStyle(&underline, 3, &tint);
    EXPECT_TRUE(sameColor(underline.background[at(kButtonStateNormal)], kWhite));
    EXPECT_EQ(underline.border[at(kButtonStateSelected)].edges, kEdgeBottom);
    EXPECT_EQ(underline.border[at(kButtonStateSelected)].width, 4.0f);
    EXPECT_EQ(underline.border[at(kButtonStateNormal)].width, -1.0f); // untouched

    StyledButton unknown;
    UIStyle::applyActionButtonStyle(&unknown, 4, &tint);
    EXPECT_EQ(unknown.fontStyle, -1);
}

TEST(StyleAppliersTest, TabButton) {
    StyledButton tab;
    UIStyle::applyTabButtonStyle(&tab);
    EXPECT_TRUE(tab.borderFitsText);
    EXPECT_TRUE(sameColor(tab.text[at(kButtonStateNormal)], kBlack));
    EXPECT_TRUE(sameColor(tab.text[at(kButtonStateSelected)],
                          UIStyle::getCorporateColor(UICorporateColor::DarkBlue)));
    EXPECT_EQ(tab.border[at(kButtonStatePressed)].edges, kEdgeBottom);
    EXPECT_EQ(tab.border[at(kButtonStatePressed)].width, 4.0f);
}

TEST(StyleAppliersTest, DefaultButtonHookKinds) {
    struct Case {
        int32_t kind;
        UIColor normalText, hoverText, disabledText;
        bool centred;
    };
    const Case cases[] = {
        {0, UIStyle::getColor(0), UIStyle::getColor(1), UIStyle::getColor(2), false},
        {3, kWhite, UIStyle::getColor(1), UIStyle::getColor(2), true},
        {4, UIStyle::getColor(2), UIStyle::getColor(1), UIStyle::getColor(0), true},
        {5, UIStyle::getColor(1), colorFromRgb(0xBF264D), UIStyle::getColor(20), false},
        {6, UIStyle::getColor(37), UIStyle::getColor(1), UIStyle::getColor(2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        StyledButton button;
        UIStyle::applyButtonStyle(&button, c.kind, 7);
        EXPECT_EQ(button.fontStyle, 7);
        EXPECT_TRUE(sameColor(button.text[at(kButtonStateNormal)], c.normalText));
        EXPECT_TRUE(sameColor(button.text[at(kButtonStateHover)], c.hoverText));
        EXPECT_TRUE(sameColor(button.text[at(kButtonStatePressed)], c.hoverText));
        EXPECT_TRUE(sameColor(button.text[at(kButtonStateDisabled)], c.disabledText));
        EXPECT_EQ(button.horizontalAlignment == kTextAlignCenter, c.centred);
    }
    StyledButton kind3;
    UIStyle::applyButtonStyle(&kind3, 3, 1);
    EXPECT_FALSE(kind3.opaqueBackground);
    StyledButton kind5;
    UIStyle::applyButtonStyle(&kind5, 5, 1);
    EXPECT_EQ(kind5.border[at(kButtonStateNormal)].edges, kEdgeTop);
    EXPECT_EQ(kind5.border[at(kButtonStateNormal)].width, 3.0f);
    // Any other kind gets only the common step.
    StyledButton other;
    UIStyle::applyButtonStyle(&other, 42, 2);
    EXPECT_EQ(other.fontStyle, 2);
    EXPECT_EQ(other.border[at(kButtonStateNormal)].width, 1.0f);
    EXPECT_EQ(other.border[at(kButtonStateNormal)].edges, 0u);
    EXPECT_TRUE(sameColor(other.text[at(kButtonStateNormal)], UIColor{}));
}

TEST(StyleAppliersTest, DefaultIconButtonHookSwapsColoursBetweenKindsThreeAndFour) {
    StyledButton three;
    StyledButton four;
    UIStyle::applyIconButtonStyle(&three, 3);
    UIStyle::applyIconButtonStyle(&four, 4);
    EXPECT_TRUE(sameColor(three.background[at(kButtonStateNormal)], UIStyle::getColor(1)));
    EXPECT_TRUE(sameColor(four.background[at(kButtonStateNormal)], UIStyle::getColor(6)));
    EXPECT_TRUE(sameColor(three.text[at(kButtonStateNormal)], UIStyle::getColor(38)));
    EXPECT_TRUE(sameColor(four.text[at(kButtonStateSelected)], UIStyle::getColor(38)));
    StyledButton zero;
    UIStyle::applyIconButtonStyle(&zero, 0);
    EXPECT_TRUE(sameColor(zero.icon[at(kButtonStateNormal)], UIStyle::getColor(0)));
    EXPECT_TRUE(sameColor(zero.icon[at(kButtonStateSelected)], UIStyle::getColor(1)));
}

// Replacement hooks that count their calls and hand everything else to the defaults.
int replacedButtonCalls = 0;
void countingStyleButton(IUIButtonStyleTarget* button, int32_t kind, int32_t fontStyle) {
    ++replacedButtonCalls;
    UIStyle::getDefaultStyleHooks().styleButton(button, kind, fontStyle);
}

class StyleHooksTest : public ::testing::Test {
protected:
    void TearDown() override { UIStyle::setStyleHooks(UIStyleHooks{}); }
};

TEST_F(StyleHooksTest, ReplacedSlotsAndRestoredDefaults) {
    UIStyleHooks hooks;
    hooks.styleButton = &countingStyleButton;
    UIStyle::setStyleHooks(hooks);
    StyledButton button;
    UIStyle::applyButtonStyle(&button, 0, 1);
    EXPECT_EQ(replacedButtonCalls, 1);
    EXPECT_TRUE(sameColor(button.text[at(kButtonStateNormal)], UIStyle::getColor(0)));
    // The other slots stay default.
    UIColor notification{1, 2, 3, 4};
    UIStyle::getNotificationColor(&notification, 0);
    EXPECT_TRUE(sameColor(notification, UIColor{0.1333333f, 0.1333333f, 0.1333333f, 0.6f}));

    UIStyle::setStyleHooks(UIStyleHooks{});
    UIStyle::applyButtonStyle(&button, 0, 1);
    EXPECT_EQ(replacedButtonCalls, 1);
}

TEST_F(StyleHooksTest, DefaultHooksForLabelsTextFieldsTogglesRecordsAndNotifications) {
    UIColor untouched{0.1f, 0.2f, 0.3f, 0.4f};
    UIStyle::getNotificationColor(&untouched, 1);
    EXPECT_TRUE(sameColor(untouched, UIColor{0.1f, 0.2f, 0.3f, 0.4f}));

    struct Label final : IUILabelStyleTarget {
        void setFont(int32_t style, float) override { font = style; }
        void setTextColor(const UIColor& c) override { color = c; }
        void setVerticalAlignment(int32_t v) override { vertical = v; }
        int32_t font = -1, vertical = -1;
        UIColor color;
    };
    Label caption, small;
    UIStyle::applyLabelStyle(&caption, 1);
    UIStyle::applyLabelStyle(&small, 3);
    EXPECT_EQ(caption.font, 1);
    EXPECT_EQ(caption.vertical, kTextAlignCenter);
    EXPECT_EQ(small.font, 9);
    EXPECT_EQ(small.vertical, -1);

    struct Field final : IUITextFieldStyleTarget {
        void setBackgroundColor(const UIColor& c) override { background = c; }
        void setBorder(const UIColor& c, uint32_t e, float) override {
            border = c;
            edges = e;
        }
        void setTextColor(const UIColor& c) override { text = c; }
        UIColor background, border, text;
        uint32_t edges = 0;
    };
    Field boxed, underlined;
    UIStyle::applyTextFieldStyle(&boxed, 0);
    UIStyle::applyTextFieldStyle(&underlined, 2);
    EXPECT_EQ(boxed.edges, kEdgeAll);
    EXPECT_TRUE(sameColor(boxed.background, kWhite));
    EXPECT_EQ(underlined.edges, kEdgeBottom);
    EXPECT_TRUE(sameColor(underlined.text, UIStyle::getColor(39)));

    struct Toggle final : IUILegacyToggleStyleTarget {
        void setBackgroundColor(int32_t state, const UIColor& c) override { background[state] = c; }
        void setGlyphColor(int32_t state, const UIColor& c) override { glyph[state] = c; }
        UIColor background[4], glyph[4];
    };
    Toggle toggle;
    UIStyle::applyLegacyToggleStyle(&toggle, 1);
    EXPECT_TRUE(sameColor(toggle.background[kLegacyToggleOn], UIStyle::getColor(1)));
    EXPECT_TRUE(sameColor(toggle.glyph[kLegacyToggleHighlighted], UIStyle::getColor(1)));

    int owner = 0;
    UIStyleBackgroundRecord record{&owner, {}, {}};
    UIStyle::applyBackgroundRecordStyle(&record, 0);
    EXPECT_EQ(record.owner, nullptr);
    EXPECT_TRUE(sameColor(record.second, UIStyle::getColor(4)));
}

} // namespace
