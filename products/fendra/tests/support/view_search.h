#pragma once
// Finding a view of a screen under test by its kind and what it shows.

#include "ui/button.h"
#include "ui/label.h"
#include "ui/view.h"

#include <string>

namespace testing_support::fendra {

// Whether a search goes below hidden views.
enum class HiddenViews { Searched, Skipped };

// The first view of type `View` below `view` (depth first, `view` included) that `accepts`.
template<typename View, typename Accepts>
View* findView(ui::UIView& view, HiddenViews hidden, const Accepts& accepts) {
    if (hidden == HiddenViews::Skipped && view.isHidden()) {
        return nullptr;
    }
    if (auto* match = dynamic_cast<View*>(&view); match != nullptr && accepts(*match)) {
        return match;
    }
    for (const ui::UIView::ChildEntry& entry : view.getChildren()) {
        if (entry.view) {
            if (View* found = findView<View>(*entry.view, hidden, accepts)) {
                return found;
            }
        }
    }
    return nullptr;
}

// A button that is not hidden itself and shows `text`, also below hidden views.
inline ui::UIButton* findButton(ui::UIView& view, const std::u16string& text) {
    return findView<ui::UIButton>(view, HiddenViews::Searched, [&text](ui::UIButton& button) {
        return !button.isHidden() && std::u16string(button.getText().c_str()) == text;
    });
}

// A button that shows `text` with it and all its ancestors up to `view` visible.
inline ui::UIButton* findShownButton(ui::UIView& view, const std::u16string& text) {
    return findView<ui::UIButton>(view, HiddenViews::Skipped, [&text](ui::UIButton& button) {
        return std::u16string(button.getText().c_str()) == text;
    });
}

// A label that shows `text` with it and all its ancestors up to `view` visible.
inline ui::UILabel* findShownLabel(ui::UIView& view, const std::u16string& text) {
    return findView<ui::UILabel>(view, HiddenViews::Skipped, [&text](ui::UILabel& label) {
        return std::u16string(label.getText().c_str()) == text;
    });
}

} // namespace testing_support::fendra
