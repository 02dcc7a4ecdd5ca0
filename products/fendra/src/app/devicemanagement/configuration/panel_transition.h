#pragma once
#include "sys/thread_checker.h"
// A show/hide switch (the action panel's layers, the highlights of the camera menu's cards): 0 hidden,
// 1 moving, 2 shown, and whether it heads for shown. The appliers set the views of each state; animated, they
// run inside the animation block so the positions and opacities they set move. A hide asked for while a show
// still moves (or a show while a hide moves) switches at once. The optional before-show hook runs at the
// start of every show and after an immediate hide.
//
// Thread: main thread only. The switch owns its animations: destroying it stops them silently.

#include <cstdint>
#include <functional>

class PanelTransition {
public:
    using Apply = std::function<void()>;
    static constexpr float kSeconds = 0.3f;

    // Applies the hidden state at once.
    PanelTransition(Apply applyHidden, Apply applyShown, float seconds = kSeconds);
    ~PanelTransition();
    PanelTransition(const PanelTransition&) = delete;
    PanelTransition& operator=(const PanelTransition&) = delete;

    void setBeforeShow(Apply hook) { beforeShow_ = std::move(hook); }

    // Animates to shown (hidden) unless it already heads there.
    void animateIn();
    void animateOut();
    // Switches without animation; the appliers run only when the state really changes.
    void jumpIn();
    void jumpOut();

    int value() const { return value_; }
    bool headsForShown() const { return target_; }
    bool isShown() const { return target_ && value_ == 2; }

private:
    void finishRunning();
    void animateTo(bool shown);

    Apply applyHidden_;
    Apply applyShown_;
    Apply beforeShow_;
    float seconds_;
    int value_ = 0;
    bool target_ = false;
    std::uint32_t generation_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
