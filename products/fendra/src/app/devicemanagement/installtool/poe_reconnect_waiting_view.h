#pragma once
// The cover of the installation tool configuration screen shown while the tool restarts its network.
//
// Main thread only; create it with ui::makeSharedView.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

namespace devicemanagement {

class PoeReconnectWaitingView final : public ui::UIView {
public:
    PoeReconnectWaitingView(math::vec2 position, UISize size);
    ~PoeReconnectWaitingView() override;
    void setText(const char16_t* text);
    void setAnimating(bool animating);
    ui::UILabel* messageLabel() const { return message_.get(); }

private:
    std::shared_ptr<ui::UILabel> message_;
    std::shared_ptr<ui::UIActivityIndicatorView> indicator_;
};

} // namespace devicemanagement
