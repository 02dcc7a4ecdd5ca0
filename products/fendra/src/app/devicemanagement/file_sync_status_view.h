#pragma once
// The small indicator of a camera file's cloud synchronisation in a device list row: an idle glyph, a
// spinner while the file synchronises, or an error glyph that the user taps to see the problem. Only the
// error state takes taps.
//
// Thread: main thread only.

#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

namespace ui {
class UIActivityIndicatorView;
class UILabel;
} // namespace ui

class FileSyncStatusView final : public ui::UIView {
public:
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kSynchronising = 1;
    static constexpr std::int32_t kError = 2;

    FileSyncStatusView(math::vec2 position, UISize size);
    ~FileSyncStatusView() override;

    // Any other value reads as idle.
    void setState(std::int32_t state);
    std::int32_t getState() const { return state_; }

    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;

    // Called on a completed tap in the error state.
    utils::FixedFunction<void()> onTapped;

private:
    std::shared_ptr<ui::UILabel> glyph_;
    std::shared_ptr<ui::UIActivityIndicatorView> spinner_;
    std::int32_t state_ = kIdle;
    bool pressed_ = false;
};
