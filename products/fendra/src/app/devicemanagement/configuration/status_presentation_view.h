#pragma once
// The top area of the camera configuration pages: shows one head at a time and slides from one to the next.
//
// Main thread only; create the view with ui::makeSharedView.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

class StatusPresentationView : public ui::UIView {
public:
    enum Transition : int { T_Replace = 0, T_SlideOut = 1, T_SlideIn = 2 };
    static constexpr float kTransitionSeconds = 0.5f;

    StatusPresentationView(math::vec2 position, UISize size);
    ~StatusPresentationView() override;

    // Shows the view; presenting the view already shown does nothing.
    void present(const std::shared_ptr<ui::UIView>& view, int transition);
    std::shared_ptr<ui::UIView> presented() const { return current_.lock(); }

private:
    std::weak_ptr<ui::UIView> current_;
};
