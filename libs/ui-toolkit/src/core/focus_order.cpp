#include "ui/focus_order.h"

#include <algorithm>

namespace ui {

namespace {

struct FocusOrderChild {
    std::shared_ptr<UIView> view;
    UIRect frame;
};

// `children` in reading order: sorted by their tops, gathered into rows (a child whose top lies above the
// bottom of every child of the row so far shares that row), each row from left to right. Equal places keep
// the children's own order.
void focusOrderSortIntoRows(std::vector<FocusOrderChild>& children) {
    std::stable_sort(
        children.begin(), children.end(),
        [](const FocusOrderChild& a, const FocusOrderChild& b) { return a.frame.top < b.frame.top; });
    std::size_t rowStart = 0;
    float rowBottom = 0;
    for (std::size_t i = 0; i <= children.size(); ++i) {
        if (i < children.size() && i > rowStart && children[i].frame.top < rowBottom) {
            rowBottom = std::min(rowBottom, children[i].frame.bottom);
            continue;
        }
        if (i > rowStart) {
            std::stable_sort(children.begin() + static_cast<std::ptrdiff_t>(rowStart),
                             children.begin() + static_cast<std::ptrdiff_t>(i),
                             [](const FocusOrderChild& a, const FocusOrderChild& b) {
                                 return a.frame.left < b.frame.left;
                             });
        }
        if (i < children.size()) {
            rowStart = i;
            rowBottom = children[i].frame.bottom;
        }
    }
}

bool focusOrderIsCandidate(const UIView& view) {
    return view.isResponderChainHead() || (view.takesKeyboardFocus() && view.isEnabled());
}

} // namespace

UIFocusOrder::UIFocusOrder(const UIView& scope, const UIView* current) : current_(current) {
    read(scope);
}

void UIFocusOrder::read(const UIView& view) {
    std::vector<FocusOrderChild> children;
    const auto& entries = view.getChildren();
    children.reserve(entries.size());
    for (const UIView::ChildEntry& entry : entries) {
        if (entry.sort_index < 0 || !entry.view || !entry.view->isVisible(false)) {
            continue;
        }
        children.push_back(FocusOrderChild{entry.view, entry.view->getFrame()});
    }
    focusOrderSortIntoRows(children);
    for (const FocusOrderChild& child : children) {
        if (child.view.get() == current_) {
            currentSpot_ = static_cast<int>(candidates_.size());
            currentIsCandidate_ = focusOrderIsCandidate(*child.view);
        }
        if (focusOrderIsCandidate(*child.view)) {
            candidates_.push_back(child.view);
        }
        visited_.push_back(child.view);
        read(*child.view);
    }
}

std::shared_ptr<UIView> UIFocusOrder::previousInChain(const UIView& view) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const std::shared_ptr<UIView>& v : visited_) {
        if (v->getNextFirstResponder().get() == &view) {
            return v;
        }
    }
    return nullptr;
}

} // namespace ui
