#pragma once
// Text helpers shared by the widgets that keep a prepared title or label layout: drawing a layout in a
// colour faded by the context's alpha, and the preferred bounds of a text inside insets and borders.
//
// Thread: main thread only.

#include "ui/draw_context.h"
#include "ui/graphics_types.h"
#include "ui/text_context.h"
#include "ui/ui_rect.h"

#include "utils/string.h"

#include <cstdint>
#include <string>

namespace ui {

// Whether the string holds exactly the NUL-terminated text (null counts as empty).
inline bool widgetTextEquals(const utils::WString& string, const char16_t* text) {
    const char16_t* value = text != nullptr ? text : u"";
    const auto length = std::char_traits<char16_t>::length(value);
    return static_cast<std::size_t>(string.length()) == length &&
           std::char_traits<char16_t>::compare(string.c_str(), value, length) == 0;
}

// Draws the layout made by `textContext` at (x, y); nothing without a context or a layout.
void drawWidgetTextLayout(UIDrawContext& context, UITextContext* textContext, TextLayout* layout, float x,
                          float y, const UIColor& color);

struct UIWidgetTextMeasure {
    const char16_t* text = nullptr;
    int length = 0;
    int32_t fontStyle = 0;
    float fontSize = 0;
    uint32_t breakFlags = 0; // as UITextLayoutRequest::breakFlags
    UISize viewSize;
    UIRect borders; // the view's border widths {top, left, bottom, right}
    UIRect insets;  // text insets {top, left, bottom, right}
    bool constrainToWidth = false;
    float widthLimit = 0; // replaces the width when positive (constrained only)
    // Unconstrained: the maximum height used when the view is 0 high (0 keeps the view's height).
    float maxHeightForZeroHeight = 0;
};

// The preferred bounds of the text combined with the children's bounds: the children's bounds alone for
// an empty text or when the text gives no layout.
UIRect measureWidgetText(UITextContext* textContext, const UIRect& childBounds,
                         const UIWidgetTextMeasure& in);

} // namespace ui
