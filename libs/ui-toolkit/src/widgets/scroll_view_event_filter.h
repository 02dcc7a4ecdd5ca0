#pragma once
// The event handler a scroll view installs on itself: it sees every pointer event before the scroll
// view's children and takes the gesture away from the child that got the press once the drag turns into a
// scroll (the child then gets a pointer cancel and no release).
//
// Thread: main thread only.

#include "ui/event_handler.h"
#include "ui/ui_fwd.h"

#include <memory>

namespace ui {

class UIScrollViewEventFilter final : public UIEventHandler {
public:
    explicit UIScrollViewEventFilter(UIScrollView* scrollView) : scrollView_(scrollView) {}

    UIEventResult onPointerDown(const UIEvent& event) override;
    UIEventResult onPointerMove(const UIEvent& event) override;
    UIEventResult onPointerHover(const UIEvent& event) override;
    UIEventResult onPointerUp(const UIEvent& event) override;
    UIEventResult onPointerCancel(const UIEvent& event) override;
    void onEventDispatched(UIEventDispatch& dispatch) override;

    bool isPressed() const { return pressed_; }
    bool mayRedirect() const { return mayRedirect_; }

private:
    void cancelTracking(const UIEvent& event);

    UIScrollView* scrollView_;
    bool pressed_ = false;
    bool mayRedirect_ = true;
    std::weak_ptr<UIView> pressedView_;
};

} // namespace ui
