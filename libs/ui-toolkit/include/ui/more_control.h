#pragma once

#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <array>
#include <cstdint>
#include <memory>

// The overflow button of a header bar: an icon button that opens a small popover menu with up to five item
// views (usually buttons) stacked vertically. The control sizes the menu to its items, hides or disables
// itself when it has none, can show a badge glyph over its button, and closes the menu on request.
//
// Ownership: the item views are children of the menu content view; the control holds them weakly, so an
// item destroyed elsewhere takes no room (its expired entry stays and counts towards the five).
//
// Thread: main thread only.

namespace ui {

class UIMoreControl : public UIView {
public:
    static constexpr int kMaxItems = 5;
    static constexpr float kMaxItemWidth = 230;
    static constexpr float kItemHeight = 48;
    static constexpr float kItemGap = 5;
    static constexpr float kMenuTopLimit = 32;

    UIMoreControl(math::vec2 position, UISize size, const char16_t* glyph);
    ~UIMoreControl() override;

    // Appends (or, with append false, inserts first) while fewer than five items are held; in every case the
    // control is then shown, enabled and the menu laid out.
    void addItem(const std::shared_ptr<UIView>& view, bool append);
    void removeItem(const std::shared_ptr<UIView>& view);
    void setHideWhenEmpty(bool hide);
    void showMenu();
    void dismissMenu();
    void setBatchedIcon(std::uint32_t iconId, const UIColor& color, math::vec2 offset);
    void clearBatchedIcon();
    void setButtonBackgroundColor(const UIColor& color, std::uint32_t stateMask);
    void setButtonTextColor(const UIColor& color, std::uint32_t stateMask);

    // In the control's parent coordinates {top, left, bottom, right}.
    UIRect getMenuRect() const;
    UISize getMenuSize() const { return menuSize_; }
    int getItemSlotCount() const { return itemCount_; }
    UIBatchedIconButton* getButton() const { return button_.get(); }
    UIView* getMenuContentView() const { return menu_.get(); }
    const std::shared_ptr<UIPopoverController_Deprecated>& getPopover() const { return popover_; }

private:
    void layoutMenu();
    bool hasLiveItems() const;

    bool hideWhenEmpty_ = false;
    std::shared_ptr<UIBatchedIconButton> button_;
    std::shared_ptr<UIView> menu_;
    std::shared_ptr<UIPopoverController_Deprecated> popover_;
    UISize menuSize_{0, 0};
    std::array<std::weak_ptr<UIView>, kMaxItems> items_;
    int itemCount_ = 0;
};

} // namespace ui
