#pragma once
// The choice where an export goes or an imported device list comes from: "Local" (the computer's file
// system) or "Dropbox", as two large square tiles of which one is always selected, side by side on wide
// screens and stacked in a scrolling column on narrow ones. Main thread only.

#include "ui/label.h"
#include "ui/scroll_view.h"
#include "ui/toggle_button.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <string>

// A square choice tile: an outlined icon glyph at the top and the title below it, both drawn by the tile
// itself (the button carries no text of its own).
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

class DestinationPickerView : public ui::UIView {
public:
    enum Selection : std::int32_t { kNone = 0, kLocal = 1, kDropbox = 2 };
    static constexpr float kNarrowTile = 175;
    static constexpr float kWideTileMax = 200;
    static constexpr float kWideWidth = 400;
    static constexpr float kWideTop = 60;

    using SelectionChanged = utils::FixedFunction<void(std::int32_t)>;

    DestinationPickerView(UISize size, bool withLocal);
    ~DestinationPickerView() override;

    void setTitle(const char16_t* title);
    // Index 0 is the Local tile (ignored without it), 1 the Dropbox tile; anything above is a failed check.
    void setButtonContent(int index, const char16_t* title, const char16_t* glyph);
    std::int32_t getSelection() const { return selection_; }
    // Arranges title and tiles for the size; the owner calls it from its own layout.
    void layoutForWidth(UISize size);

    const std::shared_ptr<ui::UILabel>& getTitleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::UIScrollView>& getScrollView() const { return scrollView_; }
    const std::shared_ptr<ExtendedToggleButton>& getLocalTile() const { return localTile_; }
    const std::shared_ptr<ExtendedToggleButton>& getDropboxTile() const { return dropboxTile_; }

    SelectionChanged onSelectionChanged;

private:
    void onTileSelected(ui::UIButton* button);

    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UIScrollView> scrollView_;
    std::shared_ptr<ExtendedToggleButton> localTile_;
    std::shared_ptr<ExtendedToggleButton> dropboxTile_;
    ui::UIToggleButtonGroup group_;
    std::int32_t selection_ = kLocal;
};
