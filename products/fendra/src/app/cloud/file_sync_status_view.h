#pragma once

#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// A small synchronisation state icon: synchronised (green tick), busy (spinner) or error (red mark, which
// alone can be tapped), and the Dropbox switch that carries it at its right end.
//
// Main thread only.

class FileSyncStatusView final : public ui::UIView {
public:
    static constexpr int kSynchronised = 0;
    static constexpr int kBusy = 1;
    static constexpr int kError = 2;

    FileSyncStatusView(math::vec2 position, UISize size);
    ~FileSyncStatusView() override;

    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;

    // Other states change nothing.
    void setState(int state);
    int getState() const { return state_; }
    void setIndicatorColor(const UIColor& color);
    bool isTappable() const { return tappable_; }
    const std::shared_ptr<ui::UILabel>& getGlyph() const { return glyph_; }
    const std::shared_ptr<ui::UIActivityIndicatorView>& getIndicator() const { return indicator_; }

    utils::FixedFunction<void(FileSyncStatusView*, const ui::UIEvent&)> onTap;

private:
    bool inside(const ui::UIEvent& event) const;

    std::shared_ptr<ui::UIActivityIndicatorView> indicator_;
    std::shared_ptr<ui::UILabel> glyph_;
    int state_ = -1;
    bool pressed_ = false;
    bool tappable_ = false;
};

class CloudSyncToggleButton final : public ui::UIView {
public:
    CloudSyncToggleButton(math::vec2 position, UISize size, const char16_t* text);
    ~CloudSyncToggleButton() override;

    const std::shared_ptr<ui::UICheckbox>& getCheckbox() const { return checkbox_; }
    const std::shared_ptr<FileSyncStatusView>& getStatusView() const { return status_; }

    utils::FixedFunction<void(ui::UICheckbox*, FileSyncStatusView*)> onChange;
    utils::FixedFunction<void()> onStatusTap;

private:
    std::shared_ptr<ui::UICheckbox> checkbox_;
    std::shared_ptr<FileSyncStatusView> status_;
};
