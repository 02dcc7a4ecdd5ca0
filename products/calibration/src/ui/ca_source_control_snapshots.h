#pragma once
// The snapshot area of the source control's panel: the thumbnail strip in a horizontally scrolling view.
// A tap on a thumbnail selects its snapshot, the add button takes a snapshot (or imports image files for a
// still-image project), and image files dropped onto the area are imported. Keeping the snapshots is the
// source control's job; this area shows them.
//
// Main thread only.

#include "calibration/calibration_fwd.h"
#include "ui/gesture_environment.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>

class CaSourceControlSnapshots final : public ui::UIView {
public:
    // Bit of setAvailability's flags: the area may be used.
    static constexpr uint32_t kAvailable = 2;

    CaSourceControlSnapshots(math::vec2 position, UISize size, CaSourceControl* sourceControl,
                             ui::UIGestureEnvironment environment);
    ~CaSourceControlSnapshots() override;

    // Rebuilds the thumbnails from the source control's snapshots.
    void reload();
    // Marks the selected snapshot; the add button follows whether the project works online.
    void updateSelection();
    void setAvailability(uint32_t flags);

    UIThumbnailStripView* strip() const { return strip_.get(); }
    ui::UIScrollView* scrollView() const { return scroll_.get(); }

private:
    bool importDropped(void* dropData);
    void fitContent();

    CaSourceControl* sourceControl_ = nullptr;
    ui::UIGestureEnvironment environment_;
    std::shared_ptr<UIThumbnailStripView> strip_;
    std::shared_ptr<ui::UIScrollView> scroll_;
};
