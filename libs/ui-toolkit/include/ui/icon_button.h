#pragma once
// Buttons that also show a glyph of an icon font left of, right of, above or below the title, or alone when
// the title is empty (UIIconButton), and that add a small badge glyph over the lower right corner of the
// main glyph (UIBatchedIconButton). The glyph has its own font, per-state colour and layout and reserves room
// beside the title through the button's icon insets; every title layout places the glyph again.
//
// Thread: main thread only.

#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"

#include <cstdint>

namespace ui {

class UIIconButton : public UIButton, public IUIIconButtonStyleTarget {
public:
    // Icon placements.
    static constexpr int32_t kIconLeft = 0;
    static constexpr int32_t kIconRight = 1;
    static constexpr int32_t kIconAbove = 2;
    static constexpr int32_t kIconBelow = 3;
    // The gap between glyph and title.
    static constexpr float kIconGap = 8;
    static constexpr int32_t kIconFontStyle = ui::kFontSymbol24;

    UIIconButton(const char16_t* glyph, int32_t iconFontStyle, const char16_t* title, math::vec2 position,
                 UISize size, int32_t placement);
    // The glyph of an icon id (getIconGlyph) in the icon font.
    UIIconButton(uint32_t iconId, const char16_t* title, math::vec2 position, UISize size, int32_t placement);
    ~UIIconButton() override;

    void onDraw(UIDrawContext& context) override;
    UIRect getContentBounds() const override;
    void onDrawWithAttributes(UIDrawContext& context, const UIColor& titleColor) override;
    // Stores the insets even when unchanged and places the icon again.
    void setContentInsets(const UIRect& insets) override;
    void onStateChanged(uint32_t state) override;
    void updateIconLayout(bool force) override;

    // A null glyph keeps the current one and only lays it out again.
    void setIcon(const char16_t* glyph);
    void setIconColor(const UIColor& color, uint32_t stateMask) override;
    // An icon box of this size without a glyph.
    void setIconSize(UISize size);

    const UIRect& getIconRect() const { return iconRect_; }
    const utils::WString& getGlyph() const { return glyph_; }
    int32_t getIconPlacement() const { return iconPlacement_; }
    TextLayout* getGlyphLayout() const { return glyphLayout_; }

    // Style target: the button's own setters.
    using UIButton::setBackgroundColor;
    using UIButton::setBorderFitsText;
    using UIButton::setBorderForStates;
    using UIButton::setFont;
    using UIButton::setOpaqueBackground;
    using UIButton::setTextAlignment;
    using UIButton::setTextColor;
    using UIButton::setVerticalAlignment;

protected:
    void layoutGlyph();
    void updateIconInsets();
    void positionIcon();
    // Where the glyph is drawn for a view of this size.
    math::vec2 glyphOrigin(UISize size) const;

private:
    struct IconColor {
        UIColor color;
        bool set = false;
    };

    TextLayout* glyphLayout_ = nullptr;
    int32_t iconPlacement_;
    UIRect iconRect_;
    utils::InlineWString<2> glyph_;
    int32_t iconFontStyle_;
    float iconFontSize_ = 0;
    UIRect iconSizeOverride_;
    IconColor iconColors_[kStateCount];
    UITextLayouter glyphLayouter_;
};

class UIBatchedIconButton : public UIIconButton {
public:
    UIBatchedIconButton(const char16_t* glyph, int32_t iconFontStyle, const char16_t* title,
                        math::vec2 position, UISize size, int32_t placement);
    ~UIBatchedIconButton() override;

    void onDraw(UIDrawContext& context) override;
    UIRect getContentBounds() const override;
    void updateIconLayout(bool force) override;

    // Ids of 129 and above keep any badge in place; clearBatchIcon removes it.
    void setBatchIcon(uint32_t iconId, const UIColor& color, math::vec2 offset);
    void clearBatchIcon();

    uint32_t getBatchIconId() const { return batchIconId_; }
    const UIRect& getBatchIconRect() const { return batchIconRect_; }
    TextLayout* getBatchIconLayout() const { return batchIconLayout_; }

private:
    static constexpr int32_t kBadgeFontStyle = ui::kFontSymbol13;

    void layoutBatchIcon();

    uint32_t batchIconId_ = kNoIcon;
    UIColor batchIconColor_;
    UIRect batchIconRect_;
    math::vec2 batchIconOffset_{0, 0};
    UITextLayouter batchIconLayouter_;
    TextLayout* batchIconLayout_ = nullptr;
};

} // namespace ui
