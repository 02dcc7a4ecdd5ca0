#pragma once

#include "sys/uuid.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The tile that shows a Dropbox project's synchronisation state: a cloud with a badge, a progress ring
// while files are transferred, a spinner with "Scanning" or "Deleting" while the project is being loaded
// or removed, and the user's role ("Owner", "Editor") in a shared project. A tap (down and up inside) is
// reported with the project's id and the shown state.
//
// Sync states: 0 not synchronised, 1 waiting (scanning), 2 syncing, 3 synchronised, 4 error, 5 removing.
// Share states: 2 owner of a shared project, 3 shared with the user; others show no role.
//
// Thread: main thread only.

class CloudStatusView final : public ui::UIView {
public:
    CloudStatusView(math::vec2 position, UISize size);
    ~CloudStatusView() override;

    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;

    void setSyncState(const sys::uuid_t& project, std::uint8_t state);
    void setShareState(std::int32_t shareState);
    // Only while syncing (state 2).
    void setProgress(float value);

    std::uint8_t getState() const { return state_; }
    const std::shared_ptr<ui::UILabel>& getIcon() const { return icon_; }
    const std::shared_ptr<ui::UILabel>& getBadge() const { return badge_; }
    const std::shared_ptr<ui::UIProgressBar>& getRing() const { return ring_; }
    const std::shared_ptr<ui::UILabel>& getCaption() const { return caption_; }
    const std::shared_ptr<ui::UIActivityIndicatorView>& getSpinner() const { return spinner_; }

    utils::FixedFunction<void(CloudStatusView*, const ui::UIEvent&, const sys::uuid_t&, std::uint8_t)> onTap;

private:
    bool contains(const ui::UIEvent& event) const;

    std::shared_ptr<ui::UILabel> icon_;
    std::shared_ptr<ui::UILabel> badge_;
    std::shared_ptr<ui::UIProgressBar> ring_;
    std::shared_ptr<ui::UILabel> caption_;
    std::shared_ptr<ui::UIActivityIndicatorView> spinner_;
    sys::uuid_t project_{};
    std::uint8_t state_ = 0;
    bool pressed_ = false;
};
