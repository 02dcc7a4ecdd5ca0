#pragma once
// The content area of a configuration screen: it shows one content view at a time, sized to the area the
// action panel's message bar leaves free, and slides from one content view to the next. OverlayView is the
// plain container that holds the one overlay the action panel shows. Main thread only; create both with
// ui::makeSharedView.

#include "ui/view.h"

#include <memory>

class DeviceActionPanelParent : public ui::UIView {
public:
    enum Transition : int { T_None = 0, T_SlideDown = 1, T_SlideUp = 2 };
    static constexpr float kTransitionSeconds = 0.5f;
    // Below this width (or previous height) the content follows a layout at once, never animated.
    static constexpr float kAnimatedLayoutMinimum = 380;

    DeviceActionPanelParent(math::vec2 position, UISize size);
    ~DeviceActionPanelParent() override;

    void onLayout(const ui::UILayoutRecord& record) override;

    // Records a view that the caller already added as the content; nothing is laid out or animated.
    void setContentView(const std::shared_ptr<ui::UIView>& view) { contentView_ = view; }
    std::shared_ptr<ui::UIView> getContentView() const { return contentView_.lock(); }
    // T_SlideDown: the old content slides down and uncovers the new one; T_SlideUp: the new content slides
    // up over the old one.
    void transitionToContent(const std::shared_ptr<ui::UIView>& view, int transition);
    // The content takes the width and the height less the inset less 10.
    void resizeContent(float bottomInset);

private:
    UIRect contentFrame() const;

    std::weak_ptr<ui::UIView> contentView_;
    // {top, left, bottom, right}
    UIRect contentInsets_{0, 0, 0, 0};
};

class OverlayView : public ui::UIView {
public:
    OverlayView(math::vec2 position, UISize size) : ui::UIView(position, size) {}

    bool removeChild(const std::shared_ptr<ui::UIView>& child, int mode) override;

    void setCurrentOverlay(const std::shared_ptr<ui::UIView>& overlay) { currentOverlay_ = overlay; }
    std::shared_ptr<ui::UIView> getCurrentOverlay() const { return currentOverlay_.lock(); }
    bool hasCurrentOverlay() const { return !currentOverlay_.expired(); }

private:
    std::weak_ptr<ui::UIView> currentOverlay_;
};
