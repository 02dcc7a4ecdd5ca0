#pragma once
// The choice where an export goes or an imported device list comes from: "Local" (the computer's file
// system) or "Dropbox", as two large square tiles of which one is always selected, side by side on wide
// screens and stacked in a scrolling column on narrow ones. Main thread only.

#include "common/extended_toggle_button.h"
#include "ui/label.h"
#include "ui/scroll_view.h"
#include "ui/toggle_button.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <string>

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
