#pragma once
// The calibration's screen tests look views up by the identifier of their creation site.

#include "ui/view.h"

#include <string>

namespace testing_support {

// The first view below `view` (itself included), depth first, with the identifier; null when there is none.
inline ui::UIView* caFindView(ui::UIView& view, const std::string& identifier) {
    if (view.getIdentifier() != nullptr && identifier == view.getIdentifier()) {
        return &view;
    }
    for (const auto& child : view.getChildren()) {
        if (ui::UIView* found = caFindView(*child.view, identifier)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace testing_support
