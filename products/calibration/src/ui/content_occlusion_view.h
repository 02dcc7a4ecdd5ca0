#pragma once
// The cover the calibration lays over everything while the window is smaller than it can work in: a large
// icon and the message that a larger window is needed; it swallows every event. Main thread only.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

class ContentOcclusionView final : public ui::UIView {
public:
    ContentOcclusionView(math::vec2 position, UISize size);
    ~ContentOcclusionView() override;

    void onLayout(const ui::UILayoutRecord& record) override;

    const std::shared_ptr<ui::UILabel>& getIconLabel() const { return iconLabel_; }
    const std::shared_ptr<ui::UILabel>& getMessageLabel() const { return messageLabel_; }

private:
    void placeLabels(UISize size);

    std::shared_ptr<ui::UILabel> iconLabel_;
    std::shared_ptr<ui::UILabel> messageLabel_;
};
