#pragma once

// The order in which Tab moves the keyboard focus inside a scope (the window, or the top modal controller's
// view). Main thread only; an order holds the views it read until it goes, and is made anew for each Tab.
//
// Views are read as a person reads the screen, one container at a time: the children of a view row by row
// (siblings whose height bands overlap share a row, read from left to right) and each child's subtree whole
// before its next sibling. A container's controls therefore stay together wherever it is scrolled to: a
// scroll view's controls above or below its visible area come where the content has them, not where the
// window would show them, and the focus leaves the container after its last control for the next one.

#include "sys/thread_checker.h"
#include "ui/view.h"

#include <memory>
#include <vector>

namespace ui {

class UIFocusOrder {
public:
    // Reads the visible views below `scope` (hidden ones and their subtrees are skipped) and notes where
    // `current` lies among them; `current` may be null or outside the scope.
    UIFocusOrder(const UIView& scope, const UIView* current);

    // The views Tab may move to, in reading order: heads of explicit focus chains and enabled views that
    // take the keyboard focus on their own.
    const std::vector<std::shared_ptr<UIView>>& candidates() const { return candidates_; }
    // How many candidates come before `current` in reading order (itself not counted); -1 when `current`
    // was not met in the scope.
    int currentSpot() const { return currentSpot_; }
    // Whether `current` is itself a candidate (then it stands at currentSpot()).
    bool currentIsCandidate() const { return currentIsCandidate_; }
    // The visible view of the scope whose next first responder is `view`; null when there is none.
    std::shared_ptr<UIView> previousInChain(const UIView& view) const;

private:
    void read(const UIView& view);

    const UIView* current_ = nullptr;
    std::vector<std::shared_ptr<UIView>> candidates_;
    // Every visible view read, for the chain's links backwards.
    std::vector<std::shared_ptr<UIView>> visited_;
    int currentSpot_ = -1;
    bool currentIsCandidate_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
