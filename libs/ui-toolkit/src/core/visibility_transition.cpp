#include "ui/visibility_transition.h"

namespace ui {

std::unique_ptr<UIVisibilityTransition> UIVisibilityTransition::create(float duration, Apply applyHidden,
                                                                       Apply applyShown,
                                                                       UIEasing::Function easing) {
    return std::unique_ptr<UIVisibilityTransition>(
        new UIVisibilityTransition(duration, applyHidden, applyShown, easing));
}

UIVisibilityTransition::UIVisibilityTransition(float duration, Apply applyHidden, Apply applyShown,
                                               UIEasing::Function easing)
    : duration_(duration), easing_(easing), applyHidden_(applyHidden), applyShown_(applyShown) {
    if (applyHidden_) {
        applyHidden_();
    }
}

UIVisibilityTransition::~UIVisibilityTransition() {
    applyHidden_.reset();
    applyShown_.reset();
    willShow_.reset();
    didShow_.reset();
    willHide_.reset();
    didHide_.reset();
    // A running show or hide still names this transition in its completion: stop it while the transition
    // is whole (the cleared notifications keep it silent).
    UIAnimation::manager().stopAnimationsForOwner(this);
}

// The identities of the two animations are two addresses of this transition: a show replacing a show (or a
// hide a hide) of the same transition completes the old one as replaced; a show cutting a hide short
// interrupts it.
void UIVisibilityTransition::animateIn(float delay) {
    KV_ASSERT_OWNER_THREAD(thread_);
    autoHideDelay_ = 0;
    if (shown_) {
        return;
    }
    if (state_.get() != 0 && delay == showDelay_) {
        state_.setImmediate(2);
        if (applyShown_) {
            applyShown_();
        }
        shown_ = true;
        return;
    }
    if (willShow_) {
        willShow_(delay);
    }
    state_.setValue(1);
    showDelay_ = delay;
    hideDelay_ = 0;
    UIAnimation::animateWithDelay(
        UIAnimation::manager(), delay, duration_,
        [this](UIAnimationController*) {
            state_.setValue(2);
            if (applyShown_) {
                applyShown_();
            }
        },
        [this](UIAnimationResult result, UIAnimationTrack*) {
            if (result == UIAnimationResult::EAS_Completed) {
                if (autoHideDelay_ > 0) {
                    animateOut(autoHideDelay_);
                } else if (didShow_) {
                    didShow_(result);
                }
            } else if (result != UIAnimationResult::EAS_Replaced && didShow_) {
                didShow_(result);
            }
        },
        easing_, UIAnimationOptions::Retargetable, this, &showDelay_);
    shown_ = true;
}

void UIVisibilityTransition::animateOut(float delay) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!shown_) {
        return;
    }
    if (state_.get() != 2 && delay == hideDelay_) {
        state_.setImmediate(0);
        if (applyHidden_) {
            applyHidden_();
        }
        shown_ = false;
        return;
    }
    if (willHide_) {
        willHide_(delay);
    }
    state_.setValue(1);
    hideDelay_ = delay;
    showDelay_ = 0;
    UIAnimation::animateWithDelay(
        UIAnimation::manager(), delay, duration_,
        [this](UIAnimationController*) {
            state_.setValue(0);
            if (applyHidden_) {
                applyHidden_();
            }
        },
        [this](UIAnimationResult result, UIAnimationTrack*) {
            if (result != UIAnimationResult::EAS_Replaced && didHide_) {
                didHide_(result);
            }
        },
        easing_, UIAnimationOptions::Retargetable, this, &hideDelay_);
    shown_ = false;
}

} // namespace ui
