#pragma once

#include "sys/thread_checker.h"
#include "ui/animatable.h"
#include "utils/fixed_function.h"

#include <memory>

namespace ui {

// A show/hide state machine over an animated integer state (0 hidden, 1 moving, 2 shown). The apply
// functions set the hidden or shown appearance inside the animation block, so the animatable properties
// they touch animate; the optional notifications frame each animation.
//
// Thread: main thread only. The transition owns its animations (it is their owner): destroying it detaches
// its state first, after its functions were cleared, so no callback of it runs afterwards.
class UIVisibilityTransition {
public:
    using Apply = utils::FixedFunction<void()>;
    using DelayNotification = utils::FixedFunction<void(float)>;
    using ResultNotification = utils::FixedFunction<void(UIAnimationResult)>;

    // Starts hidden and calls applyHidden once.
    static std::unique_ptr<UIVisibilityTransition> create(float duration, Apply applyHidden, Apply applyShown,
                                                          UIEasing::Function easing);
    ~UIVisibilityTransition();
    UIVisibilityTransition(const UIVisibilityTransition&) = delete;
    UIVisibilityTransition& operator=(const UIVisibilityTransition&) = delete;

    void animateIn(float delay);
    void animateOut(float delay);

    int state() const { return state_.get(); }
    bool isShown() const { return shown_; }
    void setAutoHideDelay(float seconds) { autoHideDelay_ = seconds; }
    void setWillShow(DelayNotification f) { willShow_ = f; }
    void setDidShow(ResultNotification f) { didShow_ = f; }
    void setWillHide(DelayNotification f) { willHide_ = f; }
    void setDidHide(ResultNotification f) { didHide_ = f; }

private:
    UIVisibilityTransition(float duration, Apply applyHidden, Apply applyShown, UIEasing::Function easing);

    UIAnimatableTransitionState state_{0};
    float duration_;
    UIEasing::Function easing_;
    Apply applyHidden_;
    Apply applyShown_;
    bool shown_ = false;
    float showDelay_ = 0;
    float hideDelay_ = 0;
    float autoHideDelay_ = 0;
    DelayNotification willShow_;
    ResultNotification didShow_;
    DelayNotification willHide_;
    ResultNotification didHide_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
