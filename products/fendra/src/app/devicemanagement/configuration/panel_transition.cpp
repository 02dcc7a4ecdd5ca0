#include "devicemanagement/configuration/panel_transition.h"

#include "ui/animation.h"

PanelTransition::PanelTransition(Apply applyHidden, Apply applyShown, float seconds)
    : applyHidden_(std::move(applyHidden)), applyShown_(std::move(applyShown)), seconds_(seconds) {
    if (applyHidden_) {
        applyHidden_();
    }
}

PanelTransition::~PanelTransition() {
    applyHidden_ = nullptr;
    applyShown_ = nullptr;
    beforeShow_ = nullptr;
    // The completions of running animations find a newer generation and leave the switch alone.
    ++generation_;
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
}

void PanelTransition::finishRunning() {
    // Stopping ends the animations at their targets; their completions settle the value.
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
}

void PanelTransition::animateIn() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (target_) {
        return;
    }
    if (value_ == 1) {
        jumpIn();
        return;
    }
    animateTo(true);
}

void PanelTransition::animateOut() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!target_) {
        return;
    }
    if (value_ == 1) {
        jumpOut();
        return;
    }
    animateTo(false);
}

void PanelTransition::animateTo(bool shown) {
    target_ = shown;
    if (shown && beforeShow_) {
        beforeShow_();
    }
    value_ = 1;
    const std::uint32_t generation = ++generation_;
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), seconds_,
        [this, shown](ui::UIAnimationController*) {
            const Apply& apply = shown ? applyShown_ : applyHidden_;
            if (apply) {
                apply();
            }
        },
        [this, generation, shown](ui::UIAnimationResult, ui::UIAnimationTrack*) {
            if (generation == generation_) {
                value_ = shown ? 2 : 0;
            }
        },
        ui::UIEasing::CubicInOut, 0, this);
}

void PanelTransition::jumpIn() {
    KV_ASSERT_OWNER_THREAD(thread_);
    finishRunning();
    ++generation_;
    target_ = true;
    if (value_ != 2) {
        if (beforeShow_) {
            beforeShow_();
        }
        if (applyShown_) {
            applyShown_();
        }
    }
    value_ = 2;
}

void PanelTransition::jumpOut() {
    KV_ASSERT_OWNER_THREAD(thread_);
    finishRunning();
    ++generation_;
    target_ = false;
    if (value_ != 0) {
        if (applyHidden_) {
            applyHidden_();
        }
        if (beforeShow_) {
            beforeShow_();
        }
    }
    value_ = 0;
}
