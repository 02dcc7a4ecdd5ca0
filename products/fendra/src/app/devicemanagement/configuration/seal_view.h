#pragma once
// The row of the device summary that shows the state of the camera's configuration seal.
//
// Main thread only; create the view with ui::makeSharedView.

#include "devicemanagement/configuration/device_summary_values.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>

class SealView : public ui::UIView {
public:
    // The seal record's state and its time in seconds since 2000-01-01.
    SealView(math::vec2 position, UISize size, SummarySeal seal, std::uint32_t sealSeconds);
    ~SealView() override;

    // Places the labels for the width and answers the frame the row takes.
    UIRect layoutForWidth(float width);

    const ui::UILabel& statusLabel() const { return *statusLabel_; }
    const ui::UILabel& dateLabel() const { return *dateLabel_; }

private:
    std::shared_ptr<ui::UILabel> iconLabel_;
    std::shared_ptr<ui::UILabel> statusLabel_;
    std::shared_ptr<ui::UILabel> dateLabel_;
};
