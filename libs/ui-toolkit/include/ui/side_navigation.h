#pragma once

#include "sys/thread_checker.h"
#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "ui/visibility_transition.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <cstdint>
#include <memory>
#include <vector>

// A 240-unit panel that slides in from the left edge of a host view over a translucent white layer, with a
// menu button, a list of primary icon-and-text items below it and a short list of secondary items at the
// bottom; each item carries its own action. SideNavigationPresenter (owned by the screen that uses it) owns
// the panel and the layer, inserts them into the host and slides them in and out in 0.25 s.
//
// The dimming layer swallows pointer input that reaches it (nothing behind it can be touched) but does not
// close the panel; keys pass.
//
// Thread: main thread only.

namespace ui {

struct SideNavigationItem {
    utils::InlineWString<127> title;
    utils::InlineWString<127> secondText; // carried with the item, not shown
    const char16_t* glyph = u"";
    utils::FixedFunction<void(UIButton*, const UIEvent&)> action;
    int id = 0;
    std::shared_ptr<UIIconButton> button; // built by the panel
};

class SideNavigationView : public UIView {
public:
    static constexpr float kWidth = 240;
    static constexpr float kPrimaryTop = 160;
    static constexpr float kSecondaryHeight = 100;

    SideNavigationView();
    ~SideNavigationView() override;

    void buildPrimaryItems(const std::vector<SideNavigationItem>& items);
    void buildSecondaryItems(const std::vector<SideNavigationItem>& items);
    // Removes a group's form from the panel and drops its items.
    void clearPrimaryItems();
    void clearSecondaryItems();

    const std::shared_ptr<UIButton>& getMenuButton() const { return menuButton_; }
    std::vector<SideNavigationItem>& getPrimaryItems() { return primaryItems_; }
    std::vector<SideNavigationItem>& getSecondaryItems() { return secondaryItems_; }
    const std::shared_ptr<UIFormView>& getPrimaryForm() const { return primaryForm_; }
    const std::shared_ptr<UIFormView>& getSecondaryForm() const { return secondaryForm_; }

    utils::FixedFunction<void()> onMenuButton;

private:
    // The form that holds a group's buttons, one 48-unit row each.
    std::shared_ptr<UIFormView> makeItemForm(const UIRect& frame, std::uint8_t autoresizing);
    void callItem(bool primary, UIButton* button, const UIEvent& event);

    std::shared_ptr<UIButton> menuButton_;
    std::shared_ptr<UIFormView> primaryForm_;
    std::vector<SideNavigationItem> primaryItems_;
    std::shared_ptr<UIFormView> secondaryForm_;
    std::vector<SideNavigationItem> secondaryItems_;
};

class SideNavigationPresenter {
public:
    static constexpr float kDuration = 0.25f;

    SideNavigationPresenter();
    ~SideNavigationPresenter();
    SideNavigationPresenter(const SideNavigationPresenter&) = delete;
    SideNavigationPresenter& operator=(const SideNavigationPresenter&) = delete;

    void setHostView(const std::shared_ptr<UIView>& host) {
        KV_ASSERT_OWNER_THREAD(thread_);
        host_ = host;
    }
    void setPrimaryItems(const std::vector<SideNavigationItem>& items);
    void setSecondaryItems(const std::vector<SideNavigationItem>& items);
    // The first primary item with the id that has a button; secondary items are not searched.
    void setItemEnabled(int id, bool enabled);
    void setMenuButtonVisible(bool visible);
    void show(bool dimmed, bool menuButton);
    void hide();
    // True only when fully in and not going out.
    bool isShown() const;
    static float getPanelWidth() { return SideNavigationView::kWidth; }

    const std::shared_ptr<SideNavigationView>& getPanel() const { return panel_; }
    const std::shared_ptr<UIView>& getDimmingLayer() const { return dimming_; }

    utils::FixedFunction<void()> onWillShow;
    utils::FixedFunction<void()> onDidShow;
    utils::FixedFunction<void()> onWillHide;
    utils::FixedFunction<void()> onDidHide;

private:
    void willComeIn();
    void applyIn();
    void applyOut();
    void didGoOut();
    float hostTopInset() const;

    std::weak_ptr<UIView> host_;
    std::shared_ptr<SideNavigationView> panel_;
    std::shared_ptr<UIView> dimming_;
    std::unique_ptr<UIVisibilityTransition> slide_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and the slide's steps arrive
};

} // namespace ui
