#pragma once

#include "ui/flyout.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <memory>

// The choice box: a row that shows the chosen item view, an optional title and a small arrow button.
// Pressing it opens a flyout with all item views, presented modally. The item views are the caller's
// (usually labels whose view tag carries a value); the list shows the chosen one by moving that very view
// out of the flyout into its own box, and gives it back when the flyout opens again.
//
// Notifications: a choice calls onSelectionChanged at once, then onItemCommitted and onFlyoutClosed after
// the close animation; a dismissal calls onSelectionChanged (unchanged selection) and onFlyoutClosed only.
//
// Ownership: the list owns the flyout and its modal controller; item views belong to the flyout's scroll
// content, or to the list while shown in the box.
//
// Thread: main thread only.

namespace ui {

class UIDropDownList : public UIView {
public:
    static constexpr float kSpacing = 5;
    static constexpr int kTitleAbove = 0;
    static constexpr int kTitleLeft = 1;

    struct DefaultStyle {
        int borderEdges = 0;
        UIColor borderColor;
        UIColor backgroundColor;
        UIColor textColor;
        UIColor flyoutColor;
        // The icon font's drop-down arrow (icon id 31).
        const char16_t* arrowGlyph = nullptr;
    };
    // Built once on first use.
    static const DefaultStyle& getDefaultStyle();

    UIDropDownList(math::vec2 position, UISize size);
    ~UIDropDownList() override;

    // ---- UIView
    void onLayout(const UILayoutRecord& record) override;
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;
    UIRect getContentBounds() const override;

    // ---- items
    // Appends when the index is not below the item count (callers pass -1).
    void insertItem(const std::shared_ptr<UIView>& item, int index);
    // A separator before the next item added; answers its id.
    int addSeparator();
    void removeAllItems();
    int getItemCount() const;
    UIView* getItem(int index) const;
    int indexOfItem(const UIView* view) const;
    std::shared_ptr<UIView> getSelectedItem() const;
    int getSelectedIndex() const;

    // ---- selection
    void setSelectedItem(const std::shared_ptr<UIView>& item, bool dismissIfOpen);
    // An index out of range clears the selection.
    std::shared_ptr<UIView> selectIndex(int index);
    void selectItemWithTag(int tag);

    // ---- appearance
    void setTitle(const char16_t* text, float width);
    void setTitleFontStyle(int style);
    void setTitlePlacement(int placement);
    void setTitleIndent(float x);
    void setLabelText(const char16_t* text);
    void setTextColor(const UIColor& color);
    void setFlyoutColor(const UIColor& color);
    void setScrollWheelSelection(bool enabled) { wheelSelection_ = enabled; }
    UIButton* getButton() const { return arrow_.get(); }

    void openFlyout();

    // ---- components, for tests and callers that restyle
    const std::shared_ptr<UIView>& getCurrentView() const { return currentView_; }
    UILabel* getPlaceholderLabel() const { return placeholder_.get(); }
    UILabel* getTitleLabel() const { return titleLabel_.get(); }
    const std::shared_ptr<UIFlyout>& getFlyout() const { return flyout_; }
    const std::shared_ptr<UIModalFlyout>& getModalFlyout() const { return modal_; }

    utils::FixedFunction<void(UIDropDownList*, const std::shared_ptr<UIView>&)> onItemCommitted;
    utils::FixedFunction<void(UIDropDownList*, const std::shared_ptr<UIView>&)> onItemReturned;
    utils::FixedFunction<void(UIDropDownList*, const std::shared_ptr<UIView>&)> onSelectionChanged;
    utils::FixedFunction<void(UIDropDownList*)> onFlyoutClosed;

private:
    void layoutTitle();
    void setCurrentView(const std::shared_ptr<UIView>& view);
    void restoreCurrentView();
    void afterFlyoutClosed();
    float titleWidth() const;

    std::shared_ptr<UIFlyout> flyout_;
    std::shared_ptr<UIModalFlyout> modal_;
    std::shared_ptr<UIView> currentView_;
    std::weak_ptr<UIView> home_;
    UISize homeSize_;
    bool titleDirty_ = true;
    bool titleChanged_ = false;
    int titlePlacement_ = kTitleAbove;
    utils::InlineWString<64> titleText_;
    int titleFontStyle_ = 3;
    float titleFontSize_ = 10;
    float titleWidthSetting_ = 0;
    float effectiveTitleWidth_ = 0;
    UISize measuredTitle_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> placeholder_;
    std::shared_ptr<UIButton> arrow_;
    UIColor flyoutColor_;
    UIColor textColor_{0, 0, 0, 1};
    bool wheelSelection_ = false;
    bool currentViewNeedsLayout_ = false;
    float titleIndent_ = 0;
};

} // namespace ui
