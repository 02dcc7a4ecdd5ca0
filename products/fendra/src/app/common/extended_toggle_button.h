#pragma once
// A square choice tile: an outlined icon glyph at the top and the title below it, both drawn by the tile
// itself (the button carries no text of its own). Main thread only.

#include "ui/toggle_button.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <string>

class ExtendedToggleButton : public ui::UIToggleButton {
public:
    ExtendedToggleButton(math::vec2 position, UISize size, const char16_t* title, const char16_t* glyph,
                         float iconSize);
    ~ExtendedToggleButton() override;

    void onDraw(UIDrawContext& context) override;

    // The title is kept with two leading blanks.
    void setTitle(const char16_t* title);
    void setIconGlyph(const char16_t* glyph, float iconSize);
    const std::u16string& getTitle() const { return title_; }
    const std::u16string& getIconGlyph() const { return iconGlyph_; }
    float getIconSize() const { return iconSize_; }

    // The outlined icon square of a tile of this size: {top 0, left 0.1 w, bottom h - 0.2 w, right h - 0.1
    // w}.
    static UIRect iconSquare(UISize size);
    // Where the title goes: from 0.8 h down to the bottom inset, between the left and right insets.
    static UIRect titleRect(UISize size, const UIRect& insets);

private:
    void drawLine(UIDrawContext& context, const std::u16string& text, const UIRect& rect,
                  std::int32_t fontStyle, float fontSize, const UIColor& color, std::int32_t horizontal,
                  std::int32_t vertical);

    std::u16string title_;
    std::u16string iconGlyph_;
    float iconSize_;
};
