#pragma once

#include <cstdint>

namespace ui {

// One item of help that a view hands out (UIView::setHelpProvider): a short title (tooltip, heading), a
// body (plain text, or Markdown that starts with a "[rev]:" line) and the point of the view it explains.
// The texts are referenced, not copied: their owner keeps them alive as long as the view can be asked.
struct UIHelpAnnotation {
    static constexpr std::uint32_t kNoToolTip = 1; // flag: shown in the help overlay, never as a tooltip

    const char16_t* body = nullptr;
    const char16_t* title = nullptr;
    std::uint32_t flags = 0;
    float anchorX = 0; // in the view's own coordinates
    float anchorY = 0;
    std::uint32_t reserved = 0;

    // An annotation counts as given when it has a title or a body.
    bool isGiven() const { return body != nullptr || title != nullptr; }
};

} // namespace ui
